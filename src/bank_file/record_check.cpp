// The layout check of one bank record, by the walk over it.
#include "bank_file/record_check.h"

#include "bank_file/record_walk.h"
#include "protocol/device_protocol.h"

namespace {

// Tests for the missing LF first, so a record whose bytes run out is reported as cut short even
// when it also breaks a layout rule.
record_check check_of(const record_walk& walk)
{
    if (!walk.line_feed_found) {
        return {record_form::record_cut_short, walk.line_number};
    }
    return {record_taken(walk) ? record_form::record_well_formed : record_form::record_malformed,
            walk.line_number};
}

} // namespace

record_check check_bank_record(std::span<const unsigned char> loaded, std::size_t position)
{
    return check_of(walk_record(loaded, position, setting_line_returns::refused));
}

record_check take_checked_record(std::span<const unsigned char> loaded, std::size_t& position,
                                 bank_record& record)
{
    const record_walk walk = walk_record(loaded, position, setting_line_returns::refused);
    // Both outputs change only here, so after a failed check the caller still holds its old record
    // and position.
    if (record_taken(walk)) {
        record = walk.record;
        position = walk.next;
    }
    return check_of(walk);
}

int bank_named_by(const unsigned char (&number)[record_number_length])
{
    // The view is given its length because the three number bytes have no terminating zero.
    const int bank =
        three_digit_number(std::string_view(reinterpret_cast<const char*>(number), record_number_length));
    // "200" gives 200, while "201" gives -1.
    return is_bank_number(bank) ? bank : -1;
}
