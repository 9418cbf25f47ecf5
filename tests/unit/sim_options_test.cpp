// plixa_sim's command line.
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

#include <gtest/gtest.h>

#include "plixa_sim/sim_options.h"

namespace {

using arguments = std::vector<std::string>;

constexpr const char* project_version = PLIXA_PROJECT_VERSION;

// The first argument that is not an option is taken as the program, and the rest is handed over
// unread. The second --fast and the unknown -x therefore stay in options.program instead of being
// parsed or refused.
TEST(SimOptions, OptionsComeBeforeProgramAndEverythingAfterItIsPrograms)
{
    sim_options options;
    std::string error;
    // Both ways of giving a value are covered: as the next argument (--memory banks) and joined by
    // an equals sign (--log=traffic). The second call below swaps them, so each option is tried in
    // each form.
    ASSERT_TRUE(parse_sim_options(
        {"--fast", "--crlf", "--memory", "banks", "--log=traffic", "prog", "--fast", "-x"}, options, error))
        << error;
    EXPECT_TRUE(options.fast);
    EXPECT_TRUE(options.crlf);
    EXPECT_EQ(options.memory_path, "banks");
    EXPECT_EQ(options.log_path, "traffic");
    EXPECT_EQ(options.program, (arguments{"prog", "--fast", "-x"}));

    sim_options plain;
    // The -- ends the options and is itself dropped, which is how a program whose own name starts
    // with dashes can be run.
    ASSERT_TRUE(parse_sim_options({"--memory=m", "--log", "l", "--", "--odd-name"}, plain, error)) << error;
    EXPECT_FALSE(plain.fast);
    EXPECT_FALSE(plain.crlf);
    EXPECT_EQ(plain.memory_path, "m");
    EXPECT_EQ(plain.log_path, "l");
    EXPECT_EQ(plain.program, (arguments{"--odd-name"}));
}

TEST(SimOptions, HelpAndVersionAskForNothingElse)
{
    // Help succeeds without a PROGRAM, and an unknown option after it does not matter: -h --bogus
    // is accepted, although --bogus before a program is an error. An ordinary option may still
    // come first.
    for (const arguments& given :
         {arguments{"--help"}, arguments{"-h", "--bogus"}, arguments{"--fast", "--help"}}) {
        sim_options options;
        std::string error;
        EXPECT_TRUE(parse_sim_options(given, options, error)) << given[0];
        EXPECT_TRUE(options.help);
    }
    for (const arguments& given : {arguments{"--version"}, arguments{"--crlf", "--version", "--bogus"}}) {
        sim_options options;
        std::string error;
        EXPECT_TRUE(parse_sim_options(given, options, error)) << given[0];
        EXPECT_TRUE(options.version);
        EXPECT_FALSE(options.help);
    }
    // The newline in the expected prefix pins the end of the version: a longer number that merely
    // begins with project_version would not match.
    EXPECT_TRUE(sim_version_text().starts_with(std::string("plixa_sim (PLIXA serial utilities) ") +
                                               project_version + "\n"))
        << sim_version_text();
    const std::string help = sim_help_text();
    for (const char* option : {"--memory FILE", "--fast", "--crlf", "--log FILE", "--help", "PROGRAM"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

TEST(SimOptions, ACommandLineThatMakesNoSenseIsRefusedWithWhatIsWrong)
{
    // The expected texts are compared whole. An option that takes no value is reported with what
    // was joined to it (--fast=yes), and an empty joined value counts as a missing one. In the
    // last case banks and ./banks differ as text but name one file, so comparing the strings alone
    // would not be enough.
    const struct {
        arguments given;
        std::string error;
    } cases[] = {
        {{}, "no PROGRAM to run"},
        {{"--fast", "--crlf"}, "no PROGRAM to run"},
        {{"--"}, "no PROGRAM to run"},
        {{"--bogus", "prog"}, "unknown option --bogus"},
        {{"--fast=yes", "prog"}, "unknown option --fast=yes"},
        {{"-f", "prog"}, "unknown option -f"},
        {{"--memory"}, "--memory needs a file name"},
        {{"--memory=", "prog"}, "--memory needs a file name"},
        {{"--log"}, "--log needs a file name"},
        {{"--memory", "banks", "--log", "./banks", "prog"},
         "--log and --memory name the same file: the log would overwrite the banks"},
    };
    for (const auto& c : cases) {
        sim_options options;
        std::string error;
        EXPECT_FALSE(parse_sim_options(c.given, options, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(SimOptions, ALogThatLeadsToTheMemoryFileIsRefusedAlsoBeforeEitherExists)
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "plixa-options-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters in place, so it needs the writable
    // buffer of pattern, and the pointer it returns leads into that same buffer.
    const fs::path directory = mkdtemp(pattern.data());
    const std::string banks = (directory / "banks").string();
    const std::string link = (directory / "link").string();
    const std::string chain = (directory / "chain").string();
    // A relative target is resolved from the directory the link is in, so this leads to banks
    // there. That file is never created, which leaves the link dangling; chain then reaches the
    // same missing file in two steps.
    fs::create_symlink("banks", link);
    fs::create_symlink(link, chain);
    const std::string refused = "--log and --memory name the same file: the log would overwrite the banks";
    const struct {
        std::string memory;
        std::string log;
        std::string error; // empty: accepted
    } cases[] = {
        {banks, link, refused},
        {banks, chain, refused},
        {link, banks, refused},
        {chain, (directory / "." / "banks").string(), refused},
        {banks, (directory / "traffic").string(), ""},
    };
    for (const auto& c : cases) {
        sim_options options;
        std::string error;
        // An empty expected error stands for acceptance, so one table serves both outcomes. Only
        // the last pair, banks and traffic, is to be accepted.
        EXPECT_EQ(parse_sim_options({"--memory", c.memory, "--log", c.log, "prog"}, options, error),
                  c.error.empty())
            << c.memory << " and " << c.log;
        EXPECT_EQ(error, c.error);
    }
    // Parsing must not create the memory file. If it did, the later cases would no longer test
    // links whose target is missing.
    EXPECT_FALSE(fs::exists(banks));
    fs::remove_all(directory);
}

} // namespace
