// A fresh directory for a session or a small file system.
#include "harness/temporary_directory.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

std::string make_temporary_directory(const char* purpose)
{
    std::string pattern = (std::filesystem::temp_directory_path() / purpose).string() + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return mkdtemp(buffer.data()) != nullptr ? std::string(buffer.data()) : std::string();
}
