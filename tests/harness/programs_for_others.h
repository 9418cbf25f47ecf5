// Copies of built programs that another user can run. The build may lie in
// a folder that only its owner can enter (/root, or a home folder of mode
// 0700 or 0750), so a test that runs a program as another user runs a copy
// in a folder of mode 0755 of its own, removed with the copies at its end.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include <sys/types.h>

// The account the tests run programs as, nobody, and the group that serial
// ports usually belong to.
struct test_accounts {
    uid_t uid = 0;
    gid_t gid = 0;
    gid_t dialout = 0;
};

// Finds them, where both exist.
bool find_test_accounts(test_accounts& accounts);

class programs_for_others {
public:
    explicit programs_for_others(std::initializer_list<const char*> names);
    ~programs_for_others();
    programs_for_others(const programs_for_others&) = delete;
    programs_for_others& operator=(const programs_for_others&) = delete;

    std::string path(const char* name) const { return directory_ + "/" + name; }
    // Empty when every copy is there for others to run; else what is wrong.
    const std::string& problem() const { return problem_; }

private:
    // The folder on the way to the copies that other users cannot enter.
    static std::string first_closed_folder(const std::filesystem::path& folder);

    std::string directory_;
    std::string problem_;
};
