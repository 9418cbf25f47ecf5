// Progress and device text on standard error.
#include "plixa_banks/error_line.h"

#include <cstdio>

#include <unistd.h>

namespace {

bool error_on_terminal()
{
    static const bool on_terminal = isatty(2) == 1;
    return on_terminal;
}

// Whether the open last line of standard error, if one is open, is the
// progress line rather than text the device sent. The process has one
// standard error, so one flag serves every link; whether a line is open at
// all the link itself holds, so that its failure messages start a line of
// their own.
bool progress_line_shown = false;

std::vector<std::string> failures;

} // namespace

void show_progress_line(serial_link& link, const std::string& text)
{
    if (!error_on_terminal()) {
        return;
    }
    if (link.shown_line_open && !progress_line_shown) {
        std::fputc('\n', stderr);
    }
    std::fprintf(stderr, "\rplixa_banks: %s", text.c_str());
    mark_screen_line_open(link, true);
    progress_line_shown = true;
}

void show_device_byte(serial_link& link, unsigned char byte)
{
    if (link.shown_line_open && progress_line_shown) {
        std::fputc('\n', stderr);
    }
    std::fputc(byte, stderr);
    mark_screen_line_open(link, byte != '\n');
    progress_line_shown = false;
}

void end_error_line(serial_link& link)
{
    if (link.shown_line_open) {
        std::fputc('\n', stderr);
    }
    mark_screen_line_open(link, false);
    progress_line_shown = false;
}

void note_failure(const std::string& message)
{
    failures.push_back(message);
}

const std::vector<std::string>& noted_failures()
{
    return failures;
}
