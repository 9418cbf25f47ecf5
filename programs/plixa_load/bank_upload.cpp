// The bank upload of plixa_load.
#include "plixa_load/bank_upload.h"

#include <cstdio>
#include <span>
#include <string>

#include "bank_file/memory_bank_file.h"
#include "bank_file/record_check.h"
#include "bank_file/record_fault.h"
#include "line/device_commands.h"
#include "reason/open_reason.h"
#include "transfer/bank_sending.h"

namespace {

// Loads the memory bank file into upload_image, '@' as '*', and closes it
// again. Returns the failure to report, with the error where the system
// gave one, or nullptr once the whole file is loaded. An empty file is
// refused: a restore that restores nothing must not pass for a complete one.
const char* load_upload_image(load_state& state, std::string& error)
{
    const file_load load = load_named_bank_file(memory_bank_file_name, state.upload_image,
                                                state.upload_length, byte_form::as_sent);
    if (load.failure == load_failure::cannot_open) {
        error = load.error;
    } else if (load.failure == load_failure::unreadable) {
        error = system_reason(load.read_error);
    }
    return load.failure == load_failure::none ? nullptr : load_failure_words(load.failure);
}

// The upload stops on a fault of the file: the link closed, one message and
// its error, where there is one.
handler_result close_and_refuse_upload(load_state& state, const char* what_failed,
                                       const std::string& error = "")
{
    serial_link_close(state.link);
    report_bank_file_failure(what_failed, error);
    return handler_result::loop_stop_failure;
}

// The upload stops at a record that breaks the layout, naming its line.
handler_result close_and_refuse_malformed_record(load_state& state, std::size_t line_number)
{
    const std::string what_failed = std::string(record_form_words(record_form::record_malformed)) +
                                    " on line " + std::to_string(line_number);
    return close_and_refuse_upload(state, what_failed.c_str());
}

// Shows bytes of a record on the screen, one print per byte.
void show_bytes(std::span<const unsigned char> bytes)
{
    for (unsigned char byte : bytes) {
        std::printf("%c", byte);
    }
}

// The record's screen line begins: a line feed, the number and a blank.
void show_record_start(void*, const bank_record& record)
{
    std::printf("\n%c%c%c ", record.number[0], record.number[1], record.number[2]);
}

// A setting line has gone out: its bytes, and a blank after lines 1 and 2.
void show_sent_line(void*, const bank_record& record, int line)
{
    show_bytes(record.lines[line]);
    if (line < 2) {
        std::printf(" ");
    }
}

// Sends one record's three setting lines and its bank write command, and
// shows the record as one screen line: a line feed, the number, a blank and
// the three lines separated by blanks. False after a failed write.
bool send_shown_record(serial_link& link, const bank_record& record)
{
    const record_sending_view view{nullptr, show_record_start, show_sent_line};
    return send_bank_record(link, record, view);
}

} // namespace

handler_result run_upload(load_state& state)
{
    std::string error;
    if (const char* what_failed = load_upload_image(state, error)) {
        return close_and_refuse_upload(state, what_failed, error);
    }
    const std::span<const unsigned char> loaded(state.upload_image, state.upload_length);
    std::size_t position = 0;
    while (position < state.upload_length) {
        // Half a bank's settings, or lines cut in other places than the
        // download stored them, must never reach the device.
        bank_record record{};
        const record_check check = take_checked_record(loaded, position, record);
        if (check.form == record_form::record_cut_short) {
            return close_and_refuse_upload(state, record_form_words(record_form::record_cut_short));
        }
        if (check.form == record_form::record_malformed) {
            return close_and_refuse_malformed_record(state, check.line_number);
        }
        if (!send_shown_record(state.link, record)) {
            return handler_result::loop_stop_failure;
        }
    }
    if (!serial_link_close(state.link)) {
        // Bytes that never left the line: the banks are not what the file says.
        report_link_failure_and_close(state.link, "can't write");
        return handler_result::loop_stop_failure;
    }
    std::printf("\n\nUpload Complete");
    std::printf("\n\nEnd Program Called\n\n");
    return handler_result::loop_stop;
}
