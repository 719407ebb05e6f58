// quorvane-load --startup: how long a server takes from exec to its
// "Listening on" line.
#pragma once

#include "load_options.hpp"

// Starts o.startupProgram o.rounds times and prints the times; the exit status.
int runStartup(const Options& o);
