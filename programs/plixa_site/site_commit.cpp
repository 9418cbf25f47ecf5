// The backups' commit.
#include "plixa_site/site_commit.h"

#include <cerrno>
#include <cstring>

#include "plixa_site/bank_changes.h"
#include "plixa_site/device_reads.h"
#include "plixa_site/file_text.h"
#include "plixa_site/git_commands.h"

namespace {

// The summary for the commit's first line, such as "1 new, 2 changed, 5 unchanged"; kinds with no
// device are left out.
std::string count_text(const site_state& state)
{
    // Indexed by the value of backup_result, so names below must follow the order of that enum,
    // and a fifth result would need both arrays made longer.
    int counts[4] = {};
    for (const device_outcome& outcome : state.outcomes) {
        ++counts[static_cast<int>(outcome.result)];
    }
    const char* names[4] = {"new", "changed", "unchanged", "failed"};
    std::string text;
    for (int kind = 0; kind < 4; ++kind) {
        if (counts[kind] > 0) {
            text += (text.empty() ? "" : ", ") + std::to_string(counts[kind]) + " " + names[kind];
        }
    }
    return text;
}

} // namespace

std::string outcome_line(const device_outcome& outcome)
{
    const std::string& name = outcome.device.name;
    switch (outcome.result) {
    case backup_result::new_backup:
        return name + ": new";
    case backup_result::changed:
        return name + ": bank" + (outcome.banks_changed.size() == 1 ? " " : "s ") +
               bank_list_text(outcome.banks_changed) + " changed";
    case backup_result::unchanged:
        return name + ": unchanged";
    // Failed leaves the switch for the return below it, so that every path returns a line.
    case backup_result::failed:
        break;
    }
    return name + ": failed: " + outcome.reason;
}

// For three devices the first line may read "Backup of 3 devices: 1 changed, 2 unchanged". Failed
// and unchanged devices get their lines as well, though their files are not in the commit.
std::string commit_message(const site_state& state)
{
    const std::size_t count = state.outcomes.size();
    std::string message = "Backup of " + std::to_string(count) + (count == 1 ? " device: " : " devices: ") +
                          count_text(state) + "\n\n";
    for (const device_outcome& outcome : state.outcomes) {
        message += outcome_line(outcome) + "\n";
    }
    return message;
}

bool has_changes(const site_state& state)
{
    for (const device_outcome& outcome : state.outcomes) {
        if (outcome.result == backup_result::new_backup || outcome.result == backup_result::changed) {
            return true;
        }
    }
    return false;
}

// Compares the file just written with the committed one, so it must run after the device's read
// and before commit_backups, which makes the two the same. A failed read keeps its result and
// reason.
void classify_backup(const site_state& state, device_outcome& outcome)
{
    if (outcome.result == backup_result::failed) {
        return;
    }
    const std::string file = backup_file_name(outcome.device);
    std::string before;
    if (!committed_file(state.options.directory, file, before)) {
        outcome.result = backup_result::new_backup;
        return;
    }
    std::string after;
    if (!read_file_text(state.options.directory + "/" + file, after)) {
        // A backup written but not readable back is no backup to trust.
        outcome.result = backup_result::failed;
        outcome.reason = "can't read " + file + ": " + std::strerror(errno);
        return;
    }
    // The banks found changed decide the result: with an empty list the backup is unchanged, and
    // commit_backups leaves its file out.
    outcome.banks_changed = banks_changed(before, after);
    outcome.result = outcome.banks_changed.empty() ? backup_result::unchanged : backup_result::changed;
}

void commit_backups(site_state& state)
{
    // Without this the file list would be empty, and a git commit with no paths takes whatever is
    // already staged in the folder.
    if (!has_changes(state)) {
        return;
    }
    std::vector<std::string> files;
    for (const device_outcome& outcome : state.outcomes) {
        if (outcome.result == backup_result::new_backup || outcome.result == backup_result::changed) {
            files.push_back(backup_file_name(outcome.device));
        }
    }
    // The add is needed because git commit refuses a path it does not track yet, as a new device's
    // file is. The "--" keeps a file name from being read as an option.
    std::vector<std::string> add = {"add", "--"};
    add.insert(add.end(), files.begin(), files.end());
    git_run run = run_git(state.options.directory, add);
    if (run.status == 0) {
        // The paths are given again so that the commit takes these files only; anything else
        // staged in the folder stays out of it.
        std::vector<std::string> commit = {"commit", "-q", "-m", commit_message(state), "--"};
        commit.insert(commit.end(), files.begin(), files.end());
        run = run_git(state.options.directory, commit);
    }
    // run holds the result of the add if that failed, otherwise that of the commit, so one test
    // serves both. history.commit then stays unset, which report_backup and the hooks take as no
    // commit made.
    if (run.status != 0) {
        state.history.commit_error = "can't commit: " + git_complaint(run);
        return;
    }
    state.history.commit = head_commit(state.options.directory);
}
