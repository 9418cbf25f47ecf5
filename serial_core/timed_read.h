// One device byte awaited for a limited time, for the code that reads the
// line outside the event loop: the wait for a quiet line and verify's capture.
#pragma once

enum class timed_read { byte_arrived, nothing_in_time, failed };

// Waits up to the given milliseconds for the descriptor to have input and
// reads one byte of it. A wait or read that a signal interrupted is made
// again (the wait with its full time). failed for end of input, a hang-up or
// any other failure.
timed_read read_byte_within(int descriptor, int milliseconds, unsigned char& byte);
