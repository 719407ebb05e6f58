// Where quorvane-load connects and as whom: -a, -s and -t when given, else the
// server's task file quorvane-tasks.txt in the current directory (read by the
// server's own rules), else the template's settings. The same order as
// quorvane-client.
#pragma once

#include "load_options.hpp"

#include <string>

// Fills the empty address, sender and target of `o`. False, with the reason
// in `why`, when the task file's listen address cannot be used.
bool fillSettings(Options& o, std::string& why);
