// Chained handlers of the signals that end a program.
#include "signals/ending_signals.h"

// The signals are added to what set already holds, so the caller must have initialised it, as with
// sigemptyset.
void add_ending_signals(sigset_t& set)
{
    for (const int signal_number : ending_signals) {
        sigaddset(&set, signal_number);
    }
}

void catch_ending_signals(void (*handler)(int, siginfo_t*, void*), earlier_signal_actions& earlier)
{
    struct sigaction catching {};
    catching.sa_sigaction = handler;
    catching.sa_flags = SA_SIGINFO;
    sigemptyset(&catching.sa_mask);
    // With all of them blocked, a second ending signal can't interrupt a handler halfway through
    // its work.
    add_ending_signals(catching.sa_mask);
    for (std::size_t index = 0; index < ending_signal_count; ++index) {
        struct sigaction& before = earlier.actions[index];
        // The null action only reads the current one. Storing it before the handler goes in means
        // a signal that arrives at once already finds its earlier action.
        if (sigaction(ending_signals[index], nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            sigaction(ending_signals[index], &catching, nullptr);
        }
    }
}

bool run_earlier_handler(const earlier_signal_actions& earlier, int signal_number, siginfo_t* information,
                         void* context)
{
    std::size_t index = 0;
    // Stops at the last entry at the latest, so signal_number must be one of ending_signals: any
    // other would get SIGQUIT's action.
    while (index + 1 < ending_signal_count && ending_signals[index] != signal_number) {
        ++index;
    }
    const struct sigaction& before = earlier.actions[index];
    // This flag tells which of the two handler fields is in use, and so how many arguments the
    // handler takes.
    if ((before.sa_flags & SA_SIGINFO) != 0) {
        before.sa_sigaction(signal_number, information, context);
        return true;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal_number);
        return true;
    }
    return false;
}

void end_by_default(int signal_number)
{
    // The default action goes in before unblocking, or a pending signal would run the handler
    // again. Unblocking comes before raise because a signal blocked during its handler would
    // otherwise only stay pending.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t this_signal;
    sigemptyset(&this_signal);
    sigaddset(&this_signal, signal_number);
    sigprocmask(SIG_UNBLOCK, &this_signal, nullptr);
    raise(signal_number);
}
