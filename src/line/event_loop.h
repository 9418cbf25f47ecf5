// The loop that waits on the keyboard and the device at once and hands each
// byte to a program's handlers, and the results those handlers return.
#pragma once

#include "line/serial_link.h"

// The key that ends every program.
inline constexpr unsigned char tab_key = 0x09;

// What a handler tells the event loop. loop_stop and loop_stop_failure both
// end the loop; the handler has already done its program's ending, and the
// value tells the main routine which exit status to return.
enum class handler_result { loop_continue, loop_stop, loop_stop_failure };

// The program's handlers and the state they share. on_keyboard_end runs once
// when the keyboard delivers no more bytes; the loop then watches the device
// alone for as long as that handler keeps returning loop_continue.
struct event_handlers {
    void* state;
    handler_result (*on_key)(void* state, unsigned char key);
    handler_result (*on_serial)(void* state, unsigned char byte);
    handler_result (*on_keyboard_end)(void* state);
};

// Waits on the keyboard descriptor (the programs pass 0, standard input) and
// the link's read side; each pass hands at most one keyboard byte to on_key,
// then at most one device byte to on_serial, and a key that stops the loop
// leaves the device byte unread. Returns the result that stopped the loop.
// When the line fails it both reports and closes: a device read that delivers
// no byte (hang-up or failure), or a wait that fails, is reported as "can't
// read" (as report_link_failure_and_close does), the link is closed and the
// result is loop_stop_failure, for the caller to report nothing more. Both
// descriptors must be below FD_SETSIZE; the keyboard is never closed here.
handler_result event_loop_run(serial_link& link, int keyboard, const event_handlers& handlers);

// An on_serial handler for programs that show every device byte: shows it
// and goes on. The state is the program's serial_link.
handler_result show_serial_byte_and_continue(void* state, unsigned char byte);

// Maps the result that ended the loop to the program's exit status.
int exit_status_for(handler_result result);
