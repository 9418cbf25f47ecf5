// Waiting for a quiet line before a transfer: whatever the device is still
// sending (the late answer to an earlier command) must not be taken for the
// transfer's replies.
#pragma once

#include <chrono>

#include "line/serial_link.h"

// The line counts as quiet once no byte has passed on it, either way, for
// this long.
inline constexpr std::chrono::milliseconds quiet_line_gap{100};

// A line that is not quiet after this long is busy.
inline constexpr std::chrono::seconds busy_line_limit{2};

// Reads the bytes the device has sent and goes on sending, handing each to
// take_late_byte (the download shows them as echo mode does, verify drops
// them), until nothing has passed on the line for quiet_line_gap. Returns at once on a line quiet for that
// long already. Returns false when the line is still not quiet after busy_line_limit (what_failed
// "line busy") or a read delivers no byte (what_failed "can't read"); it reports nothing and leaves
// the link open, for the caller to report the failure and close it.
bool wait_for_quiet_line(serial_link& link, void (*take_late_byte)(serial_link& link, unsigned char byte),
                         const char*& what_failed);

// Reads the bytes the device sends, handing each to take_late_byte, until
// line_ends LFs have come, each counting line_ends down, or until the given
// time, whichever is first; returns at once when line_ends is 0 or the time
// has passed. Returns false when a read delivers no byte (what_failed "can't
// read"); it reports nothing and leaves the link open, for the caller to
// report the failure and close it.
bool wait_for_line_ends(serial_link& link, int& line_ends, std::chrono::steady_clock::time_point until,
                        void (*take_late_byte)(serial_link& link, unsigned char byte),
                        const char*& what_failed);
