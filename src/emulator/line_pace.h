// The pace of the emulated line: unpaced, or bytes moved no faster than
// 57600 baud allows.
#pragma once

#include <chrono>

// 57600 baud, 8 data bits, no parity, one stop bit: ten bits a byte. The
// emulated line holds its own figure, apart from the programs' protocol, so
// that it checks them rather than repeating them.
inline constexpr double emulated_bytes_per_second = 5760.0;

// A direction that has been idle gains no credit beyond a few bytes, so a
// transfer that starts late still runs at the line's rate. One whose bytes
// were still waiting at its last move has not been idle: a line carries
// waiting bytes without pause, so when the emulator itself was held back (a
// loaded machine) the line's time goes on and the bytes due since then move
// at once.
struct line_pace {
    bool paced = false;
    // The device's bytes to the program, when paced: at the line's rate, or
    // slower for a device that trickles its answers.
    double out_bytes_per_second = emulated_bytes_per_second;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double out_free_at = 0;   // seconds after start when the next byte may go out
    double in_free_at = 0;    // seconds after start when the next byte may come in
    bool out_waiting = false; // bytes were still waiting to go out at the last move
    bool in_waiting = false;  // bytes were still waiting to come in at the last move
};

// How many of the wanted bytes the pace lets move now, at the given rate, in
// the direction whose line is free at free_at; all of them when unpaced.
// still_waiting says whether that direction's bytes were still waiting at
// its last move.
long pace_bytes_allowed(const line_pace& pace, double& free_at, double bytes_per_second, bool still_waiting,
                        long wanted);

// Counts bytes that moved at the given rate in the direction whose line is
// free at free_at.
void pace_account(const line_pace& pace, double& free_at, double bytes_per_second, long count);
