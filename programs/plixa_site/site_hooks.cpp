// Each hook a child in a process group of its own, stopped whole when it
// fails or outlasts its time.
#include "plixa_site/site_hooks.h"

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "plixa_site/bank_changes.h"
#include "plixa_site/child_processes.h"
#include "plixa_site/device_reads.h"
#include "plixa_site/git_commands.h"
#include "plixa_site/status_file.h"
#include "signals/ending_signals.h"

namespace {

// The process group of the hook running, for an ending signal to stop along
// with plixa_site: a hook runs in a group of its own, which neither the
// terminal's keys nor a kill of plixa_site reach.
volatile sig_atomic_t running_hook = 0;
earlier_signal_actions before_hooks;

void stop_running_hook(int signal_number, siginfo_t* information, void* context)
{
    if (running_hook > 0) {
        kill(-static_cast<pid_t>(running_hook), SIGKILL);
    }
    if (!run_earlier_handler(before_hooks, signal_number, information, context)) {
        end_by_default(signal_number);
    }
}

// The bank-level diff that the commit made to the device's backup; empty
// for a device that failed or where nothing was committed.
std::string device_diff(const site_state& state, const device_outcome& outcome)
{
    if (state.history.commit.empty() || outcome.result == backup_result::failed) {
        return "";
    }
    const git_run run =
        run_git(state.options.directory, {"show", "--format=", "--no-color", state.history.commit, "--",
                                          backup_file_name(outcome.device)});
    return run.status == 0 ? run.output : "";
}

std::vector<std::string> hook_variables(const site_state& state, const device_outcome& outcome)
{
    return {"PLIXA_DEVICE=" + outcome.device.name,
            "PLIXA_PORT=" + outcome.device.port,
            "PLIXA_FILE=" + state.options.directory + "/" + backup_file_name(outcome.device),
            "PLIXA_RESULT=" + std::string(result_word(outcome.result)),
            "PLIXA_BANKS_CHANGED=" + bank_list_text(outcome.banks_changed, " "),
            "PLIXA_REASON=" + (outcome.result == backup_result::failed ? outcome.reason : ""),
            "PLIXA_COMMIT=" + state.history.commit,
            "PLIXA_SITE=" + state.options.directory};
}

// The diff in a file of its own, read from its start, for the hook's input.
int diff_input(const std::string& diff, std::string& error)
{
    const int input = anonymous_file(error);
    std::size_t written = 0;
    while (input >= 0 && written < diff.size()) {
        const ssize_t count = write(input, diff.data() + written, diff.size() - written);
        if (count <= 0) {
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    if (input >= 0) {
        lseek(input, 0, SEEK_SET);
    }
    return input;
}

void run_hook(const site_state& state, const device_outcome& outcome, const char* option,
              const std::string& command)
{
    std::string error;
    const int input = diff_input(device_diff(state, outcome), error);
    child_spec spec;
    spec.arguments = {"/bin/sh", "-c", command};
    spec.variables = hook_variables(state, outcome);
    spec.directory = state.options.directory;
    spec.input = input;
    spec.output = STDERR_FILENO;
    spec.errors = STDERR_FILENO;
    spec.own_process_group = true;
    const pid_t child = input >= 0 ? start_child(spec, error) : -1;
    running_hook = child > 0 ? child : 0;
    if (input >= 0) {
        close(input);
    }
    const std::string what = "plixa_site: " + outcome.device.name + ": the " + option + " hook ";
    if (child < 0) {
        std::fprintf(stderr, "%s%s\n", what.c_str(), error.c_str());
        return;
    }
    int status = 0;
    if (wait_for_child({child}, clock_type::now() + seconds_of(state.options.hook_timeout), status) !=
        child) {
        stop_child(child, true);
        std::fprintf(stderr, "%sdid not end within %g s: stopped, with what it started\n", what.c_str(),
                     state.options.hook_timeout);
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        kill(-child, SIGKILL); // what it left running
        std::fprintf(stderr, "%sfailed: %s\n", what.c_str(), describe_wait_status(status).c_str());
    }
    running_hook = 0;
}

} // namespace

void run_hooks(const site_state& state)
{
    if (!state.options.on_change.empty() || !state.options.on_failure.empty()) {
        catch_ending_signals(stop_running_hook, before_hooks);
    }
    for (const device_outcome& outcome : state.outcomes) {
        const bool failed = outcome.result == backup_result::failed;
        const bool changed =
            outcome.result == backup_result::new_backup || outcome.result == backup_result::changed;
        if (changed && !state.options.on_change.empty()) {
            run_hook(state, outcome, "--on-change", state.options.on_change);
        } else if (failed && !state.options.on_failure.empty()) {
            run_hook(state, outcome, "--on-failure", state.options.on_failure);
        }
    }
}
