// verify's reading of the device: the download's burst and capture, with
// the records kept in memory instead of a file, and a time limit on the
// device's silence.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bank_file/bank_capture.h"
#include "bank_file/memory_bank_file.h"
#include "line/serial_link.h"

// The device's banks as a download would store them. The records a restorable
// download writes fit in upload_image_size bytes; a device that sends more
// than that overflows.
struct device_banks {
    unsigned char bytes[upload_image_size];
    std::size_t length = 0;
    bank_capture capture;
    // Each bank's three reply lines exactly as the device sent them, whatever
    // blanks they hold, pointing into bytes: a record for each bank request
    // answered, numbered 001 on in the order of the requests.
    std::vector<bank_record> answers;
};

// How the readout goes: how long the device may stay silent, what becomes of
// the bytes the device was still sending before the burst (dropped when
// null), and the words of the progress line before its count.
struct readout_options {
    double timeout_seconds = 5;
    void (*take_late_byte)(serial_link& link, unsigned char byte) = nullptr;
    std::string progress_words = "banks read";
};

enum class readout_result { complete, overflowed, failed };

// Waits for a quiet line, sends the request burst and captures the replies
// until the LF of record 200. Shows the banks read so far on standard error
// when that is a terminal. failed, after one message naming the device and
// with the link closed, when the line stays busy, fails or hangs up, or the
// device is silent for timeout_seconds; overflowed, reported by nobody, when
// the records outgrow what a memory bank file can hold.
readout_result read_device_banks(serial_link& link, const readout_options& options, device_banks& banks);
