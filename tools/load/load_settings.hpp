// Where quorvane-load connects and as whom: -a, -s and -t when given, else the
// server's task file quorvane-tasks.txt in the current directory (read by the
// server's own rules), else the template's settings. The same order as
// quorvane-client.
//
// With --session every connection is a session of its own: the sessions the
// task file names for the address connected to, in the file's order, then,
// when the file has a "*" ClientID line for it, made SenderCompIDs LOAD0001,
// LOAD0002, ... (or those of --sender-prefix). A session is served on one
// connection at a time, so there are never more connections than sessions.
#pragma once

#include "load_options.hpp"

#include <string>

// Fills the empty address, sender and target of `o` and its sessions, one
// for each connection. False, with the reason in `why`, when the task file
// cannot be used or names too few sessions for the connections asked for.
bool fillSettings(Options& o, std::string& why);

// The SenderCompID made for the n-th connection (from 1) with `prefix`:
// "LOAD0001" for prefix LOAD and n 1.
std::string madeSender(const std::string& prefix, int n);
