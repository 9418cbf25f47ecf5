// How a program is started in a session: where its keys come from, the line
// it finds at its device path, and the few conditions of its process that a
// test may change. The defaults are a user at a terminal with a line at rest.
#pragma once

#include <string>
#include <vector>

#include "harness/program_place.h"

// Where the program's keys come from.
enum class keyboard {
    terminal,         // the terminal, which echoes nothing
    echoing_terminal, // the terminal, echoing what is typed
    pipe,             // a pipe, its end the end of keyboard input; the terminal is still its output
};

// The line as the program finds it at its device path.
enum class line_state {
    raw,              // set raw, RTS/CTS flow control off
    raw_with_rts_cts, // set raw, RTS/CTS flow control already on
    cooked,           // the settings a new terminal starts with
    read_only_node,   // the node can be opened for reading only
    unopenable_node,  // the node cannot be opened at all
};

struct program_start {
    std::vector<std::string> arguments = {}; // given to the program after its name
    keyboard keys = keyboard::terminal;
    line_state line = line_state::raw;
    std::string other_line = {};              // another session's line node, shown instead of this one's
    std::string working_directory = {};       // empty: a fresh directory, removed afterwards
    bool traced = false;                      // runs under strace, its write calls recorded
    int fsync_delay_milliseconds = 0;         // traced only: each fsync is held this long before it runs
    int lowest_free_descriptor = 3;           // the descriptors from 3 up to this one are open when it starts
    bool may_make_namespaces = true;          // false: the right to make mount namespaces is dropped
    std::vector<int> closed_descriptors = {}; // standard descriptors closed when it starts
    bool stty_fails = false;                  // /bin/stty sets nothing and fails, as a missing one
    // Non-empty: /bin/stty waits 5 seconds before it does its work when this
    // word is one of its arguments, so that a test can signal the program meanwhile
    std::string slow_stty = {};
    // false: a session leader without a controlling terminal, as under
    // setsid, ssh without a terminal or a service manager; the terminal is
    // still its output (and its keyboard, unless keys come from a pipe)
    bool controlling_terminal = true;
    program_place place = program_place::machine; // the files it finds around it
};

// Whether a session's program finds the machine's pseudo-terminals, made
// outside its namespace, by their names in /dev/pts. The namespace copies
// /dev where the device path has no node; root's copy keeps the machine's
// pseudo-terminals, while a user's, which may make no device node, has a
// devpts of its own.
bool sessions_find_pseudo_terminals_by_name();

// Where the built programs are: the path of the one with this name.
std::string program_path(const char* name);
