// What a session's child process does once it sees the line, just before
// the program is executed: its terminal, standard streams, descriptors,
// directory and rights.
#pragma once

#include <string>
#include <vector>

#include "harness/program_place.h"

struct child_setup {
    int terminal = -1;                        // the terminal's slave side: controlling terminal and output
    int keyboard = -1;                        // read end of the keyboard pipe; -1: keys from the terminal
    int errors = -1;                          // write end of the standard error pipe
    std::string directory;                    // the working directory
    int lowest_free_descriptor = 3;           // the descriptors from 3 up to this one are left open
    bool without_override_rights = false;     // root may not open a node against its mode bits
    bool without_namespace_rights = false;    // no mount namespaces can be made
    bool traced = false;                      // the program runs under strace
    std::vector<int> closed_descriptors = {}; // standard descriptors closed before the program starts
    bool stty_fails = false;                  // /bin/false stands at /bin/stty in the namespace
    std::string slow_stty = {};               // non-empty: a stand-in that waits for this word stands there
    bool controlling_terminal = true;         // the terminal is the controlling terminal of the session
    std::string stand_ins;                    // a directory for the stand-in and the stty it runs
    program_place place = program_place::machine; // the files it finds around it
    std::string scratch;                          // an empty directory to make a chroot in
};

// Sets the child up as planned. Returns false with the reason when its place cannot be made, its
// directory cannot be entered or /bin/stty cannot be replaced.
// A slow stty waits when the word is among its arguments, then runs the
// machine's own, bound in stand_ins.
bool set_up_child(const child_setup& setup, std::string& error);
