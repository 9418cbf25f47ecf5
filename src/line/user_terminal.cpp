// Taking over the user's terminal for single-key input, and giving it back.
#include "line/user_terminal.h"

#include "line/shell_command.h"
#include "signals/ending_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <termios.h>
#include <unistd.h>

namespace {

// Standard input, the keyboard: the terminal that the terminal command acts on.
constexpr int keyboard = 0;

// The terminal's settings as the program found them. Written once, before
// any handler that reads them is in place.
termios found_settings{};
volatile std::sig_atomic_t settings_saved = 0;

// Whether the terminal's settings are this program's to write: not while it
// runs in the background on its controlling terminal, where the write would
// stop the program and the job in the foreground owns the settings.
// Async-signal-safe.
bool terminal_in_our_hands()
{
    const pid_t foreground = tcgetpgrp(keyboard);
    return foreground < 0 || foreground == getpgrp();
}

// Writes back the settings the program found. TCSANOW, so that a terminal
// whose output is stopped cannot hold the program. Async-signal-safe.
void put_back_found_settings()
{
    if (settings_saved == 0 || !terminal_in_our_hands()) {
        return;
    }
    while (tcsetattr(keyboard, TCSANOW, &found_settings) != 0 && errno == EINTR) {
    }
}

// The actions the ending signals had before the handler was put in place,
// written before it is: another part's handler (the removal of a temporary
// file, say) still runs.
earlier_signal_actions earlier_actions;

// The handler of the ending signals: puts the terminal back and runs the
// handler the signal had before, then lets the signal take its default
// effect, so that whoever waits for the program sees it ended by that
// signal. Async-signal-safe.
void put_back_and_end(int signal_number, siginfo_t* information, void* context)
{
    put_back_found_settings();
    run_earlier_handler(earlier_actions, signal_number, information, context);
    end_by_default(signal_number);
}

// Switches canonical input off on the user's terminal, so that each key
// arrives as it is typed. Echo and all other settings stay as they are. The
// result is not examined: stty reports its own failures, and a terminal it
// did not change still delivers keys, a line at a time. The command runs
// with the signal mask the program had before it blocked the ending
// signals, so that an interrupt key typed meanwhile ends it too.
void run_terminal_command(const sigset_t& program_mask)
{
    run_shell_command("/bin/stty -icanon ", program_mask);
}

} // namespace

void take_over_user_terminal()
{
    if (settings_saved != 0 || tcgetattr(keyboard, &found_settings) != 0) {
        return;
    }
    // An ending signal that comes while the terminal command runs waits,
    // pending, until the handlers can put back what the command changed.
    sigset_t ending;
    sigemptyset(&ending);
    add_ending_signals(ending);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &ending, &previous);
    settings_saved = 1;
    catch_ending_signals(put_back_and_end, earlier_actions);
    std::atexit(give_back_user_terminal);
    run_terminal_command(previous);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void give_back_user_terminal()
{
    put_back_found_settings();
}
