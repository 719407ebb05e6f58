// The control port of session mode: the HTTP/JSON API, its event stream and
// the web page, served on threads of its own. It reaches the sessions only
// through the hub (server/control_hub.hpp), so nothing it is sent can block a
// FIX session.
#pragma once

#include "fix/config.hpp"
#include "server/options.hpp"

#include <string>

// Opens the control port of `settings` (writing the token file first where a
// token is needed), says on the console where it listens, and starts serving.
// False with the reason in `error` when it cannot (the port is taken, the
// token file cannot be written).
bool startControl(const ControlSettings& settings, const Config& cfg, std::string& error);
