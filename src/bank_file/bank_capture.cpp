// Reply lines into bank records.
#include "bank_file/bank_capture.h"

namespace {

constexpr unsigned char line_gap = ' ';

// True once the counter has passed the last bank's record.
bool past_last_bank(const digit_counter& record_number)
{
    return three_digit_number({record_number.digits, sizeof record_number.digits}) == last_bank + 1;
}

bool put_byte(const capture_output& output, unsigned char byte)
{
    return output.put(output.context, byte);
}

// The three digits of the record that starts now; the number is counted up.
bool put_record_number(bank_capture& capture, const capture_output& output)
{
    track_record_start(capture.restorable);
    const char* digits = capture.record_number.digits;
    const bool stored =
        put_byte(output, digits[0]) && put_byte(output, digits[1]) && put_byte(output, digits[2]);
    count_up(capture.record_number);
    return stored;
}

} // namespace

bool capture_reply_byte(bank_capture& capture, const capture_output& output, unsigned char byte,
                        capture_step& step)
{
    if (!capture.first_record_number_written) {
        if (!put_record_number(capture, output) || !put_byte(output, line_gap)) {
            return false;
        }
        capture.reply_line_count = 1;
        capture.first_record_number_written = true;
    }
    step = capture_step{.reply_line = capture.reply_line_count, .line_ended = byte == reply_end};
    if (byte != reply_end) {
        track_reply_byte(capture.restorable, capture.reply_line_count, byte);
        return put_byte(output, byte);
    }
    track_reply_end(capture.restorable, capture.reply_line_count);
    if (capture.reply_line_count == 3) {
        if (!put_byte(output, reply_end)) {
            return false;
        }
        ++capture.records_completed;
        if (past_last_bank(capture.record_number)) {
            step.finished = true;
            return true;
        }
        if (!put_record_number(capture, output)) {
            return false;
        }
        capture.reply_line_count = 0;
    }
    ++capture.reply_line_count;
    return put_byte(output, line_gap);
}
