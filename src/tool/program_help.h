// The command line of the three serial programs, which take no arguments:
// --help or --version as the only argument is answered, and any other
// arguments are ignored.
#pragma once

#include <string>

// When the only argument is --help or --version: prints help_text, or the
// program's version line and the device path of the build, on standard
// output and returns true. The program then ends with status 0, before it
// opens anything or changes any setting. Otherwise returns false.
bool answered_help_or_version(int argc, char* argv[], const char* program, const std::string& help_text);
