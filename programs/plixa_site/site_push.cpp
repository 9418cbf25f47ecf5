// git push, and git pull --rebase between tries.
#include "plixa_site/site_push.h"

#include "plixa_site/git_commands.h"

namespace {

constexpr int push_tries = 5;

bool has_upstream(const std::string& folder)
{
    return run_git(folder, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"}).status == 0;
}

// Takes the upstream's new commits under ours. A rebase that stops on a
// conflict is abandoned, so that the folder is left as it was.
bool rebase_on_upstream(const std::string& folder, std::string& error)
{
    const git_run pull = run_git(folder, {"pull", "-q", "--rebase", "--autostash", "--no-edit"});
    if (pull.status == 0) {
        return true;
    }
    error = "can't take the upstream's commits: " + git_complaint(pull);
    run_git(folder, {"rebase", "--abort"}); // where none is under way, git says so and nothing changes
    return false;
}

} // namespace

void push_history(site_state& state)
{
    history_outcome& history = state.history;
    const std::string& folder = state.options.directory;
    history.push_asked = true;
    if (!has_upstream(folder)) {
        history.push_error = "no upstream to push to: set one with git branch --set-upstream-to";
        return;
    }
    std::string refused;
    for (int attempt = 1; attempt <= push_tries; ++attempt) {
        const git_run push = run_git(folder, {"push", "-q"});
        if (push.status == 0) {
            history.pushed = true;
            if (!history.commit.empty()) {
                history.commit = head_commit(folder);
            }
            return;
        }
        refused = git_complaint(push);
        std::string error;
        if (!rebase_on_upstream(folder, error)) {
            history.push_error = refused + "; " + error;
            return;
        }
    }
    history.push_error = "refused " + std::to_string(push_tries) + " times, last: " + refused;
    if (!history.commit.empty()) {
        history.commit = head_commit(folder);
    }
}
