// The command line: --help and --version print and end the program before any
// file is touched; --session turns on the FIX session layer, --control
// [HOST:]PORT (or --control=[HOST:]PORT) its control port; every other
// argument is ignored, but one that looks like an option (it starts with '-')
// is noted, so that a mistyped --session gets a warning instead of silently
// starting the mode with fixed replies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The control port of session mode (--control [HOST:]PORT): an HTTP/JSON API
// and a web page. A loopback address needs no token unless asked for
// (--control-token); any other always does.
struct ControlSettings {
    bool enabled = false;
    std::string host = "127.0.0.1";
    std::string port;
    bool requireToken = false;  // --control-token
};

struct Options {
    bool help = false;
    bool version = false;
    bool session = false;
    ControlSettings control;
    std::string error;  // a usage error of session mode ("--control needs [HOST:]PORT"): exit 2
    std::vector<std::string> warnings;  // whole lines for standard error; the program goes on
    std::vector<std::string> unknown;   // arguments starting with '-' that are no option
};

Options parseOptions(int argc, const char* const* argv);

// The warning for an argument of `unknown`: one line for standard error
// naming it, the nearest option where one is close, and the options that
// exist.
std::string unknownOptionWarning(std::string_view arg);

// The --help text.
std::string usageText();

// The --version line: "quorvane 1.2.0\n".
std::string versionText();
