// The one state record of the bank transfer utility, owned by its main
// routine and shared by its handlers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>

#include "bank_file/bank_capture.h"
#include "bank_file/memory_bank_file.h"
#include "line/serial_link.h"
#include "protocol/device_protocol.h"

// Where device bytes go: to the screen, or into the download's capture.
enum class receive_mode_value { echo = 0, capture = 1 };

struct load_state {
    serial_link link;
    receive_mode_value receive_mode = receive_mode_value::echo;

    // Link tests whose answer has not yet ended with an LF, and when the
    // last of them went out.
    int link_tests_unanswered = 0;
    std::chrono::steady_clock::time_point last_link_test{};

    // The download: bank_number names the next bank request, reply_capture turns
    // the reply lines into records; bank_file is the capture's stream, open
    // from D to the download's end.
    digit_counter bank_number;
    bank_capture reply_capture;
    std::FILE* bank_file = nullptr;
    // The capture stream's buffer, as large as the largest file the upload
    // takes, so that such a file is written out in one call.
    char bank_file_buffer[upload_image_size];

    // The upload: the memory bank file as loaded, '@' already '*', and the
    // number of bytes loaded.
    unsigned char upload_image[upload_image_size];
    std::size_t upload_length = 0;
};
