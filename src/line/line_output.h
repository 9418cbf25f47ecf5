// Output to the serial line under a time limit: a line that takes no bytes
// (flow control held off, a cable without the RTS/CTS pair, a device switched
// off) must not hold a program for ever, in a write or in the driver's
// closing wait.
#pragma once

#include <chrono>

// How long the line may take no byte before the output counts as failed.
inline constexpr std::chrono::seconds line_stall_limit{5};

// Writes one byte to a descriptor in non-blocking mode, in one write call
// while the line takes bytes. When the line is full, waits for room, up to
// line_stall_limit. False when the byte was not taken.
bool write_byte_to_line(int descriptor, unsigned char byte);

// Waits until the line has sent what it holds for sending, for as long as
// that keeps getting less, and discards what is left once it has not moved
// for line_stall_limit. True when nothing had to be discarded.
bool drain_line_output(int descriptor);

// Discards whatever the line still holds for sending.
void discard_line_output(int descriptor);
