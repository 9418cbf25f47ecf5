// Reading all 200 banks of the device into memory.
#include "plixa_banks/device_readout.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "line/device_commands.h"
#include "line/quiet_line.h"
#include "plixa_banks/error_line.h"
#include "protocol/device_protocol.h"

namespace {

// One byte of the records into memory; false once they no longer fit.
bool put_into_memory(void* context, unsigned char byte)
{
    device_banks& banks = *static_cast<device_banks*>(context);
    if (banks.length == sizeof banks.bytes) {
        return false;
    }
    banks.bytes[banks.length++] = byte;
    return true;
}

// The device's answer to the bank request being answered now, begun with its
// number and three empty lines when its first byte arrives.
bank_record& answer_under_way(device_banks& banks)
{
    const auto bank = static_cast<std::size_t>(banks.capture.records_completed);
    if (banks.answers.size() == bank) {
        bank_record& answer = banks.answers.emplace_back();
        const std::span<const int> chosen = banks.capture.banks;
        const std::string digits =
            three_digit_text(chosen.empty() ? first_bank + banks.capture.records_completed : chosen[bank]);
        std::copy_n(digits.begin(), record_number_length, answer.number);
    }
    return banks.answers[bank];
}

// A reply byte other than LF, just stored as the last of bytes, is the next
// byte of the reply line it belongs to: the captured line keeps its bytes
// together, so the answer's line grows over them.
void grow_answer_line(const device_banks& banks, std::span<const unsigned char>& line)
{
    const unsigned char* start = line.empty() ? banks.bytes + banks.length - 1 : line.data();
    line = {start, line.size() + 1};
}

// Bytes of an earlier command that the device was still sending are not
// part of the banks; they are dropped.
void drop_late_byte(serial_link&, unsigned char) {}

// "<words>: N of M", M the banks read (200 for all), on standard error, on one line rewritten in place,
// only when standard error is a terminal.
void show_progress(serial_link& link, const readout_options& options, int banks_read)
{
    show_progress_line(link, options.progress_words + ": " + std::to_string(banks_read) + " of " +
                                 std::to_string(banks_to_read(options.banks)));
}

// "no answer within N s", N as the user gave it.
std::string no_answer_words(double timeout_seconds)
{
    char words[64];
    std::snprintf(words, sizeof words, "no answer within %g s", timeout_seconds);
    return words;
}

// Why the next reply byte did not come: the line, the readout's deadline or
// the device's silence.
std::string no_byte_words(device_read read, const readout_options& options)
{
    if (read == device_read::line_lost) {
        return "can't read";
    }
    if (std::chrono::steady_clock::now() >= options.deadline) {
        return too_slow_words(options.deadline - options.started);
    }
    return no_answer_words(options.timeout_seconds);
}

// The time by which the next reply byte must come: when the device's silence
// has lasted the timeout, or at the deadline, whichever is first.
std::chrono::steady_clock::time_point next_byte_due(const readout_options& options)
{
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::max(options.deadline - now, std::chrono::steady_clock::duration::zero());
    return now + std::min(seconds_as_duration(options.timeout_seconds), left);
}

// Captures the replies into memory until the last bank's record is complete, each byte
// waited for until the device's silence lasts the timeout or the deadline
// comes, whichever is first.
readout_result capture_replies(serial_link& link, const readout_options& options, device_banks& banks)
{
    const capture_output output{&banks, put_into_memory};
    int shown = 0;
    for (capture_step step; !step.finished;) {
        if (banks.capture.records_completed != shown) {
            shown = banks.capture.records_completed;
            show_progress(link, options, shown);
        }
        unsigned char byte = 0;
        const device_read read = serial_link_read(link, next_byte_due(options), byte);
        if (read != device_read::byte_arrived) {
            report_link_failure_and_close(link, no_byte_words(read, options).c_str());
            return readout_result::failed;
        }
        bank_record& answer = answer_under_way(banks);
        if (!capture_reply_byte(banks.capture, output, byte, step)) {
            end_error_line(link);
            return readout_result::overflowed;
        }
        if (!step.line_ended) {
            grow_answer_line(banks, answer.lines[step.reply_line - 1]);
        }
    }
    show_progress(link, options, banks.capture.records_completed);
    end_error_line(link);
    return readout_result::complete;
}

} // namespace

std::chrono::steady_clock::duration readout_line_time(std::size_t banks)
{
    const std::size_t burst = banks * bank_request_length;
    const auto all_banks = static_cast<std::size_t>(bank_count);
    const std::size_t replies = (upload_image_size * banks + all_banks - 1) / all_banks;
    return busy_line_limit + line_time_for(burst + replies);
}

std::size_t banks_to_read(std::span<const int> banks)
{
    return banks.empty() ? static_cast<std::size_t>(bank_count) : banks.size();
}

std::chrono::steady_clock::duration line_time_for(std::size_t bytes)
{
    return seconds_as_duration(line_seconds(bytes));
}

std::chrono::steady_clock::duration seconds_as_duration(double seconds)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

std::string too_slow_words(std::chrono::steady_clock::duration allowed)
{
    char words[64];
    std::snprintf(words, sizeof words, "device too slow, not done within %.1f s",
                  std::chrono::duration<double>(allowed).count());
    return words;
}

readout_result read_device_banks(serial_link& link, const readout_options& given, device_banks& banks)
{
    readout_options options = given;
    if (options.deadline == std::chrono::steady_clock::time_point{}) {
        options.started = std::chrono::steady_clock::now();
        options.deadline = options.started + readout_line_time(banks_to_read(options.banks)) +
                           seconds_as_duration(options.timeout_seconds);
    }
    // Having just opened the line, the program cannot know what passed on it
    // before: the line counts as quiet only once it has been for the gap since
    // the open.
    mark_line_traffic(link);
    const char* what_failed = nullptr;
    if (!wait_for_quiet_line(
            link, options.take_late_byte != nullptr ? options.take_late_byte : drop_late_byte, what_failed)) {
        report_link_failure_and_close(link, what_failed);
        return readout_result::failed;
    }
    show_progress(link, options, 0);
    banks.answers.reserve(banks_to_read(options.banks));
    banks.capture.banks = options.banks;
    digit_counter bank_number;
    const bool sent = options.banks.empty() ? send_request_burst(link, bank_number)
                                            : send_chosen_requests(link, options.banks);
    if (!sent) {
        return readout_result::failed;
    }
    return capture_replies(link, options, banks);
}
