// Progress and device text on standard error.
#include "error_line.h"

#include <cstdio>

#include <unistd.h>

namespace {

bool error_on_terminal()
{
    // Asked once and kept for the life of the process.
    static const bool on_terminal = isatty(2) == 1;
    return on_terminal;
}

} // namespace

void show_progress_line(serial_link& link, const std::string& text)
{
    if (!error_on_terminal()) {
        return;
    }
    // Device text left open gets its own line; progress over progress is overwritten instead.
    if (link.shown_line_open && !link.shown_line_is_progress) {
        std::fputc('\n', stderr);
    }
    // The carriage return goes back to the line's start, and no newline follows, so the line stays
    // open.
    std::fprintf(stderr, "\rplixa_banks: %s", text.c_str());
    link.shown_line_open = true;
    link.shown_line_is_progress = true;
}

void show_device_byte(serial_link& link, unsigned char byte)
{
    if (link.shown_line_open && link.shown_line_is_progress) {
        std::fputc('\n', stderr);
    }
    std::fputc(byte, stderr);
    link.shown_line_open = byte != '\n';
    link.shown_line_is_progress = false;
}

void end_error_line(serial_link& link)
{
    // Once the line is closed, a repeated call prints nothing.
    if (link.shown_line_open) {
        std::fputc('\n', stderr);
    }
    link.shown_line_open = false;
    link.shown_line_is_progress = false;
}
