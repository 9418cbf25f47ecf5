// plixa_site backup DIR: every device of the inventory read, the changes
// committed, status.json written, and the metrics, the push and the hooks
// where asked for.
#pragma once

#include "plixa_site/site_state.h"

int run_backup(site_state& state);
