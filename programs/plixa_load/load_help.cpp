// What plixa_load --help prints.
#include "plixa_load/load_help.h"

#include "protocol/device_path.h"
#include "tool/program_help.h"

// Builds the help text by handing serial_program_help the program's name, a description with the
// device path set into it, and the exit statuses. main calls it on every start, before the
// arguments are examined, so it must not depend on an open link. The keys listed are plain text,
// to be kept in step with on_key.
std::string load_help_text()
{
    // As a std::string the path can be joined by + to the literals on either side, which could not
    // be added to each other.
    const std::string device = serial_device_path;
    return serial_program_help(
        "plixa_load",
        "Backs up and restores the 200 memory banks of a PLIXA device on the serial\n"
        "port " +
            device +
            ", fixed when the program was built. Run it from a terminal, in\n"
            "the directory where the backup plixa_memorybank is kept. It shows a menu of\n"
            "keys, each taken as it is typed:\n"
            "  T    test the link: send the link test command and show the answer\n"
            "  D    download the 200 memory banks into plixa_memorybank\n"
            "  U    upload plixa_memorybank into the device\n"
            "  TAB  end the program\n"
            "When standard input ends, it ends as for TAB once a download under way is\n"
            "over, so printf D | plixa_load takes a backup from a script. However it\n"
            "ends, it leaves the terminal's settings as it found them.\n",
        "Exit status: 0 for a normal end; 1 after an ERROR line (a device that cannot\n"
        "be opened, is busy or fails; a memory bank file that cannot be opened, read\n"
        "or written; an upload refused).\n");
}
