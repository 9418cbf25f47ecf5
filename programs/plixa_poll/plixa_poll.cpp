// plixa_poll: the poll tool. Every key but TAB sends the device the link test
// command, every byte the device sends is shown, TAB ends the program without
// a word.
#include "line/device_commands.h"
#include "line/event_loop.h"
#include "line/line_tool.h"
#include "line/serial_link.h"

namespace {

// The way out, for TAB and for the end of keyboard input: the link closed,
// nothing printed.
handler_result end_program(void* context)
{
    serial_link_close(*static_cast<serial_link*>(context));
    return handler_result::loop_stop;
}

// TAB ends the program; any other byte, whatever its value, sends the link
// test command. The key itself is neither sent nor printed.
handler_result on_key(void* context, unsigned char key)
{
    serial_link& link = *static_cast<serial_link*>(context);
    if (key == tab_key) {
        return end_program(context);
    }
    return send_link_test(link) ? handler_result::loop_continue : handler_result::loop_stop_failure;
}

} // namespace

int main()
{
    serial_link link;
    return run_line_tool(link, on_key, end_program);
}
