// The command line: --help and --version print and end the program before any
// file is touched; --session turns on the FIX session layer; every other
// argument is ignored.
#pragma once

#include <string>

struct Options {
    bool help = false;
    bool version = false;
    bool session = false;
};

Options parseOptions(int argc, const char* const* argv);

// The --help text.
std::string usageText();

// The --version line: "quorvane 1.2.0\n".
std::string versionText();
