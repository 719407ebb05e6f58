// The command line: --help and --version print and end the program before any
// file is touched; --session turns on the FIX session layer; every other
// argument is ignored, but one that looks like an option (it starts with '-')
// is noted, so that a mistyped --session gets a warning instead of silently
// starting the mode with fixed replies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Options {
    bool help = false;
    bool version = false;
    bool session = false;
    std::vector<std::string> unknown;  // arguments starting with '-' that are no option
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
