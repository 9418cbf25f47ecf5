// The tracking of whether a capture can be restored exactly.
#include "bank_file/restorable_capture.h"

#include "bank_file/memory_bank_file.h"
#include "bank_file/record_walk.h"

namespace {

// Setting line 1 is taken by count.
bool first_line_fits(std::size_t length)
{
    return length == first_line_length;
}

} // namespace

void track_record_start(restorable_tracking& tracking)
{
    tracking.file_length += first_line_offset;
}

void track_reply_byte(restorable_tracking& tracking, int reply_line, unsigned char byte)
{
    ++tracking.file_length;
    ++tracking.reply_line_length;
    if (ends_setting_line_early(byte) || splits_second_line(reply_line, byte)) {
        // Nothing here sets this back to true, so one bad byte rules out the whole capture.
        tracking.lines_restorable = false;
    }
}

void track_reply_end(restorable_tracking& tracking, int reply_line)
{
    // Even an empty reply line adds this one byte: lines of 11, 0 and 5 bytes add 12, 1 and 6.
    ++tracking.file_length;
    if (reply_line == 1 && !first_line_fits(tracking.reply_line_length)) {
        tracking.lines_restorable = false;
    }
    tracking.reply_line_length = 0;
}

bool capture_restorable(const restorable_tracking& tracking)
{
    return tracking.lines_restorable && tracking.file_length <= upload_image_size;
}

reply_line_faults find_reply_line_faults(const std::span<const unsigned char> (&lines)[3])
{
    reply_line_faults faults;
    faults.first_line_length_wrong = !first_line_fits(lines[0].size());
    for (int line = 0; line < 3; ++line) {
        for (const unsigned char byte : lines[line]) {
            // The OR keeps an earlier find when later bytes are clean.
            faults.carriage_return[line] = faults.carriage_return[line] || ends_setting_line_early(byte);
            // line counts from 0 but splits_second_line from 1, so only lines[1] can set this.
            faults.blank_in_second_line = faults.blank_in_second_line || splits_second_line(line + 1, byte);
        }
    }
    return faults;
}

bool no_reply_line_faults(const reply_line_faults& faults)
{
    // File length is not judged here, so a bank can pass while capture_restorable is false for
    // size.
    return !faults.first_line_length_wrong && !faults.blank_in_second_line && !faults.carriage_return[0] &&
           !faults.carriage_return[1] && !faults.carriage_return[2];
}
