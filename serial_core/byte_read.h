// One read of one byte, as the event loop and the quiet wait read the
// keyboard and the device.
#pragma once

enum read_outcome { byte_read, nothing_yet, input_ended };

// One read of length 1. A read interrupted by a signal is made again; a read
// that finds nothing on a descriptor in non-blocking mode has no byte yet;
// end of input and every other failure end that side.
read_outcome read_one_byte(int descriptor, unsigned char& byte);
