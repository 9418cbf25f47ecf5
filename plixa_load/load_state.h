// The one state record of the bank transfer utility, owned by its main
// routine and shared by its handlers.
#pragma once

#include <cstddef>

#include "memory_bank_file.h"
#include "serial_link.h"

// Where device bytes go: to the screen, or into the download's capture.
enum receive_mode_value { echo = 0, capture = 1 };

struct load_state {
    serial_link link;
    int receive_mode = echo;

    // The upload: the memory bank file as loaded, '@' already '*', the
    // number of bytes loaded and the index of the next byte to take.
    unsigned char upload_image[upload_image_size];
    std::size_t upload_length = 0;
    std::size_t upload_position = 0;
};
