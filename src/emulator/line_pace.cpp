// Holding the emulated line's bytes to the line's rate.
#include "emulator/line_pace.h"

#include <algorithm>

namespace {

// Credit an idle direction keeps: about 17 bytes, the depth of a UART's buffer.
constexpr double pace_slack_seconds = 0.003;

// Seconds since the pace started.
double pace_seconds(const line_pace& pace)
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - pace.start;
    return elapsed.count();
}

} // namespace

long pace_bytes_allowed(const line_pace& pace, double& free_at, double bytes_per_second, bool still_waiting,
                        long wanted)
{
    if (!pace.paced) {
        return wanted;
    }
    const double now = pace_seconds(pace);
    // At a slow rate the credit is one byte, or no byte would ever be due.
    if (!still_waiting) {
        free_at = std::max(free_at, now - std::max(pace_slack_seconds, 1 / bytes_per_second));
    }
    const long due = static_cast<long>((now - free_at) * bytes_per_second);
    return std::clamp(due, 0L, wanted);
}

void pace_account(const line_pace& pace, double& free_at, double bytes_per_second, long count)
{
    if (pace.paced) {
        free_at += static_cast<double>(count) / bytes_per_second;
    }
}
