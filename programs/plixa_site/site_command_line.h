// plixa_site's command line: a command word, its options, the site folder.
#pragma once

#include <string>
#include <vector>

#include "plixa_site/site_state.h"

// Reads the arguments after the program's name into options. False with a
// message for the user when they make no sense.
bool read_site_command_line(const std::vector<std::string>& arguments, site_options& options,
                            std::string& error);

std::string site_help_text();
