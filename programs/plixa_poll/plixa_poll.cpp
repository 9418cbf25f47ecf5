// plixa_poll: the poll tool. Every key but TAB sends the device the link test
// command, every byte the device sends is shown, TAB ends the program without
// a word.
#include <string>

#include "line/device_commands.h"
#include "line/event_loop.h"
#include "line/line_tool.h"
#include "line/serial_link.h"
#include "protocol/device_path.h"
#include "tool/program_help.h"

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

std::string help_text()
{
    const std::string device = serial_device_path;
    return serial_program_help(
        "plixa_poll",
        "Checks that a PLIXA device on the serial port " + device +
            ", fixed when the\n"
            "program was built, answers: every key but TAB sends it the link test command,\n"
            "and whatever the device sends back is shown, a line at a time. TAB ends the\n"
            "program without a word; so does the end of standard input. However it ends,\n"
            "it leaves the terminal's settings as it found them.\n",
        "Exit status: 0 for a normal end; 1 after an ERROR line (a device that cannot\n"
        "be opened, is busy or fails).\n");
}

} // namespace

int main(int argc, char* argv[])
{
    if (answer_serial_program_help_or_version(argc, argv, "plixa_poll", help_text())) {
        return 0;
    }
    serial_link link;
    return run_line_tool(link, on_key, end_program);
}
