// The load tool's report: rate, latency, checks, CPU and memory of one run,
// as text for people or as one line of key=value pairs (--kv).
#pragma once

#include "load_run.hpp"

// Prints the report of `r`; true when every reply passed its checks and no
// connection failed.
bool reportLoad(const Options& o, const RunResult& r);
