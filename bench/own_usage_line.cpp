// own_usage's "U s user, S s system, E s elapsed" read back.
#include "own_usage_line.h"

#include <cstdlib>
#include <string_view>

namespace {

// A number of seconds and the words that must follow it, read at position
// and moved past; -1 when either is not there.
double take_seconds(const char*& position, std::string_view words)
{
    char* end = nullptr;
    const double seconds = std::strtod(position, &end);
    if (end == position || !std::string_view(end).starts_with(words)) {
        return -1;
    }
    position = end + words.size();
    return seconds;
}

} // namespace

own_usage_figures read_own_usage(const std::string& errors)
{
    own_usage_figures figures;
    const std::string lead = "own_usage: ";
    const std::size_t at = errors.rfind(lead);
    if (at == std::string::npos) {
        return figures;
    }
    const char* position = errors.c_str() + at + lead.size();
    const double user = take_seconds(position, " s user, ");
    const double system = user < 0 ? -1 : take_seconds(position, " s system, ");
    figures.cpu_seconds = system < 0 ? -1 : user + system;
    figures.elapsed_seconds = system < 0 ? -1 : take_seconds(position, " s elapsed");
    return figures;
}
