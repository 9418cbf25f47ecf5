#include "harness/readme_blocks.h"

#include <sstream>

#include "harness/side_process.h"

std::vector<std::string> readme_code_blocks(const std::string& heading)
{
    std::istringstream readme(file_text(std::string(PLIXA_SOURCE_DIR) + "/README.md"));
    std::vector<std::string> blocks;
    bool in_section = false;
    bool in_block = false;
    std::string line;
    while (std::getline(readme, line)) {
        if (line.starts_with("## ")) {
            in_section = line == "## " + heading;
            in_block = false;
            continue;
        }
        const bool code = in_section && line.starts_with("    ");
        if (code && !in_block) {
            blocks.emplace_back();
        }
        if (code) {
            blocks.back() += line.substr(4) + "\n";
        }
        in_block = code || (in_block && line.empty());
    }
    return blocks;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}
