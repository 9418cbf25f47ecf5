// The site's inventory, DIR/devices: one device a line, "NAME PORT", blank
// lines and '#' comments passed over. NAME becomes the file NAME.banks, so
// it is a file name of letters, digits, '.', '_' and '-' that does not begin
// with '.'; PORT is any path plixa_banks --port takes, a relative one taken
// from the site folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plixa_site/site_state.h"

// The file name of the inventory in the site folder.
inline constexpr const char* inventory_name = "devices";

// Whether text is a device name as above, at most 200 bytes.
bool is_device_name(std::string_view text);

// Reads the inventory's text into devices. False with "LINE: why" for the
// first line that is not one device, or a name given twice.
bool read_inventory(std::string_view text, std::vector<site_device>& devices, std::string& error);

// The inventory that init writes: a header that says how to edit it, then
// a line for each device given, or a commented example where there is none.
std::string inventory_text(const std::vector<site_device>& devices);

// A device for each link in the folder (/dev/serial/by-id where adapters are
// plugged in), named after the link, in the order of their names; none where
// the folder is missing or empty.
std::vector<site_device> devices_in_link_folder(const std::string& folder);
