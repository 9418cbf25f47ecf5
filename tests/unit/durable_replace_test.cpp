// Replacing a file durably: the rights it keeps, and what a failed step
// leaves behind.
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bank_file/durable_replace.h"
#include "unit/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// Counts what is in the directory, so a temporary file left behind shows whatever its name is.
long entries_in(const scratch_directory& directory)
{
    return std::distance(fs::directory_iterator(directory.path), fs::directory_iterator());
}

mode_t rights_of(const std::string& path)
{
    struct stat status {};
    // 07777 keeps the permission bits with the set-ID and sticky bits, and drops the file type. A
    // file that can't be read for its status gives 0.
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

mode_t new_file_rights()
{
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    // A new file starts from 0666 less the mask: with a mask of 022 that is 0644.
    return 0666 & ~mask;
}

TEST(DurableReplace, TheNewFileHasTheReadAndWriteBitsOfTheFileItReplacesOrThoseOfANewFile)
{
    const struct {
        const char* name;
        mode_t replaced; // 0: no file is replaced
        // The expected rights are the old ones with 0666 applied: 04755 becomes 0644, so execute
        // and set-ID bits do not pass to the new text.
        mode_t expected; // 0: those of any new file
    } cases[] = {
        {"private", 0600, 0600},
        {"group", 0640, 0640},
        {"read only", 0444, 0444},
        {"a set-user-ID program", 04755, 0644},
        {"a set-group-ID program of the group", 02750, 0640},
        {"every bit", 07777, 0666},
        {"none", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_directory directory;
        const std::string path = directory.file("banks");
        if (c.replaced != 0) {
            std::ofstream(path) << "old";
            // Set with chmod after the file exists, because the mask would take bits away from a
            // mode given at creation.
            ASSERT_EQ(chmod(path.c_str(), c.replaced), 0);
        }
        std::string error;
        ASSERT_TRUE(write_file_durably(path, "new", error)) << error;
        // The rights alone would also match an old file left in place, so the text is checked too.
        EXPECT_EQ(read_text(path), "new");
        EXPECT_EQ(rights_of(path), c.expected != 0 ? c.expected : new_file_rights());
        EXPECT_EQ(entries_in(directory), 1) << "no temporary file is left beside it";
    }
}

TEST(DurableReplace, AFailedRenameChangesNothing)
{
    scratch_directory directory;
    const std::string from = directory.file("new");
    const std::string to = directory.file("old");
    std::ofstream(from) << "new";
    // A directory stands where the new name should go, and a plain file can't be renamed over a
    // directory.
    fs::create_directory(to);
    EXPECT_EQ(rename_durably(from, to), rename_outcome::rename_failed);
    EXPECT_EQ(read_text(from), "new");
    EXPECT_TRUE(fs::is_directory(to));

    std::string error;
    EXPECT_FALSE(write_file_durably(to, "text", error));
    // The error is the system's own text for the failed step, without the path.
    EXPECT_EQ(error, "Is a directory");
    // The two entries are the file "new" and the directory "old" from above.
    EXPECT_EQ(entries_in(directory), 2) << "the temporary file is removed";
}

} // namespace
