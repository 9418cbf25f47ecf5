// Emulated devices behind pseudo-terminal links, for a machine where the
// backups run as a service: for each NAME, a device with banks of its own on
// a pseudo-terminal whose node the group dialout may read and write, a link
// FOLDER/NAME to that node, and FOLDER/NAME.expected, the memory bank file
// that a backup of the device must give. NAME:silent is a device that
// answers nothing. FOLDER/ready appears when every device is served; the
// devices are served until SIGTERM or SIGINT.
//   usage: pty_devices FOLDER NAME[:silent]...
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "emulator/device_emulator.h"
#include "emulator/emulator_line.h"

namespace {

struct served_device {
    std::string name;
    device_emulator device;
    emulator_line line;
    line_pace pace;
};

volatile std::sig_atomic_t stop_asked = 0;

void ask_to_stop(int)
{
    stop_asked = 1;
}

// Banks of the device's own, so that one device's backup cannot pass for
// another's.
void mark_banks(served_device& served, int number)
{
    fill_default_banks(served.device);
    const std::string mark = std::to_string(number);
    served.device.banks[0].lines[1] = "DEVICE" + mark;
    served.device.banks[117].lines[2] = "PUMP " + served.name;
}

// Opens the device's line, gives its node to dialout and links it from the
// folder; false with the reason on the standard error.
bool set_up(served_device& served, const std::string& folder, gid_t dialout)
{
    std::string error;
    if (!emulator_line_open(served.line, true, error)) {
        std::fprintf(stderr, "pty_devices: %s: %s\n", served.name.c_str(), error.c_str());
        return false;
    }
    const std::string link = folder + "/" + served.name;
    if (chown(served.line.slave_path.c_str(), 0, dialout) != 0 ||
        chmod(served.line.slave_path.c_str(), 0660) != 0 ||
        symlink(served.line.slave_path.c_str(), link.c_str()) != 0) {
        std::perror(("pty_devices: " + link).c_str());
        return false;
    }
    std::ofstream(folder + "/" + served.name + ".expected", std::ios::binary)
        << bank_file_text(served.device);
    return true;
}

void serve_until_stopped(std::list<served_device>& devices)
{
    while (stop_asked == 0) {
        std::vector<pollfd> entries(devices.size());
        int wait = 100;
        std::size_t index = 0;
        for (served_device& served : devices) {
            int line_wait = -1;
            emulator_poll_setup(served.device, served.line, served.pace, entries[index++], line_wait);
            wait = line_wait >= 0 ? std::min(wait, line_wait) : wait;
        }
        poll(entries.data(), entries.size(), wait);
        for (served_device& served : devices) {
            while (emulator_pump(served.device, served.line, served.pace)) {
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: pty_devices FOLDER NAME[:silent]...\n");
        return 2;
    }
    const group* dialout = getgrnam("dialout");
    if (dialout == nullptr) {
        std::fprintf(stderr, "pty_devices: no group dialout\n");
        return 1;
    }
    const std::string folder = argv[1];
    std::signal(SIGTERM, ask_to_stop);
    std::signal(SIGINT, ask_to_stop);
    std::list<served_device> devices; // a list: the lines stay where they are made
    for (int i = 2; i < argc; ++i) {
        std::string name = argv[i];
        const bool silent = name.size() > 7 && name.ends_with(":silent");
        served_device& served = devices.emplace_back();
        served.name = silent ? name.substr(0, name.size() - 7) : name;
        mark_banks(served, i - 1);
        served.device.faults.silent = silent;
        if (!set_up(served, folder, dialout->gr_gid)) {
            return 1;
        }
    }
    std::ofstream(folder + "/ready") << "ready\n";
    serve_until_stopped(devices);
    for (served_device& served : devices) {
        emulator_line_close(served.line);
    }
    return 0;
}
