// Waiting for a quiet line before a transfer: whatever the device is still
// sending (the late answer to an earlier command) is taken in first, so that
// it can never be mistaken for the transfer's replies.
#pragma once

#include "serial_link.h"

// How long the line must have been quiet, either way, before a transfer
// starts, and how long a device may keep the line busy before the transfer
// is given up.
inline constexpr int quiet_milliseconds = 100;
inline constexpr int busy_milliseconds = 2000;

enum class quiet_result { quiet, busy, failed };

// Takes in every byte the device sends, handing each to on_byte, until no
// byte has arrived and none is waiting to leave for quiet_milliseconds.
// busy when that has not happened within busy_milliseconds; failed when a
// read failed or the line hung up (nothing reported: the caller reports).
quiet_result wait_for_quiet_line(serial_link& link, void (*on_byte)(void* context, unsigned char byte),
                                 void* context);
