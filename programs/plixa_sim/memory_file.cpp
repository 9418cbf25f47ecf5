// Reading, checking and writing the memory file of the simulated device.
#include "plixa_sim/memory_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bank_file/durable_replace.h"
#include "bank_file/memory_bank_file.h"
#include "bank_file/record_walk.h"
#include "bank_file/temporary_files.h"
#include "plixa_sim/file_identity.h"
#include "protocol/device_protocol.h"
#include "tool/file_kind.h"
#include "tool/visible_bytes.h"

// The file's records name the device's banks, which the emulated device
// holds in the order of their numbers.
static_assert(emulated_bank_count == bank_count);

namespace {

// Bytes as a user can read them in a message. The text shown never holds
// the line's own LF: its end is named in words instead.
std::string shown(std::string_view bytes)
{
    return quoted_bytes({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

// What stands at a place where one particular byte was expected.
std::string found_at(std::string_view text, std::size_t position)
{
    if (position >= text.size()) {
        return "the end of the file";
    }
    return text[position] == '\n' ? "the end of the line" : shown(text.substr(position, 1));
}

// What ends a record that the walk found to end before a rule was met.
std::string record_end_words(const record_walk& walk)
{
    return walk.line_feed_found ? "the end of the line" : "the end of the file";
}

// The simulator's own rule, before the walk over the record at position:
// its number names a bank from 001 to 200. Returns false with what is wrong.
bool names_a_bank(std::string_view text, std::size_t position, std::string& error)
{
    const std::size_t line_end = std::min(text.find('\n', position), text.size());
    const std::string_view number =
        text.substr(position, std::min<std::size_t>(record_number_length, line_end - position));
    if (!is_bank_number(three_digit_number(number))) {
        error = "expected a bank number from 001 to 200, found " +
                (number.empty() ? found_at(text, position) : shown(number));
        return false;
    }
    return true;
}

// The words for the rule of the layout that the record of the bank named
// breaks, or "" when it follows the layout and has its LF.
std::string broken_rule_words(const record_walk& walk, const std::string& name)
{
    const record_break& broken = walk.broken;
    const std::string found = broken.at_record_end ? record_end_words(walk)
                                                   : shown({reinterpret_cast<const char*>(&broken.byte), 1});
    switch (broken.rule) {
    case record_rule::no_blank_after_number:
        return "expected a blank after the number of " + name + ", found " + found;
    case record_rule::first_line_short:
        return "line 1 of " + name + " ends after " + std::to_string(walk.length - first_line_offset) +
               " bytes; it must be 11 bytes long";
    case record_rule::no_blank_after_first_line:
        return "line 1 of " + name + " must be 11 bytes long and followed by a blank, but its 12th byte is " +
               found;
    case record_rule::no_blank_after_second_line:
        return "line 2 of " + name + " has no blank after it before " + found + ", so line 3 is missing";
    case record_rule::number_cut_short:        // names_a_bank has seen three digits
    case record_rule::line_end_in_number:      // and no CR or LF among them
    case record_rule::carriage_return_in_line: // kept in the memory file
    case record_rule::none:
        break;
    }
    return walk.line_feed_found ? ""
                                : "the file ends inside " + name + ": the line feed that ends it is missing";
}

// Takes one record starting at position, by the walk the upload's reader
// takes, with CRs kept in the lines as the device stores them, up to and
// including its LF, and moves position past it. Returns false with what is
// wrong when it is not a record as a download writes it.
bool parse_record(std::string_view text, std::size_t& position, int& bank, std::array<std::string, 3>& lines,
                  std::string& error)
{
    if (!names_a_bank(text, position, error)) {
        return false;
    }
    bank = three_digit_number(text.substr(position, record_number_length)) - first_bank;
    const std::span<const unsigned char> loaded(reinterpret_cast<const unsigned char*>(text.data()),
                                                text.size());
    const record_walk walk = walk_record(loaded, position, setting_line_returns::kept);
    error = broken_rule_words(walk, "bank " + three_digit_text(bank + first_bank));
    if (!record_taken(walk)) {
        return false;
    }
    for (int line = 0; line < 3; ++line) {
        lines[line].assign(walk.record.lines[line].begin(), walk.record.lines[line].end());
    }
    position = walk.next;
    return true;
}

// The bytes a bank's record takes in the memory file: the counted start
// (number, line 1 and their separators), lines 2 and 3 with the separator
// between them, and the LF.
std::size_t memory_record_size(const emulated_bank& bank)
{
    return counted_record_length + bank.lines[1].size() + 1 + bank.lines[2].size() + 1;
}

// The message for a memory file larger than memory_file_size_limit.
std::string too_large(const std::string& path)
{
    return "cannot use " + path + " as the memory file: it holds more than the " +
           std::to_string(memory_file_size_limit) + " bytes that a memory file may hold";
}

// Refuses anything but a regular file of at most memory_file_size_limit
// bytes, so that a device node is never read or replaced, a FIFO never waited
// on and an endless file never read to its end.
bool check_memory_file_status(const std::string& path, const struct stat& status, std::string& error)
{
    error = not_regular_refusal(path, "the memory file", status.st_mode);
    if (!error.empty()) {
        return false;
    }
    if (static_cast<std::size_t>(status.st_size) > memory_file_size_limit) {
        error = too_large(path);
        return false;
    }
    return true;
}

// Reads at most limit + 1 bytes of a file; false with errno set when it
// cannot be read.
bool read_bounded(int descriptor, std::size_t limit, std::string& text)
{
    char buffer[65536];
    while (text.size() <= limit) {
        const ssize_t count = read(descriptor, buffer, std::min(sizeof buffer, limit + 1 - text.size()));
        if (count == 0) {
            return true;
        }
        if (count < 0 && errno != EINTR) {
            return false;
        }
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        }
    }
    return true;
}

// Reads the open memory file, checked again now that it is open, so that a
// file swapped in after the first check is refused as well.
bool read_open_memory_file(const std::string& path, int descriptor, std::string& text, std::string& error)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!check_memory_file_status(path, status, error)) {
        return false;
    }
    if (!read_bounded(descriptor, memory_file_size_limit, text)) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (text.size() > memory_file_size_limit) {
        error = too_large(path);
        return false;
    }
    return true;
}

// Reads the memory file, opened so that it cannot block.
bool read_memory_file(const std::string& path, std::string& text, std::string& error)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool read = read_open_memory_file(path, descriptor, text, error);
    close(descriptor);
    return read;
}

} // namespace

bool parse_memory_text(std::string_view text, bank_memory& banks, memory_parse_error& fault)
{
    bank_memory parsed = banks;
    std::array<int, emulated_bank_count> named_on_line{};
    std::size_t position = 0;
    for (int line = 1; position < text.size(); ++line) {
        int bank = -1;
        std::array<std::string, 3> lines;
        if (!parse_record(text, position, bank, lines, fault.error)) {
            fault.line = line;
            return false;
        }
        if (named_on_line[bank] != 0) {
            fault = {line, "bank " + three_digit_text(bank + first_bank) + " is given twice, first on line " +
                               std::to_string(named_on_line[bank])};
            return false;
        }
        named_on_line[bank] = line;
        parsed[bank].lines = lines;
    }
    banks = parsed;
    return true;
}

bool load_memory_file(memory_file& file, device_emulator& device, std::string& error)
{
    file.write_path = final_target(file.path);
    struct stat status {};
    if (stat(file.path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            file.existed = false;
            file.loaded_text = bank_file_text(device);
            return true;
        }
        error = "cannot read " + file.path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    if (!check_memory_file_status(file.path, status, error) || !read_memory_file(file.path, text, error)) {
        error += " (" + file.path + " is left as it is)";
        return false;
    }
    memory_parse_error parse_error;
    if (!parse_memory_text(text, device.banks, parse_error)) {
        error = file.path + ":" + std::to_string(parse_error.line) + ": " + parse_error.error + " (" +
                file.path + " is left as it is)";
        return false;
    }
    file.existed = true;
    file.loaded_text = bank_file_text(device);
    return true;
}

bool check_memory_file_writable(const memory_file& file, std::string& error)
{
    std::string probe;
    const int descriptor = create_file_beside(file.write_path, probe);
    if (descriptor < 0) {
        error = "cannot write " + file.path + " when the program ends: no file can be made in " +
                directory_of(file.write_path) + " (" + std::strerror(errno) + ")";
        return false;
    }
    close(descriptor);
    remove_temporary_file(probe);
    return true;
}

std::string memory_file_refusal(const device_emulator& device, int index, const emulated_bank& bank)
{
    const auto& lines = bank.lines;
    if (lines[0].size() != first_line_length) {
        return "line 1 is " + std::to_string(lines[0].size()) + " bytes long, not " +
               std::to_string(first_line_length);
    }
    const char* const line_names[] = {"line 1", "line 2", "line 3"};
    for (int line = 0; line < 3; ++line) {
        if (lines[line].find('\n') != std::string::npos) {
            return std::string(line_names[line]) + " holds a line feed";
        }
    }
    if (lines[1].find(' ') != std::string::npos) {
        return "line 2 holds a blank";
    }
    std::size_t size = 0;
    for (int other = 0; other < emulated_bank_count; ++other) {
        size += memory_record_size(other == index ? bank : device.banks[other]);
    }
    if (size > memory_file_size_limit) {
        return "the memory would take more than " + std::to_string(memory_file_size_limit) + " bytes";
    }
    return "";
}

bool save_memory_file(const memory_file& file, const device_emulator& device, std::string& error)
{
    const std::string text = bank_file_text(device);
    if (file.existed && text == file.loaded_text) {
        return true;
    }
    struct stat status {};
    if (stat(file.write_path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        error = "cannot write the banks to " + file.path + ": it is now " + kind_of_file(status.st_mode) +
                ", not a regular file";
        return false;
    }
    if (!write_file_durably(file.write_path, text, error)) {
        error = "cannot write the banks to " + file.path + ": " + error;
        return false;
    }
    return true;
}
