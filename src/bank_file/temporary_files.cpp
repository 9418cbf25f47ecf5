// Temporary files removed at an ending signal.
#include "bank_file/temporary_files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <limits.h>
#include <unistd.h>

#include "signals/ending_signals.h"

namespace {

// A temporary file's path in a fixed buffer, which the handler may read at
// any moment: the path is written while the slot is unused, and only then
// is the slot marked in use.
struct noted_path {
    volatile std::sig_atomic_t in_use = 0;
    char path[PATH_MAX] = {};
};

// A process makes one temporary file at a time; a few slots leave room.
constexpr int slot_count = 4;
noted_path slots[slot_count];

// The actions the ending signals had before the handler was put in place,
// written once, before it is.
earlier_signal_actions earlier_actions;
bool handler_in_place = false;

// Holds the ending signals off until the returned mask is put back.
sigset_t hold_off_ending_signals()
{
    sigset_t ending;
    sigemptyset(&ending);
    add_ending_signals(ending);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &ending, &previous);
    return previous;
}

void put_back_mask(const sigset_t& previous)
{
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// The handler: removes every noted file, then does what the signal did
// before: runs the handler that was in place (which may end the program or
// let it go on), or ends the program by the signal. Async-signal-safe.
void remove_and_pass_on(int signal_number, siginfo_t* information, void* context)
{
    const int saved_errno = errno;
    for (noted_path& slot : slots) {
        if (slot.in_use != 0) {
            unlink(slot.path);
            slot.in_use = 0;
        }
    }
    if (!run_earlier_handler(earlier_actions, signal_number, information, context)) {
        end_by_default(signal_number);
    }
    errno = saved_errno;
}

// Puts the handler in place for each ending signal not started ignored,
// once, with the ending signals held off.
void put_handler_in_place()
{
    if (handler_in_place) {
        return;
    }
    catch_ending_signals(remove_and_pass_on, earlier_actions);
    handler_in_place = true;
}

noted_path* slot_of(const std::string& path)
{
    for (noted_path& slot : slots) {
        if (slot.in_use != 0 && path == slot.path) {
            return &slot;
        }
    }
    return nullptr;
}

void forget(const std::string& path)
{
    noted_path* slot = slot_of(path);
    if (slot != nullptr) {
        slot->in_use = 0;
    }
}

} // namespace

bool note_temporary_file(const std::string& path)
{
    if (path.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    const sigset_t previous = hold_off_ending_signals();
    put_handler_in_place();
    noted_path* free_slot = nullptr;
    for (noted_path& slot : slots) {
        if (slot.in_use == 0) {
            free_slot = &slot;
            break;
        }
    }
    if (free_slot != nullptr) {
        std::memcpy(free_slot->path, path.c_str(), path.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        free_slot->in_use = 1;
    }
    put_back_mask(previous);
    if (free_slot == nullptr) {
        errno = ENOSPC;
        return false;
    }
    return true;
}

void remove_temporary_file(const std::string& path)
{
    const sigset_t previous = hold_off_ending_signals();
    unlink(path.c_str());
    forget(path);
    put_back_mask(previous);
}

bool rename_temporary_file(const std::string& path, const std::string& to)
{
    const sigset_t previous = hold_off_ending_signals();
    const bool renamed = std::rename(path.c_str(), to.c_str()) == 0;
    const int error_number = errno;
    if (renamed) {
        forget(path);
    }
    put_back_mask(previous);
    errno = error_number;
    return renamed;
}
