// The control port's requests as data: the method, the raw path, the raw
// query string and the body of an HTTP request read into one typed request
// (which read, which action with which values), or the error to answer with
// (its HTTP status and a message naming the field and the reason). Pure: no
// I/O, no state; any input is safe, its time and memory grow with its size.
//
// Bodies are flat JSON objects of plain values. Quantities and prices are read
// exactly from a JSON string ("10.25") or from a JSON number's own text, never
// through a binary float.
#pragma once

#include "fix/session_action.hpp"
#include "fix/venue_action.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t maxControlBodyBytes = std::size_t{64} * 1024;
inline constexpr std::size_t maxControlTargetBytes =
    std::size_t{2} * 1024;  // path and query together
inline constexpr std::size_t maxMessagesLimit = 1000;
inline constexpr std::size_t defaultMessagesLimit = 100;
inline constexpr std::size_t maxActionTextBytes = 1000;  // a Text (58) or TestReqID (112)
inline constexpr uint64_t maxSkipCount = 1000000;

enum class Route {
    Page,           // GET /
    OpenApi,        // GET /api/openapi.json
    Sessions,       // GET /api/sessions
    Session,        // GET /api/sessions/{id}
    Orders,         // GET /api/sessions/{id}/orders[?all=1]
    Order,          // GET /api/sessions/{id}/orders/{order}
    Messages,       // GET /api/sessions/{id}/messages[?limit&type&direction]
    Scenarios,      // GET /api/scenarios
    Events,         // GET /api/events[?since&session&type]
    OrderAction,    // POST /api/sessions/{id}/orders/{order}/{action}
    SessionAction,  // POST /api/sessions/{id}/{action}
    RefuseLogon,    // POST /api/sessions/{id}/refuse-logon
};

// The kinds of events a stream may ask for (?type=message,order,session,action).
enum EventTypeBit : unsigned {
    eventMessages = 1,
    eventOrders = 2,
    eventSessions = 4,
    eventActions = 8,
    eventAllTypes = 15,
};

struct ControlRequest {
    Route route = Route::Page;
    std::string session;  // {id}, percent-decoded
    std::string order;    // {order}, percent-decoded (also in venue.order)
    std::string action;   // the action's name as in the path ("fill", "heartbeats", ...)

    bool allOrders = false;  // Orders: ?all=1

    std::size_t limit = defaultMessagesLimit;  // Messages
    std::string msgType;                       // Messages: ?type= ("" any)
    char direction = 0;                        // Messages: 'i', 'o', 0 for both

    std::optional<uint64_t> since;  // Events: ?since=N
    std::string eventSession;       // Events: ?session= ("" all)
    unsigned eventTypes = eventAllTypes;

    VenueAction venue;      // OrderAction
    SessionAction command;  // SessionAction

    bool refuse = true;  // RefuseLogon
    std::string text;    // RefuseLogon
};

struct RequestError {
    int status = 400;
    std::string message;  // names the field or object and the reason
    std::string allow;    // 405: the methods the route takes ("GET, HEAD", "POST")
};

// Reads one request. `path` and `query` are as they came (percent-encoded;
// `query` without its '?'); an empty `body` counts as {}. GET and HEAD read,
// POST acts. False with `err` filled when the request cannot be taken: 400
// (bad JSON, unknown field, wrong type or value), 404 (no such route or
// action), 405 (the route takes another method), 413 (body too large), 414
// (path and query too long).
bool parseControlRequest(std::string_view method, std::string_view path, std::string_view query,
                         std::string_view body, ControlRequest& out, RequestError& err);

// Undoes percent-encoding ("%2F" -> "/"); with `plusIsSpace` (a query) '+'
// is a space. False on a '%' without two hex digits.
bool percentDecode(std::string_view in, bool plusIsSpace, std::string& out);
