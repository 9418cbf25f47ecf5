// The inventory read and written.
#include "plixa_site/inventory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "plixa_site/file_text.h"

namespace {

// Turns the inventory's text into devices and devices into text, and proposes devices from a
// folder of links. Reading goes line by line through words_of and read_device_line and stops at
// the first bad line, with an error that begins with its number; read_inventory_file puts the path
// in front. is_name_byte decides both which names are accepted and which bytes of a link's name
// are replaced, so the two agree on what a name may hold.
bool is_name_byte(char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '.' || byte == '_' || byte == '-';
}

bool is_blank(char byte)
{
    // '\r' counts as blank so that a file with CRLF line ends doesn't leave it at the end of the
    // port.
    return byte == ' ' || byte == '\t' || byte == '\r';
}

// The words of a line up to a word that begins with '#'.
std::vector<std::string> words_of(std::string_view line)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && is_blank(line[at])) {
            ++at;
        }
        std::size_t end = at;
        while (end < line.size() && !is_blank(line[end])) {
            ++end;
        }
        // Ends at trailing blanks or at a comment. '#' counts only at the start of a word: "pump
        // /dev/ttyS0 # old" gives two words, while "/dev/a#b" stays whole.
        if (end == at || line[at] == '#') {
            break;
        }
        words.emplace_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

bool read_device_line(std::string_view line, int number, site_device& device, std::string& error)
{
    const std::vector<std::string> words = words_of(line);
    // read_inventory_file adds the path and a colon, so a bad third line reads "site/devices:3:
    // not NAME PORT".
    const std::string at = std::to_string(number) + ": ";
    if (words.size() != 2) {
        error = at + "not NAME PORT";
        return false;
    }
    if (!is_device_name(words[0])) {
        error = at + "'" + words[0] + "' is no device name: letters, digits, '.', '_' and '-', not first '.'";
        return false;
    }
    device = site_device{.name = words[0], .port = words[1], .line = number};
    return true;
}

// A link's name as a device name: every other byte as '_', a leading '.'
// as '_'.
std::string device_name_for(std::string name)
{
    // "usb-A:1.0" becomes "usb-A_1.0". Different links can end up with the same name, which
    // devices_in_link_folder sorts out.
    std::replace_if(
        name.begin(), name.end(), [](char byte) { return !is_name_byte(byte); }, '_');
    if (!name.empty() && name[0] == '.') {
        name[0] = '_';
    }
    return name.substr(0, 200);
}

} // namespace

bool is_device_name(std::string_view text)
{
    // The check for empty text must come first, as text[0] is read after it. The 200 bytes leave
    // room for ".banks" within the 255 that file systems commonly allow.
    return !text.empty() && text.size() <= 200 && text[0] != '.' &&
           std::all_of(text.begin(), text.end(), is_name_byte);
}

// On false, devices holds those read before the bad line, so a caller should not take it for the
// whole inventory.
bool read_inventory(std::string_view text, std::vector<site_device>& devices, std::string& error)
{
    devices.clear();
    std::set<std::string> names;
    int number = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        // A last line without a newline ends at the text's end; at then passes the size and the
        // loop stops.
        end = end == std::string_view::npos ? text.size() : end;
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // Blank lines and comments are counted before they are skipped, so the number matches what
        // an editor shows.
        ++number;
        if (words_of(line).empty()) {
            continue;
        }
        site_device device;
        if (!read_device_line(line, number, device, error)) {
            return false;
        }
        // Two devices of one name would share a backup file, so a repeat is an error even when the
        // port is the same. Names that differ only in case count as different.
        if (!names.insert(device.name).second) {
            error = std::to_string(number) + ": the name '" + device.name + "' is given twice";
            return false;
        }
        devices.push_back(device);
    }
    return true;
}

bool read_inventory_file(const std::string& folder, std::vector<site_device>& devices, std::string& error)
{
    const std::string path = folder + "/" + inventory_name;
    std::string text;
    if (!read_file_text(path, text)) {
        error = path + ": can't read it: " + std::strerror(errno);
        return false;
    }
    if (!read_inventory(text, devices, error)) {
        error = path + ":" + error;
        return false;
    }
    return true;
}

// The header and the example begin with '#', so read_inventory passes over them and the result
// reads back as the same devices. That holds only for names and ports without blanks, since
// nothing is quoted here.
std::string inventory_text(const std::vector<site_device>& devices)
{
    std::string text = "# The devices of this site, one a line: NAME PORT\n"
                       "# NAME names the backup NAME.banks: letters, digits, '.', '_' and '-'.\n"
                       "# PORT is the device's serial port: best a /dev/serial/by-id/ link,\n"
                       "# which names the same adapter whatever port it is plugged into.\n"
                       "# This file is this PC's own: git does not keep it.\n";
    if (devices.empty()) {
        text += "#\n# No adapter was plugged in. For example:\n"
                "# boiler-room /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0\n"
                "# pump-house /dev/ttyS0\n";
    }
    for (const site_device& device : devices) {
        text += device.name + " " + device.port + "\n";
    }
    return text;
}

std::vector<site_device> devices_in_link_folder(const std::string& folder)
{
    std::vector<std::string> links;
    std::error_code error;
    // With the error code given, a missing folder yields an iterator already at its end instead of
    // an exception, and the result is empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        links.push_back(entry.path().filename().string());
    }
    // A directory is listed in no set order; sorting makes the suffixes below come out the same
    // for the same links.
    std::sort(links.begin(), links.end());
    std::vector<site_device> devices;
    std::set<std::string> names;
    for (const std::string& link : links) {
        if (link.find_first_of(" \t\r\n") != std::string::npos || link[0] == '#') {
            continue; // no such link names an adapter, and the inventory could not hold it
        }
        std::string name = device_name_for(link);
        // Links "a:b" and "a_b" both turn into "a_b"; the first in order keeps it and the second
        // becomes "a_b-2". insert fails for a name already taken, so the number rises until one is
        // free.
        for (int suffix = 2; !names.insert(name).second; ++suffix) {
            name = device_name_for(link) + "-" + std::to_string(suffix);
        }
        devices.push_back({.name = name, .port = folder + "/" + link});
    }
    return devices;
}
