// plixa_site status DIR: each device's last result, last success and last
// change with its banks, from status.json and the history, with no device
// touched.
#pragma once

#include "plixa_site/site_state.h"

int run_status(site_state& state);
