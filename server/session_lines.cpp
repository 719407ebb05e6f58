/*
 * Turns the events that one step of the session machine left in a SessionOutput into coloured
 * console lines and, with the control port on, into control events as well. reportSessionEvents
 * walks them in order and hands each to printSessionEvent before publishing it, while a caller
 * that needs only the console can use printSessionEvent directly. Nothing is kept between calls,
 * and clearing the output is left to the caller.
 */
#include "server/session_lines.hpp"

#include "base/console.hpp"
#include "base/escape.hpp"
#include "server/control_events.hpp"
#include "server/control_hub.hpp"
#include "server/order_lines.hpp"

namespace {

// Both views point at string literals, so a style stays valid after styleOf returns.
struct EventStyle {
    std::string_view tag;   // coloured tag
    std::string_view head;  // words before the peer address
};

EventStyle styleOf(SessionEventKind k) {
    constexpr std::string_view session = "\x1b[35m[SESSION]\x1b[0m";
    constexpr std::string_view reject = "\x1b[91m[REJECT]\x1b[0m";
    constexpr std::string_view seq = "\x1b[34m[SEQ]\x1b[0m";
    switch (k) {
        case SessionEventKind::LogonRefused: return {session, "Logon refused for"};
        case SessionEventKind::LogoutReceived: return {session, "Logout from"};
        case SessionEventKind::LogoutSent: return {session, "Logout sent to"};
        case SessionEventKind::HeartbeatTimeout: return {session, "Heartbeat timeout on"};
        case SessionEventKind::RejectSent: return {reject, "Reject sent to"};
        case SessionEventKind::BusinessRejectSent: return {reject, "Business reject sent to"};
        case SessionEventKind::GarbledDropped: return {reject, "Garbled message dropped from"};
        case SessionEventKind::SequenceGap: return {seq, "Sequence gap from"};
        case SessionEventKind::ResendAnswered: return {seq, "ResendRequest answered for"};
        case SessionEventKind::SequenceReset: return {seq, "SequenceReset from"};
        // printSessionEvent handles these two itself before it asks for a style; the return below
        // the switch still gives them a usable one.
        case SessionEventKind::Logon:
        case SessionEventKind::OrderChange: break;
    }
    return {session, "Session event on"};
}

}  // namespace

void printSessionEvent(const SessionEvent& e, std::string_view peer) {
    std::string line;
    if (e.kind == SessionEventKind::Logon) {
        line = "\x1b[36m[AUTH]\x1b[0m Logon from ";
        appendEscaped(line, e.text);
    } else if (e.kind == SessionEventKind::OrderChange) {
        line = orderEventLine(e.order, peer);
        // An order change with no line to show prints nothing, and the return skips the newline
        // added below for the other kinds.
        if (!line.empty()) writeConsole(line);
        return;
    } else {
        const EventStyle s = styleOf(e.kind);
        line = s.tag;
        line += ' ';
        line += s.head;
        line += ' ';
        line += peer;
        line += ": ";
        // A LogoutReceived from peer P with text "bye" gives "[SESSION] Logout from P: bye".
        appendEscaped(line, e.text);
    }
    line += '\n';
    writeConsole(line);
}

void reportSessionEvents(const SessionOutput& out, std::string_view session,
                         std::string_view peer) {
    // Asked once, so all events of one step are treated alike.
    const bool control = controlEnabled();
    for (const SessionEvent& e : out.events) {
        printSessionEvent(e, peer);
        if (!control) continue;
        ControlEvent c;
        // Only the broad kind is folded here; sessionKind below keeps the exact one.
        c.kind = e.kind == SessionEventKind::OrderChange ? ControlEventKind::Order
                                                         : ControlEventKind::Session;
        c.session = session;
        c.peer = peer;
        c.sessionKind = e.kind;
        c.text = e.text;
        c.order = e.order;
        publishControlEvent(std::move(c));
    }
}
