// The emulated device's default banks as a memory bank file, with some of
// them changed: the fixture of the tests that read or compare such files.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "emulator/device_emulator.h"

// The memory bank file of the default banks, the banks at the given indexes
// holding the given lines instead.
inline std::string banks_text(const std::vector<std::pair<int, std::array<std::string, 3>>>& changed)
{
    device_emulator device;
    fill_default_banks(device);
    for (const auto& [index, lines] : changed) {
        device.banks[index].lines = lines;
    }
    return bank_file_text(device);
}
