// The bank-by-bank comparison of diff and verify.
#include "bank_compare.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <span>

#include "visible_bytes.h"

namespace {

using bank_key = std::array<unsigned char, 3>;
using bank_index = std::map<bank_key, const bank_record*>;

// Each bank's last record, by number.
bank_index index_banks(const std::vector<bank_record>& records)
{
    bank_index index;
    for (const bank_record& record : records) {
        // Assigning through the index lets a later record of the same number replace the earlier
        // one, where an insert would keep the first. The map holds pointers into the caller's
        // vector, so that vector must neither go away nor reallocate while the index, or a
        // difference made from it, is in use.
        index[{record.number[0], record.number[1], record.number[2]}] = &record;
    }
    return index;
}

// The byte as the upload sends it.
unsigned char as_sent(unsigned char byte)
{
    return byte == '@' ? '*' : byte;
}

// Lines match when they have the same length and each pair of bytes is equal after as_sent, so
// "A@" matches "A*" but not "A".
bool same_line(std::span<const unsigned char> first, std::span<const unsigned char> second)
{
    return std::equal(first.begin(), first.end(), second.begin(), second.end(),
                      [](unsigned char a, unsigned char b) { return as_sent(a) == as_sent(b); });
}

bool same_bank(const bank_record& first, const bank_record& second)
{
    for (int line = 0; line < 3; ++line) {
        if (!same_line(first.lines[line], second.lines[line])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<bank_difference> compare_banks(const std::vector<bank_record>& first,
                                           const std::vector<bank_record>& second)
{
    const bank_index first_banks = index_banks(first);
    const bank_index second_banks = index_banks(second);
    std::vector<bank_difference> differences;
    // This pass finds the banks missing from the second side and those whose lines differ; banks
    // that are the same on both sides add nothing.
    for (const auto& [number, record] : first_banks) {
        const auto other = second_banks.find(number);
        if (other == second_banks.end()) {
            differences.push_back({number, difference_kind::only_in_first, record, nullptr});
        } else if (!same_bank(*record, *other->second)) {
            differences.push_back({number, difference_kind::lines_differ, record, other->second});
        }
    }
    // Shared banks were settled above, so only those missing from the first side are left to add.
    for (const auto& [number, record] : second_banks) {
        if (!first_banks.contains(number)) {
            differences.push_back({number, difference_kind::only_in_second, nullptr, record});
        }
    }
    // The two passes leave two ascending runs, for example 001, 005 and then 003; sorting makes
    // them 001, 003, 005.
    std::stable_sort(differences.begin(), differences.end(),
                     [](const bank_difference& a, const bank_difference& b) { return a.number < b.number; });
    return differences;
}

void print_difference(const bank_difference& difference, const std::string& first_label,
                      const std::string& second_label)
{
    const std::string bank = visible_number(difference.number.data());
    // A one-sided difference has a null pointer for the other side, so it must return before the
    // loop below reads both records.
    if (difference.kind != difference_kind::lines_differ) {
        const bool first = difference.kind == difference_kind::only_in_first;
        std::printf("bank %s: only in %s\n", bank.c_str(), (first ? first_label : second_label).c_str());
        return;
    }
    for (int line = 0; line < 3; ++line) {
        const auto first = difference.first->lines[line];
        const auto second = difference.second->lines[line];
        // The same test as in compare_banks, so a line that differs only in '@' against '*' is not
        // printed.
        if (!same_line(first, second)) {
            std::printf("bank %s, line %d:\n  %s: %s\n  %s: %s\n", bank.c_str(), line + 1,
                        first_label.c_str(), quoted_bytes(first).c_str(), second_label.c_str(),
                        quoted_bytes(second).c_str());
        }
    }
}
