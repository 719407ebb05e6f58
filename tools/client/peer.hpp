// Where quorvane-client connects and as whom: -a, -s and -t when given, else
// the server's task file quorvane-tasks.txt in the current directory, read by
// the server's own rules, else the template's settings.
#pragma once

#include "options.hpp"
#include "session.hpp"

#include <string>

// Fills `peer` from the options and the task file; `source` says where the
// settings came from, for the line that announces the connection. False with
// the reason in `why` when the address cannot be used.
bool findPeer(const Options& options, Peer& peer, std::string& source, std::string& why);
