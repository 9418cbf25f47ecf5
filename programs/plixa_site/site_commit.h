// The one commit of a backup: every new or changed backup, and nothing
// else of the site folder, with a line for each device in its message.
#pragma once

#include <string>

#include "plixa_site/site_state.h"

// "NAME: banks 042, 117 changed", "NAME: unchanged", "NAME: new" or
// "NAME: failed: REASON".
std::string outcome_line(const device_outcome& outcome);

// The commit's message: a summary, a blank line, the devices' lines.
std::string commit_message(const site_state& state);

// Whether the backup has any new or changed backup to commit.
bool has_changes(const site_state& state);

// Commits the new and changed backups, setting state.history.commit, or its
// error where git refuses. Nothing is committed when nothing changed.
void commit_backups(site_state& state);

// Tells each backup that read anew from what HEAD holds: new, changed (and
// which banks) or unchanged.
void classify_backup(const site_state& state, device_outcome& outcome);
