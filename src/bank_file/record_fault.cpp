// The words for a record that is cut short or breaks the layout.
#include "bank_file/record_fault.h"

#include <cstdio>

#include "bank_file/record_walk.h"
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
    // Only 0x21 to 0x7E is shown in quotes; a tab, for example, becomes "byte 0x09". Either form
    // fits the 16 characters with its terminating zero.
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

// The words for the rule a record with its LF breaks.
std::string broken_rule_words(const record_walk& walk)
{
    // Expects a walk that found its LF; one without it is worded by record_fault_reason from its
    // length alone.
    const record_break& broken = walk.broken;
    const std::string first_bytes = std::to_string(first_line_length) + " bytes of setting line 1, but ";
    switch (broken.rule) {
    case record_rule::line_end_in_number:
        return byte_words(broken.byte) + " in the record number, its byte " +
               std::to_string(broken.byte_number);
    case record_rule::no_blank_after_number:
        return broken.at_record_end ? "the line feed comes right after the record number"
                                    : "no blank after the record number, but " + byte_words(broken.byte);
    case record_rule::carriage_return_in_line:
        return "a CR in setting line " + std::to_string(broken.setting_line) + ", its byte " +
               std::to_string(broken.byte_number);
    case record_rule::first_line_short:
        // The subtraction is unsigned, so this rule must come only with a length of at least
        // first_line_offset, which is 4. A length of 9 gives "5 bytes before the line feed, not
        // 11".
        return "setting line 1 is " + bytes_words(walk.length - first_line_offset) +
               " before the line feed, not " + std::to_string(first_line_length);
    case record_rule::no_blank_after_first_line:
        return "no blank after the " + first_bytes +
               (broken.at_record_end ? "the line feed" : byte_words(broken.byte));
    case record_rule::no_blank_after_second_line:
        // Here the length must be at least counted_record_length, 4 + 11 + 1 = 16, or the count
        // would wrap. A length of 20 gives "4 bytes".
        return "no blank ends setting line 2 in the " + bytes_words(walk.length - counted_record_length) +
               " before the line feed";
    case record_rule::number_cut_short:
    // A well-formed record breaks no rule and ends up here, which gives the empty reason.
    case record_rule::none:
        break;
    }
    return "";
}

} // namespace

std::string record_fault_reason(std::span<const unsigned char> loaded, std::size_t position)
{
    // Walks with the same refusal of CRs as check_bank_record, so the reason agrees with the form
    // reported for the record.
    const record_walk walk = walk_record(loaded, position, setting_line_returns::refused);
    if (walk.line_feed_found) {
        return broken_rule_words(walk);
    }
    // Two bytes left give "2 bytes into the record number"; three complete the number, so the
    // second wording takes over.
    return walk.length < record_number_length
               ? "the file ends " + bytes_words(walk.length) + " into the record number"
               : "the file ends " + bytes_words(walk.length) + " into the record, before its line feed";
}

const char* record_form_words(record_form form)
{
    // Anything but a cut-short record is called malformed, even a well-formed one, so ask only
    // after a check has failed.
    return form == record_form::record_cut_short ? "incomplete record" : "malformed record";
}

std::string file_too_large_reason()
{
    // A file of exactly upload_image_size bytes still loads; the loader refuses it at the first
    // byte beyond.
    return "more than the " + std::to_string(upload_image_size) + " bytes an upload takes";
}

std::string empty_file_reason()
{
    return "no record in it, and an upload of it would restore nothing";
}
