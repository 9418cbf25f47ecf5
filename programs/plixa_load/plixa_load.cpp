// plixa_load: the bank transfer utility. A one-key menu on the user's
// terminal: T tests the link, D downloads the device's memory banks, U uploads
// them, TAB quits.
#include <cstdio>

#include "line/device_commands.h"
#include "line/event_loop.h"
#include "line/serial_link.h"
#include "plixa_load/bank_download.h"
#include "plixa_load/bank_upload.h"
#include "plixa_load/link_test_answer.h"
#include "plixa_load/load_help.h"
#include "plixa_load/load_state.h"
#include "tool/program_help.h"

namespace {

// Prints the menu: an empty line, the one line of choices, the prompt line.
void show_menu()
{
    std::printf("\n");
    std::printf("[T]est communication to the PLIXA / ");
    std::printf("[U]pload data to the PLIXA / ");
    std::printf("[D]ownload data from the PLIXA / ");
    std::printf("[<TAB>] key to exit utility\n");
    std::printf("Enter [T] [U] [D] or [TAB]: \n");
}

// The normal way out: the link closed, a download's file closed as
// incomplete, then the closing message.
handler_result end_program(load_state& state)
{
    serial_link_close(state.link);
    if (download_file_open(state) && !close_and_report_incomplete_download(state)) {
        return handler_result::loop_stop_failure;
    }
    std::printf("\nEnd Program Called\n\n");
    return handler_result::loop_stop;
}

// Back to echo mode, then the link test command to the device.
handler_result test_link(load_state& state)
{
    state.receive_mode = receive_mode_value::echo;
    if (!send_link_test(state.link)) {
        return handler_result::loop_stop_failure;
    }
    note_link_test_sent(state);
    return handler_result::loop_continue;
}

// Dispatches one menu key; every key but the menu keys is ignored, and so
// are D and U while the download's file is open.
handler_result on_key(void* context, unsigned char key)
{
    load_state& state = *static_cast<load_state*>(context);
    if ((key == 'D' || key == 'U') && download_file_open(state)) {
        return handler_result::loop_continue;
    }
    switch (key) {
    case tab_key:
        return end_program(state);
    case 'T':
        return test_link(state);
    case 'D':
        return start_download(state);
    case 'U':
        return run_upload(state);
    default:
        return handler_result::loop_continue;
    }
}

// Routes one device byte by the receive mode.
handler_result on_serial(void* context, unsigned char byte)
{
    load_state& state = *static_cast<load_state*>(context);
    if (state.receive_mode == receive_mode_value::capture) {
        return capture_byte(state, byte);
    }
    show_serial_byte(state.link, byte);
    note_echoed_byte(state, byte);
    return handler_result::loop_continue;
}

// The keyboard has no more bytes: a download under way runs on to its end
// with the device alone; otherwise the program ends as for TAB.
handler_result on_keyboard_end(void* context)
{
    load_state& state = *static_cast<load_state*>(context);
    return download_under_way(state) ? handler_result::loop_continue : end_program(state);
}

} // namespace

int main(int argc, char* argv[])
{
    if (answer_serial_program_help_or_version(argc, argv, "plixa_load", load_help_text())) {
        return 0;
    }
    static load_state state;
    if (!serial_link_open({.hardware_flow_control = true, .leading_line_feed = true}, state.link)) {
        return 1;
    }
    show_menu();
    const event_handlers handlers{&state, on_key, on_serial, on_keyboard_end};
    const handler_result result = event_loop_run(state.link, 0, handlers);
    abandon_download(state);
    return exit_status_for(result);
}
