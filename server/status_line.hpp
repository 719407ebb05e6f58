// The live status line: once a second, "\r[Live] Active Clients: N | Last Sync:
// HH:MM:SS " rewritten in place on the console. In session mode it also
// shows the sessions logged on: "\r[Live] Active Clients: N | Sessions: K
// [A, B] | Last Sync: HH:MM:SS \x1b[K", the names (control names, escaped)
// only while there are few; the ending erases what a longer refresh left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Starts the status thread; it runs for the life of the process. When it
// cannot be started, the server runs without the status line.
void startStatusThread();

// The same for session mode.
void startSessionStatusThread();

// One refresh's text for the given count and time.
std::string formatStatusLine(int64_t count, time_t now);

// Session mode shows names while this many sessions or fewer are logged on.
inline constexpr std::size_t maxStatusNames = 4;

// One refresh of session mode: `sessions` logged on, `names` theirs (shown
// when there are at most maxStatusNames of them).
std::string formatSessionStatusLine(int64_t count, std::size_t sessions,
                                    const std::vector<std::string>& names, time_t now);
