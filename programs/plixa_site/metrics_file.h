// The backup's metrics in the node exporter's textfile format, for a
// monitoring system to read and alert on.
#pragma once

#include <string>

#include "plixa_site/site_state.h"

// The metrics text: for each device whether its last backup succeeded, the
// time of its last success (where it ever had one), the banks its backup
// changed and the seconds it took, and the number of devices.
std::string metrics_text(const site_state& state);

// Writes the text in place of path, by a temporary file beside it renamed
// over it, so that the exporter never reads half a file. False with the
// reason.
bool write_metrics_file(const site_state& state, std::string& error);
