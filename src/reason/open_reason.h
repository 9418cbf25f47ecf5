// Why a device node or a file could not be opened, read or written, said in
// one line for the user who ran the program.
#pragma once

#include <string>

#include <sys/types.h>

// What decides the wording of a refused open of a node: its group and mode,
// and the user's standing in that group.
struct node_access {
    bool node_known = false;        // the node's status could be read
    mode_t mode = 0;                // its mode bits
    std::string group;              // its group's name, or its number
    std::string user;               // the user's account name, or their number
    bool superuser = false;         // the process runs as root
    bool in_this_login = false;     // the process holds the node's group
    bool in_group_database = false; // the group database lists the user in it
};

// Why the device node at path could not be opened, the open having failed
// with error_number: for a permission refusal, the node's group, whether the user
// is in it and what to do; for a missing node, that no port is there and how
// to see those that are; otherwise the system's own words.
std::string port_open_reason(int error_number, const char* path);

// The wording for a refused open of a node, from what decides it.
std::string port_permission_reason(int error_number, const char* path, const node_access& access);

// What the process and the databases tell about the node at path and the
// user running this process.
node_access find_node_access(const char* path);

// Whether this process holds the group, as its own or a supplementary one.
bool process_holds_group(gid_t gid);

// Whether the databases make the named user a member of the group: as their
// account's own group or as a listed member.
bool database_lists_user(gid_t gid, const std::string& user);

// The system's own words for error_number, as a file's reason.
std::string system_reason(int error_number);
