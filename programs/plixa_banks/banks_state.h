// The one state record of plixa_banks, owned by its main routine: what the
// command line asks for, the files read, the device's banks and the link.
#pragma once

#include <chrono>

#include "line/serial_link.h"
#include "plixa_banks/bank_show.h"
#include "plixa_banks/banks_command_line.h"
#include "plixa_banks/device_readout.h"
#include "plixa_banks/file_check.h"
#include "plixa_banks/loaded_file.h"

// The exit statuses, as diff and cmp have them.
inline constexpr int exit_same = 0;
inline constexpr int exit_different = 1;
inline constexpr int exit_trouble = 2;

struct banks_state {
    banks_command command;
    loaded_file first;  // FILE, or diff's first file
    loaded_file second; // diff's second file
    // write: the file as the upload loads it, every '@' as '*', which is what
    // is sent and what check_report's records point into
    unsigned char upload_image[upload_image_size];
    check_report check;  // check's findings, pointing into first.bytes
    device_banks device; // verify: the device's banks as a download stores them
    serial_link link;
    node_identity port_node; // the node --port named, as it was checked
    // write: when it began, and the time by which it must be done
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point deadline;
    // verify and write: the device's banks were read and compared with FILE
    bool device_compared = false;
    // write: the records that left for the device, each whole
    std::size_t records_sent = 0;
    // check, show and diff: their files were read, and their findings stand
    bool files_loaded = false;
    shown_table shown; // show: the banks missing and the faults found
};
