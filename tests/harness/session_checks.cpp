#include "harness/session_checks.h"

#include "harness/byte_format.h"

std::string hex(std::string_view bytes)
{
    return each_byte_in_format(bytes, "%02X ");
}

testing::AssertionResult line_opened(program_session& session)
{
    if (!session.wait_until_line_open()) {
        return testing::AssertionFailure() << "the line was never opened: " << session.screen;
    }
    if (session.exited()) {
        return testing::AssertionFailure() << "the program ended: " << session.screen << session.errors;
    }
    return testing::AssertionSuccess();
}

bool send_and_wait_until_read(program_session& session, const std::string& bytes)
{
    session.device.output += bytes;
    if (!session.wait_until([&] { return session.device.output.empty(); })) {
        return false;
    }
    session.serve_for(0.1);
    return session.wait_until([&] { return session.line_bytes_unread() == 0; });
}

testing::AssertionResult sent_one_byte_a_call(const program_session& session, const std::string& expected)
{
    std::string sent_by_calls;
    for (const traced_write& call : session.traced_writes()) {
        if (call.descriptor != 1) {
            if (call.bytes.size() != 1) {
                return testing::AssertionFailure()
                       << "a write call of " << call.bytes.size() << " bytes: " << hex(call.bytes)
                       << "; one write call per byte sent";
            }
            sent_by_calls += call.bytes;
        }
    }
    if (sent_by_calls != expected) {
        return testing::AssertionFailure() << "sent " << hex(sent_by_calls) << ", not " << hex(expected);
    }
    return testing::AssertionSuccess();
}

std::vector<std::string> one_call_per_byte(std::string_view bytes)
{
    std::vector<std::string> calls;
    for (char byte : bytes) {
        calls.emplace_back(1, byte);
    }
    return calls;
}
