// init: git init where needed, the diff driver, .gitattributes, .gitignore,
// the inventory and a first commit of the two git files.
#include "plixa_site/site_init.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "bank_file/durable_replace.h"
#include "plixa_site/file_text.h"
#include "plixa_site/git_commands.h"
#include "plixa_site/inventory.h"
#include "plixa_site/site_folder.h"
#include "plixa_site/status_file.h"

namespace {

// Inside single quotes a shell takes every character literally except the quote itself. Each quote
// in the text therefore closes the string, adds an escaped quote and opens the string again: it's
// becomes 'it'\''s'.
std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char byte : text) {
        quoted += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
    }
    return quoted + "'";
}

// Adds each line the file lacks to its end, making it where it is missing.
bool add_missing_lines(const std::string& path, const std::vector<std::string>& lines, std::string& error)
{
    std::string text;
    // A missing file passes this test and counts as empty text, so that the write below creates
    // it.
    if (!read_file_text(path, text) && errno != ENOENT) {
        // A file that is there but cannot be read is never written over.
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const std::string before = text;
    for (const std::string& line : lines) {
        // The newline put before the text lets the first line match like the others, and the one
        // after the line makes whole lines match: "/a" is not found in "/ab".
        if (("\n" + text).find("\n" + line + "\n") == std::string::npos) {
            // A last line that lacks its newline is ended first, or the new line would run on from
            // it: "a" with "b" added becomes "a", newline, "b", newline.
            text += (text.empty() || text.back() == '\n' ? "" : "\n") + line + "\n";
        }
    }
    if (text != before && !write_file_durably(path, text, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// An existing path is accepted, so init can be run on a folder that is already there. mkdir makes
// the last part of the path only, so a missing parent is an error.
bool make_folder(const std::string& path, std::string& error)
{
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// git's side: a repository, the text conversion that shows a backup's banks
// one a line, and the two files that the history keeps.
bool set_up_history(const std::string& folder, const std::string& banks_program, std::string& error)
{
    std::string complaint;
    if (!is_git_top(folder, complaint)) {
        if (refuses_repository(complaint)) {
            error = folder + ": " + complaint;
            return false;
        }
        const git_run init = run_git(folder, {"init", "-q"});
        if (init.status != 0) {
            error = folder + ": can't make a git repository: " + git_complaint(init);
            return false;
        }
    }
    // The steps stop at the first that fails, with its reason in error. The name in diff=plixa has
    // to match the key diff.plixa.textconv that set_up_bank_diff sets, or git would not use the
    // conversion. The leading slash ties each ignored name to the site's top folder.
    return set_up_bank_diff(folder, banks_program, error) &&
           add_missing_lines(folder + "/.gitattributes", {"*.banks diff=plixa"}, error) &&
           add_missing_lines(folder + "/.gitignore",
                             {"/" + std::string(inventory_name), "/" + std::string(status_file_name)}, error);
}

bool commit_git_files(const std::string& folder, std::string& error)
{
    git_run run = run_git(folder, {"add", "--", ".gitattributes", ".gitignore"});
    // git diff --quiet exits with 1 when something is staged, and only then is a commit made: with
    // nothing to commit, git commit fails, and a repeated init would end in trouble. Without that
    // commit, run still holds the successful add.
    if (run.status == 0 &&
        run_git(folder, {"diff", "--cached", "--quiet", "--", ".gitattributes", ".gitignore"}).status != 0) {
        // The paths after -- keep whatever else is staged out of this commit.
        run = run_git(
            folder, {"commit", "-q", "-m", "A site of PLIXA devices", "--", ".gitattributes", ".gitignore"});
    }
    if (run.status != 0) {
        error = folder + ": can't commit .gitattributes and .gitignore: " + git_complaint(run);
        return false;
    }
    return true;
}

bool write_inventory(const std::string& folder, std::size_t& count, std::string& error)
{
    const std::vector<site_device> devices = devices_in_link_folder(serial_link_folder);
    count = devices.size();
    const std::string path = folder + "/" + inventory_name;
    if (!write_file_durably(path, inventory_text(devices), error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace

// git's configuration is not part of the history, so each clone needs this setting made anew,
// while .gitattributes arrives with the commits.
bool set_up_bank_diff(const std::string& folder, const std::string& banks_program, std::string& error)
{
    const std::string command = shell_quoted(banks_program) + " show --plain";
    // git prints the value with a newline after it, hence the one added here. An unset key, or the
    // path of a program that has since moved, compares unequal and is set below.
    if (run_git(folder, {"config", "--get", "diff.plixa.textconv"}).output == command + "\n") {
        return true;
    }
    const git_run textconv = run_git(folder, {"config", "diff.plixa.textconv", command});
    if (textconv.status != 0) {
        error = folder + ": can't set up the bank diff: " + git_complaint(textconv);
        return false;
    }
    return true;
}

int run_init(site_state& state)
{
    std::string error;
    // A reference, so the resolved folder replaces the one given in state.options.
    std::string& folder = state.options.directory;
    if (!make_folder(folder, error) || !resolve_site_folder(folder, folder, error) ||
        !find_banks_program(state.banks_program, error)) {
        std::fprintf(stderr, "plixa_site: %s\n", error.c_str());
        return exit_trouble;
    }
    if (check_site_folder(folder, error)) {
        std::printf("%s is a site already: left as it is\n", folder.c_str());
        return exit_done;
    }
    struct stat status {};
    // An inventory that is already there is kept, with any names edited in it; only a missing one
    // is filled from the adapters.
    const bool has_inventory = stat((folder + "/" + inventory_name).c_str(), &status) == 0;
    std::size_t count = 0;
    if (!set_up_history(folder, state.banks_program, error) || !commit_git_files(folder, error) ||
        (!has_inventory && !write_inventory(folder, count, error))) {
        std::fprintf(stderr, "plixa_site: %s\n", error.c_str());
        return exit_trouble;
    }
    if (has_inventory) {
        std::printf("%s: a site now, with its devices as they were\n", folder.c_str());
    } else if (count == 0) {
        std::printf("%s: a site now; no adapter is plugged in: list the devices in %s/%s\n", folder.c_str(),
                    folder.c_str(), inventory_name);
    } else {
        std::printf("%s: a site now, with %zu device%s from %s: check the names in %s/%s\n", folder.c_str(),
                    count, count == 1 ? "" : "s", serial_link_folder, folder.c_str(), inventory_name);
    }
    return exit_done;
}
