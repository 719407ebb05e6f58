// One client connection: counts and announces it, cuts its byte stream into
// FIX messages, records each in the audit log and answers the configured
// client's Logon, Heartbeat and NewOrderSingle with the fixed replies.
#pragma once

#include "server/net.hpp"
#include "server/task_file.hpp"

#include <string>
#include <string_view>

// Serves `conn` until reading it fails (or the peer exceeds the gathering
// bound), then closes it. Runs on the connection's own thread.
void handleConnection(Connection conn, Config cfg);

// The reply to one complete message `msg` from the session's point of view,
// or empty when it gets none. Prints the logon and order lines and sleeps the
// order's 300 ms, as the session does.
std::string answerMessage(std::string_view msg, const Config& cfg);
