// The simulator's serving loop: the line, PROGRAM's end and the signals.
#include "plixa_sim/serve_program.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launch/program_launch.h"
#include "protocol/device_path.h"

namespace {

// The signals the serving loop waits for.
sigset_t awaited_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Handles the signals that arrived: passes requests to end on to PROGRAM.
// Returns true once PROGRAM has ended, with its wait status.
bool handle_signals(sim_state& state, int& wait_status)
{
    signalfd_siginfo info{};
    // The descriptor is non-blocking, so the read fails once nothing is queued and the loop ends
    // instead of stalling the line.
    while (read(state.signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo != SIGCHLD) {
            kill(state.program, static_cast<int>(info.ssi_signo));
        }
    }
    // Asked after every batch, since SIGCHLD also arrives when PROGRAM is merely stopped. WNOHANG
    // then gives 0, the result is false and serving goes on.
    return waitpid(state.program, &wait_status, WNOHANG) == state.program;
}

} // namespace

bool take_over_signals(sim_state& state, std::string& error)
{
    const sigset_t awaited = awaited_signals();
    // Blocking comes first: an unblocked SIGTERM would take its default action and end the
    // simulator instead of waiting to be read from the descriptor. The old mask is kept for
    // start_program to put back.
    if (sigprocmask(SIG_BLOCK, &awaited, &state.program_mask) != 0) {
        error = std::string("cannot block signals: ") + std::strerror(errno);
        return false;
    }
    state.signals = signalfd(-1, &awaited, SFD_NONBLOCK | SFD_CLOEXEC);
    if (state.signals < 0) {
        error = std::string("cannot wait for signals: ") + std::strerror(errno);
        return false;
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &state.program_interrupt);
    sigaction(SIGQUIT, &ignore, &state.program_quit);
    // If SIGCHLD were inherited as ignored, the kernel would discard PROGRAM's status and the
    // waitpid in handle_signals would never return its pid.
    signal(SIGCHLD, SIG_DFL);
    return true;
}

bool start_program(sim_state& state, std::string& error)
{
    // Ignored signals and the blocked mask survive an exec, so without this PROGRAM would start
    // deaf to the interrupt key and to SIGTERM.
    const auto restore_signals = [&state](std::string&) {
        sigaction(SIGINT, &state.program_interrupt, nullptr);
        sigaction(SIGQUIT, &state.program_quit, nullptr);
        sigprocmask(SIG_SETMASK, &state.program_mask, nullptr);
        return true;
    };
    state.pace.paced = !state.options.fast;
    state.pace.start = std::chrono::steady_clock::now();
    state.program = launch_on_line(state.line.slave_path, serial_device_path, state.options.program,
                                   restore_signals, state.user, error);
    return state.program > 0;
}

int serve_program(sim_state& state)
{
    int wait_status = 0;
    for (;;) {
        pollfd entries[2] = {};
        entries[0] = {state.signals, POLLIN, 0};
        // With -1 poll sleeps until a descriptor is ready, unless emulator_poll_setup puts a
        // shorter wait here.
        int wait = -1;
        emulator_poll_setup(state.device, state.line, state.pace, entries[1], wait);
        poll(entries, 2, wait);
        if ((entries[0].revents & POLLIN) != 0 && handle_signals(state, wait_status)) {
            break;
        }
        while (emulator_pump(state.device, state.line, state.pace)) {
        }
    }
    // The loop breaks before pumping again, so PROGRAM's last bytes may still be on the line; they
    // must reach the device before the banks are saved and counted.
    emulator_take_remaining(state.device, state.line, state.pace);
    return exit_status_from_wait(wait_status);
}
