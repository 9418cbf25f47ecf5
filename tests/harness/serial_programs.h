// The three programs on the serial line as the end-to-end tables name them:
// what each shows when it starts, how its ERROR lines begin, what it prints
// on its way out, and a key that makes it send.
#pragma once

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "harness/plixa_load_screens.h"
#include "harness/program_session.h"

struct serial_program {
    const char* program;
    std::string menu;       // what it shows once it has started; empty for nothing
    bool leading_line_feed; // its ERROR lines begin with a line feed of their own
    bool sets_rts_cts;      // switches RTS/CTS flow control on; otherwise leaves it as it was
    std::string closing;    // what it prints on its way out
    std::string key;        // a key that makes it send
    std::string sent;       // what that key sends
    std::string answer;     // what it shows of the device's answer to that
};

inline const serial_program poll_program{.program = "plixa_poll",
                                         .menu = "",
                                         .leading_line_feed = false,
                                         .sets_rts_cts = false,
                                         .closing = "",
                                         .key = "a",
                                         .sent = "XX\r",
                                         .answer = "PLIXA READY\n"};
inline const serial_program keyboard_program{.program = "plixa_kybd",
                                             .menu = "",
                                             .leading_line_feed = false,
                                             .sets_rts_cts = false,
                                             .closing = "\nEnd Of Program Called\n\n",
                                             .key = "a",
                                             .sent = "a",
                                             .answer = ""};
inline const serial_program load_program{.program = "plixa_load",
                                         .menu = menu,
                                         .leading_line_feed = true,
                                         .sets_rts_cts = true,
                                         .closing = closing,
                                         .key = "T",
                                         .sent = "XX\r",
                                         .answer = "PLIXA READY\n"};

// Names the program in the test's messages.
void PrintTo(const serial_program& program, std::ostream* out);

// The name of a test for each program.
std::string program_name(const testing::TestParamInfo<serial_program>& info);

// Until the program shows what it shows at its start, has opened its line
// and takes keys.
testing::AssertionResult started(program_session& session, const serial_program& program);
