/*
 * Times the device's sends through the session's traffic callback and keeps the widest interval
 * between two.
 */
#include "harness/device_stream_gaps.h"

#include <algorithm>
#include <string_view>

device_stream_gaps::device_stream_gaps(program_session& session)
    : last_sent_(std::chrono::steady_clock::now())
{
    // The callback captures this object's address, so it must not run after the object is gone.
    session.line.on_traffic = [this](bool to_device, std::string_view) {
        if (to_device) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        widest_ = std::max(widest_, now - last_sent_);
        last_sent_ = now;
    };
}
