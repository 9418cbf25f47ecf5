// Fresh directories under the system's temporary directory.
#pragma once

#include <string>

// Makes a directory named for its purpose with a unique ending; its path, or
// an empty text when none can be made.
std::string make_temporary_directory(const char* purpose);
