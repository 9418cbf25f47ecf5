// plixa_load: the bank transfer utility. A one-key menu on the user's
// terminal: T tests the link, D downloads the device's memory banks, U uploads
// them, TAB quits.
#include <cstdio>

#include "bank_upload.h"
#include "device_commands.h"
#include "load_state.h"
#include "serial_link.h"

namespace {

constexpr unsigned char tab_key = 0x09;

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

// The normal way out: the link closed, then the closing message.
handler_result end_program(load_state& state)
{
    serial_link_close(state.link);
    std::printf("\nEnd Program Called\n\n");
    return loop_stop;
}

// Back to echo mode, then the link test command to the device.
handler_result test_link(load_state& state)
{
    state.receive_mode = echo;
    return send_link_test(state.link) ? loop_continue : loop_stop_failure;
}

// Dispatches one menu key; every key but the menu keys is ignored.
handler_result on_key(void* context, unsigned char key)
{
    load_state& state = *static_cast<load_state*>(context);
    switch (key) {
    case tab_key:
        return end_program(state);
    case 'T':
        return test_link(state);
    case 'U':
        return run_upload(state);
    default:
        return loop_continue;
    }
}

// Routes one device byte by the receive mode.
handler_result on_serial(void* context, unsigned char byte)
{
    [[maybe_unused]] load_state& state = *static_cast<load_state*>(context);
    show_serial_byte(byte);
    return loop_continue;
}

// The keyboard has no more bytes: the program ends as for TAB.
handler_result on_keyboard_end(void* context)
{
    return end_program(*static_cast<load_state*>(context));
}

} // namespace

int main()
{
    static load_state state;
    if (!serial_link_open({.hardware_flow_control = true, .leading_line_feed = true}, state.link)) {
        return 1;
    }
    show_menu();
    const event_handlers handlers{&state, on_key, on_serial, on_keyboard_end};
    return exit_status_for(event_loop_run(state.link, handlers));
}
