// Comparing two sets of bank records bank by bank, as diff and verify do.
// A bank that several records name holds what the last of them says, as it
// does in the device after an upload; '@' and '*' count as the same byte,
// since the upload sends both as '*'.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "bank_file/memory_bank_file.h"

enum class difference_kind { only_in_first, only_in_second, lines_differ };

struct bank_difference {
    std::array<unsigned char, 3> number;
    difference_kind kind;
    const bank_record* first = nullptr;  // what the first side holds, if any
    const bank_record* second = nullptr; // what the second side holds, if any
};

// Every bank in which the two differ, in the order of their numbers.
std::vector<bank_difference> compare_banks(const std::vector<bank_record>& first,
                                           const std::vector<bank_record>& second);

// Whether a line is the same on both sides, '@' and '*' alike.
bool same_bank_line(std::span<const unsigned char> first, std::span<const unsigned char> second);

// Prints one difference: a bank only on one side, or each line that differs
// with both values, each side named by its label.
void print_difference(const bank_difference& difference, const std::string& first_label,
                      const std::string& second_label);
