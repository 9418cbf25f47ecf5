// Reading what a non-blocking descriptor holds, for the harnesses that serve
// a program's terminal and line.
#pragma once

#include <string>

// Appends whatever the non-blocking descriptor holds now to into, retrying
// on EINTR. True when it has seen the descriptor's end (end of file, or an
// error other than EAGAIN): nothing more will come from it.
bool read_available(int descriptor, std::string& into);
