// The command interpreter of the emulated device.
#include "emulator/device_emulator.h"

#include <cstdio>

namespace {

// Queues one reply line with its line end, and the extra LF of that fault;
// false when the device is silent.
bool reply(device_emulator& device, const std::string& line)
{
    if (device.faults.silent) {
        return false;
    }
    device.output += line;
    device.output += device.faults.crlf ? "\r\n" : "\n";
    ++device.reply_lines;
    if (device.reply_lines == device.faults.extra_line_feed_after_reply) {
        device.output += "\n";
    }
    return true;
}

// The answer to one query of the selected bank; "?" when none is selected.
// Once all three queries of a bank are answered, the bank counts as read
// when the last byte of the answers has left.
void answer_query(device_emulator& device, int line)
{
    if (device.selected_bank < 0) {
        reply(device, "?");
        return;
    }
    if (!reply(device, device.banks[device.selected_bank].lines[line])) {
        return;
    }
    device.queries_answered |= 1 << line;
    if (device.queries_answered == 0b111) {
        device.queries_answered = 0;
        device.bank_read_ends.push_back(device.output_taken + static_cast<long>(device.output.size()));
    }
}

// The lines a bank write stores: the last three setting lines, '*' as '@'.
emulated_bank written_bank(const device_emulator& device)
{
    emulated_bank bank;
    const std::size_t first = device.setting_lines.size() - 3;
    for (int line = 0; line < 3; ++line) {
        std::string text = device.setting_lines[first + line];
        for (char& c : text) {
            c = (c == '*') ? '@' : c;
        }
        bank.lines[line] = text;
    }
    return bank;
}

// A bank number as it came in a bank write command, fit for a reply line:
// printable ASCII as it stands, every other byte as \xNN.
std::string number_as_sent(std::string_view digits)
{
    std::string shown;
    for (unsigned char c : digits) {
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            shown += escape;
        }
    }
    return shown;
}

// Answers a bank write that is not carried out, and keeps the first reason
// for the record.
void refuse_write(device_emulator& device, const std::string& number, const std::string& error)
{
    const std::string bank = "bank " + number;
    reply(device, "NOT WRITTEN: " + bank + ": " + error);
    if (device.bank_writes_refused++ == 0) {
        device.first_refusal = bank + ": " + error;
    }
}

// Why a bank write with this number cannot be carried out at all, whatever
// the memory holds: no such bank, or fewer than three setting lines before
// it. Empty when it can.
std::string unwritable_reason(const device_emulator& device, int index)
{
    if (index < 0) {
        return "no such bank; the banks are 001 to 200";
    }
    const std::size_t lines = device.setting_lines.size();
    if (lines < 3) {
        return std::to_string(lines) + " setting line" + (lines == 1 ? "" : "s") + " before it, not 3";
    }
    return "";
}

// Stores the last three setting lines into the bank that the number names,
// where there is such a bank, the three lines came and the memory can hold
// them; answers the write with the reason otherwise.
void write_bank(device_emulator& device, std::string_view number)
{
    const int index = bank_index_from_text(number);
    const std::string unwritable = unwritable_reason(device, index);
    if (!unwritable.empty()) {
        device.setting_lines.clear();
        refuse_write(device, number_as_sent(number), unwritable);
        return;
    }
    const emulated_bank bank = written_bank(device);
    device.setting_lines.clear();
    const std::string error = device.refuse_bank_write ? device.refuse_bank_write(device, index, bank) : "";
    if (!error.empty()) {
        refuse_write(device, bank_number_text(index), error);
        return;
    }
    device.banks[index] = bank;
    ++device.banks_written;
}

// Carries out one command that its CR has just ended.
void run_command(device_emulator& device, const std::string& command)
{
    const std::string_view text = command;
    if (text == "XX") {
        if (!device.faults.ignores_link_test) {
            reply(device, device.link_test_answer);
        }
    } else if (text.size() == 7 && text.starts_with("*KRB")) {
        device.selected_bank = bank_index_from_text(text.substr(4));
        device.queries_answered = 0;
    } else if (text == "?BF") {
        answer_query(device, 0);
    } else if (text == "?RSF") {
        answer_query(device, 1);
    } else if (text == "?RSM") {
        answer_query(device, 2);
    } else if (text.starts_with("*KWB")) {
        write_bank(device, text.substr(4));
    } else {
        device.setting_lines.push_back(command);
    }
}

} // namespace

std::string bank_number_text(int index)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", index + 1);
    return digits;
}

int bank_index_from_text(std::string_view digits)
{
    if (digits.size() != 3) {
        return -1;
    }
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return -1;
        }
        number = number * 10 + (c - '0');
    }
    return (number >= 1 && number <= emulated_bank_count) ? number - 1 : -1;
}

void fill_default_banks(device_emulator& device)
{
    // Short enough that a complete download of all 200 banks fits the
    // upload's 8192 bytes, as a real device's settings do.
    static const char* const modes[] = {"SIN", "SQR", "RMP", "NSE", "PLS"};
    for (int i = 0; i < emulated_bank_count; ++i) {
        char first[32];
        std::snprintf(first, sizeof first, "@BF%03dQ%04d", i + 1, (i * 37) % 10000);
        char second[32];
        std::snprintf(second, sizeof second, "%s-%d", modes[i % 5], 100 + (i * 13) % 900);
        char third[64];
        std::snprintf(third, sizeof third, "L%d G%d @%s", (i * 7) % 128, i % 16, modes[(i + 2) % 5]);
        device.banks[i].lines = {first, second, third};
        if (i % 17 == 5) {
            device.banks[i].lines[1].clear();
        }
        if (i % 23 == 11) {
            device.banks[i].lines[2].clear();
        }
    }
}

std::string bank_file_text(const device_emulator& device)
{
    std::string text;
    for (int i = 0; i < emulated_bank_count; ++i) {
        const auto& lines = device.banks[i].lines;
        text += bank_number_text(i) + " " + lines[0] + " " + lines[1] + " " + lines[2] + "\n";
    }
    return text;
}

namespace {

// A flooding device's output never runs dry: it is topped up with text
// lines, whatever else it was to send.
void keep_flooding(device_emulator& device)
{
    constexpr std::size_t flood_depth = 4096;
    while (device.faults.floods && !device.received.empty() && device.output.size() < flood_depth) {
        device.output += "FLOOD FLOOD FLOOD\n";
    }
}

} // namespace

void emulator_receive(device_emulator& device, std::string_view bytes)
{
    for (char c : bytes) {
        device.received += c;
        if (c == '\r') {
            const std::string command = device.command;
            device.command.clear();
            run_command(device, command);
        } else {
            device.command += c;
        }
    }
    keep_flooding(device);
}

void emulator_take_output(device_emulator& device, std::size_t count)
{
    device.output.erase(0, count);
    device.output_taken += static_cast<long>(count);
    while (!device.bank_read_ends.empty() && device.bank_read_ends.front() <= device.output_taken) {
        device.bank_read_ends.pop_front();
        ++device.banks_read;
    }
    keep_flooding(device);
}
