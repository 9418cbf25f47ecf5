// The check of one bank record against the layout a download writes, made
// before the upload takes it apart: only a record that passes is sent back
// exactly as the download stored it.
#pragma once

#include <cstddef>
#include <span>

#include "bank_file/memory_bank_file.h"

enum class record_form {
    record_well_formed, // the upload sends back exactly the lines the download stored
    record_cut_short,   // the loaded bytes end before the record's LF
    record_malformed,   // the record has its LF but breaks the layout
};

struct record_check {
    record_form form;
    std::size_t line_number; // 1 plus the LFs before the record's first byte
};

// Checks the record that starts at position in the loaded bytes. Its LF is
// the first LF after its three number bytes. It is well-formed when the
// number bytes hold no CR or LF (any other value is sent as it stands), the
// byte after the number is a blank, the 11 bytes of setting line 1 hold no
// CR or LF, the byte after them is a blank, setting line 2 ends at a blank
// and holds no CR or LF, and setting line 3 holds no CR and ends at that LF.
// Never looks at a byte outside loaded.
record_check check_bank_record(std::span<const unsigned char> loaded, std::size_t position);

// The upload's step over one record: checks it and, when it is well-formed,
// takes it apart into record and moves position to the byte after its LF.
// A record cut short or malformed leaves position where it was.
record_check take_checked_record(std::span<const unsigned char> loaded, std::size_t& position,
                                 bank_record& record);

// The bank a record's number names: its three bytes as three digits of
// first_bank to last_bank, or -1 for any other number, whose bank write the
// device refuses.
int bank_named_by(const unsigned char (&number)[record_number_length]);
