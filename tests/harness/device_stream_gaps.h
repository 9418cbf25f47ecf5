// The gaps in the stream the emulated device sends, as the bench sent it.
// A test of a busy line keeps the device sending; a bench held back by a
// loaded machine can leave a gap in that stream wide enough for the program
// to take the line, rightly, for quiet, and such a run proves nothing about
// the program.
#pragma once

#include <chrono>

#include "harness/program_session.h"

// Number of runs a busy-line test makes before it gives up on the bench.
inline constexpr int busy_line_attempts = 5;

class device_stream_gaps {
public:
    // The narrowest gap that may count as one: the program's 100 ms of quiet,
    // less a margin for the bench seeing its own sends late.
    static constexpr std::chrono::milliseconds longest_gap{70};

    // Keeps, from now on, when the device last sent on the session's line:
    // made before the program starts, the wait from the start to the first
    // byte counts as a gap too, since the program may open the line in it.
    // Every gap counts, unless count_from_now() says from when.
    explicit device_stream_gaps(program_session& session);
    device_stream_gaps(const device_stream_gaps&) = delete;
    device_stream_gaps& operator=(const device_stream_gaps&) = delete;

    // Forgets the gaps so far: only the one running now, from the device's
    // last send, and those after it count.
    void count_from_now() { widest_ = {}; }

    // True when no gap of longest_gap or more was seen: the line was busy.
    bool unbroken() const { return widest_ < longest_gap; }

private:
    std::chrono::steady_clock::time_point last_sent_{};
    std::chrono::steady_clock::duration widest_{};
};
