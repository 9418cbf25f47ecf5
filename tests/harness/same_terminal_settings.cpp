#include "harness/same_terminal_settings.h"

#include <cstdio>

std::string terminal_differences(const termios& before, const termios& after)
{
    std::string differences;
    const auto compare = [&differences](const char* name, unsigned long was, unsigned long is) {
        if (was != is) {
            char text[96];
            std::snprintf(text, sizeof text, "%s %#lx, was %#lx; ", name, is, was);
            differences += text;
        }
    };
    compare("c_iflag", before.c_iflag, after.c_iflag);
    compare("c_oflag", before.c_oflag, after.c_oflag);
    compare("c_cflag", before.c_cflag, after.c_cflag);
    compare("c_lflag", before.c_lflag, after.c_lflag);
    compare("c_line", before.c_line, after.c_line);
    compare("input speed", cfgetispeed(&before), cfgetispeed(&after));
    compare("output speed", cfgetospeed(&before), cfgetospeed(&after));
    for (std::size_t i = 0; i < NCCS; ++i) {
        compare(("c_cc[" + std::to_string(i) + "]").c_str(), before.c_cc[i], after.c_cc[i]);
    }
    return differences;
}

testing::AssertionResult same_terminal_settings(const termios& before, const termios& after)
{
    const std::string differences = terminal_differences(before, after);
    if (differences.empty()) {
        return testing::AssertionSuccess();
    }
    const bool canonical = (after.c_lflag & ICANON) != 0;
    return testing::AssertionFailure() << differences << (canonical ? "" : "canonical input is off");
}
