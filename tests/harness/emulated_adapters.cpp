// Adapters served by one poll loop.
#include "harness/emulated_adapters.h"

#include <algorithm>
#include <chrono>

#include <poll.h>

#include "harness/default_banks.h"

// The default fill comes first; each line set after it replaces one of a bank's three lines and
// leaves the other two at their defaults.
void give_own_banks(emulated_adapter& adapter, int mark)
{
    fill_default_banks(adapter.device);
    const std::string number = std::to_string(mark);
    adapter.device.banks[0].lines[1] = "ADAPTER" + number;
    adapter.device.banks[99].lines[2] = "SITE " + number + " PUMP";
    // The number is padded or cut to four digits: 7 gives 0007, 12345 gives 1234. Without the min,
    // a number longer than four digits would wrap the unsigned subtraction and ask for a huge
    // string.
    adapter.device.banks[199].lines[0] =
        "@BF200Q" + std::string(4 - std::min<std::size_t>(number.size(), 4), '0') + number.substr(0, 4);
}

bool open_adapter_lines(std::vector<emulated_adapter>& adapters, bool paced, std::string& error)
{
    for (emulated_adapter& adapter : adapters) {
        adapter.pace.paced = paced;
        adapter.pace.start = std::chrono::steady_clock::now();
        // A failure stops here with the lines before this one still open, so the caller still has
        // close_adapter_lines() to run.
        if (!emulator_line_open(adapter.line, true, error)) {
            return false;
        }
    }
    return true;
}

namespace {

// Waits for any line to be due, at most 20 ms, and moves what can move.
void serve_once(std::vector<emulated_adapter>& adapters, std::vector<pollfd>& entries)
{
    entries.resize(adapters.size());
    int wait = 20;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        // A negative wait means the line sets no time limit. Waits of -1, 8 and 15 give a poll of
        // 8 ms.
        int line_wait = -1;
        emulator_poll_setup(adapters[i].device, adapters[i].line, adapters[i].pace, entries[i], line_wait);
        if (line_wait >= 0) {
            wait = std::min(wait, line_wait);
        }
    }
    // The result is not needed: every line is pumped whether poll saw a descriptor ready or ran
    // out of time, since paced bytes fall due by the clock alone.
    poll(entries.data(), entries.size(), wait);
    for (emulated_adapter& adapter : adapters) {
        while (emulator_pump(adapter.device, adapter.line, adapter.pace)) {
        }
    }
}

} // namespace

bool serve_until_ended(std::vector<emulated_adapter>& adapters, side_process& process, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<pollfd> entries;
    while (process.running()) {
        // Checked between rounds, so a time-out may come late by a round. The process is left
        // running for the caller to deal with.
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        serve_once(adapters, entries);
    }
    return true;
}

void serve_for(std::vector<emulated_adapter>& adapters, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<pollfd> entries;
    while (std::chrono::steady_clock::now() < end) {
        serve_once(adapters, entries);
    }
}

void close_adapter_lines(std::vector<emulated_adapter>& adapters)
{
    for (emulated_adapter& adapter : adapters) {
        emulator_line_close(adapter.line);
    }
}
