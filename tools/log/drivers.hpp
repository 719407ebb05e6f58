// quorvane-log's drivers, one per kind of output. Each reads the log (or
// follows it) with the options given, writes its output and returns the
// exit status.
#pragma once

#include "tools/log/format.hpp"
#include "tools/log/options.hpp"

#include <string>
#include <vector>

namespace qlog {

// The records themselves: a line each, --fields or --raw (text or --json).
int runListing(const Options& o, const Style& st);

// --explain (why a message got no reply) and --stats (counts; with --check
// the findings counted).
int runExplainOrStats(const Options& o, const Style& st);

// --orders: each order's life, a line (or --json an object) each.
int runOrders(const Options& o, const Style& st);

// --check's listing: the inbound messages with findings (-v: all).
int runCheck(const Options& o, const Style& st);

// "no records" said of the logs read, when none held one.
void complainNoRecords(const std::vector<std::string>& files);

}  // namespace qlog
