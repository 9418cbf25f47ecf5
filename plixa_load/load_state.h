// The one state record of the bank transfer utility, owned by its main
// routine and shared by its handlers.
#pragma once

#include "serial_link.h"

// Where device bytes go: to the screen, or into the download's capture.
enum receive_mode_value { echo = 0, capture = 1 };

struct load_state {
    serial_link link;
    int receive_mode = echo;
};
