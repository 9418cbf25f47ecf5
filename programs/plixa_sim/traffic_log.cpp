// Writing the traffic log of the simulated line.
#include "plixa_sim/traffic_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tool/file_kind.h"

namespace {

constexpr std::size_t row_bytes = 16;
// A pause longer than this between two bytes starts a new row.
constexpr double quiet_seconds = 0.010;

// Keeps the reason of the first write to the log that failed.
void note_failure(traffic_log& log)
{
    if (log.error_number == 0 && std::ferror(log.file) != 0) {
        log.error_number = errno != 0 ? errno : EIO;
    }
}

// Writes the row being gathered, if any.
void write_row(traffic_log& log)
{
    if (log.row.empty()) {
        return;
    }
    std::fputs(traffic_log_row(log.row_seconds, log.row_to_device, log.row).c_str(), log.file);
    note_failure(log);
    log.row.clear();
}

// True when the byte ends a command (to the device) or a reply line (from it).
bool ends_row(bool to_device, char byte)
{
    return byte == (to_device ? '\r' : '\n');
}

// Refuses a log that is not a regular file; a name that does not exist yet
// passes. False with the message.
bool check_log_status(const std::string& path, const struct stat& status, std::string& error)
{
    error = not_regular_refusal(path, "the log", status.st_mode);
    return error.empty();
}

// Opens (or creates) the log for writing without waiting on it, checks
// again that what was opened is a regular file, and only then empties it, so
// that a file swapped in after the first check is refused and left as it is.
// Returns the descriptor, or -1 with the message.
int open_log_file(const std::string& path, std::string& error)
{
    int descriptor = -1;
    do {
        descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        error = "cannot make the log " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        error = "cannot make the log " + path + ": " + std::strerror(errno);
    } else if (check_log_status(path, status, error)) {
        const int flags = fcntl(descriptor, F_GETFL);
        if (flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
            ftruncate(descriptor, 0) == 0) {
            return descriptor;
        }
        error = "cannot make the log " + path + ": " + std::strerror(errno);
    }
    close(descriptor);
    return -1;
}

} // namespace

bool traffic_log_check(const std::string& path, std::string& error)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        error = "cannot make the log " + path + ": " + std::strerror(errno);
        return false;
    }
    return check_log_status(path, status, error);
}

bool traffic_log_open(traffic_log& log, const std::string& path, std::string& error)
{
    log.path = path;
    if (!traffic_log_check(path, error)) {
        return false;
    }
    const int descriptor = open_log_file(path, error);
    if (descriptor < 0) {
        return false;
    }
    log.file = fdopen(descriptor, "w");
    if (log.file == nullptr) {
        error = "cannot make the log " + path + ": " + std::strerror(errno);
        close(descriptor);
        return false;
    }
    setvbuf(log.file, nullptr, _IOLBF, 0);
    log.start = std::chrono::steady_clock::now();
    const std::time_t now = std::time(nullptr);
    char started[64];
    std::strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S %z", std::localtime(&now));
    std::fprintf(log.file,
                 "# plixa_sim traffic log, started %s\n"
                 "# seconds since the start, direction (PC>DEV to the device, DEV>PC from the device),\n"
                 "# up to 16 bytes in hex, the same bytes as text ('.' for bytes that do not print)\n",
                 started);
    note_failure(log);
    return true;
}

double traffic_log_seconds(const traffic_log& log)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - log.start).count();
}

void traffic_log_bytes(traffic_log& log, bool to_device, std::string_view bytes, double seconds)
{
    if (log.file == nullptr) {
        return;
    }
    if (!log.row.empty() && (log.row_to_device != to_device || seconds - log.last_seconds > quiet_seconds)) {
        write_row(log);
    }
    for (char byte : bytes) {
        if (log.row.empty()) {
            log.row_to_device = to_device;
            log.row_seconds = seconds;
        }
        log.row += byte;
        if (log.row.size() == row_bytes || ends_row(to_device, byte)) {
            write_row(log);
        }
    }
    log.last_seconds = seconds;
}

bool traffic_log_close(traffic_log& log, std::string& error)
{
    if (log.file == nullptr) {
        return true;
    }
    write_row(log);
    if (std::fclose(log.file) != 0 && log.error_number == 0) {
        log.error_number = errno;
    }
    log.file = nullptr;
    if (log.error_number != 0) {
        error = "cannot write the log " + log.path + ": " + std::strerror(log.error_number);
        return false;
    }
    return true;
}

std::string traffic_log_row(double seconds, bool to_device, std::string_view bytes)
{
    std::string hex;
    std::string text;
    for (unsigned char c : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%s%02X", hex.empty() ? "" : " ", c);
        hex += pair;
        text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    }
    char row[160];
    std::snprintf(row, sizeof row, "%12.6f %s  %-47s  |%s|\n", seconds, to_device ? "PC>DEV" : "DEV>PC",
                  hex.c_str(), text.c_str());
    return row;
}
