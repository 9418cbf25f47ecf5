// One bank record to the device.
#include "transfer/bank_sending.h"

#include "line/device_commands.h"
#include "protocol/device_protocol.h"

// Computes how many bytes a bank record takes on the line and sends it in that same form. The two
// functions must agree: a change to what is sent needs the same change in the count.
std::size_t record_bytes_sent(const bank_record& record)
{
    std::size_t bytes = bank_write_length;
    for (const auto& line : record.lines) {
        bytes += line.size() + 1;
    }
    return bytes;
}

bool send_bank_record(serial_link& link, const bank_record& record, const record_sending_view& view)
{
    if (view.record_starting != nullptr) {
        view.record_starting(view.context, record);
    }
    for (int line = 0; line < 3; ++line) {
        if (!send_setting_line(link, record.lines[line].data(), record.lines[line].size())) {
            return false;
        }
        // Called only after the line went out, so a failed line is never reported as sent.
        if (view.line_sent != nullptr) {
            view.line_sent(view.context, record, line);
        }
    }
    // Goes last, and only when all three lines were sent.
    return send_bank_write(link, record.number);
}
