// The backup's steps in order; each device's line shown as its read ends on
// a terminal, all of them at the end otherwise.
#include "plixa_site/site_backup.h"

#include <cstdio>
#include <unistd.h>

#include "plixa_site/device_reads.h"
#include "plixa_site/inventory.h"
#include "plixa_site/metrics_file.h"
#include "plixa_site/site_commit.h"
#include "plixa_site/site_folder.h"
#include "plixa_site/site_hooks.h"
#include "plixa_site/site_init.h"
#include "plixa_site/site_push.h"
#include "plixa_site/status_file.h"

namespace {

// Returns false whatever the message, so that it can end a chain of checks, as in prepare_backup;
// elsewhere the result is ignored.
bool fail(const std::string& error)
{
    std::fprintf(stderr, "plixa_site: %s\n", error.c_str());
    return false;
}

bool read_site_inventory(site_state& state, std::string& error)
{
    if (!read_inventory_file(state.options.directory, state.devices, error)) {
        return false;
    }
    // An empty inventory is an error: with no device to fail, the run would otherwise end as a
    // success that backed up nothing.
    if (state.devices.empty()) {
        error = state.options.directory + "/" + inventory_name +
                ": no devices listed: add a line NAME PORT for each";
        return false;
    }
    return true;
}

// The folder, its lock, its inventory and plixa_banks, before any device is
// read; a second backup of the same folder stops here, touching nothing.
bool prepare_backup(site_state& state)
{
    // The steps run left to right and stop at the first that fails, whose reason is then the one
    // in error. The lock comes before the inventory is read. folder is both input and output of
    // resolve_site_folder, which assigns it only as its last act; from there on
    // state.options.directory is the absolute path.
    std::string error;
    std::string& folder = state.options.directory;
    return (resolve_site_folder(folder, folder, error) && lock_site_folder(folder, error) &&
            check_site_folder(folder, error) && read_site_inventory(state, error) &&
            find_banks_program(state.banks_program, error) &&
            set_up_bank_diff(folder, state.banks_program, error)) ||
           fail(error);
}

void show_outcome(const device_outcome& outcome)
{
    std::printf("%s (%.1f s)\n", outcome_line(outcome).c_str(), outcome.seconds);
}

void read_all_devices(site_state& state)
{
    // The earlier successes must be read now, as run_backup replaces status.json at its end. Where
    // the file can't be read the map is empty and the error is dropped: the backup goes on, and
    // only the earlier times are lost.
    json_value previous;
    std::string error;
    const auto successes = read_status_file(state.options.directory, previous, error)
                               ? last_successes(previous)
                               : std::map<std::string, std::time_t>{};
    const bool as_it_goes = isatty(STDOUT_FILENO) != 0;
    // Runs once a device's read has ended. classify_backup must come first, because it can still
    // turn a good read into a failed one, and last_success depends on the final result.
    read_devices(state, [&successes, as_it_goes](site_state& state, device_outcome& outcome) {
        classify_backup(state, outcome);
        const auto earlier = successes.find(outcome.device.name);
        // Now for a good backup, the time from the earlier status.json for a failed one, and 0
        // where that has none. A device that fails today after succeeding yesterday so keeps
        // yesterday's time.
        outcome.last_success = outcome.result != backup_result::failed ? std::time(nullptr)
                               : earlier != successes.end()            ? earlier->second
                                                                       : 0;
        if (as_it_goes) {
            show_outcome(outcome);
        }
    });
    // Away from a terminal the lines follow the order of state.outcomes, not the order in which
    // the reads ended.
    if (!as_it_goes) {
        for (const device_outcome& outcome : state.outcomes) {
            show_outcome(outcome);
        }
    }
}

int failed_devices(const site_state& state)
{
    int failed = 0;
    for (const device_outcome& outcome : state.outcomes) {
        failed += outcome.result == backup_result::failed ? 1 : 0;
    }
    return failed;
}

// The summary after the devices' lines, and every failure once more on
// standard error, where an unattended run's log shows them apart.
int report_backup(const site_state& state)
{
    const history_outcome& history = state.history;
    const std::string& folder = state.options.directory;
    if (!history.commit.empty()) {
        // Twelve digits of the commit's hash are enough to find it by. When the commit failed,
        // neither this line nor the next is printed, and the reason follows on standard error.
        std::printf("%s: committed %s\n", folder.c_str(), history.commit.substr(0, 12).c_str());
    } else if (history.commit_error.empty()) {
        std::printf("%s: nothing changed, nothing committed\n", folder.c_str());
    }
    if (history.pushed) {
        std::printf("%s: pushed to its upstream\n", folder.c_str());
    }
    const int failed = failed_devices(state);
    for (const device_outcome& outcome : state.outcomes) {
        if (outcome.result == backup_result::failed) {
            fail(outcome_line(outcome));
        }
    }
    if (failed > 0) {
        const std::size_t count = state.outcomes.size();
        // Gives "2 of 5 devices failed"; the plural follows the total, so a site of one device
        // gives "1 of 1 device failed".
        fail(std::to_string(failed) + " of " + std::to_string(count) + (count == 1 ? " device" : " devices") +
             " failed");
    }
    // A push counts as failed only where it was asked for. Either failure makes the run end in
    // trouble even when every device was read well.
    const bool history_failed = !history.commit_error.empty() || (history.push_asked && !history.pushed);
    if (!history.commit_error.empty()) {
        fail(folder + ": " + history.commit_error);
    }
    if (history.push_asked && !history.pushed) {
        // A push can fail in a run that committed nothing, so the note about the kept commit
        // appears only when there is one.
        fail(folder + ": can't push" + (history.commit.empty() ? "" : ", the commit is kept here") + ": " +
             history.push_error);
    }
    return failed > 0 || history_failed ? exit_trouble : exit_done;
}

} // namespace

int run_backup(site_state& state)
{
    state.started = std::time(nullptr);
    // Leaving here writes no metrics and no status.json and runs no hook, so a run turned away by
    // the lock leaves the other run's files alone.
    if (!prepare_backup(state)) {
        return exit_trouble;
    }
    // The order matters: the reads fill and classify the outcomes, the commit picks its files by
    // those results, the push sends that commit, and the report needs the end of all three.
    read_all_devices(state);
    commit_backups(state);
    if (state.options.push) {
        push_history(state);
    }
    int status = report_backup(state);
    std::string error;
    // The metrics first, so that status.json tells the run's whole end.
    if (!state.options.metrics.empty() && !write_metrics_file(state, error)) {
        fail(error);
        status = exit_trouble;
    }
    // A failure to write status.json can only show in the exit status, since the file itself can't
    // tell of it.
    if (!write_status_file(state, status, error)) {
        fail(error);
        status = exit_trouble;
    }
    // Last, so that a hook finds the commit made and status.json already written. A hook that
    // fails is reported on standard error but does not change the exit status.
    run_hooks(state);
    return status;
}
