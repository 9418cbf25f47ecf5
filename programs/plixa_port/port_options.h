// The command line of plixa_port.
#pragma once

#include <string>
#include <vector>

struct port_options {
    bool help = false;
    bool version = false;
    bool list = false;
    bool json = false;                // --list as one JSON document
    std::string device;               // DEVICE, the serial port to use
    std::vector<std::string> program; // PROGRAM and its arguments
};

// Reads the arguments that follow plixa_port's own name. Options come
// first; the first other argument is DEVICE, the next PROGRAM, and
// everything after it is PROGRAM's. Returns false with a message for the
// user when they make no sense; --help and --version stop the reading.
bool parse_port_options(const std::vector<std::string>& arguments, port_options& options, std::string& error);

// The text --help shows.
std::string port_help_text();

// The text --version shows.
std::string port_version_text();
