// The tracking of whether a capture can be restored exactly.
#include "bank_file/restorable_capture.h"

#include "bank_file/memory_bank_file.h"

void track_record_start(restorable_tracking& tracking)
{
    tracking.file_length += first_line_offset;
}

void track_reply_byte(restorable_tracking& tracking, int reply_line, unsigned char byte)
{
    ++tracking.file_length;
    ++tracking.reply_line_length;
    // A CR would end a setting line early; a blank in line 2 would end it
    // where the download did not.
    if (byte == '\r' || (reply_line == 2 && byte == record_separator)) {
        tracking.lines_restorable = false;
    }
}

void track_reply_end(restorable_tracking& tracking, int reply_line)
{
    ++tracking.file_length;
    if (reply_line == 1 && tracking.reply_line_length != first_line_length) {
        tracking.lines_restorable = false;
    }
    tracking.reply_line_length = 0;
}

bool capture_restorable(const restorable_tracking& tracking)
{
    return tracking.lines_restorable && tracking.file_length <= upload_image_size;
}
