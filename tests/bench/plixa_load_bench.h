// What every bench case of plixa_load starts from: its menu, its closing
// message, and a session brought up to the menu.
#pragma once

#include <string>

#include "bench_session.h"

inline const std::string menu = "\n"
                                "[T]est communication to the PLIXA / "
                                "[U]pload data to the PLIXA / "
                                "[D]ownload data from the PLIXA / "
                                "[<TAB>] key to exit utility\n"
                                "Enter [T] [U] [D] or [TAB]: \n";
inline const std::string closing = "\nEnd Program Called\n\n";

// Starts plixa_load and waits until it shows its menu.
#define START_AT_MENU(session, options)                                                                      \
    START_OR_SKIP(session, "plixa_load", options);                                                           \
    ASSERT_TRUE((session).wait_for_screen(menu)) << hex((session).screen);                                   \
    ASSERT_TRUE((session).wait_until_ready())
