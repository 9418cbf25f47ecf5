// The four commands of plixa_banks. Each returns the program's exit status.
#pragma once

#include "plixa_banks/banks_state.h"

// 0 when the upload would send every record of the file, 1 when it would
// refuse the file or stop part-way, 2 when the file cannot be read.
int run_check(banks_state& state);

// 0 when the banks are shown, 1 when a bank asked for is not in the file, 2
// when the file cannot be read or taken apart.
int run_show(banks_state& state);

// 0 when the two files hold the same banks, 1 when they differ, 2 when
// either cannot be read or taken apart.
int run_diff(banks_state& state);

// 0 when the device holds the file's banks, 1 when it differs, 2 when the
// file or the device fails.
int run_verify(banks_state& state);
