// The benchmark's Markdown tables, one for each group of figures.
#include "results_tables.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <sys/utsname.h>
#include <unistd.h>

#include "protocol/device_protocol.h"

namespace {

// "yes" or "no" for a goal.
const char* met(bool yes)
{
    // The asterisks are Markdown bold, so a missed goal stands out in the rendered table.
    return yes ? "yes" : "**no**";
}

// The shortest of the times: the run least disturbed by the rest of the
// machine, where a few milliseconds of scheduling weigh much.
double fastest(const std::vector<double>& times)
{
    // The check for no times comes first because min_element returns the end iterator for an empty
    // range, which must not be dereferenced.
    return times.empty() ? -1 : *std::min_element(times.begin(), times.end());
}

// A count per unit, or "-" where there is no unit.
std::string per(long count, double units)
{
    // Guards the division: a direction that moved no bytes shows "-" rather than infinity or NaN.
    if (units <= 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(count) / units);
    return text;
}

} // namespace

// The machine the run was made on: cores, processor, kernel.
void print_machine()
{
    // If the file cannot be opened, the first getline fails and the model stays "unknown".
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string model = "unknown";
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.starts_with("model name")) {
            // Skips the colon and the space after it, so "model name : X" yields "X". The line
            // repeats for each logical processor; the first is enough.
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    // Zeroed beforehand, so the fields print as empty strings if uname fails.
    utsname names{};
    uname(&names);
    // This counts the processors online in the machine, not those this process may be limited to.
    std::printf("Machine: %ld cores, %s, Linux %s (%s)\n\n", sysconf(_SC_NPROCESSORS_ONLN), model.c_str(),
                names.release, names.machine);
}

// The transfers at the line's pace against the wire time of their bytes.
void print_paced(const transfer_times& download, const transfer_times& upload, const transfer_times& verify)
{
    // The pace is spelled out in this heading while the limit below uses line_bytes_per_second, so
    // the two must change together.
    std::printf("### Transfers at the line's pace (5760 bytes/s each way): the median of the runs\n\n"
                "| transfer | bytes to device | bytes from device | program's end (s) | line's end (s) | "
                "wire-time limit (s) | ratio | goal <= 1.02 |\n"
                "|---|---:|---:|---:|---:|---:|---:|---|\n");
    // limit_of names the run whose bytes set the limit; the byte columns still show each row's own
    // counts. The members are references, so the rows copy no run data.
    const struct {
        const char* name;
        const transfer_times& times;
        const transfer_times& limit_of;
    } rows[] = {{"download (D)", download, download},
                {"upload (U)", upload, upload},
                {"plixa_banks verify", verify, download}};
    for (const auto& row : rows) {
        // Tested before any figure is computed, since a failed run may have no times to take a
        // median of.
        if (!row.times.failure.empty()) {
            std::printf("| %s | failed: %s |\n", row.name, row.times.failure.c_str());
            continue;
        }
        // The two directions run at the same time, so only the busier one bounds the transfer:
        // 57600 bytes at 5760 bytes/s need 10 s, and an end at 10.1 s gives a ratio of 1.01, which
        // meets the goal.
        const double limit =
            static_cast<double>(busier_direction(row.limit_of.counts)) / line_bytes_per_second;
        // The ratio is judged on the line's end; the program's own end is printed for information
        // only.
        const double wall = median(row.times.sim_end);
        std::printf("| %s | %ld | %ld | %.3f | %.3f | %.3f | %.4f | %s |\n", row.name,
                    row.times.counts.to_device, row.times.counts.from_device, median(row.times.done), wall,
                    limit, wall / limit, met(wall / limit <= 1.02));
    }
    std::printf("\n");
}

void print_verify_memory(const verify_memory& memory)
{
    std::printf("### plixa_banks verify: memory of its own at its end (anonymous pages)\n\n"
                "| verify (KiB) | the same program printing its version (KiB) | held beyond it (KiB) | "
                "goal < 64 |\n"
                "|---:|---:|---:|---|\n");
    // Must come before the subtraction: with both figures still at -1 the difference would be 0
    // and the goal would appear met.
    if (!memory.failure.empty()) {
        std::printf("| failed: %s |\n\n", memory.failure.c_str());
        return;
    }
    // Subtracting the version run removes what the program holds just by starting: 400 KiB against
    // 350 leaves 50, which passes, while exactly 64 does not.
    const long held = memory.verify_kib - memory.baseline_kib;
    std::printf("| %ld | %ld | %ld | %s |\n\n", memory.verify_kib, memory.baseline_kib, held, met(held < 64));
}

// The transfers unpaced against the floor loop on the same bytes.
void print_fast(const transfer_times& download, const transfer_times& download_floor,
                const transfer_times& upload, const transfer_times& upload_floor)
{
    std::printf("### Unpaced (plixa_sim --fast), against the floor loop: the fastest of the runs\n\n"
                "| transfer | bytes (busier direction) | program (s) | program (bytes/s) | floor (s) | "
                "floor (bytes/s) | program / floor |\n"
                "|---|---:|---:|---:|---:|---:|---:|\n");
    const struct {
        const char* name;
        const transfer_times& program;
        const transfer_times& floor;
    } rows[] = {{"download (D)", download, download_floor}, {"upload (U)", upload, upload_floor}};
    for (const auto& row : rows) {
        // The comparison needs both runs, so either failure drops the row. The texts are printed
        // back to back; an empty one adds nothing.
        if (!row.program.failure.empty() || !row.floor.failure.empty()) {
            std::printf("| %s | failed: %s%s |\n", row.name, row.program.failure.c_str(),
                        row.floor.failure.c_str());
            continue;
        }
        // The program's byte count also serves for the floor's rate. collect_failures reports a
        // floor loop whose count differs.
        const double bytes = static_cast<double>(busier_direction(row.program.counts));
        const double program = fastest(row.program.sim_end);
        const double floor = fastest(row.floor.sim_end);
        // The last column compares speeds, not times, so the floor's time is the numerator: 0.20 s
        // for the program against 0.10 s for the floor gives 0.50, half the floor's speed.
        std::printf("| %s | %.0f | %.4f | %.0f | %.4f | %.0f | %.2f |\n", row.name, bytes, program,
                    bytes / program, floor, bytes / floor, floor / program);
    }
    std::printf("\n");
}

// The system calls of each transfer per byte moved.
void print_calls(const call_counts& download, const call_counts& upload)
{
    std::printf("### System calls (strace, from the key to the program's end)\n\n"
                "| transfer | writes to device / byte sent | reads from device / byte received | "
                "selects / byte received | file writes / KiB written | file reads / KiB read | "
                "all calls | all calls / byte moved | goals met |\n"
                "|---|---:|---:|---:|---:|---:|---:|---:|---|\n");
    const struct {
        const char* name;
        const call_counts& counts;
    } rows[] = {{"download (D)", download}, {"upload (U)", upload}};
    for (const auto& row : rows) {
        const call_counts& c = row.counts;
        if (!c.failure.empty()) {
            std::printf("| %s | failed: %s |\n", row.name, c.failure.c_str());
            continue;
        }
        // Equality is required, so joining several bytes in one call misses the goal just as extra
        // calls do.
        const bool one_each = c.device_writes == c.bytes_sent && c.device_reads == c.bytes_received;
        // The maximum allows one write for a file under 4 KiB. For 10000 bytes, two writes pass
        // (8192 <= 10000) and three do not (12288). A transfer that writes no file passes.
        const bool file_ok = c.file_writes * 4096 <= std::max(c.file_written, 4096L);
        // The strings returned by per live until the end of this full expression, so their c_str
        // pointers stay valid throughout the call.
        std::printf("| %s | %s | %s | %s | %s | %s | %ld | %s | %s |\n", row.name,
                    per(c.device_writes, static_cast<double>(c.bytes_sent)).c_str(),
                    per(c.device_reads, static_cast<double>(c.bytes_received)).c_str(),
                    per(c.selects, static_cast<double>(c.bytes_received)).c_str(),
                    per(c.file_writes, static_cast<double>(c.file_written) / 1024).c_str(),
                    per(c.file_reads, static_cast<double>(c.file_read) / 1024).c_str(), c.all_calls,
                    per(c.all_calls, static_cast<double>(c.bytes_sent + c.bytes_received)).c_str(),
                    met(one_each && file_ok));
    }
    // These words restate the tests behind one_each and file_ok and must be kept in step with
    // them.
    std::printf("\nGoals: one write call per byte sent, one read call per byte received, "
                "at most one file write per 4 KiB.\n\n");
}

// The processor time of the terminal programs and of the floor loop per KiB
// shown, and plixa_kybd's against the floor's.
void print_terminals(const terminal_cpu& kybd, const terminal_cpu& floor, const terminal_cpu& picocom)
{
    std::printf(
        "### Showing a paced device stream: processor time per KiB, the least of the runs\n\n"
        "| program | bytes shown | keys sent | stream (s) | processor time (ms) | ms per KiB shown |\n"
        "|---|---:|---:|---:|---:|---:|\n");
    const struct {
        const char* name;
        const terminal_cpu& measured;
    } rows[] = {
        {"plixa_kybd", kybd}, {"floor loop (select, read of 1, putchar)", floor}, {"picocom", picocom}};
    for (const auto& row : rows) {
        const terminal_cpu& m = row.measured;
        if (!m.failure.empty()) {
            std::printf("| %s | failed: %s |\n", row.name, m.failure.c_str());
            continue;
        }
        // For example, 0.004 s over 2048 bytes is 4 ms for 2 KiB, so 2.000 ms per KiB.
        std::printf("| %s | %ld | %ld | %.2f | %.1f | %.3f |\n", row.name, m.bytes_shown, m.keys_sent,
                    m.stream_seconds, m.cpu_seconds * 1000,
                    m.cpu_seconds * 1000 / (static_cast<double>(m.bytes_shown) / 1024));
    }
    // Total times can be compared directly because measure_terminals gives both programs the same
    // keys and device stream. The last condition keeps the divisor above zero. picocom has no
    // goal.
    if (kybd.failure.empty() && floor.failure.empty() && floor.cpu_seconds > 0) {
        const double ratio = kybd.cpu_seconds / floor.cpu_seconds;
        std::printf("\nplixa_kybd / floor loop: %.2f (goal <= 1.10: %s)\n", ratio, met(ratio <= 1.10));
    }
    // Printed even without the ratio line, so that a blank line separates the table from the next
    // heading.
    std::printf("\n");
}
