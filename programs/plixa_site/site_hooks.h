// The alerts: --on-change and --on-failure, run through /bin/sh once for
// each changed or failed device after the commit, with the device in the
// environment and the diff of its banks on standard input, each within
// --hook-timeout. A hook's failure is reported; it changes neither the
// backups nor the exit status.
#pragma once

#include "plixa_site/site_state.h"

void run_hooks(const site_state& state);
