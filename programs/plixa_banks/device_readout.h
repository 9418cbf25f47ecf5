// verify's reading of the device: the download's burst and capture, with
// the records kept in memory instead of a file, and a time limit on the
// device's silence.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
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
    // answered, numbered with the bank requested (001 on, in the order of the
    // requests, when every bank is read).
    std::vector<bank_record> answers;
};

// How the readout goes: how long the device may stay silent, what becomes of
// the bytes the device was still sending before the burst (dropped when
// null), the words of the progress line before its count, and the time by
// which the transfer that the readout is part of must be done, with the time
// it began (both left unset: the readout is the transfer, and its deadline
// is its own time limit from its start), and the banks to read, ascending
// (empty: all 200).
struct readout_options {
    double timeout_seconds = 5;
    void (*take_late_byte)(serial_link& link, unsigned char byte) = nullptr;
    std::string progress_words = "banks read";
    std::chrono::steady_clock::time_point started = {};
    std::chrono::steady_clock::time_point deadline = {};
    std::span<const int> banks = {};
};

// The longest a device that answers at the line's rate keeps a readout of
// that many banks going: the quiet wait's limit, then their requests and
// their share of the most reply bytes a memory bank file can hold, at the
// line's rate. A device that takes more than this and the time limit for
// its silence is too slow.
std::chrono::steady_clock::duration readout_line_time(std::size_t banks);

// How many banks a readout of the banks given reads: all 200 when none are.
std::size_t banks_to_read(std::span<const int> banks);

// A number of seconds as a duration of the steady clock.
std::chrono::steady_clock::duration seconds_as_duration(double seconds);

// The time the line needs for the bytes at its rate.
std::chrono::steady_clock::duration line_time_for(std::size_t bytes);

// "device too slow, not done within N s", N the seconds from start to
// deadline, for a transfer that ran past its time limit.
std::string too_slow_words(std::chrono::steady_clock::duration allowed);

enum class readout_result { complete, overflowed, failed };

// Waits for a quiet line, sends the request burst (a request for each bank
// chosen, when banks are) and captures the replies until the LF of the last
// bank's record. Shows the banks read so far on standard error when that is
// a terminal. failed, after one message naming the device and with the link
// closed, when the line stays busy, fails or hangs up, the device is silent
// for timeout_seconds or the deadline passes before the last record is
// complete; overflowed, reported by nobody, when the records outgrow what a
// memory bank file can hold.
readout_result read_device_banks(serial_link& link, const readout_options& options, device_banks& banks);
