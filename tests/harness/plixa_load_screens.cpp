/*
 * Brings a session to where single keys act, with the screen in any failure.
 */
#include "harness/plixa_load_screens.h"

#include "harness/session_checks.h"

testing::AssertionResult at_menu(program_session& session)
{
    if (!session.wait_for_screen(menu)) {
        return testing::AssertionFailure() << "no menu: " << hex(session.screen) << session.errors;
    }
    // The menu may show while input is still canonical, when a key would wait for a newline.
    if (!session.wait_until_ready()) {
        return testing::AssertionFailure() << "the terminal was never set up: " << hex(session.screen);
    }
    return testing::AssertionSuccess();
}
