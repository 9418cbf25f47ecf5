// Running and timing programs on plixa_sim.
#include "sim_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace {

using bench_clock = std::chrono::steady_clock;

// Seconds from a point of time to now.
double seconds_since(bench_clock::time_point start)
{
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

// Reads a decimal count and the words that must follow it, and moves
// position past both; false when either is not there.
bool take_count(const char*& position, std::string_view words, long& count)
{
    // strtol skips leading blanks and leaves end at position when it finds no number. The
    // comparison runs before position moves, so after a failure the caller's position still points
    // where it did.
    char* end = nullptr;
    count = std::strtol(position, &end, 10);
    if (end == position || std::string_view(end).substr(0, words.size()) != words) {
        return false;
    }
    position = end + words.size();
    return true;
}

} // namespace

bool start_on_sim(program_session& session, const sim_program& program, std::string& reason)
{
    // The file has to be in place before the start, since the program may open it as soon as it
    // runs.
    if (!program.file_name.empty()) {
        session.write_file(program.file_name, program.file_contents);
    }
    program_start how;
    // The simulator's options go in front of the command, because plixa_sim takes what follows
    // them as PROGRAM and its arguments.
    how.arguments = program.sim_options;
    how.arguments.insert(how.arguments.end(), program.command.begin(), program.command.end());
    if (session.start(program_path("plixa_sim"), how, reason) != start_result::started) {
        return false;
    }
    const bool shown = program.ready_text.empty() || session.wait_for_screen(program.ready_text, 30);
    // exited() is asked after the wait, so a program that has ended by then is refused even when
    // the wait itself succeeded.
    if (!shown || (program.sets_terminal && (!session.wait_until_ready(30) || session.exited()))) {
        reason = "the program did not become ready: " + session.errors;
        return false;
    }
    return true;
}

timed_run time_run(const sim_program& program, const std::string& key, double longest_seconds)
{
    timed_run run;
    program_session session;
    if (!start_on_sim(session, program, run.failure)) {
        return run;
    }
    // The clock is read before the key is typed, so the time that typing takes counts towards the
    // run.
    const auto key_time = bench_clock::now();
    session.type(key);
    // The condition does two jobs: it notes when done_text first appears and it ends the wait at
    // the exit. The text is looked for before the exit is, so a program that shows it and ends at
    // once still gets its time. The whole screen is searched, so done_text must not be there
    // before the key.
    const bool ended = session.wait_until(
        [&] {
            if (run.done < 0 && !program.done_text.empty() &&
                session.screen.find(program.done_text) != std::string::npos) {
                run.done = seconds_since(key_time);
            }
            return session.exited();
        },
        longest_seconds);
    // This is set after a timeout too, when it is only about longest_seconds; it means the
    // simulator's end only while failure is empty.
    run.sim_end = seconds_since(key_time);
    run.status = ended ? session.wait_for_exit(1) : session.wait_for_exit(0);
    run.counts = read_summary(session.errors);
    run.screen = session.screen;
    // The first cause that applies is the one reported, so a run that timed out is not blamed for
    // its missing done_text or summary.
    if (!ended) {
        run.failure = "the run did not end within " + std::to_string(longest_seconds) + " s";
    } else if (run.status != 0) {
        run.failure = "exit status " + std::to_string(run.status) + ": " + session.screen + session.errors;
    } else if (!program.done_text.empty() && run.done < 0) {
        run.failure = "the program never showed \"" + program.done_text + "\": " + session.screen;
    } else if (run.counts.to_device < 0) {
        run.failure = "no summary from the simulator: " + session.errors;
    }
    return run;
}

transfer_times repeat_runs(const std::string& what, const sim_program& program, const std::string& key,
                           int runs)
{
    transfer_times times;
    for (int run = 0; run < runs && times.failure.empty(); ++run) {
        std::fprintf(stderr, "plixa_bench: %s, run %d of %d\n", what.c_str(), run + 1, runs);
        const timed_run timed = time_run(program, key, 120);
        times.failure = timed.failure;
        // The times of a failed run are kept as well: when run 2 of 5 fails, both vectors hold two
        // entries, and failure must be looked at before they are used.
        times.sim_end.push_back(timed.sim_end);
        times.done.push_back(timed.done);
        times.counts = timed.counts;
    }
    return times;
}

long busier_direction(const line_counts& counts)
{
    return std::max(counts.to_device, counts.from_device);
}

line_counts read_summary(const std::string& errors)
{
    const std::string lead = "plixa_sim: ";
    // The last occurrence counts, so earlier messages with the same lead are passed over.
    const std::size_t start = errors.rfind(lead);
    if (start == std::string::npos) {
        return line_counts{};
    }
    const char* position = errors.c_str() + start + lead.size();
    line_counts counts;
    // For "plixa_sim: 8192 bytes to the device, 600 bytes from the device" this gives 8192 and
    // 600. If either part does not match, both counts go back as -1, never one alone.
    if (!take_count(position, " bytes to the device, ", counts.to_device) ||
        !take_count(position, " bytes from the device", counts.from_device)) {
        return line_counts{};
    }
    return counts;
}

pid_t only_child(pid_t parent)
{
    const std::string id = std::to_string(parent);
    // The kernel lists here the children of the process's main thread, separated by spaces. If the
    // file cannot be opened, nothing is found and the result is -1.
    std::ifstream children("/proc/" + id + "/task/" + id + "/children");
    std::vector<pid_t> found;
    for (pid_t child = 0; children >> child;) {
        found.push_back(child);
    }
    return found.size() == 1 ? found.front() : -1;
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    // For 1, 2, 4, 9 middle is 2, and the result is (2 + 4) / 2 = 3; for three values middle is 1,
    // the second.
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
