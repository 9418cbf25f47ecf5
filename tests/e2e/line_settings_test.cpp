// The line as every program sets it: whatever state it starts in, its own
// processing of the bytes that pass is off, so that device bytes arrive, and
// bytes sent leave, exactly as they are.
#include <string>

#include <gtest/gtest.h>

#include "emulator/device_emulator.h"
#include "harness/line_processing.h"
#include "harness/plixa_load_screens.h"
#include "harness/session_checks.h"
#include "harness/start_or_skip.h"
#include "protocol/device_path.h"

namespace {

using namespace std::string_literals;

// Every byte value but LF, which ends a reply line.
std::string every_byte_but_line_feed()
{
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        if (value != '\n') {
            bytes += static_cast<char>(value);
        }
    }
    return bytes;
}

TEST(LineSettings, EveryProgramSwitchesTheLinesProcessingOffWhateverItStartedWith)
{
    const struct {
        const char* program;
        bool rts_cts_after; // plixa_load switches RTS/CTS on, the line tools leave it off
    } programs[] = {{"plixa_load", true}, {"plixa_poll", false}, {"plixa_kybd", false}};
    for (const auto& p : programs) {
        for (const bool raw_start : {false, true}) {
            const std::string what =
                std::string(p.program) + (raw_start ? " on a raw line" : " on a cooked line");
            program_session session;
            START_OR_SKIP(session, p.program,
                          program_start{.line = raw_start ? line_state::raw : line_state::cooked});
            ASSERT_TRUE(session.wait_until_line_open()) << what;
            ASSERT_FALSE(session.exited()) << what << ": " << session.screen;
            const termios line = session.line_settings();
            EXPECT_EQ(line_processing_on(line), "") << what;
            EXPECT_EQ(line.c_lflag & ECHO, 0u) << what;
            EXPECT_EQ(cfgetospeed(&line), B57600) << what;
            EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, p.rts_cts_after) << what;
            session.type("\t");
            EXPECT_EQ(session.wait_for_exit(), 0) << what;
        }
    }
}

TEST(LineSettings, ADownloadThroughALineThatStartedCookedIsExact)
{
    // Both captures hold CRs, which the upload could not send back, so they
    // stay in the partial file, byte for byte as the device sent them.
    const struct {
        const char* what;
        bool crlf;
    } cases[] = {
        {"bank 100's line 3 holds every byte but LF: CR, DEL, ^U, ^W, ^Q, ^V, ^D, ^C, ^\\, ^Z, ^S", false},
        {"CR LF line ends leave each line ending in CR", true},
    };
    for (const auto& c : cases) {
        program_session session;
        fill_default_banks(session.device);
        session.device.banks[99].lines[2] = every_byte_but_line_feed();
        session.device.faults.crlf = c.crlf;
        START_OR_SKIP(session, "plixa_load", program_start{.line = line_state::cooked});
        ASSERT_TRUE(at_menu(session));
        session.type("D");
        ASSERT_EQ(session.wait_for_exit(30), 1) << c.what << ": " << hex(session.screen);

        device_emulator expected = session.device;
        for (emulated_bank& bank : expected.banks) {
            for (std::string& line : bank.lines) {
                line += c.crlf ? "\r" : "";
            }
        }
        EXPECT_EQ(hex(session.file("plixa_memorybank.partial")), hex(bank_file_text(expected))) << c.what;
        EXPECT_EQ(session.screen, menu + "\nBeginning Download from Plixa\n"
                                         "\nERROR: download not restorable: plixa_memorybank.partial \n")
            << c.what;
    }
}

TEST(LineSettings, AnUploadThroughALineThatStartedCookedSetsTheBankExactly)
{
    program_session session;
    START_OR_SKIP(session, "plixa_load", program_start{.line = line_state::cooked});
    ASSERT_TRUE(at_menu(session));
    // Control bytes and bytes above 0x7F in each setting line; no CR, which
    // would end a setting line at the device.
    const std::string first = "\x03\x04\x11\x13\x15\x16\x17\x1a\x1c\x7f\xff";
    const std::string second = "\0\x12\t\x80"s;
    const std::string third = "x \x1b y";
    session.write_file("plixa_memorybank", "001 " + first + " " + second + " " + third + "\n");
    session.type("U");
    ASSERT_EQ(session.wait_for_exit(), 0) << hex(session.screen);
    EXPECT_EQ(hex(session.device.received), hex(first + "\r" + second + "\r" + third + "\r*KWB001\r"));
    EXPECT_EQ(session.device.banks[0].lines, (std::array<std::string, 3>{first, second, third}));
}

TEST(LineSettings, TheLineToolsShowEveryDeviceByteThroughALineThatStartedCooked)
{
    for (const char* program : {"plixa_poll", "plixa_kybd"}) {
        program_session session;
        START_OR_SKIP(session, program, program_start{.line = line_state::cooked});
        ASSERT_TRUE(session.wait_until_line_open()) << program;
        const std::string text = every_byte_but_line_feed() + "\n";
        session.device.output = text;
        ASSERT_TRUE(session.wait_for_screen(text)) << program << ": " << hex(session.screen);
        session.type("\t");
        ASSERT_EQ(session.wait_for_exit(), 0) << program;
        EXPECT_TRUE(session.screen.starts_with(text)) << program << ": " << hex(session.screen);
    }
}

} // namespace
