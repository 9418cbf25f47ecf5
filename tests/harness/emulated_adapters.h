// Several emulated devices at once, each on a pseudo-terminal line of its
// own, served together while a process beside them runs: the many adapters
// of a site, or of the README's loop.
#pragma once

#include <string>
#include <vector>

#include "emulator/device_emulator.h"
#include "emulator/emulator_line.h"
#include "emulator/line_pace.h"
#include "harness/side_process.h"

// One emulated adapter: the device, its line, the line's pace and the name
// the adapter goes by.
struct emulated_adapter {
    std::string name;
    device_emulator device;
    emulator_line line;
    line_pace pace;
};

// Gives each adapter banks of its own: the default banks with its number,
// mark (from 1), in bank 001's second line, bank 100's third and bank
// 200's first.
void give_own_banks(emulated_adapter& adapter, int mark);

// Opens a raw line for each adapter, paced at the line's rate where paced
// is set. False with the reason when a line cannot be had.
bool open_adapter_lines(std::vector<emulated_adapter>& adapters, bool paced, std::string& error);

// Serves every adapter's line until the process ends or the seconds run out;
// false on time-out.
bool serve_until_ended(std::vector<emulated_adapter>& adapters, side_process& process, double seconds);

// Serves every adapter's line for the seconds given.
void serve_for(std::vector<emulated_adapter>& adapters, double seconds);

// Closes every adapter's line.
void close_adapter_lines(std::vector<emulated_adapter>& adapters);
