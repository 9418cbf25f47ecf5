// One walk over a bank record of the memory bank file, the only place that
// takes the layout apart: the three-byte number, a blank, setting line 1
// (first_line_length bytes), a blank, setting line 2 up to the next blank,
// setting line 3 up to the record's LF. The walk returns the record's parts,
// or the first rule that it breaks, in the order of its bytes, with the byte
// and the place where it breaks it. Each reader words the broken rule its
// own way: the upload, plixa_banks and the simulator's memory file.
#pragma once

#include <cstddef>
#include <span>

#include "bank_file/memory_bank_file.h"

// The rules of the layout, in the order of the bytes they concern.
enum class record_rule {
    none,                       // the record follows the layout
    number_cut_short,           // the loaded bytes end within the number
    line_end_in_number,         // a CR or LF among the number bytes
    no_blank_after_number,      // the byte after the number, or the record's end
    carriage_return_in_line,    // a CR in a setting line, where CRs are refused
    first_line_short,           // the record ends within setting line 1
    no_blank_after_first_line,  // the byte after setting line 1, or the record's end
    no_blank_after_second_line, // no blank ends setting line 2 before the record's end
};

// Whether a CR in a setting line breaks the record. The upload refuses one,
// since the device would take it as the end of the line; the simulator's
// memory file holds the lines as the device stores them, CRs and all.
enum class setting_line_returns { refused, kept };

// Where a record breaks a rule.
struct record_break {
    record_rule rule = record_rule::none;
    bool at_record_end = false;  // the rule met the record's end, not a byte
    unsigned char byte = 0;      // the byte that breaks it, unless at_record_end
    int setting_line = 0;        // 1 to 3, for a CR in a setting line
    std::size_t byte_number = 0; // the byte's place in the number or its setting line, from 1
};

struct record_walk {
    std::size_t line_number = 1;  // 1 plus the LFs before the record's first byte
    std::size_t length = 0;       // the record's bytes before its LF, or to the end of the loaded bytes
    bool line_feed_found = false; // false: the loaded bytes end before the record's LF
    record_break broken;          // the first rule the bytes before the LF or the end break
    bank_record record{};         // the parts, when the record follows the layout
    std::size_t next = 0;         // the byte after the record's LF
};

// Walks the record that starts at position in the loaded bytes. Its LF is
// the first LF after its three number bytes. Never looks at a byte outside
// loaded.
record_walk walk_record(std::span<const unsigned char> loaded, std::size_t position,
                        setting_line_returns returns);

// True when the record has its LF and follows the layout: its parts are set.
bool record_taken(const record_walk& walk);

// A CR would end a setting line on the device where the record does not.
bool ends_setting_line_early(unsigned char byte);

// A blank in setting line 2 would end it where the device did not.
bool splits_second_line(int setting_line, unsigned char byte);
