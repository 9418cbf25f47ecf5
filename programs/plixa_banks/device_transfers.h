// read and write: a backup of the device into a file named on the command
// line, and a restore of one, checked whole before it is sent and confirmed
// by reading the banks back.
#pragma once

#include "plixa_banks/banks_state.h"

// Reads the device's 200 banks as a download does and replaces FILE durably
// with them, only when all have arrived and an upload would send them back
// exactly. 0 when FILE is written; 1 when the banks could not be sent back
// exactly, FILE left as it was; 2 when FILE cannot be written or the device
// fails or stays silent, FILE left as it was.
int run_read(banks_state& state);

// Checks the whole of FILE as check does, sends every record as an upload
// does, shows what the device sends meanwhile on standard error and, unless
// told not to, reads the banks back and names every bank in which the device
// differs from FILE. 0 when sent and confirmed (or sent, with --no-verify);
// 1 when FILE is refused before a byte is sent, or the device differs from
// it; 2 when FILE cannot be read or the device fails or stays silent.
int run_write(banks_state& state);
