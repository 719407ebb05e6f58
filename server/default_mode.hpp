// One client connection: counts and announces it, cuts its byte stream into
// FIX messages, records each in the audit log and answers the configured
// client's Logon, Heartbeat and NewOrderSingle with the fixed replies.
#pragma once

#include "fix/config.hpp"
#include "server/net.hpp"

// Serves `conn` until reading it fails (or the peer exceeds the gathering
// bound), then closes it. Runs on the connection's own thread.
void handleConnection(Connection conn, Config cfg);
