// Emulated devices behind pseudo-terminal links, for a machine where the
// backups run as a service: for each NAME, a device with banks of its own on
// a pseudo-terminal whose node the group dialout may read and write, a link
// FOLDER/NAME to that node, and FOLDER/NAME.expected, the memory bank file
// that a backup of the device must give. NAME:silent is a device that
// answers nothing. FOLDER/ready appears when every device is served; the
// devices are served until SIGTERM or SIGINT.
//   usage: pty_devices FOLDER NAME[:silent]...
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness/emulated_adapters.h"

namespace {

volatile std::sig_atomic_t stop_asked = 0;

void ask_to_stop(int)
{
    stop_asked = 1;
}

// Gives the device's node to dialout and links it from the folder; false
// with the reason on the standard error.
bool set_up(const emulated_adapter& served, const std::string& folder, gid_t dialout)
{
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
    std::vector<emulated_adapter> devices(static_cast<std::size_t>(argc - 2));
    for (std::size_t index = 0; index < devices.size(); ++index) {
        const std::string name = argv[index + 2];
        const bool silent = name.size() > 7 && name.ends_with(":silent");
        devices[index].name = silent ? name.substr(0, name.size() - 7) : name;
        give_own_banks(devices[index], static_cast<int>(index) + 1);
        devices[index].device.faults.silent = silent;
    }
    std::string error;
    if (!open_adapter_lines(devices, false, error)) {
        std::fprintf(stderr, "pty_devices: %s\n", error.c_str());
        return 1;
    }
    for (const emulated_adapter& served : devices) {
        if (!set_up(served, folder, dialout->gr_gid)) {
            return 1;
        }
    }
    std::ofstream(folder + "/ready") << "ready\n";
    while (stop_asked == 0) {
        serve_for(devices, 0.1);
    }
    close_adapter_lines(devices);
    return 0;
}
