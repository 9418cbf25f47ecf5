// The words for a record that is cut short or breaks the layout.
#include "bank_file/record_fault.h"

#include <algorithm>
#include <cstdio>

#include "bank_file/memory_bank_file.h"
#include "protocol/device_protocol.h"

namespace {

// A byte as a message names it: itself in quotes where it shows, else its name
// or its value.
std::string byte_words(unsigned char byte)
{
    if (byte == command_end) {
        return "a CR";
    }
    if (byte == record_end) {
        return "an LF";
    }
    if (byte == record_separator) {
        return "a blank";
    }
    char words[16];
    if (byte > 0x20 && byte < 0x7F) {
        std::snprintf(words, sizeof words, "'%c'", byte);
    } else {
        std::snprintf(words, sizeof words, "byte 0x%02X", byte);
    }
    return words;
}

std::string bytes_words(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// "a CR in setting line N, its byte M", or "" when the line holds none.
std::string carriage_return_in(std::span<const unsigned char> line, int line_number)
{
    const auto found = std::find(line.begin(), line.end(), command_end);
    if (found == line.end()) {
        return "";
    }
    return "a CR in setting line " + std::to_string(line_number) + ", its byte " +
           std::to_string(found - line.begin() + 1);
}

// The first rule that the bytes of a record up to, not including, its LF
// break; they hold no LF after the number.
std::string layout_fault(std::span<const unsigned char> record)
{
    const auto number = record.first(record_number_length);
    for (std::size_t at = 0; at < number.size(); ++at) {
        if (number[at] == command_end || number[at] == record_end) {
            return byte_words(number[at]) + " in the record number, its byte " + std::to_string(at + 1);
        }
    }
    if (record.size() == record_number_length) {
        return "the line feed comes right after the record number";
    }
    if (record[record_number_length] != record_separator) {
        return "no blank after the record number, but " + byte_words(record[record_number_length]);
    }
    const auto first_line =
        record.subspan(first_line_offset, std::min(first_line_length, record.size() - first_line_offset));
    if (std::string fault = carriage_return_in(first_line, 1); !fault.empty()) {
        return fault;
    }
    if (first_line.size() < first_line_length) {
        return "setting line 1 is " + bytes_words(first_line.size()) + " before the line feed, not " +
               std::to_string(first_line_length);
    }
    if (record.size() == counted_record_length - 1) {
        return "no blank after the " + std::to_string(first_line_length) +
               " bytes of setting line 1, but the line feed";
    }
    if (record[counted_record_length - 1] != record_separator) {
        return "no blank after the " + std::to_string(first_line_length) + " bytes of setting line 1, but " +
               byte_words(record[counted_record_length - 1]);
    }
    const auto lines = record.subspan(counted_record_length);
    const auto second_end = std::find(lines.begin(), lines.end(), record_separator);
    const auto second_line = lines.first(static_cast<std::size_t>(second_end - lines.begin()));
    if (std::string fault = carriage_return_in(second_line, 2); !fault.empty()) {
        return fault;
    }
    if (second_end == lines.end()) {
        return "no blank ends setting line 2 in the " + bytes_words(lines.size()) + " before the line feed";
    }
    return carriage_return_in(lines.subspan(second_line.size() + 1), 3);
}

} // namespace

std::string record_fault_reason(std::span<const unsigned char> loaded, std::size_t position)
{
    position = std::min(position, loaded.size());
    const std::size_t left = loaded.size() - position;
    if (left < record_number_length) {
        return "the file ends " + bytes_words(left) + " into the record number";
    }
    const auto begin = loaded.begin() + static_cast<std::ptrdiff_t>(position);
    const auto end = std::find(begin + record_number_length, loaded.end(), record_end);
    if (end == loaded.end()) {
        return "the file ends " + bytes_words(left) + " into the record, before its line feed";
    }
    return layout_fault(loaded.subspan(position, static_cast<std::size_t>(end - begin)));
}

std::string file_too_large_reason()
{
    return "more than the " + std::to_string(upload_image_size) + " bytes an upload takes";
}

std::string empty_file_reason()
{
    return "no record in it, and an upload of it would restore nothing";
}
