// plixa_site init DIR: the folder made a site, its history set up to show
// backups bank by bank, its inventory filled from the adapters plugged in.
#pragma once

#include "plixa_site/site_state.h"

// The folder where plugged-in adapters have their stable names.
inline constexpr const char* serial_link_folder = "/dev/serial/by-id";

int run_init(site_state& state);
