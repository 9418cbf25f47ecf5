// Starting a program session in an end-to-end test, or skipping the test
// where the machine cannot run one (failing it under CI, which must run
// every end-to-end test), or running it again as root where only root may.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "harness/needs_root.h"
#include "harness/program_session.h"
#include "harness/small_filesystem.h"
#include "launch/line_namespace.h"

// Goes on when ok; otherwise skips the test, saying why, or under CI, which
// must run every end-to-end test, fails it.
#define SKIP_OR_FAIL_UNLESS(ok, why, reason)                                                                 \
    do {                                                                                                     \
        if (!(ok)) {                                                                                         \
            if (std::getenv("CI") != nullptr) {                                                              \
                FAIL() << (why) << ": " << (reason);                                                         \
            }                                                                                                \
            GTEST_SKIP() << (why) << ": " << (reason);                                                       \
        }                                                                                                    \
    } while (false)

// Goes on when the session started. Runs the test as root where only root
// may make the session's namespace; skips it when the machine cannot give
// the bench what it needs (fails it under CI); fails it for any other
// reason, since that is a fault of the bench or of the program.
#define STARTED_OR_SKIP(result, reason)                                                                      \
    do {                                                                                                     \
        if ((result) == start_result::failed) {                                                              \
            FAIL() << "the program session did not start: " << (reason);                                     \
        }                                                                                                    \
        RUN_AS_ROOT_UNLESS((result) != start_result::needs_root,                                             \
                           "the namespace that shows the line is refused to this user: " + (reason));        \
        SKIP_OR_FAIL_UNLESS((result) == start_result::started, "no program session can run here", (reason)); \
    } while (false)

// Starts the program at this path in the session as the program_start that
// follows says, or skips or fails the test as STARTED_OR_SKIP does.
#define START_PATH_OR_SKIP(session, path, ...)                                                               \
    do {                                                                                                     \
        std::string start_reason_;                                                                           \
        const start_result started_ = (session).start((path), __VA_ARGS__, start_reason_);                   \
        STARTED_OR_SKIP(started_, start_reason_);                                                            \
    } while (false)

// Starts the built program of this name, as START_PATH_OR_SKIP does.
#define START_OR_SKIP(session, program, ...) START_PATH_OR_SKIP(session, program_path(program), __VA_ARGS__)

// Goes on where this process can make the namespace that shows a line at
// the device path; runs the test as root where only root may; otherwise
// skips it, saying why (fails it under CI).
#define NAMESPACE_OR_SKIP(device_path, why)                                                                  \
    do {                                                                                                     \
        std::string namespace_reason_;                                                                       \
        const line_namespace_support support_ = line_namespace_check((device_path), namespace_reason_);      \
        RUN_AS_ROOT_UNLESS(support_ != line_namespace_support::refused,                                      \
                           "the namespace that shows the line is refused to this user: " +                   \
                               namespace_reason_);                                                           \
        SKIP_OR_FAIL_UNLESS(support_ == line_namespace_support::available, (why), namespace_reason_);        \
    } while (false)

// Goes on where a session's program finds the pseudo-terminals made outside
// its namespace by their names (a by-id stand-in that leads to one, the
// user's terminal); otherwise runs the test as root, whose namespace keeps
// them.
#define PSEUDO_TERMINALS_BY_NAME_OR_AS_ROOT()                                                                \
    RUN_AS_ROOT_UNLESS(sessions_find_pseudo_terminals_by_name(),                                             \
                       "its program must find pseudo-terminals made outside its namespace by their names, "  \
                       "and the copy of /dev that a namespace made by this user needs has its own")

// Mounts the file system, or skips the test with the reason (fails it under CI).
#define MOUNT_OR_SKIP(filesystem, bytes)                                                                     \
    do {                                                                                                     \
        std::string mount_reason_;                                                                           \
        const bool mounted_ = (filesystem).mount((bytes), mount_reason_);                                    \
        SKIP_OR_FAIL_UNLESS(mounted_, "no small file system here", mount_reason_);                           \
    } while (false)
