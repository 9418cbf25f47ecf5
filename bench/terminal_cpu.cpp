// The processor time of a terminal program, read from /proc while it runs.
#include "terminal_cpu.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

using bench_clock = std::chrono::steady_clock;

// The time a process has spent on a processor so far, in seconds: from
// the scheduler's count in nanoseconds where the kernel keeps one, else
// from its user and system time in clock ticks. -1 when it cannot be read.
double process_cpu_seconds(pid_t process)
{
    const std::string base = "/proc/" + std::to_string(process);
    std::ifstream schedule(base + "/schedstat");
    unsigned long long nanoseconds = 0;
    if (schedule >> nanoseconds) {
        return static_cast<double>(nanoseconds) / 1e9;
    }
    std::ifstream status(base + "/stat");
    std::string text;
    std::getline(status, text);
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(name_end + 2));
    std::string field;
    for (int skipped = 3; skipped <= 13 && fields >> field; ++skipped) {
    }
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!(fields >> user >> system)) {
        return -1;
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

terminal_cpu measure_terminal(const sim_program& program, const std::string& keys, long line_feeds,
                              const std::string& exit_keys)
{
    terminal_cpu measured;
    program_session session;
    if (!start_on_sim(session, program, measured.failure)) {
        return measured;
    }
    session.serve_for(0.3); // the program's start-up settles
    const pid_t shown_by = only_child(session.process());
    const double cpu_before = shown_by > 0 ? process_cpu_seconds(shown_by) : -1;
    if (cpu_before < 0) {
        measured.failure = "cannot read the program's processor time";
        return measured;
    }
    const std::size_t mark = session.screen.size();
    const auto start = bench_clock::now();
    session.type(keys);
    const double longest = 30 + static_cast<double>(keys.size()) / 1000;
    std::size_t counted_to = mark;
    long seen = 0;
    const bool shown = session.wait_until(
        [&] {
            for (; counted_to < session.screen.size(); ++counted_to) {
                seen += session.screen[counted_to] == '\n' ? 1 : 0;
            }
            return seen >= line_feeds;
        },
        longest);
    measured.stream_seconds = std::chrono::duration<double>(bench_clock::now() - start).count();
    measured.cpu_seconds = process_cpu_seconds(shown_by) - cpu_before;
    session.type(exit_keys);
    const int status = session.wait_for_exit(10);
    const line_counts counts = read_summary(session.errors);
    measured.bytes_shown = counts.from_device;
    measured.keys_sent = counts.to_device;
    if (!shown) {
        measured.failure =
            "the stream was not shown whole: " + std::to_string(session.screen.size() - mark) + " bytes";
    } else if (status < 0) {
        measured.failure = "the program did not end on its exit keys";
    }
    return measured;
}
