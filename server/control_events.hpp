// The stream of events the control interface shows: every FIX message both
// ways, every order change and session event, as data, numbered from 1. The
// last maxControlEvents are kept; a reader that falls further behind is told
// how many it lost. Publishing costs a lock and a move, and only with the
// control interface on.
#pragma once

#include "fix/session_machine.hpp"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

inline constexpr std::size_t maxControlEvents = 10000;

enum class ControlEventKind {
    MessageIn,   // `fix`: a message as it came
    MessageOut,  // `fix`: a message as it left
    Order,       // `order`: what happened to an order
    Session,     // `sessionKind`, `text`: a session event (Logon, Logout, gap, ...)
    Action,      // `text`: what the control interface did ("fill Q-O-3: 30 at 10")
};

struct ControlEvent {
    uint64_t seq = 0;  // set by publishControlEvent
    timespec at{};     // set by publishControlEvent
    ControlEventKind kind = ControlEventKind::MessageIn;
    std::string session;  // the session's ClientID ("" before a Logon named it)
    std::string peer;     // the connection's address
    std::string fix;
    OrderEvent order;
    SessionEventKind sessionKind = SessionEventKind::Logon;
    std::string text;
};

// A kept event, shared: readers take references under the lock, never
// copies, so a reader of all 10,000 holds the publishers up for no longer than
// counting them.
using ControlEventRef = std::shared_ptr<const ControlEvent>;

// Numbers and keeps `e` and wakes the readers; nothing when control is off.
void publishControlEvent(ControlEvent e);

// The events after `afterSeq`, at most `max`, oldest first. Waits up to
// `waitMs` while there are none. `lost` is set to how many after `afterSeq`
// are no longer kept.
std::vector<ControlEventRef> controlEventsAfter(uint64_t afterSeq, std::size_t max, int waitMs,
                                                uint64_t& lost);

// The number of the newest event (0 when none).
uint64_t lastControlEventSeq();
