// plixa_sim end to end: the simulator runs on the session's terminal as a
// user starts it, and runs its PROGRAM with the simulated line at the device
// path. The session's own line stays unused: what PROGRAM talks to is the
// simulator.
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "emulator/device_emulator.h"
#include "harness/command_line_cases.h"
#include "harness/default_banks.h"
#include "harness/plixa_load_screens.h"
#include "harness/start_or_skip.h"
#include "protocol/device_path.h"

namespace {

// Drives plixa_sim in a program_session: a test types keys, waits for text on the screen, and
// after the exit compares status, screen, error output and files. The order matters, because the
// memory file is written back, and the summary line printed, only when PROGRAM has ended. The
// expected byte counts are worked out from the protocol's commands and replies, so a change to
// either shows up in the summaries. Tests about behaviour under load or at the end leave out
// --fast, since only a paced line still has bytes under way at that moment.
const std::string device_path = serial_device_path;

// What a program says to do where its chroot shares its mounts.
std::string chroot_advice(const std::string& program)
{
    // The text starts with the LF that ends the error line before it, so a test can match it with
    // ends_with after a line whose own ending varies.
    return "\n" + program + ": it needs a private mount namespace, so that the machine's own " + device_path +
           " is never touched, and in this chroot it cannot make one without changing the machine's mounts "
           "too: enter the chroot with a mount namespace of its own, as 'unshare --mount --propagation "
           "private chroot DIR', or make DIR a mount point first, as 'mount --bind DIR DIR'\n";
}

// The simulator's summary line.
std::string summary(const std::string& counts)
{
    return "plixa_sim: " + counts + "\n";
}

// A shell script that writes one bank through the line as an upload does
// (three setting lines and the bank write command), sends the link test and
// shows its answer, says "written" and waits for a line from the terminal.
std::string bank_write_script(const std::string& setting_lines, const std::string& bank)
{
    // Descriptor 3 is opened for both directions, so the commands and their answers use one open
    // line. The doubled backslashes leave \r for the shell's printf to turn into a CR. The link
    // test comes last as a marker: head waits for a reply line, and when that is the link test's
    // answer the bank write before it has been handled. The final read keeps the program alive, so
    // that a test can look at the memory file before the end.
    return "exec 3<>" + device_path + "\n" + "printf '" + setting_lines + "*KWB" + bank +
           "\\rXX\\r' >&3\n"
           "head -n 1 <&3\n"
           "echo written\n"
           "read answer\n";
}

// Two link tests are sent, each "XX" and a CR, which makes the 6 bytes to the device. Each answer
// is 11 letters and an LF, 24 bytes for both; with --crlf a CR is added to each, which makes 26.
TEST(PlixaSim, PlixaLoadTestsTheLinkWithTheSimulatedDevice)
{
    const struct {
        std::vector<std::string> options;
        std::string answer;
        std::string counts;
    } cases[] = {
        {{"--fast"},
         "PLIXA READY\n",
         "6 bytes to the device, 24 bytes from the device, 0 banks read, 0 banks written"},
        {{"--fast", "--crlf"},
         "PLIXA READY\r\n",
         "6 bytes to the device, 26 bytes from the device, 0 banks read, 0 banks written"},
    };
    for (const auto& c : cases) {
        program_session session;
        std::vector<std::string> arguments = c.options;
        arguments.push_back(program_path("plixa_load"));
        START_OR_SKIP(session, "plixa_sim", program_start{.arguments = arguments});
        ASSERT_TRUE(session.wait_for_screen(menu)) << session.errors;
        ASSERT_TRUE(session.wait_until_ready());
        session.type("T");
        ASSERT_TRUE(session.wait_for_screen(menu + c.answer));
        session.type("T");
        // Waits for two answers in a row, since the first answer, still on the screen, would
        // satisfy a wait for one alone.
        ASSERT_TRUE(session.wait_for_screen(c.answer + c.answer));
        session.type("\t");
        EXPECT_EQ(session.wait_for_exit(), 0);
        EXPECT_EQ(session.screen, menu + c.answer + c.answer + closing);
        EXPECT_EQ(session.errors, summary(c.counts));
        // Without this check the test could pass with plixa_load talking to the session's own
        // line, if something there answered in the same way.
        EXPECT_EQ(session.device.received, "")
            << "plixa_load talked to the simulator, not to the session's line";
    }
}

// A download asks for each bank with "*KRB" and its number, then "?BF", "?RSF" and "?RSM", each
// ended by a CR: 8 + 4 + 5 + 5 = 22 bytes, and 4400 for 200 banks.
TEST(PlixaSim, ADownloadThroughTheSimulatorHoldsItsMemory)
{
    program_session session;
    // The index in each entry counts from 0, so 0, 99 and 199 are banks 001, 100 and 200, the two
    // ends and one between. The lines try what a record could lose: blanks inside and at the end,
    // empty lines, and a line of nothing but '@'. Every first line is exactly 11 bytes long, as
    // the memory file requires.
    const std::string memory = banks_text({{0, {"@FIRST BANK", "ONE-@1", "BLANKS  INSIDE @ "}},
                                           {99, {"@HUNDREDTH1", "", ""}},
                                           {199, {"@@@@@@@@@@@", "LAST", "L A S T"}}});
    session.write_file("banks", memory);
    START_OR_SKIP(session, "plixa_sim",
                  program_start{.arguments = {"--fast", "--memory", "banks", program_path("plixa_load")}});
    ASSERT_TRUE(at_menu(session));
    // A download ends plixa_load by itself, so no Tab follows as it does after a link test.
    session.type("D");
    ASSERT_EQ(session.wait_for_exit(30), 0) << session.screen << session.errors;
    EXPECT_TRUE(session.screen.ends_with("\nDownload Complete" + closing)) << session.screen;
    EXPECT_EQ(session.file("plixa_memorybank"), memory);
    // The simulator writes its memory back even after a run that only read it, so the file must
    // come out with the same bytes.
    EXPECT_EQ(session.file("banks"), memory);
    // Each record holds its bank's three lines and four bytes of framing
    // more than the device sent: the number, its blank and the two blanks
    // that stand for LFs, where the record's own LF stands for the third.
    EXPECT_EQ(session.errors, summary("4400 bytes to the device, " + std::to_string(memory.size() - 800) +
                                      " bytes from the device, 200 banks read, 0 banks written"));
}

// No file named banks exists at the start, so the memory begins as the defaults and all its
// changes come from the upload. The edited banks are 005 and 150.
TEST(PlixaSim, AnUploadThroughTheSimulatorChangesItsMemory)
{
    program_session session;
    const std::string edited =
        banks_text({{4, {"@EDITED0005", "NEW-5", "G5 L5 @NEW"}}, {149, {"@EDITED 150", "", "ONLY THIRD"}}});
    session.write_file("plixa_memorybank", edited);
    START_OR_SKIP(session, "plixa_sim",
                  program_start{.arguments = {"--fast", "--memory", "banks", program_path("plixa_load")}});
    ASSERT_TRUE(at_menu(session));
    session.type("U");
    ASSERT_EQ(session.wait_for_exit(30), 0) << session.screen << session.errors;
    EXPECT_TRUE(session.screen.ends_with("\n\nUpload Complete\n\nEnd Program Called\n\n")) << session.screen;
    // The file must match in all 200 banks, which also shows that the unedited records were
    // written back with the contents they had.
    EXPECT_EQ(session.file("banks"), edited) << "every '@' went out as '*' and the device stores it as '@'";
    // Per record: its three lines with a CR each and the 8-byte bank write
    // command, where the file holds the lines with 7 bytes of framing.
    EXPECT_EQ(session.errors,
              summary(std::to_string(edited.size() + std::size_t{200} * 4) +
                      " bytes to the device, 0 bytes from the device, 0 banks read, 200 banks written"));
}

// Each bank's lines are 11, 7 and 10 bytes long. With 7 bytes of framing a record takes 35 bytes
// in the file, 7000 in all; on the line it takes 28 + 3 + 8 = 39, so 7800 bytes go to the device.
TEST(PlixaSim, AnUploadThatEndedBeforeTheDeviceTookItsBytesStillReachesTheMemoryWhole)
{
    // Paced as a real line, the upload is still on its way when plixa_load,
    // whose pseudo-terminal has no output queue to wait for, has handed the
    // last byte over and says "Upload Complete": the simulator takes and
    // applies every byte before it ends.
    device_emulator uploaded;
    for (int i = 0; i < emulated_bank_count; ++i) {
        char first[16];
        std::snprintf(first, sizeof first, "@UPLOAD%04d", i + 1);
        uploaded.banks[i].lines = {first, "NEW-" + bank_number_text(i), "G " + bank_number_text(i) + " @NEW"};
    }
    const std::string file = bank_file_text(uploaded);
    program_session session;
    session.write_file("plixa_memorybank", file);
    START_OR_SKIP(session, "plixa_sim",
                  program_start{.arguments = {"--memory", "banks", program_path("plixa_load")}});
    ASSERT_TRUE(at_menu(session));
    session.type("U");
    ASSERT_TRUE(session.wait_for_screen("\n\nUpload Complete\n\nEnd Program Called\n\n", 30))
        << session.screen;
    // This must be taken before wait_for_exit, which would make it false in any case. The
    // simulator still running and no summary printed yet mean that it went on working after
    // plixa_load's last words.
    const bool device_still_taking = !session.exited() && session.errors.empty();
    ASSERT_EQ(session.wait_for_exit(30), 0) << session.errors;
    EXPECT_TRUE(device_still_taking) << "plixa_load ended only once the device had taken every byte";
    // The memory must equal the uploaded file although the program that sent it ended early; bytes
    // dropped at that point would leave the last banks at their defaults.
    EXPECT_EQ(session.file("banks"), file);
    EXPECT_EQ(session.errors,
              summary(std::to_string(file.size() + std::size_t{200} * 4) +
                      " bytes to the device, 0 bytes from the device, 0 banks read, 200 banks written"));
}

// The file holds 23 + 20 = 43 bytes. Each record grows by 4 on the line, from 7 bytes of framing
// to three CRs and an 8-byte command, so 51 bytes go to the device, the refused record's included.
TEST(PlixaSim, AnUploadOfARecordForNoSuchBankIsRefusedAndCounted)
{
    // The upload sends record numbers as they stand: bank 201 does not exist,
    // and the summary says so rather than passing over it.
    program_session session;
    const std::string file = "001 @FIRSTBANK1 ONE G1\n201 @NOSUCHBANK X Y\n";
    session.write_file("plixa_memorybank", file);
    START_OR_SKIP(session, "plixa_sim",
                  program_start{.arguments = {"--fast", "--memory", "banks", program_path("plixa_load")}});
    ASSERT_TRUE(at_menu(session));
    session.type("U");
    ASSERT_EQ(session.wait_for_exit(30), 0) << session.screen << session.errors;
    // Bank 001 is changed and the rest are defaults: the refused record neither stops the run nor
    // lands in some other bank.
    EXPECT_EQ(session.file("banks"), banks_text({{0, {"@FIRSTBANK1", "ONE", "G1"}}}));
    const std::string refusal = "bank 201: no such bank; the banks are 001 to 200";
    // The refusal's reply line may still be on its way when plixa_load ends,
    // so the bytes from the device are not counted here.
    EXPECT_TRUE(session.errors.starts_with("plixa_sim: " + std::to_string(file.size() + std::size_t{2} * 4) +
                                           " bytes to the device, "))
        << session.errors;
    // The count reads "1 bank written", in the singular, and the refusals are added to the same
    // line. A second line then gives the reason for the first refusal.
    EXPECT_TRUE(session.errors.ends_with(
        " bytes from the device, 0 banks read, 1 bank written, 1 bank write refused\n"
        "plixa_sim: a refused bank write leaves its bank as it was; the first was for " +
        refusal + "\n"))
        << session.errors;
}

// A program ended by a signal is reported as a shell does it, with 128 plus the signal's number:
// 143 for SIGTERM and 130 for SIGINT. None of the scripts opens the line, so the summary must show
// only zeros, and it must appear even after a signal.
TEST(PlixaSim, ExitsWithProgramsStatus)
{
    const struct {
        std::string script;
        std::string keys; // typed once the script has said "ready"
        int status;
    } cases[] = {
        {"read status; exit $status", "7\n", 7},
        {"exit 0", "", 0},
        {"kill -TERM $$", "", 128 + SIGTERM},
        {"read line", "\x03", 128 + SIGINT}, // the terminal's interrupt key
    };
    for (const auto& c : cases) {
        program_session session;
        START_OR_SKIP(session, "plixa_sim",
                      program_start{.arguments = {"--fast", "/bin/sh", "-c", "echo ready; " + c.script}});
        // The script must be running before any key is typed; an interrupt key sent earlier could
        // reach the simulator before it has started the program.
        ASSERT_TRUE(session.wait_for_screen("ready\n"));
        session.type(c.keys);
        EXPECT_EQ(session.wait_for_exit(), c.status) << c.script;
        EXPECT_EQ(session.errors,
                  summary("0 bytes to the device, 0 bytes from the device, 0 banks read, 0 banks written"))
            << c.script;
    }
}

// Status 127 is what shells give for a command that is not found. No summary is expected, since no
// program ran, and the exact comparison of the errors makes sure of that.
TEST(PlixaSim, AProgramThatCannotBeStartedIsReported)
{
    program_session session;
    START_OR_SKIP(session, "plixa_sim", program_start{.arguments = {"--fast", "no-such-program"}});
    EXPECT_EQ(session.wait_for_exit(), 127);
    EXPECT_EQ(session.errors, "plixa_sim: cannot start no-such-program: cannot execute no-such-program: "
                              "No such file or directory\n");
}

// The settings a session has after /bin/true alone are the measure for those after the same
// program under the simulator. Comparing two sessions avoids writing down the terminal's defaults,
// which are not this test's concern.
TEST(PlixaSim, TheSimulatorChangesNoTerminalSetting)
{
    program_session alone;
    START_PATH_OR_SKIP(alone, "/bin/true", program_start{});
    ASSERT_EQ(alone.wait_for_exit(), 0);
    program_session simulated;
    START_OR_SKIP(simulated, "plixa_sim", program_start{.arguments = {"--fast", "/bin/true"}});
    ASSERT_EQ(simulated.wait_for_exit(), 0);
    const termios before = alone.terminal_settings();
    const termios after = simulated.terminal_settings();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    // The control characters are compared as strings built from iterators, since some may be NUL,
    // where a C string would end too early.
    EXPECT_EQ(std::string(std::begin(after.c_cc), std::end(after.c_cc)),
              std::string(std::begin(before.c_cc), std::end(before.c_cc)));
}

// Works through the whole life of the memory file: loaded, served to a reader, changed in memory,
// left alone on disk while the program runs, and replaced at the end.
TEST(PlixaSim, TheMemoryFileIsServedAndWrittenBackWholeWhenTheProgramEnds)
{
    program_session session;
    const std::string loaded = banks_text({{6, {"@SEVENTH007", "SEVEN-7", "G7 @SINE"}}});
    session.write_file("banks", loaded);
    const std::string path = session.directory + "/banks";
    // A mode of its own, 0640, shows whether the new file takes over the old one's permissions
    // instead of getting the default ones.
    chmod(path.c_str(), 0640);
    struct stat before {};
    stat(path.c_str(), &before);

    // Selects bank 007 and asks for its three lines, which head shows in the order asked. The
    // second script then opens the line again on descriptor 3 and writes bank 009. To the device
    // go 22 bytes for the read, 28 for the three setting lines, 8 for the write command and 3 for
    // the link test: 61. Back come 12 + 8 + 9 for the bank and 12 for the link test: 41.
    const std::string script = "exec 3<>" + device_path + "\n" +
                               "printf '*KRB007\\r?BF\\r?RSF\\r?RSM\\r' >&3\n"
                               "head -n 3 <&3\n" +
                               bank_write_script("*NINTHBANK9\\rNINE-9\\rG9 *RAMP\\r", "009");
    START_OR_SKIP(session, "plixa_sim",
                  program_start{.arguments = {"--fast", "--memory", "banks", "/bin/sh", "-c", script}});
    ASSERT_TRUE(session.wait_for_screen("written\n")) << session.screen << session.errors;
    EXPECT_EQ(session.screen, "@SEVENTH007\nSEVEN-7\nG7 @SINE\nPLIXA READY\nwritten\n");
    EXPECT_EQ(session.file("banks"), loaded) << "the file is written when the program ends, not before";

    // Gives the script's last read its line, which lets it end and so sets off the writing of the
    // file.
    session.type("\n");
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.file("banks"), banks_text({{6, {"@SEVENTH007", "SEVEN-7", "G7 @SINE"}},
                                                 {8, {"@NINTHBANK9", "NINE-9", "G9 @RAMP"}}}));
    EXPECT_EQ(session.errors,
              summary("61 bytes to the device, 41 bytes from the device, 1 bank read, 1 bank written"));
    struct stat after {};
    stat(path.c_str(), &after);
    // A file made beside the old one and renamed over it has another inode number, whereas writing
    // into the old file would keep it. Renaming means that a reader finds either the old contents
    // or the new, never half of each.
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file replaces the old one whole";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // Counts the directory's entries: only banks itself may remain, so a temporary file left
    // behind would fail here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(session.directory),
                            std::filesystem::directory_iterator()),
              1)
        << "nothing is left beside it";
}

// Paced, since only a line slower than the program leaves bytes on it when
// the program ends, as an upload does.
TEST(PlixaSim, BankWritesThatAProgramSentJustBeforeItEndedStillReachTheMemory)
{
    // A bank takes 12 + 8 + 6 bytes for its lines with their CRs and 8 for the write command: 34,
    // and 340 for the ten.
    std::string commands;
    std::vector<std::pair<int, std::array<std::string, 3>>> changed;
    for (int index = 0; index < 10; ++index) {
        const std::string number = bank_number_text(index);
        commands += "*CHANGED" + number + "\\rNEW-" + number + "\\rG " + number + "\\r*KWB" + number + "\\r";
        changed.push_back({index, {"@CHANGED" + number, "NEW-" + number, "G " + number}});
    }
    program_session session;
    // The shell ends as soon as printf has handed its bytes over. Nothing in the script waits for
    // the device, so any draining of the line must be the simulator's work.
    START_OR_SKIP(session, "plixa_sim",
                  program_start{.arguments = {"--memory", "banks", "/bin/sh", "-c",
                                              "printf '" + commands + "' > " + device_path}});
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.file("banks"), banks_text(changed));
    EXPECT_EQ(session.errors,
              summary("340 bytes to the device, 0 bytes from the device, 0 banks read, 10 banks written"));
}

// The script itself looks for the file, which proves that it is not made at the start. Afterwards
// it must hold the full defaults, although no byte went over the line.
TEST(PlixaSim, AMissingMemoryFileStartsFromTheDefaultsAndIsCreatedWhenTheProgramEnds)
{
    program_session session;
    START_OR_SKIP(session, "plixa_sim",
                  program_start{.arguments = {"--fast", "--memory", "banks", "/bin/sh", "-c",
                                              "test -e banks || echo absent"}});
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.screen, "absent\n");
    EXPECT_EQ(session.file("banks"), banks_text({}));
}

TEST(PlixaSim, AMemoryFileThatCannotBeUsedIsRefusedBeforeTheProgramRuns)
{
    const struct {
        std::string contents; // empty: no file
        std::string path;
        std::string error;
    } cases[] = {
        {"001 @BF001Q0000 A B\n002 @SHORT A B\n", "banks",
         "plixa_sim: banks:2: line 1 of bank 002 ends after 10 bytes; it must be 11 bytes long "
         "(banks is left as it is)\n"},
        {"", "missing/banks",
         "plixa_sim: cannot write missing/banks when the program ends: no file can be made in missing "
         "(No such file or directory)\n"},
    };
    for (const auto& c : cases) {
        program_session session;
        if (!c.contents.empty()) {
            session.write_file(c.path, c.contents);
        }
        START_OR_SKIP(
            session, "plixa_sim",
            program_start{.arguments = {"--fast", "--memory", c.path, "/bin/sh", "-c", "echo ran"}});
        EXPECT_EQ(session.wait_for_exit(), 1) << c.path;
        EXPECT_EQ(session.errors, c.error);
        EXPECT_EQ(session.screen, "") << "the program does not run";
        if (!c.contents.empty()) {
            // A refused file must keep its contents, so that the user can correct it.
            EXPECT_EQ(session.file(c.path), c.contents);
        }
    }
}

TEST(PlixaSim, AMemoryFileThatIsNotARegularFileIsRefusedBeforeTheProgramRunsAndLeftAsItIs)
{
    // The simulator once read /dev/zero until memory ran out, waited for ever
    // on a FIFO, and put a regular file in place of a device node.
    program_session session;
    const std::string fifo = session.directory + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string node = session.directory + "/node"; // a null device of the test's own
    // Making a device node needs a privilege that an ordinary user lacks. When it fails, the case
    // gets an empty path and the loop passes over it, while the other two still run.
    const bool have_node = mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const std::string regular = ", and the memory file must be a regular file";
    const struct {
        std::string path;
        std::string why;
        mode_t type;
    } cases[] = {
        {"/dev/zero", "it is a character device" + regular, S_IFCHR},
        {fifo, "it is a FIFO" + regular, S_IFIFO},
        {have_node ? node : "", "it is a character device" + regular, S_IFCHR},
    };
    for (const auto& c : cases) {
        if (c.path.empty()) {
            continue; // no device node can be made without root
        }
        // A session of its own for each case keeps the screen and errors apart; the outer session
        // only owns the directory that holds the FIFO and the node.
        program_session sim;
        START_OR_SKIP(sim, "plixa_sim",
                      program_start{.arguments = {"--memory", c.path, "/bin/sh", "-c", "echo ran"}});
        EXPECT_EQ(sim.wait_for_exit(), 1) << c.path;
        EXPECT_EQ(sim.errors, "plixa_sim: cannot use " + c.path + " as the memory file: " + c.why + " (" +
                                  c.path + " is left as it is)\n");
        EXPECT_EQ(sim.screen, "") << "the program does not run";
        struct stat after {};
        ASSERT_EQ(stat(c.path.c_str(), &after), 0) << c.path;
        // Compares only the file type bits. A simulator that replaced the path by renaming a new
        // file over it would leave a regular file here.
        EXPECT_EQ(after.st_mode & S_IFMT, c.type) << c.path;
    }
}

// The refusal takes the place of an answer on the line, so head shows it as the first reply line;
// the link test's answer comes behind it and is not shown. The three lines sent for bank 005 are
// used up by the refused write, and bank 006 gets only those sent after it.
TEST(PlixaSim, ABankWriteThatTheMemoryCannotHoldIsAnsweredAndKeepsTheBank)
{
    // Line 1 of bank 005 is 9 bytes long: a memory file with it would be
    // refused when the simulator next starts. Bank 006 is written as sent.
    const std::string sent = "*BF005Q00\\rA\\rB\\r*KWB005\\r*SIXTHBANK6\\rSIX\\rG6 @\\r";
    const std::string refusal = "NOT WRITTEN: bank 005: line 1 is 9 bytes long, not 11\n";
    program_session session;
    START_OR_SKIP(session, "plixa_sim",
                  program_start{.arguments = {"--fast", "--memory", "banks", "/bin/sh", "-c",
                                              bank_write_script(sent, "006")}});
    ASSERT_TRUE(session.wait_for_screen("written\n")) << session.screen << session.errors;
    EXPECT_EQ(session.screen, refusal + "written\n");
    session.type("\n");
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.file("banks"), banks_text({{5, {"@SIXTHBANK6", "SIX", "G6 @"}}}));
    // Counted from the same text with real CRs, since sent holds a backslash and an 'r' for each.
    // It comes to 22 + 21 + 11 = 54 bytes.
    const std::size_t to_device =
        std::string("*BF005Q00\rA\rB\r*KWB005\r*SIXTHBANK6\rSIX\rG6 @\r*KWB006\rXX\r").size();
    // The link test's answer counts although the script never reads it: the summary tells what
    // left the device, not what the program took.
    const std::size_t from_device = refusal.size() + std::string("PLIXA READY\n").size();
    EXPECT_EQ(session.errors,
              summary(std::to_string(to_device) + " bytes to the device, " + std::to_string(from_device) +
                      " bytes from the device, 0 banks read, 1 bank written, 1 bank write refused") +
                  "plixa_sim: a refused bank write leaves its bank as it was; the first was for bank 005: "
                  "line 1 is 9 bytes long, not 11\n");

    // Starts a second simulator in the first one's directory, so that "banks" names the file just
    // written and must pass the checks made at loading.
    program_session next;
    START_OR_SKIP(next, "plixa_sim",
                  program_start{.arguments = {"--fast", "--memory", "banks", "/bin/sh", "-c", "echo ran"},
                                .working_directory = session.directory});
    EXPECT_EQ(next.wait_for_exit(), 0) << next.errors;
    EXPECT_EQ(next.screen, "ran\n") << "the simulator takes the memory file it wrote";
}

// The numbers in a text, in order.
std::vector<long> numbers_in(const std::string& text)
{
    std::vector<long> numbers;
    for (const char* position = text.c_str(); *position != '\0';) {
        char* end = nullptr;
        const long number = std::strtol(position, &end, 10);
        // strtol also skips leading blanks and takes a sign, so a number is accepted only where
        // the position is on a digit itself. In "to -5" the blank and the '-' are passed one by
        // one and the result is 5. After a number the search goes on behind its last digit, so 24
        // is not found again as 4.
        if (end != position && std::isdigit(static_cast<unsigned char>(*position)) != 0) {
            numbers.push_back(number);
            position = end;
        } else {
            ++position;
        }
    }
    return numbers;
}

// The reply bytes of the default banks that a download draws, up to and
// including bank count's.
std::size_t reply_bytes_of_banks(int count)
{
    device_emulator device;
    fill_default_banks(device);
    std::size_t bytes = 0;
    for (int index = 0; index < count; ++index) {
        for (const std::string& line : device.banks[index].lines) {
            // The added byte is the LF that ends each reply line; this holds for a simulator
            // started without --crlf.
            bytes += line.size() + 1;
        }
    }
    return bytes;
}

// How far the download gets depends on timing, so no fixed counts can be expected. The test takes
// the counts from the summary and checks that they agree with each other.
TEST(PlixaSim, TheSummaryCountsAsReadTheBanksWhoseThreeReplyLinesLeftTheDevice)
{
    // Ctrl-C well before the paced download is over: the banks read are
    // those whose answers went out, not those that were asked for.
    program_session session;
    START_OR_SKIP(session, "plixa_sim", program_start{.arguments = {program_path("plixa_load")}});
    ASSERT_TRUE(at_menu(session));
    session.type("D");
    session.serve_for(0.4);
    session.type("\x03");
    EXPECT_EQ(session.wait_for_exit(), 128 + SIGINT) << session.errors;
    const std::vector<long> counts = numbers_in(session.errors);
    // Four numbers in the summary's order: bytes to the device, bytes from it, banks read, banks
    // written. A refusal or another error with digits in it would change the count and stop the
    // test here.
    ASSERT_EQ(counts.size(), 4u) << session.errors;
    const long from_device = counts[1];
    const int read = static_cast<int>(counts[2]);
    EXPECT_EQ(session.errors,
              summary(std::to_string(counts[0]) + " bytes to the device, " + std::to_string(from_device) +
                      " bytes from the device, " + std::to_string(read) + " banks read, 0 banks written"));
    EXPECT_LT(from_device, static_cast<long>(reply_bytes_of_banks(emulated_bank_count)));
    // Together with the next check this pins the count of banks from both sides: the bytes sent
    // must cover all replies of the banks counted, but not those of one bank more. A bank whose
    // reply was cut off part way therefore does not count as read.
    EXPECT_LE(reply_bytes_of_banks(read), static_cast<std::size_t>(from_device));
    EXPECT_GT(reply_bytes_of_banks(read + 1), static_cast<std::size_t>(from_device))
        << read << " banks read of " << from_device << " bytes sent";
}

// The directory exists when the simulator checks the path, and the script removes it while
// running, so the failure can only come at the final write. A program's status 0 then becomes 1,
// but a failure of its own, such as 3, is kept.
TEST(PlixaSim, ALogOrMemoryFileThatCannotBeWrittenAtTheEndIsNoSuccess)
{
    const std::string counts =
        "0 bytes to the device, 0 bytes from the device, 0 banks read, 0 banks written";
    const struct {
        std::vector<std::string> options;
        std::string script;
        int status;
        std::string failure;
    } cases[] = {
        {{"--memory", "gone/banks"},
         "rm -r gone",
         1,
         "plixa_sim: cannot write the banks to gone/banks: No such file or directory\n"},
        {{"--memory", "gone/banks"},
         "rm -r gone; exit 3",
         3,
         "plixa_sim: cannot write the banks to gone/banks: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        program_session session;
        std::filesystem::create_directory(session.directory + "/gone");
        std::vector<std::string> arguments = {"--fast"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"/bin/sh", "-c", c.script});
        START_OR_SKIP(session, "plixa_sim", program_start{.arguments = arguments});
        EXPECT_EQ(session.wait_for_exit(), c.status) << c.script;
        EXPECT_EQ(session.errors, summary(counts) + c.failure);
    }
}

TEST(PlixaSim, ALogThatCannotBeWrittenToTheEndIsNoSuccess)
{
    // A shell with no room for any file's bytes (and the signal of a file
    // too large ignored, as plixa_sim inherits it) starts the simulator: the
    // log is made, but its heading cannot be written.
    program_session session;
    // With the signal ignored, a write past the limit fails with an error instead of killing the
    // process. Both the limit and the ignored signal last through exec, so the simulator itself
    // meets the "File too large" error. PROGRAM exits with 0, so the status of 1 comes from the
    // log alone.
    const std::string command = "ulimit -f 0; trap '' XFSZ; exec '" + program_path("plixa_sim") +
                                "' --fast --log full.log /bin/sh -c 'exit 0'";
    START_PATH_OR_SKIP(session, "/bin/sh", program_start{.arguments = {"-c", command}});
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_EQ(session.errors,
              summary("0 bytes to the device, 0 bytes from the device, 0 banks read, 0 banks written") +
                  "plixa_sim: cannot write the log full.log: File too large\n");
}

// The first three cases refuse the log itself. The last gives a good log and a bad memory file,
// which shows that the log is not emptied until the other checks have passed.
TEST(PlixaSim, ALogThatIsNotARegularFileIsRefusedBeforeTheProgramRunsAndLeftAsItIs)
{
    // The simulator once waited for ever on a FIFO named as its log, opened
    // and wrote a device node, and emptied an existing log before finding
    // that it could not run.
    program_session session;
    const std::string fifo = session.directory + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = session.directory + "/folder";
    std::filesystem::create_directory(folder);
    const std::string regular = ", and the log must be a regular file\n";
    const std::string kept = session.directory + "/kept.log";
    const struct {
        std::vector<std::string> options;
        std::string path;
        std::string errors;
        mode_t type;
    } cases[] = {
        {{},
         "/dev/null",
         "plixa_sim: cannot use /dev/null as the log: it is a character device" + regular,
         S_IFCHR},
        {{}, fifo, "plixa_sim: cannot use " + fifo + " as the log: it is a FIFO" + regular, S_IFIFO},
        {{}, folder, "plixa_sim: cannot use " + folder + " as the log: it is a directory" + regular, S_IFDIR},
        {{"--memory", "/dev/zero"},
         kept,
         "plixa_sim: cannot use /dev/zero as the memory file: it is a character device, and the memory file "
         "must be a regular file (/dev/zero is left as it is)\n",
         S_IFREG},
    };
    for (const auto& c : cases) {
        // Written afresh for each case, so that one case's damage to it cannot fail or hide behind
        // the next.
        session.write_file("kept.log", "an earlier log\n");
        program_session sim;
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"--log", c.path, "/bin/sh", "-c", "echo ran"});
        START_OR_SKIP(sim, "plixa_sim", program_start{.arguments = arguments});
        EXPECT_EQ(sim.wait_for_exit(), 1) << c.path;
        EXPECT_EQ(sim.errors, c.errors);
        EXPECT_EQ(sim.screen, "") << "the program does not run";
        struct stat after {};
        ASSERT_EQ(stat(c.path.c_str(), &after), 0) << c.path;
        EXPECT_EQ(after.st_mode & S_IFMT, c.type) << c.path;
        EXPECT_EQ(session.file("kept.log"), "an earlier log\n");
    }
}

// SIGTERM and SIGHUP must give 143 and 129. The write is 12 + 6 + 6 bytes of lines and 8 of
// command, and with the link test's 3 that makes 35.
TEST(PlixaSim, ARequestToEndPassesToTheProgramAndTheBanksAreStillWrittenBack)
{
    for (const int signal_number : {SIGTERM, SIGHUP}) {
        program_session session;
        START_OR_SKIP(
            session, "plixa_sim",
            program_start{.arguments = {"--fast", "--memory", "banks", "/bin/sh", "-c",
                                        bank_write_script("*FIRSTBANK1\\rONE-1\\rG1 L1\\r", "001")}});
        // Waiting for "written" settles the counts: by then the bank is stored and the answer has
        // been read, so the signal cannot cut into the traffic.
        ASSERT_TRUE(session.wait_for_screen("written\n"));
        session.kill_program(signal_number);
        EXPECT_EQ(session.wait_for_exit(), 128 + signal_number);
        EXPECT_EQ(session.file("banks"), banks_text({{0, {"@FIRSTBANK1", "ONE-1", "G1 L1"}}}));
        EXPECT_EQ(session.errors,
                  summary("35 bytes to the device, 12 bytes from the device, 0 banks read, 1 bank written"));
    }
}

TEST(PlixaSim, TheLogHoldsEveryByteBothWaysWithTimeAndDirection)
{
    program_session session;
    START_OR_SKIP(session, "plixa_sim",
                  program_start{.arguments = {"--fast", "--log", "traffic.log", program_path("plixa_load")}});
    ASSERT_TRUE(at_menu(session));
    session.type("T");
    ASSERT_TRUE(session.wait_for_screen("PLIXA READY\n"));
    session.type("\t");
    ASSERT_EQ(session.wait_for_exit(), 0);

    std::istringstream log(session.file("traffic.log"));
    std::vector<std::string> heading;
    std::vector<std::string> rows;
    // Sorts the log's lines by their start: those with "# " belong to the heading, the others are
    // traffic rows.
    for (std::string row; std::getline(log, row);) {
        (row.starts_with("# ") ? heading : rows).push_back(row);
    }
    ASSERT_FALSE(heading.empty());
    EXPECT_TRUE(heading[0].starts_with("# plixa_sim traffic log, started ")) << heading[0];
    ASSERT_EQ(rows.size(), 2u) << session.file("traffic.log");
    // Each row: seconds since the start in 12 columns, then the direction,
    // the bytes in hex and the bytes as text.
    EXPECT_EQ(rows[0].substr(12), " PC>DEV  58 58 0D" + std::string(39, ' ') + "  |XX.|");
    EXPECT_EQ(rows[1].substr(12),
              " DEV>PC  50 4C 49 58 41 20 52 45 41 44 59 0A" + std::string(12, ' ') + "  |PLIXA READY.|");
    const double sent = std::stod(rows[0].substr(0, 12));
    const double answered = std::stod(rows[1].substr(0, 12));
    EXPECT_GT(sent, 0.0);
    EXPECT_LE(sent, answered) << "the answer follows the command";
    // stod reads a leading number and ignores what follows it, so this makes sure that the column
    // holds nothing but the time.
    EXPECT_EQ(rows[0].substr(0, 12).find_first_not_of(" 0123456789."), std::string::npos) << rows[0];
}

// Seconds from typing 100 link tests into plixa_load to the last answer on
// the screen: 1200 bytes from the device.
double seconds_for_hundred_link_tests(program_session& session)
{
    // Uses EXPECT rather than ASSERT below, because GoogleTest's ASSERT macros return without a
    // value and do not compile in a function that returns one.
    const std::string answers = [] {
        std::string text;
        for (int i = 0; i < 100; ++i) {
            text += "PLIXA READY\n";
        }
        return text;
    }();
    const auto begun = std::chrono::steady_clock::now();
    // All keys are typed at once, so the time measured is mainly that of the line and not of the
    // test's own typing and waiting.
    session.type(std::string(100, 'T'));
    EXPECT_TRUE(session.wait_for_screen(menu + answers));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    session.type("\t");
    EXPECT_EQ(session.wait_for_exit(), 0);
    return seconds;
}

TEST(PlixaSim, PacedAtTheLineRateUnlessFast)
{
    // The least time the answers can take at the line's rate: 100 answers of 12 bytes each.
    const double line_seconds = 1200 / emulated_bytes_per_second;
    program_session paced;
    START_OR_SKIP(paced, "plixa_sim", program_start{.arguments = {program_path("plixa_load")}});
    ASSERT_TRUE(at_menu(paced));
    paced.serve_for(0.2); // an idle line gains no time for later
    const double paced_seconds = seconds_for_hundred_link_tests(paced);
    // The lower bound proves the pacing and leaves a tenth for timing error. The upper one is
    // wide, since a busy machine may add delays of its own.
    EXPECT_GE(paced_seconds, line_seconds * 0.9);
    EXPECT_LT(paced_seconds, line_seconds * 5);

    program_session fast;
    START_OR_SKIP(fast, "plixa_sim", program_start{.arguments = {"--fast", program_path("plixa_load")}});
    ASSERT_TRUE(at_menu(fast));
    EXPECT_LT(seconds_for_hundred_link_tests(fast), line_seconds * 0.75);
}

// A command line that cannot be understood ends with status 2, which sets it apart from the status
// 1 of a simulator that could not do its work.
TEST(PlixaSim, HelpAndABadCommandLine)
{
    const command_line_case cases[] = {
        {{"--help"}, 0, "Usage: plixa_sim [OPTION]... PROGRAM [ARGUMENT]...\n", ""},
        {{"--version"}, 0, "plixa_sim (PLIXA serial utilities) ", ""},
        {{}, 2, "", bad_command_line("plixa_sim", "no PROGRAM to run")},
        {{"--slow", "prog"}, 2, "", bad_command_line("plixa_sim", "unknown option --slow")},
        {{"--log"}, 2, "", bad_command_line("plixa_sim", "--log needs a file name")},
    };
    EXPECT_COMMAND_LINES("plixa_sim", cases);
}

// The simulator must refuse rather than fall back on the machine's own device path. The empty
// screen shows that PROGRAM was not run.
TEST(PlixaSim, WithoutANamespaceItSaysWhatIsMissingAndHowToRunIt)
{
    program_session session;
    START_OR_SKIP(
        session, "plixa_sim",
        (program_start{.arguments = {"--fast", "/bin/sh", "-c", "echo ran"}, .may_make_namespaces = false}));
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_EQ(session.screen, "");
    EXPECT_EQ(session.errors,
              "plixa_sim: cannot show the simulated line at " + device_path +
                  ": cannot make a mount namespace: Operation not permitted\n"
                  "plixa_sim: it needs a private mount namespace, so that the machine's own " +
                  device_path +
                  " is never touched, and this process may not make one: it lacks the "
                  "CAP_SYS_ADMIN capability, as in a restricted container\n");
}

// The link test through the simulator, from the menu to the end; true when
// plixa_load got its answer and ended with status 0.
void test_the_link_and_quit(program_session& session)
{
    // A failed ASSERT here returns from this function only; the calling test goes on with its own
    // checks.
    ASSERT_TRUE(at_menu(session));
    session.type("T");
    ASSERT_TRUE(session.wait_for_screen(menu + "PLIXA READY\n")) << session.errors;
    session.type("\t");
    EXPECT_EQ(session.wait_for_exit(), 0) << session.errors;
}

const std::string link_test_counts =
    "3 bytes to the device, 12 bytes from the device, 0 banks read, 0 banks written";
const std::string idle_counts =
    "0 bytes to the device, 0 bytes from the device, 0 banks read, 0 banks written";

// In the nested case plixa_load talks to the inner simulator, whose line hides the outer one's.
// The inner summary comes first, because that simulator ends first, and the outer one then reports
// an idle line.
TEST(PlixaSim, RunsWhereTheMachineHasNoNodeAtTheDevicePath)
{
    // Started from a /dev without the node, the simulator shows its line in
    // a copy of /dev; a simulator started there makes its own
    // pseudo-terminal in that copy.
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string errors;
    } cases[] = {
        {"plixa_load", {"--fast", program_path("plixa_load")}, summary(link_test_counts)},
        {"plixa_sim plixa_load",
         {"--fast", program_path("plixa_sim"), "--fast", program_path("plixa_load")},
         summary(link_test_counts) + summary(idle_counts)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        program_session session;
        START_OR_SKIP(session, "plixa_sim",
                      program_start{.arguments = c.arguments, .place = program_place::without_device_node});
        test_the_link_and_quit(session);
        EXPECT_EQ(session.errors, c.errors);
    }
}

TEST(PlixaSim, RunsInAChrootInTheSameWorkingDirectory)
{
    NEEDS_ROOT("only root may make namespaces in a chroot");
    program_session session;
    START_OR_SKIP(
        session, "plixa_sim",
        program_start{.arguments = {"--fast", "/bin/sh", "-c", "pwd; exec " + program_path("plixa_load")},
                      .place = program_place::chroot});
    // The directory printed by pwd must be the one the session started in: entering a new mount
    // namespace must not move the program elsewhere.
    ASSERT_TRUE(session.wait_for_screen(session.directory + "\n" + menu)) << session.screen << session.errors;
    test_the_link_and_quit(session);
    EXPECT_EQ(session.errors, summary(link_test_counts));
}

// Where the chroot's mounts are shared with the machine, a mount made inside would show outside
// too. The simulator must stop with status 1 before it runs anything and say how to enter the
// chroot instead.
TEST(PlixaSim, InAChrootThatSharesItsMountsItSaysSoAndHowToRunIt)
{
    NEEDS_ROOT("only root may make namespaces in a chroot");
    program_session session;
    START_OR_SKIP(session, "plixa_sim",
                  (program_start{.arguments = {"--fast", "/bin/sh", "-c", "echo ran"},
                                 .place = program_place::shared_chroot}));
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_EQ(session.screen, "");
    // The kernel says whether the mount is shared, or that it cannot tell.
    EXPECT_TRUE(
        session.errors.starts_with("plixa_sim: cannot show the simulated line at " + device_path +
                                   ": cannot make the mounts private: the root directory is not a mount "
                                   "point, as in a chroot, and "))
        << session.errors;
    EXPECT_TRUE(session.errors.ends_with(chroot_advice("plixa_sim"))) << session.errors;
}

} // namespace
