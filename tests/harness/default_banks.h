// The emulated device's default banks as a memory bank file, with some of
// them changed: the fixture of the tests that read or compare such files.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

// The memory bank file of the default banks, the banks at the given indexes
// holding the given lines instead.
std::string banks_text(const std::vector<std::pair<int, std::array<std::string, 3>>>& changed);
