// The simulator's traffic log: its rows and how bytes are gathered into them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plixa_sim/traffic_log.h"

namespace {

TEST(SimTrafficLog, ARowShowsTimeDirectionHexAndText)
{
    // The time is right-aligned in twelve columns with six decimals, and the hex part is padded to
    // the width of sixteen bytes so that the text column lines up. The carriage return shows as 0D
    // in hex and as a dot in the text.
    EXPECT_EQ(traffic_log_row(1.5, true, "XX\r"),
              "    1.500000 PC>DEV  58 58 0D                                         |XX.|\n");
    // The length 4 is given because the literal holds a zero byte, at which the string would
    // otherwise end. The time also shows rounding: 12.0000026 becomes 12.000003.
    EXPECT_EQ(traffic_log_row(12.0000026, false, std::string("A\0\xff~", 4)),
              "   12.000003 DEV>PC  41 00 FF 7E                                      |A..~|\n");
    const std::string full = traffic_log_row(0, false, "0123456789ABCDEF");
    EXPECT_NE(full.find("30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46  |0123456789ABCDEF|"),
              std::string::npos);
}

// The rows of a log file, without its heading.
std::vector<std::string> rows_of(const std::string& path)
{
    std::ifstream stream(path);
    std::vector<std::string> rows;
    std::string row;
    while (std::getline(stream, row)) {
        // Rows start with the padded time, so a leading # marks the heading alone.
        if (!row.starts_with("#")) {
            rows.push_back(row);
        }
    }
    return rows;
}

TEST(SimTrafficLog, RowsEndWithCommandsAndReplyLinesWithTheDirectionAndAfterAPause)
{
    // The process number keeps test programs running at the same time from writing to the same
    // log.
    const std::string path =
        (std::filesystem::temp_directory_path() / "plixa-log-test").string() + std::to_string(::getpid());
    traffic_log log;
    std::string error;
    ASSERT_TRUE(traffic_log_open(log, path, error)) << error;
    // The carriage return ends the first row, while ?B waits for more. The F and carriage return
    // of the next call complete it, and the row keeps the time of its first byte, 0.000 rather
    // than 0.001.
    traffic_log_bytes(log, true, "XX\r?B", 0.000);
    traffic_log_bytes(log, true, "F\r", 0.001);
    traffic_log_bytes(log, false, "PLIX", 0.002);
    traffic_log_bytes(log, false, "A READY\n", 0.003);
    // Eighteen bytes exceed a row: sixteen fill one, and GH starts another with the same time. The
    // change of direction at the next call ends that one.
    traffic_log_bytes(log, false, "0123456789ABCDEFGH", 0.004);
    traffic_log_bytes(log, true, "*", 0.005);
    // The direction is the same as for the asterisk, so it is the pause of 0.495 seconds that
    // starts a new row.
    traffic_log_bytes(log, true, "K", 0.500);
    // Nothing follows K to end its row, so closing has to write it out before the file is read
    // back.
    ASSERT_TRUE(traffic_log_close(log, error)) << error;

    const std::vector<std::string> rows = rows_of(path);
    const std::vector<std::string> expected = {
        traffic_log_row(0.000, true, "XX\r"),
        traffic_log_row(0.000, true, "?BF\r"),
        traffic_log_row(0.002, false, "PLIXA READY\n"),
        traffic_log_row(0.004, false, "0123456789ABCDEF"),
        traffic_log_row(0.004, false, "GH"),
        traffic_log_row(0.005, true, "*"),
        traffic_log_row(0.500, true, "K"),
    };
    // The loop indexes expected by the number of rows read, so a difference in count has to stop
    // the test here.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i] + "\n", expected[i]) << "row " << i;
    }
    std::ifstream heading(path);
    std::string first;
    std::getline(heading, first);
    EXPECT_TRUE(first.starts_with("# plixa_sim traffic log, started ")) << first;
    std::remove(path.c_str());
}

TEST(SimTrafficLog, ALogThatCannotBeMadeIsReportedByName)
{
    traffic_log log;
    std::string error;
    EXPECT_FALSE(traffic_log_open(log, "/nonexistent-directory/log", error));
    EXPECT_EQ(error, "cannot make the log /nonexistent-directory/log: No such file or directory");
}

} // namespace
