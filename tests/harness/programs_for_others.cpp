#include "harness/programs_for_others.h"

#include <system_error>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include "harness/program_start.h"
#include "harness/temporary_directory.h"

bool find_test_accounts(test_accounts& accounts)
{
    const passwd* nobody = getpwnam("nobody");
    const group* dialout = getgrnam("dialout");
    if (nobody == nullptr || nobody->pw_uid == 0 || dialout == nullptr) {
        return false;
    }
    accounts = {nobody->pw_uid, nobody->pw_gid, dialout->gr_gid};
    return true;
}

programs_for_others::programs_for_others(std::initializer_list<const char*> names)
    : directory_(make_temporary_directory("plixa-programs"))
{
    if (directory_.empty()) {
        problem_ = "cannot make a folder for the copies";
        return;
    }
    namespace fs = std::filesystem;
    std::error_code error;
    fs::permissions(directory_, fs::perms(0755), error);
    for (const char* name : names) {
        if (!error) {
            fs::copy_file(program_path(name), path(name), error);
        }
        if (!error) {
            fs::permissions(path(name), fs::perms(0755), error);
        }
        if (error) {
            problem_ = "cannot copy " + program_path(name) + " to " + directory_ + ": " + error.message();
            return;
        }
    }
    problem_ = first_closed_folder(directory_);
}

programs_for_others::~programs_for_others()
{
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::string programs_for_others::first_closed_folder(const std::filesystem::path& folder)
{
    for (std::filesystem::path step = folder; !step.empty(); step = step.parent_path()) {
        struct stat status {};
        if (stat(step.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) {
            return step.string() + " is closed to other users: set TMPDIR to a folder they can enter";
        }
        if (step == step.root_path()) {
            break;
        }
    }
    return {};
}
