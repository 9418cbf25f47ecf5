// Fuzz target: the upload's reader over arbitrary file contents. The loaded
// bytes sit in a buffer of exactly their size, so that a read beyond them is
// caught, and every record taken is compared with a byte-by-byte walk of the
// same rules: what the upload would send is exactly what those rules say.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bank_file/memory_bank_file.h"
#include "bank_file/record_check.h"

namespace {

// What the upload sends for a file: the wire bytes of each whole record, and
// whether the file ends inside a record.
struct expected_upload {
    std::string wire;
    bool cut_short = false;
};

// Walks the loaded bytes one at a time through the parts of a record.
expected_upload walk_records(const std::string& loaded)
{
    enum class part { number, after_number, first_line, after_first, second_line, third_line };
    expected_upload expected;
    std::string record_wire;
    std::string record_number;
    part at = part::number;
    std::size_t taken = 0;
    for (char byte : loaded) {
        switch (at) {
        case part::number:
            record_number += byte;
            at = record_number.size() == 3 ? part::after_number : part::number;
            break;
        case part::after_number:
            at = part::first_line;
            break;
        case part::first_line:
            record_wire += byte;
            if (++taken == first_line_length) {
                record_wire += '\r';
                at = part::after_first;
            }
            break;
        case part::after_first:
            at = part::second_line;
            break;
        case part::second_line:
            record_wire += (byte == ' ') ? '\r' : byte;
            at = (byte == ' ') ? part::third_line : part::second_line;
            break;
        case part::third_line:
            if (byte != '\n') {
                record_wire += byte;
                break;
            }
            expected.wire += record_wire + "\r*KWB" + record_number + "\r";
            record_wire.clear();
            record_number.clear();
            taken = 0;
            at = part::number;
            break;
        }
    }
    expected.cut_short = !(at == part::number && record_number.empty());
    return expected;
}

// The wire bytes of one record as the upload sends them.
std::string wire_of(const bank_record& record)
{
    std::string wire;
    for (const auto& line : record.lines) {
        wire.append(line.begin(), line.end());
        wire += '\r';
    }
    return wire + "*KWB" + std::string(record.number, record.number + 3) + "\r";
}

[[noreturn]] void finding(const char* what)
{
    std::fprintf(stderr, "reader fault: %s\n", what);
    std::abort();
}

// The record at position taken apart by count alone, as a reader with no
// layout check would: the number and line 1 by their lengths, line 2 to the
// next blank, line 3 to the next LF after it. False when the bytes end first.
bool counted_take(std::span<const unsigned char> loaded, std::size_t& position, bank_record& record)
{
    if (position > loaded.size() || loaded.size() - position < counted_record_length) {
        return false;
    }
    const auto begin = loaded.begin() + static_cast<long>(position);
    const auto second_end = std::find(begin + counted_record_length, loaded.end(), ' ');
    const auto third_end =
        second_end == loaded.end() ? second_end : std::find(second_end + 1, loaded.end(), '\n');
    if (third_end == loaded.end()) {
        return false;
    }
    std::copy_n(begin, record_number_length, record.number);
    record.lines[0] = loaded.subspan(position + first_line_offset, first_line_length);
    record.lines[1] = loaded.subspan(position + counted_record_length,
                                     static_cast<std::size_t>(second_end - begin) - counted_record_length);
    record.lines[2] = loaded.subspan(static_cast<std::size_t>(second_end - loaded.begin()) + 1,
                                     static_cast<std::size_t>(third_end - second_end) - 1);
    position = static_cast<std::size_t>(third_end - loaded.begin()) + 1;
    return true;
}

bool holds(std::span<const unsigned char> line, unsigned char byte)
{
    return std::find(line.begin(), line.end(), byte) != line.end();
}

// What the layout check must say of the record at position, worked out from
// the record the reader takes there: cut short without an LF after the
// number; well-formed when the reader takes it with blanks in both
// separators' places and no CR or LF in its number or any line.
record_form expected_form(std::span<const unsigned char> bytes, std::size_t position)
{
    if (bytes.size() - position <= record_number_length ||
        !holds(bytes.subspan(position + record_number_length), '\n')) {
        return record_form::record_cut_short;
    }
    std::size_t next = position;
    bank_record record{};
    if (!counted_take(bytes, next, record) || bytes[position + record_number_length] != ' ' ||
        bytes[position + counted_record_length - 1] != ' ') {
        return record_form::record_malformed;
    }
    const std::span<const unsigned char> number(record.number);
    if (holds(number, '\r') || holds(number, '\n')) {
        return record_form::record_malformed;
    }
    for (const auto& line : record.lines) {
        if (holds(line, '\r') || holds(line, '\n')) {
            return record_form::record_malformed;
        }
    }
    return record_form::record_well_formed;
}

// The records the upload checks and sends, up to the first that it refuses.
void check_as_the_upload_does(std::span<const unsigned char> bytes)
{
    std::size_t position = 0;
    while (position < bytes.size()) {
        const record_check check = check_bank_record(bytes, position);
        if (check.form != expected_form(bytes, position)) {
            finding("the layout check differs from the record the reader takes");
        }
        if (check.line_number != 1 + static_cast<std::size_t>(std::count(
                                         bytes.begin(), bytes.begin() + static_cast<long>(position), '\n'))) {
            finding("the layout check names another line");
        }
        bank_record record{};
        if (check.form != record_form::record_well_formed || !counted_take(bytes, position, record)) {
            return;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (size == 0) {
        stream = std::fopen("/dev/null", "r");
    }
    if (stream == nullptr) {
        return 0;
    }
    static unsigned char image[upload_image_size];
    std::size_t length = 0;
    const load_result result = load_memory_bank_file(stream, image, length);
    std::fclose(stream);
    if (size > upload_image_size) {
        if (result != load_result::file_too_large) {
            finding("a file larger than the image was not refused");
        }
        return 0;
    }
    if (result != load_result::file_loaded || length != size) {
        finding("a file that fits was not loaded whole");
    }
    std::string loaded(reinterpret_cast<const char*>(data), size);
    for (char& byte : loaded) {
        byte = (byte == '@') ? '*' : byte;
    }
    if (std::memcmp(image, loaded.data(), size) != 0) {
        finding("the image differs from the file with '@' as '*'");
    }

    // Exactly the loaded bytes, on the heap: one byte more is out of bounds.
    std::vector<unsigned char> exact(image, image + length);
    const std::span<const unsigned char> bytes(exact.data(), exact.size());
    // The records the upload takes, up to the first it refuses: until then
    // a well-formed record is read alike by the walk and by count alone.
    std::string wire;
    std::size_t position = 0;
    bool refused = false;
    while (position < bytes.size()) {
        bank_record record{};
        const std::size_t before = position;
        if (take_checked_record(bytes, position, record).form != record_form::record_well_formed) {
            if (position != before) {
                finding("a refused record moved the position");
            }
            refused = true;
            break;
        }
        wire += wire_of(record);
    }
    check_as_the_upload_does(bytes);
    const expected_upload expected = walk_records(loaded);
    if (expected.wire.compare(0, wire.size(), wire) != 0 ||
        (!refused && (wire != expected.wire || expected.cut_short))) {
        finding("the records taken differ from the walk of the rules");
    }
    return 0;
}
