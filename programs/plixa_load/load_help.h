// What plixa_load --help prints.
#pragma once

#include <string>

std::string load_help_text();
