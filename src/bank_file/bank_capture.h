// The capture of the device's reply lines into bank records, in the layout
// of the memory bank file: a record number counted here, a blank, the three
// reply lines separated by blanks, LF. Where the bytes go is the caller's:
// the download writes them to its file, plixa_banks keeps them in memory.
#pragma once

#include <span>

#include "bank_file/restorable_capture.h"
#include "protocol/device_protocol.h"

struct bank_capture {
    // The banks requested, in the order of their requests, each record
    // numbered with its own; when empty, every bank, 001 to 200.
    std::span<const int> banks;
    digit_counter record_number; // the number of the record written next
    bool first_record_number_written = false;
    int reply_line_count = 0;  // the reply line arriving, 1 to 3, once the first is written
    int records_completed = 0; // records whose LF has been stored
    // Whether the records so far could be sent back exactly as the device
    // answered.
    restorable_tracking restorable;
};

// Stores one byte of the records; false when it cannot be stored.
struct capture_output {
    void* context;
    bool (*put)(void* context, unsigned char byte);
};

// Where one device byte went: the reply line it belongs to, 1 to 3 (an LF
// belongs to the line it ends), whether it was that line's LF, and whether
// it was the LF of the last bank's record (200, or the last of banks), after
// which nothing belongs to the records.
struct capture_step {
    int reply_line = 0;
    bool line_ended = false;
    bool finished = false;
};

// Takes one device byte: a byte other than LF is stored as it is; an LF ends
// a reply line and becomes the blank before the next one or, after the
// third, the record's LF followed by the next record's number. Tells the
// caller in step where the byte went. False when the output could not store
// a byte.
bool capture_reply_byte(bank_capture& capture, const capture_output& output, unsigned char byte,
                        capture_step& step);
