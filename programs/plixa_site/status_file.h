// DIR/status.json: this PC's account of the site's last backup, written
// durably at the end of each one, and read back for the next one's times of
// last success and for plixa_site status.
#pragma once

#include <map>
#include <string>

#include "plixa_site/site_state.h"
#include "tool/json_reader.h"

inline constexpr const char* status_file_name = "status.json";

// "new", "changed", "unchanged", "failed".
const char* result_word(backup_result result);

// The document for the backup just done.
std::string status_document(const site_state& state, int exit_status);

// Writes it in place of DIR/status.json, durably. False with the reason.
bool write_status_file(const site_state& state, int exit_status, std::string& error);

// The last document, read; false with the reason where there is none or it
// is no JSON object.
bool read_status_file(const std::string& directory, json_value& document, std::string& error);

// Each device's time of last success in a document, by name.
std::map<std::string, std::time_t> last_successes(const json_value& document);
