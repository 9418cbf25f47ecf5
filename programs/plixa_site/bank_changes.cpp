// Backups compared record by record.
#include "plixa_site/bank_changes.h"

#include <map>

namespace {

// Each bank's record, the line that follows its number, by number.
std::map<std::string, std::string_view> records_of(std::string_view file)
{
    // The keys are copies but the values point into file, so the map must not outlive that text.
    std::map<std::string, std::string_view> records;
    for (std::size_t at = 0; at < file.size();) {
        std::size_t end = file.find('\n', at);
        // A last line without an LF runs to the end of the text; at then passes the size and the
        // loop stops.
        end = end == std::string_view::npos ? file.size() : end;
        const std::string_view line = file.substr(at, end - at);
        at = end + 1;
        // Shorter lines hold no full number and are skipped. If a number comes twice, the later
        // record replaces the earlier.
        if (line.size() >= 3) {
            records[std::string(line.substr(0, 3))] = line.substr(3);
        }
    }
    return records;
}

} // namespace

std::vector<std::string> banks_changed(std::string_view before, std::string_view after)
{
    const auto old_records = records_of(before);
    const auto new_records = records_of(after);
    std::vector<std::string> changed;
    auto old_record = old_records.begin();
    auto new_record = new_records.begin();
    // Both maps are sorted by number, so one merging pass suffices and the result is sorted too.
    // With 001 and 002 before, 002 and 003 after, 001 and 003 are listed, and 002 only if its
    // record differs.
    while (old_record != old_records.end() || new_record != new_records.end()) {
        if (new_record == new_records.end() ||
            (old_record != old_records.end() && old_record->first < new_record->first)) {
            changed.push_back((old_record++)->first);
        } else if (old_record == old_records.end() || new_record->first < old_record->first) {
            changed.push_back((new_record++)->first);
        } else {
            if (old_record->second != new_record->second) {
                changed.push_back(old_record->first);
            }
            ++old_record;
            ++new_record;
        }
    }
    return changed;
}

std::string bank_list_text(const std::vector<std::string>& banks, std::string_view separator)
{
    std::string text;
    for (const std::string& bank : banks) {
        // The separator goes before each bank but the first; an empty list gives an empty text.
        text += (text.empty() ? "" : std::string(separator)) + bank;
    }
    return text;
}
