// The signals that end a program from its terminal or from kill(1), caught
// by handlers that chain: each part that must undo something at such an end
// (the user's terminal, a temporary file) puts its handler in front of the
// one in place, and calls it in turn.
#pragma once

#include <csignal>
#include <cstddef>

inline constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
inline constexpr std::size_t ending_signal_count = sizeof ending_signals / sizeof ending_signals[0];

// The actions the ending signals had before a handler was put in front of
// them, in the order of ending_signals.
struct earlier_signal_actions {
    struct sigaction actions[ending_signal_count];
};

// Adds the ending signals to set.
void add_ending_signals(sigset_t& set);

// Puts handler in front of each ending signal that the program was not
// started with ignored (as nohup leaves SIGHUP), noting in earlier what each
// had before. The handler runs with all the ending signals blocked.
void catch_ending_signals(void (*handler)(int, siginfo_t*, void*), earlier_signal_actions& earlier);

// Runs the handler the signal had before, if it had one of its own; false
// when it had none (the default action, or ignored). Async-signal-safe.
bool run_earlier_handler(const earlier_signal_actions& earlier, int signal_number, siginfo_t* information,
                         void* context);

// Lets the signal take its default effect, which ends the program by it,
// so that whoever waits for the program sees that signal. Async-signal-safe.
void end_by_default(int signal_number);
