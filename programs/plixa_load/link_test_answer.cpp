// Waiting for the late answer to a link test.
#include "plixa_load/link_test_answer.h"

#include "line/device_commands.h"
#include "line/quiet_line.h"

namespace {

// Whether the last link test went out less than link_test_answer_limit ago.
bool last_link_test_recent(const load_state& state)
{
    return state.link_tests_unanswered > 0 &&
           std::chrono::steady_clock::now() < state.last_link_test + link_test_answer_limit;
}

} // namespace

void note_link_test_sent(load_state& state)
{
    // Tests whose answer is overdue are no longer waited for.
    if (!last_link_test_recent(state)) {
        state.link_tests_unanswered = 0;
    }
    ++state.link_tests_unanswered;
    state.last_link_test = std::chrono::steady_clock::now();
}

void note_echoed_byte(load_state& state, unsigned char byte)
{
    if (byte == reply_end && state.link_tests_unanswered > 0) {
        --state.link_tests_unanswered;
    }
}

bool wait_for_link_test_answers(load_state& state, const char*& what_failed)
{
    if (!last_link_test_recent(state)) {
        return true;
    }
    return wait_for_line_ends(state.link, state.link_tests_unanswered,
                              state.last_link_test + link_test_answer_limit, show_serial_byte, what_failed);
}
