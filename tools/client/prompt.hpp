// Commands that come while the connection is open: the interactive prompt on
// a terminal, and lines read from standard input otherwise.
#pragma once

#include "session.hpp"

// The prompt: reads commands typed on the terminal and prints every inbound
// message as it arrives, until quit or end of input. Returns the exit status.
int runPrompt(Session& session, const Style& style);

// Reads commands one a line from standard input and runs them in order,
// stopping at the first that fails. Returns the exit status.
int runScript(Session& session);
