// plixa_site init DIR: the folder made a site, its history set up to show
// backups bank by bank, its inventory filled from the adapters plugged in.
#pragma once

#include "plixa_site/site_state.h"

// The folder where plugged-in adapters have their stable names.
inline constexpr const char* serial_link_folder = "/dev/serial/by-id";

int run_init(site_state& state);

// Shows backups in git's diffs bank by bank, one bank a line, through
// banks_program (this build's plixa_banks). Each backup sets it again
// where it changed, so that a moved program never leaves the history's
// diffs without it.
bool set_up_bank_diff(const std::string& folder, const std::string& banks_program, std::string& error);
