// One gauge family after the other, each with its help and type lines.
#include "plixa_site/metrics_file.h"

#include <cstdio>
#include <functional>

#include "bank_file/durable_replace.h"

namespace {

// A label value with '\', '"' and LF escaped, as the format asks.
std::string label_value(const std::string& text)
{
    // Works byte by byte, so the bytes of a UTF-8 name pass through as they are; a name a"b comes
    // out as a\"b.
    std::string escaped;
    for (char byte : text) {
        escaped += byte == '\\' ? "\\\\" : byte == '"' ? "\\\"" : byte == '\n' ? "\\n" : std::string(1, byte);
    }
    return escaped;
}

// 15 significant digits keep a present-day timestamp such as 1700000000 whole, without an
// exponent, and still print 2.5 as 2.5 with no trailing zeros.
std::string number_text(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// Each series names its site folder too, so that the files of two sites on
// one PC, read by one exporter, never give the same series twice.
std::string site_label(const site_state& state)
{
    return "site=\"" + label_value(state.options.directory) + "\"";
}

// value_of fills in the device's value and returns whether it has one. On false the device gets no
// line in this family, but the family's help and type lines are written all the same. name and
// help go in unescaped, so neither may hold a line break.
void add_family(std::string& text, const site_state& state, const std::string& name, const std::string& help,
                const std::function<bool(const device_outcome&, double&)>& value_of)
{
    text += "# HELP " + name + " " + help + "\n# TYPE " + name + " gauge\n";
    for (const device_outcome& outcome : state.outcomes) {
        double value = 0;
        if (value_of(outcome, value)) {
            text += name + "{" + site_label(state) + ",device=\"" + label_value(outcome.device.name) +
                    "\"} " + number_text(value) + "\n";
        }
    }
}

} // namespace

std::string metrics_text(const site_state& state)
{
    std::string text;
    add_family(text, state, "plixa_backup_success",
               "Whether the device's last backup succeeded (1) or failed (0).",
               [](const device_outcome& outcome, double& value) {
                   // New, changed and unchanged all count as success; only a failed result gives
                   // 0.
                   value = outcome.result == backup_result::failed ? 0 : 1;
                   return true;
               });
    add_family(text, state, "plixa_backup_last_success_timestamp_seconds",
               "When the device was last backed up, in seconds since the epoch.",
               [](const device_outcome& outcome, double& value) {
                   value = static_cast<double>(outcome.last_success);
                   // A last_success of 0 stands for a device that never had a good backup. It is
                   // left out here, as a 0 would read as a backup made in 1970.
                   return outcome.last_success > 0;
               });
    add_family(
        text, state, "plixa_backup_banks_changed", "Banks that the device's last backup found changed.",
        [](const device_outcome& outcome, double& value) {
            // A new backup gives 0 as well, since there was no earlier one to compare its banks
            // with.
            value = outcome.result == backup_result::changed ? double(outcome.banks_changed.size()) : 0;
            return true;
        });
    add_family(text, state, "plixa_backup_duration_seconds", "Seconds the device's last backup took.",
               [](const device_outcome& outcome, double& value) {
                   value = outcome.seconds;
                   return true;
               });
    text +=
        "# HELP plixa_backup_devices Devices in the site's inventory.\n# TYPE plixa_backup_devices gauge\n";
    // Counts every outcome, failed ones included, and carries no device label as it speaks for the
    // whole site.
    text += "plixa_backup_devices{" + site_label(state) + "} " + std::to_string(state.outcomes.size()) + "\n";
    return text;
}

bool write_metrics_file(const site_state& state, std::string& error)
{
    // The whole text is built before the file is touched. state.options.metrics must not be empty,
    // which run_backup checks before it calls.
    if (!write_file_durably(state.options.metrics, metrics_text(state), error)) {
        error = state.options.metrics + ": " + error;
        return false;
    }
    return true;
}
