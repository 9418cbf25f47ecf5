// The loop that waits on the keyboard and the device at once.
#include "line/event_loop.h"

#include <algorithm>
#include <cerrno>

#include <sys/select.h>
#include <unistd.h>

#include "line/byte_read.h"

namespace {

// Blocks until the keyboard (while it is watched) or the device has input.
// Returns false when select failed for any reason but a signal.
bool wait_for_keyboard_or_device(const serial_link& link, int keyboard, bool watch_keyboard, fd_set& ready)
{
    const int watched_count = std::max(keyboard, link.read_side) + 1;
    for (;;) {
        FD_ZERO(&ready);
        if (watch_keyboard) {
            FD_SET(keyboard, &ready);
        }
        FD_SET(link.read_side, &ready);
        const int count = select(watched_count, &ready, nullptr, nullptr, nullptr);
        if (count >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

} // namespace

handler_result event_loop_run(serial_link& link, int keyboard, const event_handlers& handlers)
{
    bool watch_keyboard = true;
    for (;;) {
        fd_set ready;
        if (!wait_for_keyboard_or_device(link, keyboard, watch_keyboard, ready)) {
            report_link_failure_and_close(link, "can't read");
            return handler_result::loop_stop_failure;
        }
        if (watch_keyboard && FD_ISSET(keyboard, &ready)) {
            unsigned char key = 0;
            const read_outcome outcome = read_one_byte(keyboard, key);
            handler_result result = handler_result::loop_continue;
            if (outcome == read_outcome::byte_read) {
                result = handlers.on_key(handlers.state, key);
            } else if (outcome == read_outcome::input_ended) {
                watch_keyboard = false;
                result = handlers.on_keyboard_end(handlers.state);
            }
            if (result != handler_result::loop_continue) {
                return result;
            }
        }
        if (FD_ISSET(link.read_side, &ready)) {
            unsigned char byte = 0;
            const read_outcome outcome = read_one_byte(link.read_side, byte);
            if (outcome == read_outcome::input_ended) {
                report_link_failure_and_close(link, "can't read");
                return handler_result::loop_stop_failure;
            }
            if (outcome == read_outcome::byte_read) {
                mark_line_traffic(link);
                const handler_result result = handlers.on_serial(handlers.state, byte);
                if (result != handler_result::loop_continue) {
                    return result;
                }
            }
        }
    }
}

handler_result show_serial_byte_and_continue(void* state, unsigned char byte)
{
    show_serial_byte(*static_cast<serial_link*>(state), byte);
    return handler_result::loop_continue;
}

int exit_status_for(handler_result result)
{
    return result == handler_result::loop_stop_failure ? 1 : 0;
}
