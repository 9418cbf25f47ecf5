// The one state record of the bank transfer utility, owned by its main
// routine and shared by its handlers.
#pragma once

#include <cstddef>
#include <cstdio>

#include "device_commands.h"
#include "memory_bank_file.h"
#include "restorable_capture.h"
#include "serial_link.h"

// Where device bytes go: to the screen, or into the download's capture.
enum receive_mode_value { echo = 0, capture = 1 };

struct load_state {
    serial_link link;
    receive_mode_value receive_mode = echo;

    // The download: bank_number names the next bank request, record_number
    // the record written next; first_record_number_written is set once the
    // number of record 001 is in the file; reply_line_count is the reply
    // line arriving (1 to 3); bank_file is the capture's stream, open from D
    // to the download's end.
    digit_counter bank_number;
    digit_counter record_number;
    bool first_record_number_written = false;
    int reply_line_count = 0;
    std::FILE* bank_file = nullptr;
    // Whether what was captured so far could be sent back exactly.
    restorable_tracking restorable;
    // The capture stream's buffer, as large as the largest file the upload
    // takes, so that such a file is written out in one call.
    char bank_file_buffer[upload_image_size];

    // The upload: the memory bank file as loaded, '@' already '*', and the
    // number of bytes loaded.
    unsigned char upload_image[upload_image_size];
    std::size_t upload_length = 0;
};
