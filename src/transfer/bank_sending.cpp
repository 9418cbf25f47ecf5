// One bank record to the device.
#include "transfer/bank_sending.h"

#include "line/device_commands.h"

bool send_bank_record(serial_link& link, const bank_record& record, const record_sending_view& view)
{
    if (view.record_starting != nullptr) {
        view.record_starting(view.context, record);
    }
    for (int line = 0; line < 3; ++line) {
        if (!send_setting_line(link, record.lines[line].data(), record.lines[line].size())) {
            return false;
        }
        if (view.line_sent != nullptr) {
            view.line_sent(view.context, record, line);
        }
    }
    return send_bank_write(link, record.number);
}
