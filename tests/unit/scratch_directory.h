// A fresh directory for one test, removed with everything in it when the
// test ends, and reading a file back whole.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>

struct scratch_directory {
    std::filesystem::path path;
    scratch_directory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "plixa-test-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~scratch_directory() { std::filesystem::remove_all(path); }
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;
    std::string file(const std::string& name) const { return (path / name).string(); }
};

inline std::string read_text(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}
