// What the control port answers to a request it has read (request.hpp) and
// let through (auth.hpp), apart from the event stream: the reads, each copied
// out of its session by a job on the session's own thread, and the actions,
// carried out there. No HTTP here: a status and a JSON body come out.
#pragma once

#include "control/request.hpp"

#include <string>
#include <string_view>

// A session that does not answer within this is busy (HTTP 503).
inline constexpr int sessionJobTimeoutMs = 2000;

struct ControlReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

// A read: Page, OpenApi, Sessions, Session, Orders, Order, Messages, Scenarios.
ControlReply answerRead(const ControlRequest& r);

// An action (OrderAction, SessionAction, RefuseLogon) asked by `peer`
// ("127.0.0.1:41234"). `line` says what was asked and how it went, for the
// console and the stream: "fill Q-O-3 by 127.0.0.1:41234: filled 30 at 10.5".
struct ActionOutcome {
    ControlReply reply;
    std::string line;
};
ActionOutcome performAction(const ControlRequest& r, std::string_view peer);

// {"error": message}, and "state" when given.
std::string errorBody(std::string_view message, std::string_view state = {});
