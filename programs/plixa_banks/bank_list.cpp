// Reading a list of banks.
#include "plixa_banks/bank_list.h"

#include <algorithm>

#include "protocol/device_protocol.h"

namespace {

// One bank number: digits alone, any leading zeros, from first_bank to
// last_bank. False with why set otherwise.
bool read_one_bank(std::string_view text, int& bank, std::string& error)
{
    if (text.empty()) {
        error = "a bank number is missing";
        return false;
    }
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        error = "'" + std::string(text) + "' is not a bank number";
        return false;
    }
    // Zeros are dropped before the length is judged, so 0042 counts as two digits. For text of
    // zeros alone the search finds nothing, and std::min turns that into the text's end, which
    // gives an empty view where substr would otherwise throw.
    const std::string_view digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    // More than three digits becomes last_bank + 1 without a conversion, so std::stoi cannot
    // overflow; 000 becomes 0. Both then fail the range check below.
    bank = digits.size() > 3 ? last_bank + 1 : digits.empty() ? 0 : std::stoi(std::string(digits));
    if (!is_bank_number(bank)) {
        error = "bank " + std::string(text) + " is outside 1 to 200";
        return false;
    }
    return true;
}

// One item of the list, a bank or a range, its banks marked in chosen.
bool read_item(std::string_view item, bool (&chosen)[last_bank + 1], std::string& error)
{
    const std::size_t dash = item.find('-');
    int first = 0;
    int last = 0;
    // Without a dash, substr takes the whole item. Only the first dash splits, so 1-2-3 leaves 2-3
    // as the second number, which the digit test refuses.
    if (!read_one_bank(item.substr(0, dash), first, error) ||
        (dash != std::string_view::npos && !read_one_bank(item.substr(dash + 1), last, error))) {
        return false;
    }
    if (dash == std::string_view::npos) {
        last = first;
    } else if (last < first) {
        error = "the range " + std::string(item) + " runs backwards";
        return false;
    }
    std::fill(chosen + first, chosen + last + 1, true);
    return true;
}

} // namespace

bool read_bank_list(std::string_view text, std::vector<int>& banks, std::string& error)
{
    bool chosen[last_bank + 1] = {};
    for (std::size_t start = 0;;) {
        // After a trailing comma, start equals the text's size, so one more, empty item is read
        // and refused, as an empty list is.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (!read_item(text.substr(start, comma - start), chosen, error)) {
            return false;
        }
        if (comma == text.size()) {
            break;
        }
        start = comma + 1;
    }
    // banks is touched only once the whole list has been read, so a refused list leaves it as it
    // was. Walking the marks sorts and merges: 5,1-3,2 gives 1, 2, 3, 5.
    banks.clear();
    for (int bank = first_bank; bank <= last_bank; ++bank) {
        if (chosen[bank]) {
            banks.push_back(bank);
        }
    }
    return true;
}
