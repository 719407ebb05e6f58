// How the server starts the control port it loads as a module: the name and
// the type of the module's one entry.
#pragma once

#include "fix/config.hpp"
#include "server/options.hpp"

#include <string>

// The module's file name, looked for beside the executable, then in
// ../lib/quorvane/ from it (where an installation puts it).
inline constexpr const char* controlModuleName = "quorvane-control.so";
inline constexpr const char* controlModuleInstalledDir = "../lib/quorvane/";

// startControl (control_server.hpp), as the module exports it.
inline constexpr const char* controlEntryName = "quorvaneStartControl";
using ControlEntry = bool (*)(const ControlSettings*, const Config*, std::string*);

extern "C" bool quorvaneStartControl(const ControlSettings* settings, const Config* cfg,
                                     std::string* error);
