// One read of one byte, as the event loop reads the keyboard and the device
// and serial_link_read the device, and the wait for input that comes before
// it outside the event loop.
#pragma once

#include <chrono>

enum class read_outcome { byte_read, nothing_yet, input_ended };

// One read of length 1. A read interrupted by a signal is made again; a read
// that finds nothing on a descriptor in non-blocking mode has no byte yet;
// end of input and every other failure end that side.
read_outcome read_one_byte(int descriptor, unsigned char& byte);

enum class wait_outcome { input_waiting, wait_over, wait_failed };

// Waits for input on the descriptor for up to the given time, to the
// nanosecond (none for a time already past), retrying a wait that a signal
// interrupted.
wait_outcome wait_for_input(int descriptor, std::chrono::steady_clock::duration longest);
