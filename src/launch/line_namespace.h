// Shows the emulated line to a program at the device path it was built with,
// without touching the machine's own device node: a private mount namespace
// in which the line's pseudo-terminal is bind-mounted over that path.
#pragma once

#include <string>

// Called in a child process before it executes the program. Root gets a
// private mount namespace, set up with root's own file access where the
// process acts on files as the user who ran sudo; any other user an unprivileged user namespace in
// which it is root. Where no node exists at the device path (a build for a
// USB adapter that is not plugged in), one is made inside the namespace only,
// in a copy of its directory; a copy of /dev keeps the machine's
// pseudo-terminals, with a ptmx node of its own open to all, where this
// process may make device nodes, and gets a devpts of its own where it may
// not, so that programs there, as any user, can still make them. A root that is not a mount
// point (a chroot) is made one, as make_mounts_private says. Returns false
// with a reason when none of this can be done.
bool enter_line_namespace(const std::string& line_path, const char* device_path, std::string& error);

// Whether the line can be shown here, as line_namespace_check finds it.
enum class line_namespace_support {
    available,
    refused, // the machine does not allow it: the kernel, or the user's rights
    untried, // the check itself could not run: no pipe, no child process
};

// Tries the same in a short-lived child, so that a caller can say up front
// why the line cannot be shown, and whether the machine refused it or the
// check itself failed. error is set unless the line is available.
line_namespace_support line_namespace_check(const char* device_path, std::string& error);

// Whether line_namespace_check finds the line available; false with the error.
bool line_namespace_available(const char* device_path, std::string& error);

// What to tell the user of program where no namespace can be had: why one
// is needed, what keeps this process from making one as far as it can tell
// (the user's rights, a missing capability, a chroot), and how to run
// program so that it gets one.
std::string line_namespace_advice(const char* program, const char* device_path);
