// The bank-by-bank comparison of diff and verify.
#include "plixa_banks/bank_compare.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "tool/visible_bytes.h"

namespace {

using bank_key = std::array<unsigned char, 3>;

// The arrays compare byte by byte from the left, so three-digit numbers sort as their values do:
// 002 before 010.
bank_key key_of(const bank_record& record)
{
    return {record.number[0], record.number[1], record.number[2]};
}

// Each bank's last record, in the order of the numbers.
std::vector<const bank_record*> index_banks(const std::vector<bank_record>& records)
{
    // The index holds pointers into the caller's vector, and compare_banks passes them on in its
    // result. The records must stay in place for as long as the differences are used.
    std::vector<const bank_record*> index;
    index.reserve(records.size());
    for (const bank_record& record : records) {
        index.push_back(&record);
    }
    // The sort has to be stable: it keeps records of one number in file order, which the choice of
    // the last one below relies on.
    std::stable_sort(index.begin(), index.end(),
                     [](const bank_record* a, const bank_record* b) { return key_of(*a) < key_of(*b); });
    // Of the records that name one bank, the last in the file stands last.
    std::vector<const bank_record*> last;
    last.reserve(index.size());
    for (std::size_t at = 0; at < index.size(); ++at) {
        // A record is kept when it ends its run of equal numbers. With 003, 005, 005 the first 005
        // is skipped and the second kept. The test for the end comes first, so that index[at + 1]
        // is not read past the last element.
        if (at + 1 == index.size() || key_of(*index[at]) != key_of(*index[at + 1])) {
            last.push_back(index[at]);
        }
    }
    return last;
}

} // namespace

// The lengths must match too, since both ends are given to std::equal; a line that is only the
// beginning of the other counts as different.
bool same_bank_line(std::span<const unsigned char> first, std::span<const unsigned char> second)
{
    return std::equal(first.begin(), first.end(), second.begin(), second.end(),
                      [](unsigned char a, unsigned char b) { return byte_as_sent(a) == byte_as_sent(b); });
}

namespace {

bool same_bank(const bank_record& first, const bank_record& second)
{
    for (int line = 0; line < 3; ++line) {
        if (!same_bank_line(first.lines[line], second.lines[line])) {
            return false;
        }
    }
    return true;
}

} // namespace

// Walks both sorted indexes in step, so the differences come out in number order without a further
// sort. This needs each index to be ascending and to hold a number only once, as index_banks
// leaves it.
std::vector<bank_difference> compare_banks(const std::vector<bank_record>& first,
                                           const std::vector<bank_record>& second)
{
    const std::vector<const bank_record*> first_banks = index_banks(first);
    const std::vector<const bank_record*> second_banks = index_banks(second);
    std::vector<bank_difference> differences;
    auto one = first_banks.begin();
    auto other = second_banks.begin();
    while (one != first_banks.end() || other != second_banks.end()) {
        // The smaller number is missing from the other side. With 001, 003 against 002, 003, bank
        // 001 is only in the first, 002 only in the second, and 003 is compared. The checks for an
        // end stand before the keys because an end iterator must not be dereferenced.
        if (other == second_banks.end() || (one != first_banks.end() && key_of(**one) < key_of(**other))) {
            differences.push_back({key_of(**one), difference_kind::only_in_first, *one, nullptr});
            ++one;
        } else if (one == first_banks.end() || key_of(**other) < key_of(**one)) {
            differences.push_back({key_of(**other), difference_kind::only_in_second, nullptr, *other});
            ++other;
        } else {
            if (!same_bank(**one, **other)) {
                differences.push_back({key_of(**one), difference_kind::lines_differ, *one, *other});
            }
            // Both sides move on whether or not the bank differed; otherwise the same pair would
            // come up again.
            ++one;
            ++other;
        }
    }
    return differences;
}

void print_difference(const bank_difference& difference, const std::string& first_label,
                      const std::string& second_label)
{
    const std::string bank = visible_number(difference.number.data());
    // Only lines_differ carries both records; the other kinds have one null pointer and are done
    // here.
    if (difference.kind != difference_kind::lines_differ) {
        const bool first = difference.kind == difference_kind::only_in_first;
        std::printf("bank %s: only in %s\n", bank.c_str(), (first ? first_label : second_label).c_str());
        return;
    }
    for (int line = 0; line < 3; ++line) {
        const auto first = difference.first->lines[line];
        const auto second = difference.second->lines[line];
        if (!same_bank_line(first, second)) {
            std::printf("bank %s, line %d:\n  %s: %s\n  %s: %s\n", bank.c_str(), line + 1,
                        first_label.c_str(), quoted_bytes(first).c_str(), second_label.c_str(),
                        quoted_bytes(second).c_str());
        }
    }
}
