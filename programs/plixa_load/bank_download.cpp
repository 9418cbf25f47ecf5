// The request burst and the capture of the device's reply lines into bank
// records: a record number, the three reply lines separated by blanks, LF.
#include "plixa_load/bank_download.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "bank_file/bank_capture.h"
#include "bank_file/durable_replace.h"
#include "bank_file/memory_bank_file.h"
#include "bank_file/restorable_capture.h"
#include "line/device_commands.h"
#include "line/quiet_line.h"
#include "plixa_load/link_test_answer.h"
#include "plixa_load/partial_file.h"
#include "reason/open_reason.h"

namespace {

// Closes the capture's stream; true when everything it held was written.
bool close_bank_file(load_state& state)
{
    std::FILE* file = state.bank_file;
    state.bank_file = nullptr;
    return std::fclose(file) == 0;
}

// One byte of the records into the capture's stream, buffered.
bool put_into_bank_file(void* context, unsigned char byte)
{
    return std::fputc(byte, static_cast<std::FILE*>(context)) != EOF;
}

// Writes out what the stream holds and syncs it to disk; a capture that is
// to replace the memory bank file first takes its rights, so that a backup
// kept private stays private.
bool write_out_capture(load_state& state, bool replacing)
{
    const int descriptor = fileno(state.bank_file);
    return std::fflush(state.bank_file) == 0 &&
           (!replacing || take_rights_of_replaced(descriptor, memory_bank_file_name)) &&
           sync_to_disk(descriptor);
}

// The capture stops short of replacing the memory bank file: closes the
// stream, then reports one message naming the partial file that keeps what
// was captured, with the error where there is one.
handler_result close_capture_and_report(load_state& state, const char* what_failed,
                                        const std::string& error = "")
{
    close_bank_file(state);
    report_partial_file_failure(what_failed, error);
    return handler_result::loop_stop_failure;
}

// The last record is complete: the link closed, the capture written out and,
// if the upload can send it back exactly, renamed over the memory bank file
// while its lock is still held and its name still leads to it, then the
// completion messages.
handler_result complete_download(load_state& state)
{
    serial_link_close(state.link);
    const bool restorable = capture_restorable(state.reply_capture.restorable);
    if (!write_out_capture(state, restorable)) {
        return close_capture_and_report(state, "can't write file", system_reason(errno));
    }
    if (!restorable) {
        return close_capture_and_report(state, "download not restorable");
    }
    // Another program may have put a file of its own under the partial's
    // name: only the file this download captured into may become the backup.
    const bool still_named = partial_file_still_named(state.bank_file);
    const rename_outcome outcome = still_named ? rename_durably(partial_file_name, memory_bank_file_name)
                                               : rename_outcome::rename_failed;
    const std::string error =
        still_named ? system_reason(errno)
                    : std::string(partial_file_name) + " is no longer the file this download wrote";
    close_bank_file(state);
    if (outcome != rename_outcome::renamed_durably) {
        report_bank_file_failure("can't write file", error);
        return handler_result::loop_stop_failure;
    }
    std::printf("\nDownload Complete");
    std::printf("\nEnd Program Called\n\n");
    return handler_result::loop_stop;
}

// The capture cannot be written: link and stream closed, one message.
handler_result close_and_report_capture_failure(load_state& state)
{
    const std::string error = system_reason(errno);
    serial_link_close(state.link);
    close_bank_file(state);
    report_partial_file_failure("can't write file", error);
    return handler_result::loop_stop_failure;
}

} // namespace

handler_result start_download(load_state& state)
{
    const char* what_failed = nullptr;
    if (!wait_for_link_test_answers(state, what_failed) ||
        !wait_for_quiet_line(state.link, show_serial_byte, what_failed)) {
        report_link_failure_and_close(state.link, what_failed);
        return handler_result::loop_stop_failure;
    }
    std::printf("\nBeginning Download from Plixa\n");
    state.receive_mode = receive_mode_value::capture;
    std::string error;
    const partial_open_result opened = open_partial_file(state.bank_file, error);
    if (opened != partial_open_result::partial_opened) {
        serial_link_close(state.link);
        report_partial_file_failure(
            opened == partial_open_result::partial_busy ? "file busy" : "can't open file", error);
        return handler_result::loop_stop_failure;
    }
    std::setvbuf(state.bank_file, state.bank_file_buffer, _IOFBF, sizeof state.bank_file_buffer);
    if (!send_request_burst(state.link, state.bank_number)) {
        close_bank_file(state);
        return handler_result::loop_stop_failure;
    }
    return handler_result::loop_continue;
}

handler_result capture_byte(load_state& state, unsigned char byte)
{
    capture_step step;
    const capture_output output{state.bank_file, put_into_bank_file};
    if (!capture_reply_byte(state.reply_capture, output, byte, step)) {
        return close_and_report_capture_failure(state);
    }
    return step.finished ? complete_download(state) : handler_result::loop_continue;
}

bool download_file_open(const load_state& state)
{
    return state.bank_file != nullptr;
}

bool download_under_way(const load_state& state)
{
    return state.receive_mode == receive_mode_value::capture && download_file_open(state);
}

bool close_and_report_incomplete_download(load_state& state)
{
    if (!close_bank_file(state)) {
        report_partial_file_failure("can't write file", system_reason(errno));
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
