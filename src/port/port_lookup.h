// Reaching DEVICE with the rights of the user PROGRAM runs as. Under sudo,
// root must not look up for the user what the user may not see: every
// folder on the way and every symbolic link is then followed by a
// short-lived child that has become that user, and only the node it reached
// comes back, as a descriptor.
#pragma once

#include <string>

#include "launch/invoking_user.h"

// How reaching DEVICE went.
enum class lookup_result {
    reached, // the descriptor is set
    refused, // DEVICE cannot be reached: the message names it
    failed,  // the lookup itself could not be made as the user
};

// Opens path as a path only (O_PATH, close-on-exec), following symbolic
// links, as user where one is present, else as this process. On refusal the
// message tells no more than the user could find out: a name in a folder
// they may not search gets "cannot reach PATH: Permission denied", whatever
// lies there.
lookup_result reach_device(const std::string& path, const invoking_user& user, int& descriptor,
                           std::string& error);
