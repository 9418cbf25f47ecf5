// The rows of plixa_banks' commands.
#include "plixa_banks/banks_command_table.h"

#include "plixa_banks/banks_command_line.h"
#include "plixa_banks/banks_commands.h"
#include "plixa_banks/device_transfers.h"
#include "plixa_banks/json_reports.h"

namespace {

// The command line is parsed, and its help printed, from these rows, whose order is also that of
// the help text and of the commands named in errors. A most_operands of 0 means no upper limit:
// show takes its first operand as the file and the others as banks, so "show f 7 42" has one file
// and two banks. Where fewest_operands is 0, a missing FILE becomes memory_bank_file_name. The
// options bits admit the flags and --banks, while reads_the_device admits --timeout and --port. A
// name starting with '-' is no command word; such a row is picked before operands or options are
// read, and has no json_report.
constexpr banks_command_row rows[] = {
    {.name = "check",
     .fewest_operands = 0,
     .most_operands = 1,
     .banks_after_file = false,
     .options = takes_json | takes_banks,
     .reads_the_device = false,
     .usage = "check [FILE]",
     .summary = "whether an upload would send every record of FILE, or where and\n"
                "why it would stop; the banks it names twice or lacks, and numbers\n"
                "that name no bank",
     .json_report = json_check,
     .run = run_check},
    {.name = "show",
     .fewest_operands = 1,
     .most_operands = 0,
     .banks_after_file = true,
     .options = takes_plain | takes_json | takes_banks,
     .reads_the_device = false,
     .usage = "show [--plain] FILE [BANK]...",
     .summary = "the banks of FILE, or only the BANKs named, as a table; with\n"
                "--plain one line for each bank, with no header and no padding",
     .json_report = json_show,
     .run = run_show},
    {.name = "diff",
     .fewest_operands = 2,
     .most_operands = 2,
     .banks_after_file = false,
     .options = takes_json | takes_banks,
     .reads_the_device = false,
     .usage = "diff FILE1 FILE2",
     .summary = "every bank in which FILE1 and FILE2 differ",
     .json_report = json_diff,
     .run = run_diff},
    {.name = "verify",
     .fewest_operands = 0,
     .most_operands = 1,
     .banks_after_file = false,
     .options = takes_json | takes_banks,
     .reads_the_device = true,
     .usage = "[--port DEVICE] verify [--timeout SECONDS] [FILE]",
     .summary = "reads the device's 200 banks as a download does, into memory,\n"
                "and names every bank in which the device differs from FILE;\n"
                "the device may be silent for SECONDS (default 5), and read,\n"
                "verify and write end within the line's time for their bytes,\n"
                "2 s for each quiet wait, and SECONDS",
     .json_report = json_verify,
     .run = run_verify},
    {.name = "read",
     .fewest_operands = 1,
     .most_operands = 1,
     .banks_after_file = false,
     .options = takes_json | takes_banks,
     .reads_the_device = true,
     .usage = "[--port DEVICE] read [--timeout SECONDS] FILE",
     .summary = "reads the device's 200 banks as a download does into FILE, which\n"
                "is replaced only by a complete backup that an upload sends back\n"
                "exactly",
     .json_report = json_read,
     .run = run_read},
    {.name = "write",
     .fewest_operands = 1,
     .most_operands = 1,
     .banks_after_file = false,
     .options = takes_no_verify | takes_json | takes_banks,
     .reads_the_device = true,
     .usage = "[--port DEVICE] write [--no-verify] [--timeout SECONDS] FILE",
     .summary = "checks the whole of FILE, sends it as an upload does, showing what\n"
                "the device answers on standard error, then reads the banks back\n"
                "as verify does (not with --no-verify)",
     .json_report = json_write,
     .run = run_write},
    {.name = "--help",
     .fewest_operands = 0,
     .most_operands = 0,
     .banks_after_file = false,
     .options = 0,
     .reads_the_device = false,
     .usage = "--help | --version",
     .summary = "",
     .json_report = nullptr,
     .run = run_help},
    {.name = "--version",
     .fewest_operands = 0,
     .most_operands = 0,
     .banks_after_file = false,
     .options = 0,
     .reads_the_device = false,
     .usage = "",
     .summary = "",
     .json_report = nullptr,
     .run = run_version},
};

} // namespace

// The rows have static storage, so a pointer to one, as banks_command::row keeps, stays valid for
// the whole run. Lookup by name stops at the first match, so a second row of the same name would
// never be reached.
std::span<const banks_command_row> banks_command_rows()
{
    // The span takes its length from the array, so a new row reaches the lookup, the help and the
    // error texts with no count to update.
    return rows;
}
