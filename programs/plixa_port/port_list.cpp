// Finding the serial ports in /dev and /sys, and the text of --list.
#include "plixa_port/port_list.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tool/json_writer.h"
#include "tool/visible_bytes.h"

namespace fs = std::filesystem;

namespace {

// The kinds of node listed, in the order of the list.
constexpr std::array<std::string_view, 3> port_kinds = {"ttyUSB", "ttyACM", "ttyS"};

// The kind (an index into port_kinds) and number of a node's name; false
// for a name that is not a kind followed by a number.
bool read_port_name(const std::string& name, std::size_t& kind, unsigned long& number)
{
    for (kind = 0; kind < port_kinds.size(); ++kind) {
        const std::string_view prefix = port_kinds[kind];
        const std::string_view digits = std::string_view(name).substr(std::min(prefix.size(), name.size()));
        if (name.starts_with(prefix) && !digits.empty() && digits.size() < 10 &&
            digits.find_first_not_of("0123456789") == std::string_view::npos) {
            number = std::stoul(std::string(digits));
            return true;
        }
    }
    return false;
}

// The first line of a small sysfs file, without trailing blanks; empty
// when there is none, or when it is not a regular file: a FIFO would hang
// the list, and a device node must not be opened at all.
std::string first_line(const fs::path& path)
{
    struct stat before {};
    if (stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) {
        return "";
    }
    const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (file < 0) {
        return "";
    }
    std::array<char, 4096> bytes{};
    ssize_t count = 0;
    if (fstat(file, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_ino == before.st_ino &&
        opened.st_dev == before.st_dev) {
        do {
            count = read(file, bytes.data(), bytes.size());
        } while (count < 0 && errno == EINTR);
    }
    close(file);
    std::string line(bytes.data(), count > 0 ? static_cast<std::size_t>(count) : 0);
    line.erase(std::min(line.find('\n'), line.size()));
    line.erase(line.find_last_not_of(" \t\r") + 1);
    return line;
}

// Where the links of a path lead; empty when they lead nowhere.
fs::path resolved(const fs::path& path)
{
    std::error_code code;
    fs::path target = fs::canonical(path, code);
    return code ? fs::path() : target;
}

// The USB device that a tty's device belongs to: the nearest directory
// above it that holds a vendor number.
void fill_usb_details(const fs::path& device, const fs::path& devices_root, serial_port& port)
{
    fs::path directory = resolved(device);
    const std::string top = devices_root.string();
    for (int depth = 0; depth < 16 && directory.string().starts_with(top); ++depth) {
        std::error_code code;
        if (fs::exists(directory / "idVendor", code)) {
            port.usb_id = first_line(directory / "idVendor") + ":" + first_line(directory / "idProduct");
            port.maker = first_line(directory / "manufacturer");
            port.product = first_line(directory / "product");
            port.serial = first_line(directory / "serial");
            return;
        }
        directory = directory.parent_path();
    }
}

// Whether a device of sysfs is one of the serial core's own, on the bus
// serial-base.
bool on_serial_base(const fs::path& directory)
{
    return resolved(directory / "subsystem").filename() == "serial-base";
}

// The driver of a tty's device as a user knows it: the controller's. Since
// Linux 6.5 a UART's tty hangs under the serial core's own devices, a
// "port" under a "ctrl" on the bus serial-base, between the tty and its
// controller; the driver shown is that of the first device above them, as
// older kernels link the tty to the controller itself. The tty's own
// device's driver where nothing above has one; empty where none serves it.
std::string controller_driver(const fs::path& device)
{
    const fs::path own = resolved(device / "driver");
    const fs::path tty_device = resolved(device);
    fs::path directory = tty_device;
    for (int depth = 0; depth < 4 && !directory.empty() && on_serial_base(directory); ++depth) {
        directory = directory.parent_path();
    }
    const fs::path controller = directory == tty_device ? own : resolved(directory / "driver");
    return (controller.empty() ? own : controller).filename().string();
}

// A path of the tree under root, as the machine names it.
std::string machine_path(const fs::path& path, const std::string& root)
{
    const std::string text = path.string();
    return !root.empty() && text.starts_with(root) ? text.substr(root.size()) : text;
}

// A name read from /dev or /sys as the table shows it: bytes that a
// terminal would not show as themselves, such as the escape sequence of a
// hostile product name, made visible.
std::string shown(const std::string& name)
{
    return visible_bytes({reinterpret_cast<const unsigned char*>(name.data()), name.size()});
}

// The table's columns for one port: every field of a USB port, the node
// and driver of any other.
std::vector<std::string> port_cells(const serial_port& port)
{
    if (port.usb_id.empty()) {
        return {shown(port.path), shown(port.driver)};
    }
    const auto or_dash = [](const std::string& field) {
        return field.empty() ? std::string("-") : shown(field);
    };
    return {shown(port.path),    shown(port.driver),    shown(port.usb_id),
            or_dash(port.maker), or_dash(port.product), or_dash(port.serial)};
}

// Rows of cells as aligned columns, two blanks apart, each row after its
// mark and without trailing blanks.
std::string aligned_rows(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& marked)
{
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    std::string text;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        std::string line = marked[index] ? "* " : "  ";
        for (std::size_t column = 0; column < rows[index].size(); ++column) {
            line += rows[index][column];
            line += std::string(widths[column] - rows[index][column].size() + 2, ' ');
        }
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

// A field of a USB port, null where the port is not on USB or the field is
// empty.
void json_usb_field(json_writer& json, const char* key, const serial_port& port, const std::string& field)
{
    json_key(json, key);
    if (port.usb_id.empty() || field.empty()) {
        json_null(json);
    } else {
        json_string(json, field);
    }
}

// One port's object; built_in_found is set when the port or one of its
// names is the device path.
void json_port(json_writer& json, const serial_port& port, const std::vector<serial_port_name>& names,
               const std::string& device_path, bool& built_in_found)
{
    json_open_object(json);
    json_key(json, "path");
    json_string(json, port.path);
    json_key(json, "driver");
    json_string(json, port.driver);
    json_key(json, "by_id");
    json_open_array(json);
    bool built_in = port.path == device_path;
    for (const serial_port_name& name : names) {
        if (name.target == port.path) {
            json_string(json, name.path);
            built_in = built_in || name.path == device_path;
        }
    }
    json_close_array(json);
    json_key(json, "built_in");
    json_bool(json, built_in);
    built_in_found = built_in_found || built_in;
    json_usb_field(json, "usb_id", port, port.usb_id);
    json_usb_field(json, "maker", port, port.maker);
    json_usb_field(json, "product", port, port.product);
    json_usb_field(json, "serial", port, port.serial);
    json_close_object(json);
}

} // namespace

std::vector<serial_port> find_serial_ports(const std::string& root)
{
    const fs::path tty_class = root + "/sys/class/tty";
    std::vector<std::tuple<std::size_t, unsigned long, serial_port>> found;
    std::error_code code;
    for (const fs::directory_entry& entry : fs::directory_iterator(tty_class, code)) {
        const std::string name = entry.path().filename().string();
        std::size_t kind = 0;
        unsigned long number = 0;
        std::error_code missing;
        if (!read_port_name(name, kind, number) || !fs::exists(root + "/dev/" + name, missing)) {
            continue;
        }
        const std::string driver = controller_driver(entry.path() / "device");
        const bool without_uart = port_kinds[kind] == "ttyS" && first_line(entry.path() / "type") == "0";
        if (driver.empty() || without_uart) {
            continue;
        }
        serial_port port;
        port.path = "/dev/" + name;
        port.driver = driver;
        fill_usb_details(entry.path() / "device", root + "/sys/devices", port);
        found.emplace_back(kind, number, port);
    }
    std::sort(found.begin(), found.end(), [](const auto& first, const auto& second) {
        return std::tie(std::get<0>(first), std::get<1>(first)) <
               std::tie(std::get<0>(second), std::get<1>(second));
    });
    std::vector<serial_port> ports;
    ports.reserve(found.size());
    for (const auto& entry : found) {
        ports.push_back(std::get<2>(entry));
    }
    return ports;
}

std::vector<serial_port_name> find_serial_port_names(const std::string& root)
{
    std::vector<serial_port_name> names;
    std::error_code code;
    for (const fs::directory_entry& entry : fs::directory_iterator(root + "/dev/serial/by-id", code)) {
        const fs::path target = resolved(entry.path());
        if (!target.empty()) {
            names.push_back({machine_path(entry.path(), root), machine_path(target, root)});
        }
    }
    std::sort(names.begin(), names.end(), [](const serial_port_name& first, const serial_port_name& second) {
        return first.path < second.path;
    });
    return names;
}

std::string serial_port_list_text(const std::vector<serial_port>& ports,
                                  const std::vector<serial_port_name>& names, const std::string& device_path)
{
    bool built_in_found = false;
    std::string text;
    if (ports.empty() && names.empty()) {
        text = "No serial ports found.\n";
    }
    if (!ports.empty()) {
        std::vector<std::vector<std::string>> rows = {
            {"PORT", "DRIVER", "USB ID", "MAKER", "PRODUCT", "SERIAL"}};
        std::vector<bool> marked = {false};
        for (const serial_port& port : ports) {
            rows.push_back(port_cells(port));
            marked.push_back(port.path == device_path);
            built_in_found = built_in_found || marked.back();
        }
        std::size_t columns = 0;
        for (std::size_t index = 1; index < rows.size(); ++index) {
            columns = std::max(columns, rows[index].size());
        }
        rows.front().resize(columns); // no USB columns where no port is on USB
        text += aligned_rows(rows, marked);
    }
    if (!names.empty()) {
        text += "\nBy id:\n";
        for (const serial_port_name& name : names) {
            const bool built_in = name.path == device_path;
            built_in_found = built_in_found || built_in;
            text +=
                std::string(built_in ? "* " : "  ") + shown(name.path) + " -> " + shown(name.target) + "\n";
        }
    }
    if (built_in_found) {
        return text + "\n* " + device_path + ", the device path of this build\n";
    }
    return text + "\n" + device_path +
           ", the device path of this build, is not among them: reach a port with\n"
           "'plixa_port PORT PROGRAM'.\n";
}

std::string serial_port_list_json(const std::vector<serial_port>& ports,
                                  const std::vector<serial_port_name>& names, const std::string& device_path)
{
    json_writer json;
    bool built_in_found = false;
    json_open_object(json);
    json_key(json, "ports");
    json_open_array(json);
    for (const serial_port& port : ports) {
        json_port(json, port, names, device_path, built_in_found);
    }
    json_close_array(json);
    json_key(json, "by_id");
    json_open_array(json);
    for (const serial_port_name& name : names) {
        json_open_object(json);
        json_key(json, "path");
        json_string(json, name.path);
        json_key(json, "target");
        json_string(json, name.target);
        json_close_object(json);
        built_in_found = built_in_found || name.path == device_path;
    }
    json_close_array(json);
    json_key(json, "device_path");
    json_string(json, device_path);
    json_key(json, "device_path_found");
    json_bool(json, built_in_found);
    json_close_object(json);
    return json.text + "\n";
}
