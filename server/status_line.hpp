// The live status line: once a second, "\r[Live] Active Clients: N | Last Sync:
// HH:MM:SS " rewritten in place on the console.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Starts the status thread; it runs for the life of the process. When it
// cannot be started, the server runs without the status line.
void startStatusThread();

// One refresh's text for the given count and time.
std::string formatStatusLine(int64_t count, time_t now);
