// The README's code blocks, for the tests that run them as they stand there.
#pragma once

#include <string>
#include <vector>

// The code blocks (lines indented by four blanks, the indent taken off) of
// the README's section with this heading, in order.
std::vector<std::string> readme_code_blocks(const std::string& heading);

// The text with every occurrence of one piece replaced by another.
std::string replaced(std::string text, const std::string& from, const std::string& to);
