// A model of the device at the far end of the serial line: 200 memory banks
// of three setting lines each, the link test, the bank read and bank write
// commands and the three queries, with faults that can be switched on. Pure
// logic: bytes in, answers queued; the line that carries them is elsewhere.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int emulated_bank_count = 200;

// The three lines a bank answers with: to the BF, RSF and RSM query.
struct emulated_bank {
    std::array<std::string, 3> lines;
    bool operator==(const emulated_bank&) const = default;
};

// Ways in which the emulated device misbehaves; all off by default.
struct emulator_faults {
    bool silent = false;                   // answers nothing at all
    bool crlf = false;                     // ends reply lines with CR LF
    long extra_line_feed_after_reply = -1; // one more LF after this reply line (1 = first)
    bool ignores_link_test = false;        // answers no link test: a test sends the answer when it likes
    bool floods = false;                   // from its first byte received on, sends bytes without end
};

struct device_emulator {
    std::array<emulated_bank, emulated_bank_count> banks;
    emulator_faults faults;
    std::string link_test_answer = "PLIXA READY";

    std::string received;                   // every byte received, in order
    std::string output;                     // reply bytes not yet sent
    std::string command;                    // the command arriving, up to its CR
    std::vector<std::string> setting_lines; // setting lines since the last bank write
    int selected_bank = -1;                 // index of the bank the queries answer for
    int queries_answered = 0;               // bits of the BF, RSF and RSM queries answered for it
    long reply_lines = 0;                   // reply lines produced so far
    long output_taken = 0;                  // reply bytes taken from output onto the line
    std::deque<long> bank_read_ends;        // output_taken at which a queued bank read has left
    int banks_read = 0;                     // banks whose three reply lines have left the device
    int banks_written = 0;                  // bank write commands carried out
    int bank_writes_refused = 0;            // bank write commands answered and not carried out
    std::string first_refusal;              // "bank NNN: why" for the first of these

    // Why the memory cannot hold the lines a bank write would store at index,
    // empty when it can; unset, the memory holds any lines. A refused write
    // leaves the bank as it was and is answered with a reply line saying why.
    std::function<std::string(const device_emulator&, int index, const emulated_bank&)> refuse_bank_write;
};

// Fills the banks with realistic contents: first lines of 11 bytes beginning
// with '@', second lines without blanks, third lines with blanks, and a few
// empty second and third lines.
void fill_default_banks(device_emulator& device);

// Takes bytes that arrived from the line and queues the answers they call
// for. A bank write stores the last three setting lines into the bank, each
// '*' turned into '@', the form in which the device answers its queries,
// unless refuse_bank_write refuses them. Every command that begins with
// "*KWB" is a bank write: one for no such bank (anything but "001" to "200"
// after it) or with fewer than three setting lines since the last is refused
// likewise, answered with a reply line saying why and counted.
void emulator_receive(device_emulator& device, std::string_view bytes);

// Takes count bytes from the front of output, as they leave on the line, and
// counts the banks whose last reply byte is among them as read.
void emulator_take_output(device_emulator& device, std::size_t count);

// The memory bank file that a complete download of these banks writes: for
// each bank its number, a blank, the three lines separated by blanks, an LF.
std::string bank_file_text(const device_emulator& device);

// The three-digit number of a bank index, 0 -> "001".
std::string bank_number_text(int index);

// Reads "001" to "200" as a bank index; -1 for anything else.
int bank_index_from_text(std::string_view digits);
