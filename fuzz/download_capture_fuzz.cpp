// Fuzz target: the download's capture over arbitrary device byte streams. The
// file it leaves must always be the stream cut into reply lines at each LF,
// three lines a record, each record its number (001 upward), a blank and its
// lines separated by blanks, LF after the third: nothing lost, nothing added,
// and not one byte taken after the LF that completes record 200. A complete
// download takes the backup's place exactly when the upload would send it
// back as it was; otherwise it stays, whole, in the partial file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "plixa_load/bank_download.h"
#include "plixa_load/load_state.h"

namespace {

constexpr int records_in_a_download = 200;

// The file for a stream, built from its lines rather than byte by byte.
std::string records_for(const std::string& stream)
{
    if (stream.empty()) {
        return "";
    }
    std::vector<std::string> lines(1);
    for (char byte : stream) {
        if (byte == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += byte;
        }
    }
    std::string file;
    for (std::size_t first = 0; first < lines.size(); first += 3) {
        char number[24];
        std::snprintf(number, sizeof number, "%03zu ", first / 3 + 1);
        file += number;
        const std::size_t last = std::min(first + 3, lines.size());
        for (std::size_t line = first; line < last; ++line) {
            file += lines[line];
            file += (line + 1 < last) ? " " : "";
        }
        if (last - first == 3 && last < lines.size()) {
            file += '\n'; // the third line's LF ends the record
            if (first / 3 + 1 == records_in_a_download) {
                break;
            }
        }
    }
    return file;
}

std::string contents_of(const char* name)
{
    std::ifstream file(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

[[noreturn]] void finding(const char* what)
{
    std::fprintf(stderr, "capture fault: %s\n", what);
    std::abort();
}

// Whether the upload would send a complete download's file back exactly, from
// its reply lines: at most 8192 bytes, every line 1 of 11 bytes, no blank in
// a line 2, no CR anywhere.
bool restorable(const std::string& stream, const std::string& file)
{
    if (file.size() > 8192 || stream.find('\r') != std::string::npos) {
        return false;
    }
    std::size_t line = 0;
    std::size_t start = 0;
    for (std::size_t end = stream.find('\n'); end != std::string::npos; end = stream.find('\n', start)) {
        const std::string_view text(stream.data() + start, end - start);
        if ((line % 3 == 0 && text.size() != 11) || (line % 3 == 1 && text.find(' ') != std::string::npos)) {
            return false;
        }
        ++line;
        start = end + 1;
    }
    return true;
}

} // namespace

// The capture's files go into a directory of its own, and the program's
// messages out of sight.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char directory[] = "/tmp/capture-fuzz-XXXXXX";
    if (mkdtemp(directory) == nullptr || chdir(directory) != 0 ||
        std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static load_state state;
    state = load_state{};
    state.receive_mode = receive_mode_value::capture;
    state.bank_file = std::fopen("plixa_memorybank.partial", "w");
    if (state.bank_file == nullptr) {
        std::abort();
    }
    std::size_t taken = 0;
    handler_result result = handler_result::loop_continue;
    while (taken < size && result == handler_result::loop_continue) {
        result = capture_byte(state, data[taken]);
        ++taken;
    }
    const std::string stream(reinterpret_cast<const char*>(data), taken);
    std::string file;
    const bool completed = result != handler_result::loop_continue;
    if (completed) {
        if (std::count(stream.begin(), stream.end(), '\n') != 600 || stream.back() != '\n') {
            finding("the download completed on other than its 600th LF");
        }
        file = contents_of(result == handler_result::loop_stop ? "plixa_memorybank"
                                                               : "plixa_memorybank.partial");
        if ((result == handler_result::loop_stop) != restorable(stream, file)) {
            finding("a capture was put in the backup's place, or kept from it, wrongly");
        }
        if (state.reply_capture.restorable.file_length != file.size()) {
            finding("the tracked length differs from the file's");
        }
    } else {
        abandon_download(state);
        file = contents_of("plixa_memorybank.partial");
    }
    if (file != records_for(stream)) {
        finding("the file differs from the stream's lines in records");
    }
    std::remove("plixa_memorybank");
    std::remove("plixa_memorybank.partial");
    return 0;
}
