// The reads of a site's devices: plixa_banks --port PORT read for each, at
// most jobs at once, each bounded in time.
#pragma once

#include <functional>

#include "plixa_site/site_state.h"

// Reads every device of the inventory into NAME.banks in the site folder,
// filling state.outcomes in the inventory's order with each read's result
// (done, or failed with the reason), and calls finished for each outcome as
// its read ends.
void read_devices(site_state& state, const std::function<void(site_state&, device_outcome&)>& finished);

// The file a device's backup is kept in, relative to the site folder.
std::string backup_file_name(const site_device& device);
