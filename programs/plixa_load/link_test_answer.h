// The answer to a link test that may still be on its way when D comes: a
// device that answers late would otherwise have that answer captured as the
// first reply line of bank 001, and every later line shifted by one.
#pragma once

#include <chrono>

#include "plixa_load/load_state.h"

// How long after a link test its answer is still waited for.
inline constexpr std::chrono::seconds link_test_answer_limit{2};

// A link test has just been sent.
void note_link_test_sent(load_state& state);

// A device byte has been shown in echo mode; an LF ends the answer to the
// oldest link test still unanswered.
void note_echoed_byte(load_state& state, unsigned char byte);

// Before a download: while link tests sent less than link_test_answer_limit
// ago have not all been answered with an LF, shows what the device sends
// until they have, or until link_test_answer_limit after the last of them.
// Returns at once when none is awaited. False after a read that delivered no
// byte, with what_failed set, nothing reported and the link open.
bool wait_for_link_test_answers(load_state& state, const char*& what_failed);
