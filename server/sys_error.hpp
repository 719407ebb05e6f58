// The system's message for an error number, lower-cased at its start the way
// the console error lines show it ("address already in use").
#pragma once

#include <string>

std::string sysErrorText(int err);
