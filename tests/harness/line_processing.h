// The line's processing settings named, for the end-to-end tests' checks
// that a program leaves bytes unchanged on its line.
#pragma once

#include <string>

#include <termios.h>

// The names of the line's processing settings that are on, which would change
// or act on the bytes that pass: canonical input, signal characters, extended
// input, XON/XOFF, CR/LF translation, stripping, parity marks, output
// processing, and reads that wait for more than one byte or for a time.
// Empty for a line set raw.
std::string line_processing_on(const termios& settings);
