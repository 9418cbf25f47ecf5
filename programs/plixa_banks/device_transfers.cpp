// read and write, from the command line to the device and back.
#include "plixa_banks/device_transfers.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bank_file/durable_replace.h"
#include "bank_file/memory_bank_file.h"
#include "bank_file/restorable_capture.h"
#include "line/device_commands.h"
#include "line/quiet_line.h"
#include "plixa_banks/banks_commands.h"
#include "plixa_banks/error_line.h"
#include "protocol/device_protocol.h"
#include "tool/visible_bytes.h"
#include "transfer/bank_sending.h"

namespace {

using line_clock = std::chrono::steady_clock;

// Prints "plixa_banks: <file>: <error>" on standard error, on a line of its own.
void report_file(serial_link& link, const std::string& name, const std::string& error)
{
    end_error_line(link);
    std::fprintf(stderr, "plixa_banks: %s: %s\n", name.c_str(), error.c_str());
    note_failure(name + ": " + error);
}

// Whether FILE can take a backup: absent, a regular file or a symbolic link
// (replaced by a regular file, as a download replaces one), in a folder
// that can be written. Asked before the device is read, so that a backup is
// never read only to be lost; why is set when it cannot.
bool can_take_backup(const std::string& name, std::string& error)
{
    struct stat status {};
    if (lstat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
        error = "not a regular file";
        return false;
    }
    if (access(directory_of(name).c_str(), W_OK | X_OK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// Whether another program holds the open file locked, by flock or by a
// record lock; a file system that cannot lock at all holds no lock.
bool locked_by_another_program(int descriptor)
{
    int result = -1;
    while ((result = flock(descriptor, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        return errno == EWOULDBLOCK;
    }
    struct flock whole_file {};
    whole_file.l_type = F_WRLCK;
    whole_file.l_whence = SEEK_SET;
    return fcntl(descriptor, F_GETLK, &whole_file) == 0 && whole_file.l_type != F_UNLCK;
}

// Whether FILE is another program's working file, which a backup must not
// replace: the download's partial file, in whatever folder, or a file that
// another program holds locked. A symbolic link is replaced, never what it
// leads to, and is no one's working file. why is set when it is.
bool file_busy(const std::string& name, std::string& error)
{
    if (std::filesystem::path(name).filename() == partial_file_name) {
        error = "file busy: a download's working file";
        return true;
    }
    int descriptor = -1;
    do {
        descriptor = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return false;
    }
    const bool locked = locked_by_another_program(descriptor);
    close(descriptor);
    if (locked) {
        error = "file busy: another program holds it locked";
    }
    return locked;
}

// "N of M banks had arrived", M the banks read (200 for all), for a readout
// that failed.
std::string banks_arrived(const device_banks& banks)
{
    return std::to_string(banks.capture.records_completed) + " of " +
           std::to_string(banks_to_read(banks.capture.banks)) + " banks had arrived";
}

// Why a complete capture could not be sent back exactly: the first bank
// whose answer breaks a rule, with each rule it breaks, and how many more do.
std::string why_not_restorable(const device_banks& banks)
{
    const bank_record* first = nullptr;
    std::string rules;
    int others = 0;
    for (const bank_record& answer : banks.answers) {
        const reply_line_faults faults = find_reply_line_faults(answer.lines);
        if (no_reply_line_faults(faults)) {
            continue;
        }
        if (first == nullptr) {
            first = &answer;
            rules = reply_rules_broken(answer, faults);
        } else {
            ++others;
        }
    }
    if (first == nullptr) {
        return "an upload could not send the banks back exactly";
    }
    std::string words = "bank " + visible_number(first->number) +
                        " could not be sent back as the device answered it: " + rules;
    if (others > 0) {
        words += " (and " + std::to_string(others) + " more bank" + (others == 1 ? "" : "s") + ")";
    }
    return words;
}

// What the device has sent while the records go out: a device on a serial
// line cannot send faster than the line's rate, so one that is ahead of it by
// more than the line-busy limit floods the line without pause, as a far end
// beyond a pseudo-terminal can, and would hold the write showing its bytes.
struct device_chatter {
    line_clock::time_point since = line_clock::now();
    std::size_t bytes = 0;
};

// True when the device has sent more than the line carries in the time since
// the records began and the line-busy limit together.
bool floods_the_line(const device_chatter& chatter)
{
    const std::chrono::duration<double> allowed = line_clock::now() - chatter.since + busy_line_limit;
    return static_cast<double>(chatter.bytes) > allowed.count() * line_bytes_per_second;
}

// Shows what the device sends, on standard error, until the given time; with
// a time already past, every byte already waiting. False, after the message
// and with the link closed, when the line is lost, or the device floods it
// ("line busy").
bool show_device_bytes(serial_link& link, line_clock::time_point until, device_chatter& chatter)
{
    for (;;) {
        unsigned char byte = 0;
        const device_read read = serial_link_read(link, until, byte);
        if (read == device_read::line_quiet) {
            return true;
        }
        if (read == device_read::line_lost) {
            report_link_failure_and_close(link, "can't read");
            return false;
        }
        show_device_byte(link, byte);
        ++chatter.bytes;
        if (floods_the_line(chatter)) {
            report_link_failure_and_close(link, "line busy");
            return false;
        }
    }
}

// "banks written: N of M".
std::string written_words(std::size_t written, std::size_t records)
{
    return "banks written: " + std::to_string(written) + " of " + std::to_string(records);
}

// "N of M records sent".
std::string sent_words(std::size_t sent, std::size_t records)
{
    return std::to_string(sent) + " of " + std::to_string(records) + " records sent";
}

// write's deadline: the records' time on the line, the line-busy limit of
// the wait for what the device sends after them, the read-back's own time
// on the line, and the time the device may be silent.
line_clock::time_point write_deadline(const banks_state& state)
{
    line_clock::duration allowed = line_time_for(state.check.bytes_sent) + busy_line_limit +
                                   seconds_as_duration(state.command.timeout_seconds);
    if (state.command.verify_after_write) {
        allowed += readout_line_time(banks_to_read(state.command.chosen_banks));
    }
    return state.started + allowed;
}

// Sends every record the check found, showing what the device sends between
// them, then waits as the upload does for the line to send what it holds,
// and for the line's time for all of it. On a pseudo-terminal (a simulated
// device, a network port) there is no output queue to wait for, and its far
// end may still be taking the bytes long after the last write. False after
// the messages, with the link closed, also when the deadline passes.
bool send_checked_records(banks_state& state)
{
    serial_link& link = state.link;
    const std::string& name = state.first.name;
    const std::vector<bank_record>& records = state.check.records;
    const line_clock::time_point start = line_clock::now();
    device_chatter chatter;
    show_progress_line(link, written_words(0, records.size()));
    for (std::size_t sent = 0; sent < records.size(); ++sent) {
        if (!send_bank_record(link, records[sent], record_sending_view{})) {
            report_file(link, name, sent_words(sent, records.size()) + " before the line failed");
            return false;
        }
        state.records_sent = sent + 1;
        if (!show_device_bytes(link, line_clock::now(), chatter)) {
            report_file(link, name, sent_words(sent + 1, records.size()));
            return false;
        }
        if (line_clock::now() >= state.deadline) {
            report_link_failure_and_close(link, too_slow_words(state.deadline - state.started).c_str());
            report_file(link, name, sent_words(sent + 1, records.size()));
            return false;
        }
        show_progress_line(link, written_words(sent + 1, records.size()));
    }
    if (!serial_link_drain(link)) {
        report_link_failure_and_close(link, "can't write");
        report_file(link, name, "the line did not send the last records");
        return false;
    }
    const line_clock::time_point line_done = start + line_time_for(state.check.bytes_sent);
    if (line_clock::now() < line_done && !show_device_bytes(link, line_done, chatter)) {
        report_file(link, name, "all records sent, then the line failed");
        return false;
    }
    // The last byte has only now left the line: the device's answer to the
    // last record may still come.
    mark_line_traffic(link);
    return true;
}

// write --no-verify's end: what the device still sends is shown until the
// line is quiet, then the link is closed as the upload closes it.
int end_without_verify(banks_state& state)
{
    serial_link& link = state.link;
    const char* what_failed = nullptr;
    if (!wait_for_quiet_line(link, show_device_byte, what_failed)) {
        report_link_failure_and_close(link, what_failed);
        return exit_trouble;
    }
    if (!serial_link_close(link)) {
        report_link_failure_and_close(link, "can't write");
        return exit_trouble;
    }
    end_error_line(link);
    if (!state.command.json) {
        std::printf("%s: %zu records sent, not read back\n", state.first.name.c_str(),
                    state.check.records.size());
    }
    return exit_same;
}

// The banks read back and compared with the file.
int read_back_and_compare(banks_state& state)
{
    const std::size_t records = state.check.records.size();
    const readout_options options{.timeout_seconds = state.command.timeout_seconds,
                                  .take_late_byte = show_device_byte,
                                  .progress_words = written_words(records, records) + ", read back",
                                  .started = state.started,
                                  .deadline = state.deadline,
                                  .banks = state.command.chosen_banks};
    const readout_result result = read_device_banks(state.link, options, state.device);
    serial_link_close(state.link);
    if (result == readout_result::failed) {
        report_file(state.link, state.first.name, "sent, but not read back: " + banks_arrived(state.device));
        return exit_trouble;
    }
    if (result == readout_result::overflowed) {
        report_overflow(state);
        return exit_different;
    }
    return compare_device_with_file(state);
}

// Reads the file again with its bytes as they stand, for the comparison;
// false after the message when it no longer holds the records just checked.
bool read_same_records(const std::string& name, banks_state& state)
{
    file_fault fault;
    if (!read_file_records(name, state.first, fault)) {
        report_file_fault(name, fault);
        return false;
    }
    keep_chosen_records(state.command.chosen_banks, state.first.records);
    if (state.first.records.size() != state.check.records.size()) {
        report_file(state.link, name, "changed while it was read; nothing sent");
        return false;
    }
    return true;
}

// write --banks: only the records of the banks chosen are sent. False after
// the message, with nothing sent, when FILE lacks one of them: a restore that
// leaves out a bank it was asked to write is no restore.
bool narrow_to_chosen_banks(banks_state& state)
{
    if (state.command.chosen_banks.empty()) {
        return true;
    }
    narrow_to_banks(state.check, state.command.chosen_banks);
    const std::string missing = chosen_banks_missing(state.check);
    if (!missing.empty()) {
        report_file(state.link, state.command.files.front(),
                    "no record of bank " + missing + "; nothing sent");
        return false;
    }
    return true;
}

// FILE checked and its new file made before the line is opened, so that a
// backup is never read only to be lost. False after the message.
bool prepare_backup_file(banks_state& state, const std::string& name, file_replacement& replacement)
{
    std::string error;
    if (file_busy(name, error)) {
        report_file(state.link, name, error);
        return false;
    }
    if (!can_take_backup(name, error) || !begin_replacement(name, replacement, error)) {
        report_file(state.link, name, "can't write file: " + error);
        return false;
    }
    return true;
}

} // namespace

int run_read(banks_state& state)
{
    state.started = line_clock::now();
    const std::string& name = state.command.files.front();
    file_replacement replacement;
    if (!prepare_backup_file(state, name, replacement)) {
        return exit_trouble;
    }
    if (!open_banks_link(state)) {
        abandon_replacement(replacement);
        return exit_trouble;
    }
    const readout_options options{.timeout_seconds = state.command.timeout_seconds,
                                  .banks = state.command.chosen_banks};
    const readout_result result = read_device_banks(state.link, options, state.device);
    serial_link_close(state.link);
    const device_banks& banks = state.device;
    if (result == readout_result::failed) {
        abandon_replacement(replacement);
        report_file(state.link, name, "left as it was: " + banks_arrived(banks));
        return exit_trouble;
    }
    if (result == readout_result::overflowed) {
        abandon_replacement(replacement);
        report_file(state.link, name, "left as it was: " + too_large_words(banks));
        return exit_different;
    }
    if (!capture_restorable(banks.capture.restorable)) {
        abandon_replacement(replacement);
        report_file(state.link, name, "left as it was: " + why_not_restorable(banks));
        return exit_different;
    }
    const std::string_view text(reinterpret_cast<const char*>(banks.bytes), banks.length);
    std::string error;
    if (!finish_replacement(replacement, text, error)) {
        report_file(state.link, name, "can't write file: " + error);
        return exit_trouble;
    }
    if (!state.command.json) {
        std::printf("%s: %d banks read, %zu bytes\n", name.c_str(), banks.capture.records_completed,
                    banks.length);
    }
    return exit_same;
}

int run_write(banks_state& state)
{
    const std::string& name = state.command.files.front();
    // The check's image, every '@' as '*', is what is sent; the file's own
    // bytes are what the read-back is compared with and shows, as verify's.
    if (!check_bank_file(name, state.upload_image, state.check)) {
        report_file_fault(name, state.check.fault);
        return exit_trouble;
    }
    if (!sends_every_record(state.check)) {
        report_file(state.link, name, file_fault_words(state.check.fault) + "; nothing sent");
        return exit_different;
    }
    if (!narrow_to_chosen_banks(state)) {
        return exit_different;
    }
    if (!read_same_records(name, state)) {
        return exit_trouble;
    }
    state.started = line_clock::now();
    state.deadline = write_deadline(state);
    if (!open_banks_link(state) || !send_checked_records(state)) {
        return exit_trouble;
    }
    return state.command.verify_after_write ? read_back_and_compare(state) : end_without_verify(state);
}
