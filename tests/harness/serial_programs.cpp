#include "harness/serial_programs.h"

#include "harness/session_checks.h"

void PrintTo(const serial_program& program, std::ostream* out)
{
    *out << program.program;
}

std::string program_name(const testing::TestParamInfo<serial_program>& info)
{
    return info.param.program;
}

testing::AssertionResult started(program_session& session, const serial_program& program)
{
    if (!session.wait_for_screen(program.menu)) {
        return testing::AssertionFailure() << "nothing shown: " << hex(session.screen) << session.errors;
    }
    const testing::AssertionResult opened = line_opened(session);
    if (!opened) {
        return opened;
    }
    if (!session.wait_until_ready()) {
        return testing::AssertionFailure() << "the terminal was never set up: " << hex(session.screen);
    }
    return testing::AssertionSuccess();
}
