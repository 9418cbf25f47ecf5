// Following file names to the files they lead to.
#include "plixa_sim/file_identity.h"

#include <filesystem>
#include <system_error>

namespace {

// More links than this in a row are taken for a loop, as the kernel does.
constexpr int most_links_followed = 40;

// The absolute name with the existing directories on the way resolved.
std::filesystem::path resolved_directories(const std::filesystem::path& path)
{
    std::error_code failed;
    const std::filesystem::path resolved =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path), failed);
    return failed ? path : resolved;
}

} // namespace

std::string final_target(const std::string& path)
{
    std::error_code failed;
    if (!std::filesystem::is_symlink(path, failed)) {
        return path;
    }
    std::filesystem::path target = resolved_directories(path);
    for (int followed = 0; followed < most_links_followed; ++followed) {
        std::error_code failed;
        if (!std::filesystem::is_symlink(target, failed)) {
            return target.string();
        }
        const std::filesystem::path next = std::filesystem::read_symlink(target, failed);
        if (failed) {
            return target.string();
        }
        target = resolved_directories(next.is_absolute() ? next : target.parent_path() / next);
    }
    return path;
}

bool same_file(const std::string& first, const std::string& second)
{
    std::error_code ignored;
    return std::filesystem::equivalent(first, second, ignored) ||
           resolved_directories(final_target(first)) == resolved_directories(final_target(second));
}
