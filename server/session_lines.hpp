// The console lines of session events (and, with the control port on, the
// same events on its stream).
#pragma once

#include "fix/session_machine.hpp"

#include <string_view>

// One line for `e`, about the connection at `peer`.
void printSessionEvent(const SessionEvent& e, std::string_view peer);

// Every event of `out`: its console line, and its control event naming the
// session `session` (its ClientID).
void reportSessionEvents(const SessionOutput& out, std::string_view session, std::string_view peer);
