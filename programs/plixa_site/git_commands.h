// git, found on the PATH and run in the site folder with an argument
// vector, never prompting: the
// history's commands that plixa_site uses, each a small function.
#pragma once

#include <string>
#include <vector>

struct git_run {
    int status = -1;    // git's exit status; -1 when it could not run or ended by a signal
    std::string output; // its standard output
    std::string errors; // its standard error, for the reason of a failure
};

// Runs git with the arguments in the folder, with standard input from
// /dev/null and the site's identity where git has none.
git_run run_git(const std::string& folder, const std::vector<std::string>& arguments);

// The first line of git's complaint, for a message of one line.
std::string git_complaint(const git_run& run);

// Whether folder is the top of a git work tree; where git refuses it,
// complaint says why.
bool is_git_top(const std::string& folder, std::string& complaint);

// Whether that complaint refuses a repository that is there (one another
// user owns, say), rather than finding none.
bool refuses_repository(const std::string& complaint);

// The contents of path as the commit HEAD holds it; false where HEAD has no
// such file or there is no HEAD yet.
bool committed_file(const std::string& folder, const std::string& path, std::string& contents);

// The hash of HEAD, empty where there is none.
std::string head_commit(const std::string& folder);
