// Console output. Every line is formatted whole by the caller and handed over
// here to go out with a single write(2), so lines from different threads never
// mix. No lock is taken.
#pragma once

#include <string_view>

void writeConsole(std::string_view text);

// The same for standard error: warnings that must not change what standard
// output shows.
void writeError(std::string_view text);
