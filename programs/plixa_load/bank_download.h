// The bank download: D sends a request for every memory bank, and the
// device's reply lines are captured into bank records in a partial file that
// takes the place of the memory bank file only once the last record is
// complete and the upload could send the file back exactly. Every other end
// leaves the memory bank file as it was.
#pragma once

#include "line/event_loop.h"
#include "plixa_load/load_state.h"

// Shows what the device is still sending (the late answer to a recent link
// test up to its LF, then everything until the line is quiet), then prints
// the banner, switches to capture mode, opens and locks the partial file and
// sends the request burst for banks 001 to 200. Returns
// loop_continue with the download under way, or loop_stop_failure after a
// reported failure (a busy or lost line, a partial file that cannot be used
// or is another download's: nothing sent; a failed write to the device).
handler_result start_download(load_state& state);

// Writes one device byte into the bank records. After the LF of the last
// record: the link closed, the file synced and put in place, the completion
// messages printed, loop_stop. loop_stop_failure after a reported failure to
// write the capture, or a capture that the upload could not send back
// exactly (kept, synced, in the partial file), with the memory bank file
// untouched.
handler_result capture_byte(load_state& state, unsigned char byte);

// True while the download's file is open: under way, or stopped by the link
// test.
bool download_file_open(const load_state& state);

// True while device bytes go into the download's file.
bool download_under_way(const load_state& state);

// For an end of the program with the download's file still open: closes it
// and says that the download is incomplete. False after reporting that what
// was captured could not be written.
bool close_and_report_incomplete_download(load_state& state);

// Closes the download's file, if still open, after a failure that has
// already been reported; the partial file keeps what reached it.
void abandon_download(load_state& state);
