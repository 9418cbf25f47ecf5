// The bytes that the transfers put on the line, built from the emulated
// device's banks, for the benchmark's floor loop and its typed streams.
#pragma once

#include <string>

#include "emulator/device_emulator.h"

// The request burst of a download for banks 001 up to the given count: for
// each bank the bank read command and the BF, RSF and RSM queries.
std::string request_burst(int banks);

// What an upload of the memory bank file of these banks sends: for each bank
// its three lines, every '@' as '*', each ended by CR, then the bank write
// command with the bank's number.
std::string upload_stream(const device_emulator& device);

// The number of LFs the device answers a request burst of this many banks
// with: one for each query.
inline long reply_lines_for(int banks)
{
    return 3L * banks;
}
