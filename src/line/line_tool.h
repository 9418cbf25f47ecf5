// The main routine that the two line tools, plixa_poll and plixa_kybd, share.
#pragma once

#include "line/event_loop.h"
#include "line/serial_link.h"

// Opens the link as the line tools do (no RTS/CTS, messages without a
// leading line feed), then runs the event loop with the tool's key handler
// and its way out, every device byte shown. The handlers' state is the link.
// Returns the program's exit status: 1 when the link cannot be opened or the
// line failed, else 0.
int run_line_tool(serial_link& link, handler_result (*on_key)(void* state, unsigned char key),
                  handler_result (*end_program)(void* state));
