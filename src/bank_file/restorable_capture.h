// Whether a download's capture, as it grows byte by byte, is a memory bank
// file that the upload would send back exactly as the device answered: at
// most upload_image_size bytes, every reply line 1 exactly
// first_line_length bytes, no blank in a reply line 2 and no CR in any reply
// line. Tracked as the capture is written, so the file is never read again.
// The same rules, applied to one bank's reply lines, say why that bank
// could not be sent back.
#pragma once

#include <cstddef>
#include <span>

struct restorable_tracking {
    std::size_t file_length = 0;       // bytes of the file so far
    std::size_t reply_line_length = 0; // bytes of the reply line arriving
    bool lines_restorable = true;      // no reply line so far breaks the layout
};

// A record begins: its number and the blank after it.
void track_record_start(restorable_tracking& tracking);

// One byte, not LF, of reply line 1, 2 or 3.
void track_reply_byte(restorable_tracking& tracking, int reply_line, unsigned char byte);

// The LF that ends reply line 1, 2 or 3, written as a blank or as the
// record's LF.
void track_reply_end(restorable_tracking& tracking, int reply_line);

// True while everything captured so far could be sent back exactly.
bool capture_restorable(const restorable_tracking& tracking);

// The rules one bank's three reply lines break, as the device sent them.
struct reply_line_faults {
    bool first_line_length_wrong = false; // reply line 1 is not first_line_length bytes
    bool blank_in_second_line = false;
    bool carriage_return[3] = {}; // a CR in reply line 1, 2 or 3
};

reply_line_faults find_reply_line_faults(const std::span<const unsigned char> (&lines)[3]);

// True when the upload would send the bank back exactly as the device
// answered it.
bool no_reply_line_faults(const reply_line_faults& faults);
