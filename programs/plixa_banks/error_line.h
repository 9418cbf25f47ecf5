// The last line of standard error, which a progress line, rewritten in place,
// and the text the device sends while it is written to take turns on: each
// starts a line of its own when the other is open, and a failure the link
// reports starts one too.
#pragma once

#include <string>
#include <vector>

#include "line/serial_link.h"

// Shows the progress text in place of the progress line, only when standard
// error is a terminal.
void show_progress_line(serial_link& link, const std::string& text);

// Shows one byte the device sent, as it is, whatever standard error is.
void show_device_byte(serial_link& link, unsigned char byte);

// Ends the open line, if any, so that what follows starts a line of its own.
void end_error_line(serial_link& link);

// Keeps a failure message, as it follows "plixa_banks: " on standard error
// or stands in the text report, for --json's document: what failed and why.
// The process has one standard error, so one list serves the whole run.
void note_failure(const std::string& message);

// Every failure message kept, in the order they were reported.
const std::vector<std::string>& noted_failures();
