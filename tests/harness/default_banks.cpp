/*
 * Renders a scratch device's banks as file text, so the fixture follows the emulator's own
 * defaults.
 */
#include "harness/default_banks.h"

#include "emulator/device_emulator.h"

std::string banks_text(const std::vector<std::pair<int, std::array<std::string, 3>>>& changed)
{
    device_emulator device;
    fill_default_banks(device);
    for (const auto& [index, lines] : changed) {
        // A later entry for the same index replaces all three lines.
        device.banks[index].lines = lines;
    }
    return bank_file_text(device);
}
