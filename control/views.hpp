// The control port's JSON: a session, an order (with the actions it allows
// now), a FIX message decoded with the FIX 4.4 dictionary's names, the
// events of the stream and the scenario table. Decimals are strings of their
// exact text ("10.5"), times "YYYYMMDD-HH:MM:SS.mmm" in UTC. Pure: built from
// copies, never from a live session.
#pragma once

#include "control/snapshot.hpp"
#include "fix/scenario.hpp"
#include "fix/venue_action.hpp"
#include "server/control_events.hpp"

#include <nlohmann/json.hpp>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Members keep the order they are set in, as the API documents them.
using Json = nlohmann::ordered_json;

// "YYYYMMDD-HH:MM:SS.mmm" (UTC).
std::string timeText(const timespec& t);

// The JSON text of `j`, compact; bytes that are not UTF-8 (a peer's) become
// U+FFFD.
std::string jsonText(const Json& j);

Json sessionJson(const SessionSnapshot& s);

// The actions of the POST routes the order allows in its shown state: none
// once done; ack and reject while PendingNew (fill once acknowledged); accept
// and refuse while a cancel or replace is pending; cancel, expire and restate
// while live.
std::vector<std::string> orderActionsAllowed(const OrderView& o);

Json orderJson(const OrderView& o);

// "Filled", "PendingNew", ... (the enumerator's name); "LogoutSent", ...
std::string_view orderEventKindName(OrderEventKind k);
std::string_view sessionEventKindName(SessionEventKind k);

// One FIX message (`fix`) with its fields named and their values' meanings;
// the shape of a message event's data.
Json messageJson(const ControlEvent& e);

// The SSE event name of `e`: "message", "order", "session" or "action".
std::string_view eventTypeName(const ControlEvent& e);

// The data of an event of the stream, as its type gives it.
Json eventJson(const ControlEvent& e);

// Whether `e` is an order event about the order `o` (by its OrderID or any
// of its ClOrdIDs), for the order's history.
bool eventIsAbout(const ControlEvent& e, const OrderView& o);

// The scenario table: its source, rules (conditions and steps) and venue settings.
Json scenariosJson(const ScenarioTable& t);
