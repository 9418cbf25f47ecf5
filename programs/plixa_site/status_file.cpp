// status.json written with the tools' JSON writer and read back.
#include "plixa_site/status_file.h"

#include <cerrno>
#include <cstring>

#include "bank_file/durable_replace.h"
#include "plixa_site/file_text.h"
#include "tool/json_writer.h"

namespace {

void json_device(json_writer& json, const device_outcome& outcome)
{
    json_open_object(json);
    json_key(json, "name");
    json_string(json, outcome.device.name);
    json_key(json, "port");
    json_string(json, outcome.device.port);
    json_key(json, "file");
    // The same name that find_last_change gives to git log, so the two must change together.
    json_string(json, outcome.device.name + ".banks");
    json_key(json, "result");
    json_string(json, result_word(outcome.result));
    json_key(json, "reason");
    // Only a failed device's reason is passed on; text left in any other outcome is not written.
    json_string_or_null(json, outcome.result == backup_result::failed ? outcome.reason : "");
    json_key(json, "banks_changed");
    json_string_array(json, outcome.banks_changed);
    json_key(json, "seconds");
    json_seconds(json, outcome.seconds);
    json_key(json, "last_success");
    json_time_or_null(json, outcome.last_success);
    json_close_object(json);
}

// Adds its keys to the object the caller has open, so it has to be called between that object's
// opening and closing. A null "push" means that no push was asked for, which a reader can tell
// from one that was tried and failed: that is an object with "pushed" false and the reason.
void json_history(json_writer& json, const history_outcome& history)
{
    json_key(json, "commit");
    json_string_or_null(json, history.commit);
    json_key(json, "commit_error");
    json_string_or_null(json, history.commit_error);
    json_key(json, "push");
    if (!history.push_asked) {
        json_null(json);
        return;
    }
    json_open_object(json);
    json_key(json, "pushed");
    json_bool(json, history.pushed);
    json_key(json, "reason");
    json_string_or_null(json, history.push_error);
    json_close_object(json);
}

} // namespace

// These words are stored in status.json, and run_status and print_table compare them with
// "failed", so changing one here means changing it there.
const char* result_word(backup_result result)
{
    switch (result) {
    case backup_result::new_backup:
        return "new";
    case backup_result::changed:
        return "changed";
    case backup_result::unchanged:
        return "unchanged";
    case backup_result::failed:
        // Leaves the switch for the return below, which also gives a value outside the enumeration
        // a word.
        break;
    }
    return "failed";
}

// Takes the finishing time as it runs and the history and outcomes as they stand, so it has to be
// called after the commit and any push to record them.
std::string status_document(const site_state& state, int exit_status)
{
    json_writer json;
    json_open_object(json);
    json_key(json, "site");
    json_string(json, state.options.directory);
    json_key(json, "started");
    json_time_or_null(json, state.started);
    json_key(json, "finished");
    json_time_or_null(json, std::time(nullptr));
    json_history(json, state.history);
    json_key(json, "devices");
    json_open_array(json);
    for (const device_outcome& outcome : state.outcomes) {
        json_device(json, outcome);
    }
    json_close_array(json);
    json_key(json, "exit_status");
    // The exit statuses are 0 and 2, so the change to an unsigned type keeps their value.
    json_number(json, static_cast<std::size_t>(exit_status));
    json_close_object(json);
    return json.text + "\n";
}

bool write_status_file(const site_state& state, int exit_status, std::string& error)
{
    const std::string path = state.options.directory + "/" + status_file_name;
    if (!write_file_durably(path, status_document(state, exit_status), error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool read_status_file(const std::string& directory, json_value& document, std::string& error)
{
    const std::string path = directory + "/" + status_file_name;
    std::string text;
    if (!read_file_text(path, text)) {
        // A missing file is the ordinary state of a new site, so it gets a plain sentence in place
        // of the system's message.
        error = path + ": " + (errno == ENOENT ? "no backup has been made here yet" : std::strerror(errno));
        return false;
    }
    // Text that is valid JSON but, say, an array gets past json_read and is turned down by its
    // kind; with no parser message to show, the reason is then "not an object".
    if (!json_read(text, document, error) || document.kind != json_kind::object) {
        error = path + ": not a status document: " + (error.empty() ? "not an object" : error);
        return false;
    }
    return true;
}

std::map<std::string, std::time_t> last_successes(const json_value& document)
{
    std::map<std::string, std::time_t> times;
    if (const json_value* devices = json_member(document, "devices"); devices != nullptr) {
        for (const json_value& device : devices->items) {
            const double time = json_member_number(device, "last_success");
            // A device that has never succeeded is left out of the map, so a name that is absent
            // means never. Where a name occurs twice, the later entry wins.
            if (time > 0) {
                times[json_member_text(device, "name")] = static_cast<std::time_t>(time);
            }
        }
    }
    return times;
}
