// The command line of plixa_sim.
#pragma once

#include <string>
#include <vector>

struct sim_options {
    bool help = false;
    bool version = false;
    bool fast = false;                // no pacing: bytes move as fast as they can
    bool crlf = false;                // reply lines end with CR LF
    std::string memory_path;          // the banks' file; empty: default banks, nothing written
    std::string log_path;             // the traffic log; empty: none
    std::vector<std::string> program; // PROGRAM and its arguments
};

// Reads the arguments that follow the simulator's own name. Options come
// first; the first other argument is PROGRAM and everything after it is
// PROGRAM's. Returns false with a message for the user when they make no
// sense; --help and --version stop the reading and ask for nothing else.
bool parse_sim_options(const std::vector<std::string>& arguments, sim_options& options, std::string& error);

std::string sim_help_text();

// The version of the package the simulator belongs to, and its device path.
std::string sim_version_text();
