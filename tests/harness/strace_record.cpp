// Reading the records that strace -y -xx writes of a process's calls.
#include "harness/strace_record.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace {

// Decodes the run of \xNN escapes (strace -xx) that starts at position and
// moves position past it.
std::string take_escaped(const std::string& text, std::size_t& position)
{
    std::string bytes;
    while (position + 4 <= text.size() && text.compare(position, 2, "\\x") == 0 &&
           std::isxdigit(static_cast<unsigned char>(text[position + 2])) != 0 &&
           std::isxdigit(static_cast<unsigned char>(text[position + 3])) != 0) {
        bytes += static_cast<char>(std::stoi(text.substr(position + 2, 2), nullptr, 16));
        position += 4;
    }
    return bytes;
}

// True for the characters of a system call's name.
bool is_call_name_character(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return std::islower(byte) != 0 || std::isdigit(byte) != 0 || c == '_';
}

// The number after the last " = " of a traced call; -1 when there is none.
long traced_result(const std::string& text)
{
    const std::size_t equals = text.rfind(" = ");
    if (equals == std::string::npos) {
        return -1;
    }
    char* end = nullptr;
    const long result = std::strtol(text.c_str() + equals + 3, &end, 10);
    return end == text.c_str() + equals + 3 ? -1 : result;
}

// The time that strace -ttt puts before a call, SECONDS.MICROSECONDS and a
// blank, in microseconds; moves position past it. -1, position left alone,
// when the text does not start with one.
long long take_time(const std::string& text, std::size_t& position)
{
    const std::size_t point = text.find_first_not_of("0123456789");
    constexpr std::size_t fraction_digits = 6;
    if (point == 0 || point == std::string::npos || text[point] != '.' ||
        text.find_first_not_of("0123456789", point + 1) != point + 1 + fraction_digits ||
        text.compare(point + 1 + fraction_digits, 1, " ") != 0) {
        return -1;
    }
    constexpr long long per_second = 1000000;
    const long long microseconds =
        std::stoll(text.substr(0, point)) * per_second + std::stoll(text.substr(point + 1, fraction_digits));
    position = point + 1 + fraction_digits + 1;
    return microseconds;
}

} // namespace

bool parse_traced_call(const std::string& text, traced_call& call)
{
    std::size_t name = 0;
    const long long microseconds = take_time(text, name);
    const std::size_t open = text.find('(', name);
    if (open == name || open == std::string::npos ||
        !std::all_of(text.begin() + static_cast<long>(name), text.begin() + static_cast<long>(open),
                     is_call_name_character)) {
        return false;
    }
    call = traced_call{};
    call.name = text.substr(name, open - name);
    call.microseconds = microseconds;
    call.result = traced_result(text);
    std::size_t position = open + 1;
    if (position >= text.size() || std::isdigit(static_cast<unsigned char>(text[position])) == 0) {
        return true;
    }
    std::size_t digits = 0;
    call.descriptor = std::stoi(text.substr(position), &digits);
    position += digits;
    if (text.compare(position, 1, "<") == 0) {
        ++position;
        call.path = take_escaped(text, position);
        if (text.compare(position, 1, ">") != 0) {
            return false;
        }
        ++position;
    }
    if (text.compare(position, 3, ", \"") == 0) {
        position += 3;
        call.bytes = take_escaped(text, position);
        call.has_bytes = text.compare(position, 1, "\"") == 0;
    }
    return true;
}

std::vector<traced_call> traced_calls(const std::string& trace_file)
{
    std::vector<traced_call> calls;
    std::ifstream trace(trace_file);
    std::string text;
    while (std::getline(trace, text)) {
        traced_call call;
        if (parse_traced_call(text, call)) {
            calls.push_back(call);
        }
    }
    return calls;
}
