// The system's message for an error number, safe from any thread, in the two
// forms shown: as the system gives it, where a tool ends an error line with
// it ("No such file or directory"), and lower-cased at its start, where the
// server's console error lines show it ("address already in use").
#pragma once

#include <string>

// The system's message for `err`, as the system gives it.
std::string errorText(int err);

// The system's message for `err`, its first letter lower-cased.
std::string sysErrorText(int err);
