// Reply lines into bank records.
#include "bank_file/bank_capture.h"

#include <algorithm>
#include <string>

namespace {

constexpr unsigned char line_gap = ' ';

// True once the last bank's record is complete: the counter has passed bank
// 200, or every bank requested has its record.
bool past_last_bank(const bank_capture& capture)
{
    if (!capture.banks.empty()) {
        return static_cast<std::size_t>(capture.records_completed) == capture.banks.size();
    }
    const digit_counter& record_number = capture.record_number;
    return three_digit_number({record_number.digits, sizeof record_number.digits}) == last_bank + 1;
}

bool put_byte(const capture_output& output, unsigned char byte)
{
    return output.put(output.context, byte);
}

// The three digits of the record that starts now, those of its own bank when
// the banks are listed; the number is counted up.
bool put_record_number(bank_capture& capture, const capture_output& output)
{
    track_record_start(capture.restorable);
    if (!capture.banks.empty()) {
        const std::string number = three_digit_text(capture.banks[capture.records_completed]);
        std::copy_n(number.begin(), sizeof capture.record_number.digits, capture.record_number.digits);
    }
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
        if (past_last_bank(capture)) {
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
