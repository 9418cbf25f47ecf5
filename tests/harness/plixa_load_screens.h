// What every end-to-end case of plixa_load starts from: its menu, its
// closing message, and a session brought up to the menu.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "harness/program_session.h"

inline const std::string menu = "\n"
                                "[T]est communication to the PLIXA / "
                                "[U]pload data to the PLIXA / "
                                "[D]ownload data from the PLIXA / "
                                "[<TAB>] key to exit utility\n"
                                "Enter [T] [U] [D] or [TAB]: \n";
inline const std::string closing = "\nEnd Program Called\n\n";

// Until plixa_load (on its own or under plixa_sim) shows its menu and takes
// keys one at a time.
testing::AssertionResult at_menu(program_session& session);
