// Reading the leading options of our own tools' command lines.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool/command_line.h"

namespace {

using arguments = std::vector<std::string>;

// A tool's options: a flag, an option with a value, --help and --version.
struct test_options {
    // These start out as the values expected when no option is given, so a row that reads nothing
    // compares equal to them.
    bool help = false;
    bool version = false;
    bool flag = false;
    std::string value;
    std::vector<std::string> program;
};

// -f, and --value VALUE or --value=VALUE.
bool read_test_option(const arguments& all, std::size_t& index, test_options& options, std::string& error)
{
    // The reader gets one word at a time through index. It returns true with index on the last
    // word it used, or false with error set.
    const std::string& argument = all[index];
    if (argument == "-f") {
        options.flag = true;
    } else if (argument.starts_with("--value=")) {
        // "--value=" is 8 characters long, so "--value=-f" gives "-f", and "--value=" alone would
        // give an empty value.
        options.value = argument.substr(8);
    } else if (argument == "--value" && index + 1 < all.size()) {
        // The value is the next word whatever it looks like: "--value --help" stores "--help" and
        // asks for no help. Moving index on keeps that word from being read again as an option.
        // When "--value" is the last word, the bounds check fails and it ends in the error branch.
        options.value = all[++index];
    } else {
        error = "unknown option " + argument;
        return false;
    }
    return true;
}

// The rows fix where reading stops: at the first word that is no option, after "--", which is
// itself dropped, at help or version, or at an unknown option. A lone "-" counts as the start of
// the program, and what follows it is left unread.
TEST(ToolCommandLine, OptionsComeFirstAndTheRestIsTheProgram)
{
    const struct {
        arguments given;
        bool read;
        std::string error;
        bool help;
        bool version;
        // Options read before an error keep their effect: "-f -x run" fails on -x with flag
        // already true and program still empty.
        bool flag;
        std::string value;
        arguments program;
    } cases[] = {
        {{}, true, "", false, false, false, "", {}},
        {{"run", "-f"}, true, "", false, false, false, "", {"run", "-f"}},
        {{"-f", "--value", "v", "run", "x"}, true, "", false, false, true, "v", {"run", "x"}},
        {{"--value=-f", "run"}, true, "", false, false, false, "-f", {"run"}},
        {{"--value", "--help", "run"}, true, "", false, false, false, "--help", {"run"}},
        {{"-f", "--", "-f", "--help"}, true, "", false, false, true, "", {"-f", "--help"}},
        {{"-", "-f"}, true, "", false, false, false, "", {"-", "-f"}},
        {{"-f", "--help", "--bogus", "run"}, true, "", true, false, true, "", {}},
        {{"-h", "--bogus"}, true, "", true, false, false, "", {}},
        {{"--version", "--help"}, true, "", false, true, false, "", {}},
        {{"--bogus", "--help"}, false, "unknown option --bogus", false, false, false, "", {}},
        {{"-f", "-x", "run"}, false, "unknown option -x", false, false, true, "", {}},
    };
    for (const auto& c : cases) {
        // The printed words name the failing row, since the rows have no titles of their own.
        const std::string words = testing::PrintToString(c.given);
        // Fresh options and error for each row, so that nothing set by an earlier one can satisfy
        // a later check.
        test_options options;
        std::string error;
        EXPECT_EQ(read_tool_command_line(c.given, options, read_test_option, error), c.read) << words;
        EXPECT_EQ(error, c.error) << words;
        EXPECT_EQ(options.help, c.help) << words;
        EXPECT_EQ(options.version, c.version) << words;
        EXPECT_EQ(options.flag, c.flag) << words;
        EXPECT_EQ(options.value, c.value) << words;
        EXPECT_EQ(options.program, c.program) << words;
    }
}

TEST(ToolCommandLine, HelpAndVersionAreAnsweredOnStandardOutput)
{
    // The texts are handed over as callables, and the expected output shows which of the two was
    // used.
    const auto help = [] { return std::string("the help\n"); };
    const auto version = [] { return std::string("the version\n"); };
    const struct {
        bool help;
        bool version;
        // True when the text was shown and the tool has nothing more to do; with neither option
        // set the result is false and nothing is printed.
        bool answered;
        std::string shown;
    } cases[] = {
        {false, false, false, ""},
        {true, false, true, "the help\n"},
        {false, true, true, "the version\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(answer_tool_help_or_version(c.help, c.version, help, version), c.answered);
        // Pushes out what stdio still holds in its buffer before the captured text is compared.
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.shown);
    }
}

TEST(ToolCommandLine, ABadCommandLineIsNamedWithThePointerToHelp)
{
    testing::internal::CaptureStderr();
    report_bad_command_line("plixa_tool", "no PROGRAM to run");
    // The whole of standard error is compared, so the tool's name must appear both before the
    // message and in the hint.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "plixa_tool: no PROGRAM to run\nTry 'plixa_tool --help' for more information.\n");
}

} // namespace
