// Counting a program's system calls with strace on the simulated line.
#include "call_counts.h"

#include <unistd.h>

#include "harness/strace_record.h"
#include "protocol/device_path.h"

namespace {

// Runs a program under strace on the simulator and sorts its system calls into counts by call name
// and by the path behind the descriptor. count_calls starts the session, types the key, waits for
// the end and only then reads the trace back. The trace is passed over up to the read that took
// the key, and count_call tallies what comes after it. Problems are reported in the failure text,
// which has to be empty before the counts mean anything.
constexpr const char* strace_path = "/usr/bin/strace";

// True when a traced path is the memory bank file or its partial download.
bool is_bank_file(const std::string& path, const char* suffix)
{
    // The leading slash keeps out files whose names merely end the same way; an empty suffix does
    // not match the .partial file.
    return path.ends_with(std::string("/plixa_memorybank") + suffix);
}

// Adds one traced call to the counts.
void count_call(const traced_call& call, call_counts& counts)
{
    // A failed call returns a negative result: it still counts as a call but adds no bytes.
    const long moved = call.result > 0 ? call.result : 0;
    ++counts.all_calls;
    if (call.name == "select" || call.name == "pselect6") {
        ++counts.selects;
    } else if (call.name == "write" && call.path == serial_device_path) {
        ++counts.device_writes;
        counts.bytes_sent += moved;
    } else if (call.name == "read" && call.path == serial_device_path) {
        ++counts.device_reads;
        counts.bytes_received += moved;
    } else if (call.name == "write" && is_bank_file(call.path, ".partial")) {
        ++counts.file_writes;
        counts.file_written += moved;
    } else if (call.name == "read" && is_bank_file(call.path, "")) {
        ++counts.file_reads;
        counts.file_read += moved;
    }
}

// True for the read on the keyboard that delivered the key.
bool is_key_read(const traced_call& call)
{
    return call.name == "read" && call.descriptor == 0 && call.result == 1;
}

} // namespace

call_counts count_calls(const sim_program& program, const std::string& key, double longest_seconds)
{
    call_counts counts;
    if (access(strace_path, X_OK) != 0) {
        counts.failure = "strace is not installed (apt-get install strace)";
        return counts;
    }
    program_session session;
    const std::string trace = session.directory + "/calls.trace";
    sim_program traced = program;
    // This replaces the options the caller's program came with.
    traced.sim_options = {"--fast"};
    // The -y option prints the path beside each descriptor, which count_call needs to tell device
    // from file; -o keeps the trace out of the program's standard error.
    traced.command = {strace_path, "-qq", "-xx", "-y", "-s", "0", "-e", "signal=none", "-o", trace};
    traced.command.insert(traced.command.end(), program.command.begin(), program.command.end());
    if (!start_on_sim(session, traced, counts.failure)) {
        return counts;
    }
    session.type(key);
    if (session.wait_for_exit(longest_seconds) != 0) {
        counts.failure = "the traced run failed: " + session.screen + session.errors;
        return counts;
    }
    bool key_taken = false;
    for (const traced_call& call : traced_calls(trace)) {
        if (key_taken) {
            count_call(call, counts);
        }
        // Set after the counting step, so the read that took the key is itself left out.
        key_taken = key_taken || is_key_read(call);
    }
    if (!key_taken) {
        counts.failure = "the trace holds no read of the key";
    }
    return counts;
}
