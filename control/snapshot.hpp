// What a read of the control port copies out of a session: taken inside a
// job on the session's own thread (server/control_hub.hpp), so that the JSON
// is built afterwards on the control port's thread without touching the
// session again.
#pragma once

#include "fix/venue_action.hpp"
#include "server/control_hub.hpp"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

struct SessionSnapshot {
    std::string id;  // the ClientID, as the URLs name the session
    std::string serverCompID, clientCompID;
    bool loggedOn = false;
    std::string peer;  // "" when no connection holds the session
    uint64_t nextSeqIn = 1, nextSeqOut = 1;
    std::optional<int64_t> heartBtInt;               // seconds; logged on only
    std::optional<timespec> lastReceived, lastSent;  // wall time; logged on only
    bool heartbeats = true;
    bool testRequestPending = false;
    bool refuseNextLogon = false;
    std::size_t liveOrders = 0;
};

// The session as `a` shows it now.
SessionSnapshot snapshotOf(const SessionAccess& a);
