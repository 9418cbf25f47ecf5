// git as a child process, its output kept in anonymous files so that a long
// output never blocks it.
#include "plixa_site/git_commands.h"

#include <climits>
#include <sys/wait.h>
#include <unistd.h>

#include "plixa_site/child_processes.h"
#include "plixa_site/file_text.h"

namespace {

// Runs git as a child in a given folder and turns its exit status and output into short answers
// about the repository. The calls go through run_git_plainly, which reads both output files after
// git has ended. run_git first puts identity options before the arguments, found by asking git
// itself through run_git_plainly; the queries need no identity and use that directly. The options
// are kept in static variables without a lock, so run_git belongs on one thread.
std::string host_name()
{
    char name[HOST_NAME_MAX + 1] = {};
    return gethostname(name, sizeof name - 1) == 0 && name[0] != '\0' ? name : "localhost";
}

git_run run_git_plainly(const std::string& folder, const std::vector<std::string>& arguments)
{
    git_run run;
    std::string error;
    const int output = anonymous_file(error);
    const int errors = output >= 0 ? anonymous_file(error) : -1;
    if (errors >= 0) {
        child_spec spec;
        spec.arguments = {"git"};
        spec.directory = folder;
        spec.output = output;
        spec.errors = errors;
        // Unattended: ssh, a credential helper or a signing key finds no
        // terminal to ask on, and fails rather than waits for an answer.
        spec.own_session = true;
        spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
        spec.variables = {"GIT_TERMINAL_PROMPT=0", "GIT_EDITOR=true", "GIT_PAGER=cat", "LC_ALL=C"};
        const pid_t child = start_child(spec, error);
        int status = 0;
        // There is no time limit here, so a git that waited for an answer would hold up plixa_site
        // for good; the session and the variables above keep it from asking.
        if (child > 0 && wait_for_child({child}, clock_type::time_point::max(), status) == child) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            run.output = read_whole(output);
            run.errors = read_whole(errors);
            if (run.status < 0) {
                run.errors = "git " + describe_wait_status(status);
            }
        }
    }
    // Status is still -1 and errors empty when a temporary file or the start failed; error then
    // holds the reason.
    if (run.status < 0 && run.errors.empty()) {
        run.errors = error;
    }
    for (int descriptor : {output, errors}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
    return run;
}

// Where git finds no name or address of its own, commits say plixa_site
// made them; the site's own identity, where git has one, is kept.
std::vector<std::string> identity_fallbacks(const std::string& folder)
{
    // Remembers the last folder only, which saves two git runs per command. An identity configured
    // later in the same folder is not noticed until another folder is asked about.
    static std::string asked_for;
    static std::vector<std::string> options;
    if (asked_for == folder) {
        return options;
    }
    asked_for = folder;
    options.clear();
    // git config exits with a status other than 0 where the key is not set.
    if (run_git_plainly(folder, {"config", "user.name"}).status != 0) {
        options.insert(options.end(), {"-c", "user.name=plixa_site"});
    }
    if (run_git_plainly(folder, {"config", "user.email"}).status != 0) {
        options.insert(options.end(), {"-c", "user.email=plixa_site@" + host_name()});
    }
    return options;
}

} // namespace

git_run run_git(const std::string& folder, const std::vector<std::string>& arguments)
{
    // git takes -c only before its subcommand, so the fallbacks have to come first.
    std::vector<std::string> all = identity_fallbacks(folder);
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run_git_plainly(folder, all);
}

std::string git_complaint(const git_run& run)
{
    std::string text = run.errors.empty() ? run.output : run.errors;
    // "fatal: " is looked for in the whole text before "error: ", so it wins even when it comes
    // later. "warning: x", then "fatal: not a git repository" gives "not a git repository...", the
    // beginning that refuses_repository tests for; LC_ALL=C keeps it in English.
    for (const char* prefix : {"fatal: ", "error: "}) {
        if (const std::size_t at = text.find(prefix); at != std::string::npos) {
            text = text.substr(at + std::string(prefix).size());
            break;
        }
    }
    text = text.substr(0, text.find('\n'));
    return text.empty() ? "git failed with exit status " + std::to_string(run.status) : text;
}

bool is_git_top(const std::string& folder, std::string& complaint)
{
    const git_run run = run_git_plainly(folder, {"rev-parse", "--show-prefix"});
    complaint = run.status != 0 ? git_complaint(run) : "";
    // At the top the prefix is an empty line, in a subfolder it is like "sub/". The second
    // question rules out a folder inside .git. A subfolder gives false with an empty complaint, as
    // git itself did not fail.
    return run.status == 0 && run.output == "\n" &&
           run_git_plainly(folder, {"rev-parse", "--is-inside-git-dir"}).output == "false\n";
}

bool committed_file(const std::string& folder, const std::string& path, std::string& contents)
{
    // HEAD:path counts from the top of the work tree, whatever folder git runs in. contents is
    // left as it was when this fails.
    git_run run = run_git_plainly(folder, {"cat-file", "blob", "HEAD:" + path});
    if (run.status != 0) {
        return false;
    }
    contents = std::move(run.output);
    return true;
}

bool refuses_repository(const std::string& complaint)
{
    return !complaint.empty() && !complaint.starts_with("not a git repository");
}

std::string head_commit(const std::string& folder)
{
    // With --verify -q, a repository without commits gives a failing status and no message, rather
    // than the word HEAD echoed back.
    const git_run run = run_git_plainly(folder, {"rev-parse", "--verify", "-q", "HEAD"});
    return run.status == 0 ? run.output.substr(0, run.output.find('\n')) : "";
}
