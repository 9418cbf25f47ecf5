// plixa_kybd: the keyboard terminal. Every key but TAB goes to the device the
// moment it is typed, LF as CR so that Enter ends a device command; every
// byte the device sends is shown; TAB ends the program with its closing
// message.
#include <cstdio>
#include <string>

#include "line/device_commands.h"
#include "line/event_loop.h"
#include "line/line_tool.h"
#include "line/serial_link.h"
#include "protocol/device_path.h"
#include "tool/program_help.h"

namespace {

constexpr unsigned char line_feed_key = 0x0A;

// The way out, for TAB and for the end of keyboard input: the link closed,
// then the closing message.
handler_result end_program(void* context)
{
    serial_link_close(*static_cast<serial_link*>(context));
    std::printf("\nEnd Of Program Called\n\n");
    return handler_result::loop_stop;
}

// TAB ends the program; LF goes out as CR; every other byte goes out as it
// is, in one write call. Nothing is printed for a key.
handler_result on_key(void* context, unsigned char key)
{
    serial_link& link = *static_cast<serial_link*>(context);
    if (key == tab_key) {
        return end_program(context);
    }
    const unsigned char sent = key == line_feed_key ? command_end : key;
    return serial_link_send(link, &sent, 1) ? handler_result::loop_continue
                                            : handler_result::loop_stop_failure;
}

std::string help_text()
{
    const std::string device = serial_device_path;
    return serial_program_help(
        "plixa_kybd",
        "Types commands by hand to a PLIXA device on the serial port " + device +
            ", fixed\n"
            "when the program was built: every key but TAB goes to the device the moment\n"
            "it is typed, Enter as CR, and whatever the device sends back is shown, a line\n"
            "at a time. TAB ends the program with \"End Of Program Called\"; so does the\n"
            "end of standard input. However it ends, it leaves the terminal's settings as\n"
            "it found them.\n",
        "Exit status: 0 for a normal end; 1 after an ERROR line (a device that cannot\n"
        "be opened, is busy or fails).\n");
}

} // namespace

int main(int argc, char* argv[])
{
    if (answer_serial_program_help_or_version(argc, argv, "plixa_kybd", help_text())) {
        return 0;
    }
    serial_link link;
    return run_line_tool(link, on_key, end_program);
}
