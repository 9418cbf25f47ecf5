// Copies of built programs that another user can run. The build may lie in
// a folder that only its owner can enter (/root, or a home folder of mode
// 0700 or 0750), so a test that runs a program as another user runs a copy
// in a folder of mode 0755 of its own, removed with the copies at its end.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "harness/program_start.h"
#include "harness/temporary_directory.h"

class programs_for_others {
public:
    explicit programs_for_others(std::initializer_list<const char*> names)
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
    ~programs_for_others()
    {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    programs_for_others(const programs_for_others&) = delete;
    programs_for_others& operator=(const programs_for_others&) = delete;

    std::string path(const char* name) const { return directory_ + "/" + name; }
    // Empty when every copy is there for others to run; else what is wrong.
    const std::string& problem() const { return problem_; }

private:
    // The folder on the way to the copies that other users cannot enter.
    static std::string first_closed_folder(const std::filesystem::path& folder)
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

    std::string directory_;
    std::string problem_;
};
