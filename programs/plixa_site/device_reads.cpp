// One plixa_banks child per device, their ends awaited together.
#include "plixa_site/device_reads.h"

#include <algorithm>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "plixa_site/child_processes.h"
#include "plixa_site/file_text.h"
#include "tool/json_reader.h"

namespace {

// plixa_banks read ends within its own deadline; this bound only stops a
// child that somehow runs on past it.
constexpr double read_bound_margin = 30;
// Counted where options.timeout is empty, which makes the bound 30 + 5 = 35 seconds; start_read
// then passes no --timeout either.
constexpr double default_device_timeout = 5;

// A plain record that is copied into the running list. Nothing closes its descriptors by itself,
// so close_read is called once for each read, whether it ended, was stopped or never started.
struct running_read {
    pid_t child = -1;
    std::size_t index = 0; // in state.outcomes
    int output = -1;
    int errors = -1;
    clock_type::time_point started;
    clock_type::time_point deadline;
};

void close_read(running_read& read)
{
    for (int descriptor : {read.output, read.errors}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
}

double read_bound(const site_state& state)
{
    // A timeout of "12.5" gives 42.5 seconds. std::stod throws on text that is no number, so the
    // option has to be checked before the reads begin.
    return read_bound_margin +
           (state.options.timeout.empty() ? default_device_timeout : std::stod(state.options.timeout));
}

// On false, whatever was opened is left in read for the caller to close, and error holds the
// reason.
bool start_read(site_state& state, std::size_t index, running_read& read, std::string& error)
{
    const site_device& device = state.outcomes[index].device;
    read.index = index;
    read.output = anonymous_file(error);
    // The second file is tried only after the first succeeded, so a negative read.errors covers
    // both failures and error keeps the reason of the one that failed.
    read.errors = read.output >= 0 ? anonymous_file(error) : -1;
    if (read.errors < 0) {
        return false;
    }
    child_spec spec;
    spec.arguments = {state.banks_program, "--port", device.port, "read", "--json"};
    spec.directory = state.options.directory;
    spec.output = read.output;
    spec.errors = read.errors;
    if (!state.options.timeout.empty()) {
        spec.arguments.insert(spec.arguments.end(), {"--timeout", state.options.timeout});
    }
    spec.arguments.insert(spec.arguments.end(),
                          {"--", backup_file_name(device)}); // a name may begin with '-'
    read.started = clock_type::now();
    read.deadline = read.started + seconds_of(read_bound(state));
    read.child = start_child(spec, error);
    return read.child > 0;
}

// Why a read that plixa_banks reported failed: its failures, joined.
std::string reported_reason(const json_value& report)
{
    std::string reason;
    if (const json_value* failures = json_member(report, "failures"); failures != nullptr) {
        for (const json_value& failure : failures->items) {
            reason += (reason.empty() ? "" : "; ") + failure.text;
        }
    }
    return reason;
}

// The last line plixa_banks wrote on standard error that says why, without
// its name: not the pointer to --help that follows a refused command line.
std::string last_error_line(const std::string& text)
{
    // From "plixa_banks: no answer", then "Try 'plixa_banks --help'", the result is "no answer".
    // Each line that qualifies replaces the one before, and a last line without a newline counts
    // too.
    std::string reason;
    std::size_t at = 0;
    for (std::size_t end = 0; at < text.size(); at = end + 1) {
        end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (!line.empty() && !line.starts_with("Try '")) {
            reason = line;
        }
    }
    const std::string prefix = "plixa_banks: ";
    return reason.starts_with(prefix) ? reason.substr(prefix.size()) : reason;
}

// A read succeeds only if its report parses, the child exited with 0 and "written" is true.
// Otherwise the reason comes from the report's failures, or from standard error where no report
// parses; if that is empty, the wait status stands in.
void record_read_end(device_outcome& outcome, const running_read& read, int status)
{
    outcome.seconds = std::chrono::duration<double>(clock_type::now() - read.started).count();
    json_value report;
    std::string error;
    // The child wrote through a copy of this descriptor, which shares its file offset. read_whole
    // reads from the start regardless of that offset, so no rewind is needed.
    const bool reported = json_read(read_whole(read.output), report, error);
    const json_value* written = json_member(report, "written");
    if (reported && WIFEXITED(status) && WEXITSTATUS(status) == 0 && written != nullptr && written->boolean) {
        outcome.result = backup_result::unchanged; // told apart from new and changed after the read
        return;
    }
    outcome.result = backup_result::failed;
    outcome.reason = reported ? reported_reason(report) : last_error_line(read_whole(read.errors));
    if (outcome.reason.empty()) {
        outcome.reason = "plixa_banks " + describe_wait_status(status);
    }
    // The reason stands on one line of the commit message and the report.
    std::replace_if(
        outcome.reason.begin(), outcome.reason.end(),
        [](char byte) { return static_cast<unsigned char>(byte) < 0x20; }, ' ');
}

// Fills the free slots, moving next on past each device tried. With 2 jobs and 5 devices the first
// call starts devices 0 and 1 and leaves next at 2. A read that can't start is finished here and
// takes no slot, so the loop goes on to the next device.
void start_next_reads(site_state& state, std::size_t& next, std::vector<running_read>& running,
                      const std::function<void(site_state&, device_outcome&)>& finished)
{
    // Zero or less jobs means no limit: all devices are read at once.
    const std::size_t jobs =
        state.options.jobs > 0 ? static_cast<std::size_t>(state.options.jobs) : state.outcomes.size();
    while (next < state.outcomes.size() && running.size() < jobs) {
        running_read read;
        std::string error;
        if (start_read(state, next, read, error)) {
            running.push_back(read);
        } else {
            close_read(read);
            state.outcomes[next].reason = error;
            finished(state, state.outcomes[next]);
        }
        ++next;
    }
}

} // namespace

std::string backup_file_name(const site_device& device)
{
    return device.name + ".banks";
}

// Starts as many reads as allowed, then handles one ended or overdue read per pass and refills its
// slot, until none runs. The callback runs on this thread between waits, so a slow one delays the
// next start.
void read_devices(site_state& state, const std::function<void(site_state&, device_outcome&)>& finished)
{
    state.outcomes.clear();
    // Every outcome exists before the first start, because a running read finds its own by index.
    // For the same reason finished must not add or remove outcomes.
    for (const site_device& device : state.devices) {
        device_outcome outcome;
        outcome.device = device;
        state.outcomes.push_back(outcome);
    }
    std::vector<running_read> running;
    std::size_t next = 0;
    start_next_reads(state, next, running, finished);
    while (!running.empty()) {
        std::vector<pid_t> children;
        auto deadline = clock_type::time_point::max();
        for (const running_read& read : running) {
            children.push_back(read.child);
            // The wait lasts until the earliest deadline among the running reads, so none is
            // overlooked behind a later one.
            deadline = std::min(deadline, read.deadline);
        }
        int status = 0;
        const pid_t ended = wait_for_child(children, deadline, status);
        for (auto read = running.begin(); read != running.end(); ++read) {
            // Several reads may be overdue together, but one is handled per pass. The next pass
            // polls the rest before it looks at the deadline, so a read that has ended meanwhile
            // is still recorded by its real result.
            const bool overdue = ended < 0 && clock_type::now() >= read->deadline;
            if (read->child != ended && !overdue) {
                continue;
            }
            device_outcome& outcome = state.outcomes[read->index];
            if (overdue) {
                // False because start_read gives the child no process group of its own; a signal
                // to -child would not reach it.
                stop_child(read->child, false);
                outcome.seconds = std::chrono::duration<double>(clock_type::now() - read->started).count();
                char bound[32];
                std::snprintf(bound, sizeof bound, "%g", read_bound(state));
                outcome.reason = std::string("plixa_banks did not end within ") + bound + " s; stopped";
            } else {
                record_read_end(outcome, *read, status);
            }
            close_read(*read);
            // The erase makes the iterator invalid, hence the break below. outcome refers into
            // state.outcomes and stays good for the callback.
            running.erase(read);
            finished(state, outcome);
            break;
        }
        start_next_reads(state, next, running, finished);
    }
}
