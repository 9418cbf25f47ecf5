// The command interpreter of the emulated device.
#include "device_model.h"

#include <cstdio>

namespace {

// Queues one reply line with its line end, and the extra LF of that fault.
void reply(device_emulator& device, const std::string& line)
{
    if (device.faults.silent) {
        return;
    }
    device.output += line;
    device.output += device.faults.crlf ? "\r\n" : "\n";
    ++device.reply_lines;
    if (device.reply_lines == device.faults.extra_line_feed_after_reply) {
        device.output += "\n";
    }
}

// The answer to one query of the selected bank; "?" when none is selected.
void answer_query(device_emulator& device, int line)
{
    if (device.selected_bank < 0) {
        reply(device, "?");
        return;
    }
    reply(device, device.banks[device.selected_bank].lines[line]);
    if (line == 2) {
        ++device.banks_read;
    }
}

// Stores the last three setting lines into a bank, '*' written back as '@'.
void write_bank(device_emulator& device, int index)
{
    if (index < 0 || device.setting_lines.size() < 3) {
        device.setting_lines.clear();
        return;
    }
    const std::size_t first = device.setting_lines.size() - 3;
    for (int line = 0; line < 3; ++line) {
        std::string text = device.setting_lines[first + line];
        for (char& c : text) {
            c = (c == '*') ? '@' : c;
        }
        device.banks[index].lines[line] = text;
    }
    device.setting_lines.clear();
    ++device.banks_written;
}

// Carries out one command that its CR has just ended.
void run_command(device_emulator& device, const std::string& command)
{
    const std::string_view text = command;
    if (text == "XX") {
        reply(device, device.link_test_answer);
    } else if (text.size() == 7 && text.starts_with("*KRB")) {
        device.selected_bank = bank_index_from_text(text.substr(4));
    } else if (text == "?BF") {
        answer_query(device, 0);
    } else if (text == "?RSF") {
        answer_query(device, 1);
    } else if (text == "?RSM") {
        answer_query(device, 2);
    } else if (text.size() == 7 && text.starts_with("*KWB")) {
        write_bank(device, bank_index_from_text(text.substr(4)));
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
}
