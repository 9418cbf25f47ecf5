// The line tools' main routine.
#include "line/line_tool.h"

int run_line_tool(serial_link& link, handler_result (*on_key)(void* state, unsigned char key),
                  handler_result (*end_program)(void* state))
{
    if (!serial_link_open({.hardware_flow_control = false, .leading_line_feed = false}, link)) {
        return 1;
    }
    const event_handlers handlers{&link, on_key, show_serial_byte_and_continue, end_program};
    return exit_status_for(event_loop_run(link, 0, handlers));
}
