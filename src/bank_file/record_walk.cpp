// The walk over one bank record.
#include "bank_file/record_walk.h"

#include <algorithm>

#include "protocol/device_protocol.h"

namespace {

record_break break_at_byte(record_rule rule, unsigned char byte)
{
    return {rule, false, byte, 0, 0};
}

record_break break_at_end(record_rule rule)
{
    return {rule, true, 0, 0, 0};
}

// The first CR or LF among the number bytes, which would end the bank write
// command early on the device or start a new one.
record_break walk_number(std::span<const unsigned char> record)
{
    for (std::size_t at = 0; at < std::min(record.size(), record_number_length); ++at) {
        if (record[at] == command_end || record[at] == record_end) {
            return {record_rule::line_end_in_number, false, record[at], 0, at + 1};
        }
    }
    if (record.size() < record_number_length) {
        return break_at_end(record_rule::number_cut_short);
    }
    return {};
}

// The first CR in a setting line, where CRs are refused.
record_break walk_setting_line(std::span<const unsigned char> line, int setting_line,
                               setting_line_returns returns)
{
    if (returns == setting_line_returns::refused) {
        const auto found = std::find_if(line.begin(), line.end(), ends_setting_line_early);
        if (found != line.end()) {
            return {record_rule::carriage_return_in_line, false, *found, setting_line,
                    static_cast<std::size_t>(found - line.begin()) + 1};
        }
    }
    return {};
}

// The blank expected at offset: a break of rule when the record ends there
// or holds another byte.
record_break expect_blank(std::span<const unsigned char> record, std::size_t offset, record_rule rule)
{
    if (offset == record.size()) {
        return break_at_end(rule);
    }
    return record[offset] == record_separator ? record_break{} : break_at_byte(rule, record[offset]);
}

// Setting lines 2 and 3, from counted_record_length on; sets their parts.
record_break walk_last_lines(std::span<const unsigned char> record, setting_line_returns returns,
                             bank_record& parts)
{
    const std::span<const unsigned char> lines = record.subspan(counted_record_length);
    const auto second_end = std::find(lines.begin(), lines.end(), record_separator);
    const auto second_length = static_cast<std::size_t>(second_end - lines.begin());
    if (record_break broken = walk_setting_line(lines.first(second_length), 2, returns);
        broken.rule != record_rule::none) {
        return broken;
    }
    if (second_end == lines.end()) {
        return break_at_end(record_rule::no_blank_after_second_line);
    }
    parts.lines[1] = lines.first(second_length);
    parts.lines[2] = lines.subspan(second_length + 1);
    return walk_setting_line(parts.lines[2], 3, returns);
}

// The record's bytes before its LF, or to the end of the loaded bytes, in
// the order of the rules; sets the parts as it passes them.
record_break walk_layout(std::span<const unsigned char> record, setting_line_returns returns,
                         bank_record& parts)
{
    if (record_break broken = walk_number(record); broken.rule != record_rule::none) {
        return broken;
    }
    std::copy_n(record.begin(), record_number_length, parts.number);
    if (record_break broken = expect_blank(record, record_number_length, record_rule::no_blank_after_number);
        broken.rule != record_rule::none) {
        return broken;
    }
    const auto first_line =
        record.subspan(first_line_offset, std::min(first_line_length, record.size() - first_line_offset));
    if (record_break broken = walk_setting_line(first_line, 1, returns); broken.rule != record_rule::none) {
        return broken;
    }
    if (first_line.size() < first_line_length) {
        return break_at_end(record_rule::first_line_short);
    }
    parts.lines[0] = first_line;
    if (record_break broken =
            expect_blank(record, counted_record_length - 1, record_rule::no_blank_after_first_line);
        broken.rule != record_rule::none) {
        return broken;
    }
    return walk_last_lines(record, returns, parts);
}

} // namespace

record_walk walk_record(std::span<const unsigned char> loaded, std::size_t position,
                        setting_line_returns returns)
{
    record_walk walk;
    position = std::min(position, loaded.size());
    const auto begin = loaded.begin() + static_cast<std::ptrdiff_t>(position);
    walk.line_number = 1 + static_cast<std::size_t>(std::count(loaded.begin(), begin, record_end));
    const std::size_t left = loaded.size() - position;
    const auto end = left < record_number_length
                         ? loaded.end()
                         : std::find(begin + record_number_length, loaded.end(), record_end);
    walk.line_feed_found = end != loaded.end();
    walk.length = static_cast<std::size_t>(end - begin);
    walk.broken = walk_layout(loaded.subspan(position, walk.length), returns, walk.record);
    walk.next = walk.line_feed_found ? position + walk.length + 1 : position;
    return walk;
}

bool record_taken(const record_walk& walk)
{
    return walk.line_feed_found && walk.broken.rule == record_rule::none;
}

bool ends_setting_line_early(unsigned char byte)
{
    return byte == command_end;
}

bool splits_second_line(int setting_line, unsigned char byte)
{
    return setting_line == 2 && byte == record_separator;
}
