/*
 * Lists the settings as text, so that a failed comparison with the empty string names what was
 * left on.
 */
#include "harness/line_processing.h"

std::string line_processing_on(const termios& settings)
{
    // Pointers to members let one table cover the local, input and output flag words.
    const struct {
        tcflag_t termios::*field;
        tcflag_t flag;
        const char* name;
    } flags[] = {
        {&termios::c_lflag, ICANON, "icanon"}, {&termios::c_lflag, ISIG, "isig"},
        {&termios::c_lflag, IEXTEN, "iexten"}, {&termios::c_iflag, IXON, "ixon"},
        {&termios::c_iflag, IXOFF, "ixoff"},   {&termios::c_iflag, ICRNL, "icrnl"},
        {&termios::c_iflag, INLCR, "inlcr"},   {&termios::c_iflag, IGNCR, "igncr"},
        {&termios::c_iflag, ISTRIP, "istrip"}, {&termios::c_iflag, IUCLC, "iuclc"},
        {&termios::c_iflag, PARMRK, "parmrk"}, {&termios::c_oflag, OPOST, "opost"},
    };
    std::string on;
    for (const auto& f : flags) {
        if ((settings.*f.field & f.flag) != 0) {
            on += std::string(on.empty() ? "" : " ") + f.name;
        }
    }
    // Raw reads return at the first byte, with no timer. With ICANON off, VMIN 0 and VTIME 5 add
    // "min 0 time 5", after a space if a flag was named.
    if (settings.c_cc[VMIN] != 1 || settings.c_cc[VTIME] != 0) {
        on += (on.empty() ? "min " : " min ") + std::to_string(settings.c_cc[VMIN]) + " time " +
              std::to_string(settings.c_cc[VTIME]);
    }
    return on;
}
