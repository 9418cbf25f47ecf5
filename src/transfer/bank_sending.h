// Sending one bank record to the device as the upload does: its three
// setting lines, each ended by CR, then the bank write command with the
// record's number, one write call per byte. What is shown of it as it goes
// out is the caller's.
#pragma once

#include <cstddef>

#include "bank_file/memory_bank_file.h"
#include "line/serial_link.h"

// Told as a record goes out: before its first byte, and after each of its
// setting lines (0 to 2) has been sent. Either may be null.
struct record_sending_view {
    void* context = nullptr;
    void (*record_starting)(void* context, const bank_record& record) = nullptr;
    void (*line_sent)(void* context, const bank_record& record, int line) = nullptr;
};

// The bytes send_bank_record sends for the record: each setting line with
// its CR, then the bank write command.
std::size_t record_bytes_sent(const bank_record& record);

// Sends the record's setting lines and its bank write command. False after a
// failed write (already reported; the link is closed).
bool send_bank_record(serial_link& link, const bank_record& record, const record_sending_view& view);
