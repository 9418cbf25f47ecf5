// The line that bench/own_usage prints on standard error once its program
// has ended, read back.
#pragma once

#include <string>

struct own_usage_figures {
    double cpu_seconds = -1;     // user and system time of the program and its children
    double elapsed_seconds = -1; // from just before its start to its end
};

// The figures of the last own_usage line in the text; -1 for each that is
// not there.
own_usage_figures read_own_usage(const std::string& errors);
