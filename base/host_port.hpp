// Splitting a listen address "HOST:PORT" or "[IPV6]:PORT", by the rules the
// server's listen address follows. Pure text work: no lookup, no port check.
#pragma once

#include <string>
#include <string_view>

// Splits `addr` at its last colon into `host` (brackets taken off) and `port`
// (possibly empty). False with the reason in `why` ("missing port in
// address", "too many colons in address", "missing ']' in address",
// "unexpected '[' in address", "unexpected ']' in address").
bool splitHostPort(std::string_view addr, std::string& host, std::string& port, std::string& why);
