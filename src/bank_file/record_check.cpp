// The layout check of one bank record.
#include "bank_file/record_check.h"

#include <algorithm>

#include "bank_file/memory_bank_file.h"
#include "protocol/device_protocol.h"

namespace {

bool holds_carriage_return(std::span<const unsigned char> bytes)
{
    return std::find(bytes.begin(), bytes.end(), command_end) != bytes.end();
}

// A CR or LF among the number bytes would end the bank write command early
// on the device, or start a new one.
bool holds_line_end(std::span<const unsigned char> number)
{
    return holds_carriage_return(number) ||
           std::find(number.begin(), number.end(), record_end) != number.end();
}

// Whether the bytes of a record up to, not including, its LF follow the
// layout. They hold no LF after the number: the record ends at the first.
bool follows_layout(std::span<const unsigned char> record)
{
    if (record.size() < counted_record_length || record[record_number_length] != record_separator ||
        record[counted_record_length - 1] != record_separator) {
        return false;
    }
    if (holds_line_end(record.first(record_number_length))) {
        return false;
    }
    if (holds_carriage_return(record.subspan(first_line_offset, first_line_length))) {
        return false;
    }
    const std::span<const unsigned char> lines = record.subspan(counted_record_length);
    const auto second_end = std::find(lines.begin(), lines.end(), record_separator);
    if (second_end == lines.end()) {
        return false;
    }
    return !holds_carriage_return(lines.first(static_cast<std::size_t>(second_end - lines.begin()))) &&
           !holds_carriage_return(lines.subspan(static_cast<std::size_t>(second_end - lines.begin()) + 1));
}

} // namespace

record_check check_bank_record(std::span<const unsigned char> loaded, std::size_t position)
{
    position = std::min(position, loaded.size());
    const auto begin = loaded.begin() + static_cast<std::ptrdiff_t>(position);
    const std::size_t line_number =
        1 + static_cast<std::size_t>(std::count(loaded.begin(), begin, record_end));
    if (loaded.size() - position < record_number_length) {
        return {record_form::record_cut_short, line_number};
    }
    const auto end = std::find(begin + record_number_length, loaded.end(), record_end);
    if (end == loaded.end()) {
        return {record_form::record_cut_short, line_number};
    }
    const std::span<const unsigned char> record =
        loaded.subspan(position, static_cast<std::size_t>(end - begin));
    return {follows_layout(record) ? record_form::record_well_formed : record_form::record_malformed,
            line_number};
}

record_check take_checked_record(std::span<const unsigned char> loaded, std::size_t& position,
                                 bank_record& record)
{
    const record_check check = check_bank_record(loaded, position);
    if (check.form == record_form::record_well_formed) {
        take_bank_record(loaded, position, record);
    }
    return check;
}

int bank_named_by(const unsigned char (&number)[record_number_length])
{
    const int bank =
        three_digit_number(std::string_view(reinterpret_cast<const char*>(number), record_number_length));
    return is_bank_number(bank) ? bank : -1;
}
