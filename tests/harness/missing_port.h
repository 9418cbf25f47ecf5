// A program run where its device path leads nowhere: the folder of the path
// is hidden under an empty one in a mount namespace of the program's own.
#pragma once

#include <string>
#include <vector>

// The arguments of unshare that run the program, with its own arguments,
// with no node at the device path.
std::vector<std::string> without_device_node(const std::string& program,
                                             const std::vector<std::string>& arguments = {});
