// The command line of quorvane-log.
#pragma once

#include "tools/log/filter.hpp"

#include <string>
#include <vector>

namespace qlog {

enum class Mode { List, Fields, Raw, Explain, Stats, Orders };

struct Options {
    std::vector<std::string> files;  // "-" is standard input; default quorvane.log
    Mode mode = Mode::List;
    bool follow = false, fromStart = false, verbose = false, help = false, version = false;
    bool perConnection = false;  // --stats: a block per connection, not per host
    std::size_t lines = 10;      // -f: the last records shown before following
    bool check = false;          // --check: alone, or with --stats
    bool json = false;           // --json: JSON objects instead of text
    unsigned jobs = 0;           // --jobs: threads that check; 0: one per CPU
    std::string tasks;           // --tasks; empty: quorvane-tasks.txt beside the (first) log
    std::string session;         // --session: the ClientID of the task file's session to use
    Filter filter;
};

// Parses argv. On a usage error returns false with the message in `error`.
bool parseOptions(int argc, char** argv, Options& out, std::string& error);

// The --help text.
const char* helpText();

}  // namespace qlog
