// The status table, or the same as JSON.
#include "plixa_site/site_status.h"

#include <cstdio>

#include "plixa_site/git_commands.h"
#include "plixa_site/site_folder.h"
#include "plixa_site/status_file.h"
#include "tool/json_writer.h"

namespace {

// A device's last change in the history: the commit, its time and what its
// message says of the device.
struct last_change {
    std::string commit;
    std::time_t time = 0;
    std::string line; // "banks 042, 117 changed" or "new"
};

// One device's row: all but the last field come from status.json, and change comes from the git
// history.
struct device_status {
    std::string name;
    std::string port;
    std::string result;
    std::string reason;
    std::time_t last_success = 0;
    last_change change;
};

// Asks git for the newest commit that touched the device's backup. The format puts the hash on the
// first line, the commit time in seconds on the second and the whole message from the third on.
last_change find_last_change(const std::string& folder, const std::string& name)
{
    const git_run run = run_git(folder, {"log", "-1", "--format=%H%n%ct%n%B", "--", name + ".banks"});
    last_change change;
    std::vector<std::string> lines;
    // Splits the output at its newlines; text after the last newline would be dropped.
    for (std::size_t at = 0, end = 0; (end = run.output.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(run.output.substr(at, end - at));
    }
    // For a file that no commit has touched, git log prints nothing. The change returned then has
    // an empty commit, which the table shows as "never" and the JSON as null.
    if (run.status != 0 || lines.size() < 2) {
        return change;
    }
    change.commit = lines[0];
    change.time = static_cast<std::time_t>(std::stoll(lines[1]));
    for (std::size_t index = 2; index < lines.size(); ++index) {
        // The message has a line for a device as its name, a colon and a space, and 2 is the
        // length of the last two. With the colon compared too, "plc1" does not match the line of
        // "plc10". From "plc1: bank 042 changed" the rest, "bank 042 changed", is kept; with no
        // such line, change.line stays empty.
        if (lines[index].compare(0, name.size() + 2, name + ": ") == 0) {
            change.line = lines[index].substr(name.size() + 2);
        }
    }
    return change;
}

// Runs git once for each device, so the time taken grows with the site. A document without devices
// gives an empty list, not an error.
std::vector<device_status> read_statuses(const std::string& folder, const json_value& document)
{
    std::vector<device_status> statuses;
    const json_value* devices = json_member(document, "devices");
    if (devices == nullptr) {
        return statuses;
    }
    for (const json_value& device : devices->items) {
        device_status status;
        status.name = json_member_text(device, "name");
        status.port = json_member_text(device, "port");
        status.result = json_member_text(device, "result");
        status.reason = json_member_text(device, "reason");
        status.last_success = static_cast<std::time_t>(json_member_number(device, "last_success"));
        status.change = find_last_change(folder, status.name);
        statuses.push_back(status);
    }
    return statuses;
}

// The banks a commit's line names: "banks 042, 117 changed" gives 042 and
// 117; "new" none.
std::vector<std::string> banks_named(const std::string& line)
{
    std::vector<std::string> banks;
    const std::size_t start = line.find(' ');
    const std::size_t end = line.rfind(" changed");
    // The four letters compared cover both "bank" and "banks"; "new" fails here and gives an empty
    // list.
    if (line.compare(0, 4, "bank") != 0 || start == std::string::npos || end == std::string::npos ||
        end < start) {
        return banks;
    }
    // In "banks 042, 117 changed", start is 5 and end is 14, so the list is the 8 characters "042,
    // 117".
    const std::string list = line.substr(start + 1, end - start - 1);
    // Each number takes five places: three digits, a comma and a space. In "042, 117" the numbers
    // start at 0 and 5, and the next step, 10, is past the end.
    for (std::size_t at = 0; at < list.size(); at += 5) {
        banks.push_back(list.substr(at, 3));
    }
    return banks;
}

std::string time_text(std::time_t time)
{
    // A time of 0 stands for never, as in device_outcome, and must not be shown as a date in 1970.
    if (time <= 0) {
        return "never";
    }
    char text[32];
    std::tm local{};
    localtime_r(&time, &local);
    // The text is in the PC's local time and has 16 characters for a four-digit year, the width of
    // the table's two time columns.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

void print_table(const std::vector<device_status>& statuses)
{
    // 6 is the length of the heading "DEVICE", so the column is at least as wide as its heading.
    std::size_t width = 6;
    for (const device_status& status : statuses) {
        width = std::max(width, status.name.size());
    }
    const int name_width = static_cast<int>(width);
    std::printf("%-*s  %-9s  %-16s  %-16s  %s\n", name_width, "DEVICE", "RESULT", "LAST SUCCESS",
                "LAST CHANGE", "WHAT CHANGED");
    for (const device_status& status : statuses) {
        // The strings made by time_text last until the whole printf call is done, so their c_str
        // pointers hold while it prints.
        std::printf("%-*s  %-9s  %-16s  %-16s  %s\n", name_width, status.name.c_str(), status.result.c_str(),
                    time_text(status.last_success).c_str(),
                    status.change.commit.empty() ? "never" : time_text(status.change.time).c_str(),
                    status.change.line.c_str());
    }
    // The reasons go below the table, where their length can't upset its columns.
    for (const device_status& status : statuses) {
        if (status.result == "failed") {
            std::printf("%s failed: %s\n", status.name.c_str(), status.reason.c_str());
        }
    }
}

void json_last_change(json_writer& json, const last_change& change)
{
    if (change.commit.empty()) {
        json_null(json);
        return;
    }
    json_open_object(json);
    json_key(json, "commit");
    json_string(json, change.commit);
    json_key(json, "time");
    json_time_or_null(json, change.time);
    json_key(json, "what");
    json_string(json, change.line);
    json_key(json, "banks");
    json_string_array(json, banks_named(change.line));
    json_close_object(json);
}

void json_device_status(json_writer& json, const device_status& status)
{
    json_open_object(json);
    json_key(json, "name");
    json_string(json, status.name);
    json_key(json, "port");
    json_string(json, status.port);
    json_key(json, "result");
    json_string(json, status.result);
    json_key(json, "reason");
    json_string_or_null(json, status.reason);
    json_key(json, "last_success");
    json_time_or_null(json, status.last_success);
    json_key(json, "last_change");
    json_last_change(json, status.change);
    json_close_object(json);
}

void json_statuses(const std::string& folder, const json_value& document,
                   const std::vector<device_status>& statuses)
{
    json_writer json;
    json_open_object(json);
    json_key(json, "site");
    json_string(json, folder);
    json_key(json, "last_backup");
    // "finished" is the time at which the last backup's status document was built.
    json_time_or_null(json, static_cast<long long>(json_member_number(document, "finished")));
    json_key(json, "devices");
    json_open_array(json);
    for (const device_status& status : statuses) {
        json_device_status(json, status);
    }
    json_close_array(json);
    json_close_object(json);
    std::printf("%s\n", json.text.c_str());
}

} // namespace

int run_status(site_state& state)
{
    std::string error;
    std::string& folder = state.options.directory;
    json_value document;
    // The folder is resolved first because the two later steps use the result. A site with no
    // status.json yet stops here too, so status on it ends in trouble until a backup has been
    // made.
    if (!resolve_site_folder(folder, folder, error) || !check_site_folder(folder, error) ||
        !read_status_file(folder, document, error)) {
        std::fprintf(stderr, "plixa_site: %s\n", error.c_str());
        return exit_trouble;
    }
    const std::vector<device_status> statuses = read_statuses(folder, document);
    if (state.options.json) {
        json_statuses(folder, document, statuses);
    } else {
        print_table(statuses);
    }
    // The exit status repeats the last backup's result for the devices: one that failed then gives
    // exit_trouble now, in either output form, even though the status itself was shown in full.
    for (const device_status& status : statuses) {
        if (status.result == "failed") {
            return exit_trouble;
        }
    }
    return exit_done;
}
