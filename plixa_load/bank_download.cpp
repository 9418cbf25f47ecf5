// The request burst and the capture of the device's reply lines into bank
// records: a record number, the three reply lines separated by blanks, LF.
#include "bank_download.h"

#include <cstdio>

#include <unistd.h>

#include "bank_file_messages.h"
#include "device_commands.h"
#include "durable_replace.h"
#include "memory_bank_file.h"
#include "partial_file.h"
#include "quiet_line.h"
#include "restorable_capture.h"

namespace {

constexpr int first_bank = 1;
constexpr int last_bank = 200;
constexpr const char* after_last_record = "201";
constexpr unsigned char line_gap = ' ';

// Closes the capture's stream; true when everything it held was written.
bool close_bank_file(load_state& state)
{
    std::FILE* file = state.bank_file;
    state.bank_file = nullptr;
    return std::fclose(file) == 0;
}

// One request for each bank, 4,400 bytes sent before any reply is read.
bool send_request_burst(load_state& state)
{
    for (int bank = first_bank; bank <= last_bank; ++bank) {
        if (!send_bank_request(state.link, state.bank_number)) {
            return false;
        }
        count_up(state.bank_number);
    }
    return true;
}

bool put_byte(load_state& state, unsigned char byte)
{
    return std::fputc(byte, state.bank_file) != EOF;
}

// The three digits of the record that starts now; the number is counted up.
bool put_record_number(load_state& state)
{
    track_record_start(state.restorable);
    const char* digits = state.record_number.digits;
    const bool written =
        put_byte(state, digits[0]) && put_byte(state, digits[1]) && put_byte(state, digits[2]);
    count_up(state.record_number);
    return written;
}

// Writes one device byte into the records. A byte other than LF is stored as
// it is; an LF ends a reply line and becomes the blank before the next one,
// or, after the third, the record's LF followed by the next record's number.
// Sets finished once the LF of the last record is written.
bool write_captured_byte(load_state& state, unsigned char byte, bool& finished)
{
    if (!state.first_record_number_written) {
        if (!put_record_number(state) || !put_byte(state, line_gap)) {
            return false;
        }
        state.reply_line_count = 1;
        state.first_record_number_written = true;
    }
    if (byte != reply_end) {
        track_reply_byte(state.restorable, state.reply_line_count, byte);
        return put_byte(state, byte);
    }
    track_reply_end(state.restorable, state.reply_line_count);
    if (state.reply_line_count == 3) {
        if (!put_byte(state, reply_end)) {
            return false;
        }
        if (counter_reads(state.record_number, after_last_record)) {
            finished = true;
            return true;
        }
        if (!put_record_number(state)) {
            return false;
        }
        state.reply_line_count = 0;
    }
    ++state.reply_line_count;
    return put_byte(state, line_gap);
}

// Writes out what the stream holds and syncs it to disk; a capture that is
// to replace the memory bank file first takes its rights, so that a backup
// kept private stays private.
bool write_out_capture(load_state& state, bool replacing)
{
    const int descriptor = fileno(state.bank_file);
    return std::fflush(state.bank_file) == 0 &&
           (!replacing || take_rights_of_replaced(descriptor, memory_bank_file_name)) &&
           fsync(descriptor) == 0;
}

// The capture stops short of replacing the memory bank file: stream closed,
// one message naming the partial file that keeps what was captured.
handler_result keep_capture_in_partial(load_state& state, const char* what)
{
    close_bank_file(state);
    report_partial_file_failure(what);
    return loop_stop_failure;
}

// The last record is complete: the link closed, the capture written out and,
// if the upload can send it back exactly, renamed over the memory bank file
// while its lock is still held, then the completion messages.
handler_result complete_download(load_state& state)
{
    serial_link_close(state.link);
    const bool restorable = capture_restorable(state.restorable);
    if (!write_out_capture(state, restorable)) {
        return keep_capture_in_partial(state, "can't write file");
    }
    if (!restorable) {
        return keep_capture_in_partial(state, "download not restorable");
    }
    const rename_outcome outcome = rename_durably(partial_file_name, memory_bank_file_name);
    close_bank_file(state);
    if (outcome != renamed_durably) {
        report_bank_file_failure("can't write file");
        return loop_stop_failure;
    }
    std::printf("\nDownload Complete");
    std::printf("\nEnd Program Called\n\n");
    return loop_stop;
}

// The capture cannot be written: link and stream closed, one message.
handler_result close_and_report_capture_failure(load_state& state)
{
    serial_link_close(state.link);
    close_bank_file(state);
    report_partial_file_failure("can't write file");
    return loop_stop_failure;
}

} // namespace

handler_result start_download(load_state& state)
{
    if (!wait_for_quiet_line(state.link)) {
        return loop_stop_failure;
    }
    std::printf("\nBeginning Download from Plixa\n");
    state.receive_mode = capture;
    const partial_open_result opened = open_partial_file(state.bank_file);
    if (opened != partial_opened) {
        serial_link_close(state.link);
        report_partial_file_failure(opened == partial_busy ? "file busy" : "can't open file");
        return loop_stop_failure;
    }
    std::setvbuf(state.bank_file, state.bank_file_buffer, _IOFBF, sizeof state.bank_file_buffer);
    if (!send_request_burst(state)) {
        close_bank_file(state);
        return loop_stop_failure;
    }
    return loop_continue;
}

handler_result capture_byte(load_state& state, unsigned char byte)
{
    bool finished = false;
    if (!write_captured_byte(state, byte, finished)) {
        return close_and_report_capture_failure(state);
    }
    return finished ? complete_download(state) : loop_continue;
}

bool download_file_open(const load_state& state)
{
    return state.bank_file != nullptr;
}

bool download_under_way(const load_state& state)
{
    return state.receive_mode == capture && download_file_open(state);
}

bool close_and_report_incomplete_download(load_state& state)
{
    if (!close_bank_file(state)) {
        report_partial_file_failure("can't write file");
        return false;
    }
    std::printf("\nDownload Incomplete: %s", partial_file_name);
    return true;
}

void abandon_download(load_state& state)
{
    if (download_file_open(state)) {
        close_bank_file(state);
    }
}
