// The records of one run of plixa_site, owned by its main routine: the
// command line, the site's inventory and each device's outcome.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// The exit statuses: every device backed up (or the command done), and
// trouble: a device that failed, a site that cannot be used, a bad command
// line.
inline constexpr int exit_done = 0;
inline constexpr int exit_trouble = 2;

enum class site_command { none, init, backup, status };

struct site_options {
    site_command command = site_command::none;
    std::string directory;
    int jobs = 0;             // reads at once; 0: every device at once
    std::string timeout;      // plixa_banks read's --timeout, as given
    std::string on_change;    // run for each changed or new device
    std::string on_failure;   // run for each failed device
    double hook_timeout = 60; // seconds a hook may run
    std::string metrics;      // the node exporter's textfile, if any
    bool push = false;
    bool json = false; // status as JSON
    bool help = false;
    bool version = false;
};

// One line of the inventory.
struct site_device {
    std::string name;
    std::string port;
    int line = 0; // in the devices file
};

enum class backup_result { new_backup, changed, unchanged, failed };

struct device_outcome {
    site_device device;
    backup_result result = backup_result::failed;
    std::string reason;                     // why it failed
    std::vector<std::string> banks_changed; // three-digit numbers, in order
    double seconds = 0;
    std::time_t last_success = 0; // 0: never
};

// What happened to the history: the commit made, if any, and the push.
struct history_outcome {
    std::string commit; // its hash; empty when nothing changed or it failed
    std::string commit_error;
    bool push_asked = false;
    bool pushed = false;
    std::string push_error;
};

struct site_state {
    site_options options;
    std::string banks_program; // plixa_banks beside this program
    std::vector<site_device> devices;
    std::vector<device_outcome> outcomes; // in the inventory's order
    history_outcome history;
    std::time_t started = 0;
};
