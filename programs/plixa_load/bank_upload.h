// The upload: the memory bank file sent back into the device, bank record by
// bank record.
#pragma once

#include "line/event_loop.h"
#include "plixa_load/load_state.h"

// Loads the memory bank file whole, then sends each bank record as its three
// setting lines and the bank write command with the record's number, showing
// the record on the screen; nothing is read from the device. Ends the program
// on every path: loop_stop after the completion messages, loop_stop_failure
// after one message naming the file or the device, the link closed.
handler_result run_upload(load_state& state);
