// The body of an outbound message as the session's FIX version has it. The
// server writes every body (ExecutionReport, OrderCancelReject, the session
// messages) as FIX 4.4 has it; a session of another version sends it through
// here. Pure; thread-safe.
#pragma once

#include "fix/fix_version.hpp"

#include <string>
#include <string_view>

// Appends to `out` the body (the fields after the header, each ending with
// SOH) of a message of `msgType` as version `v` has it, given `body44`, the
// body as the server writes it for FIX 4.4. By `v`'s dictionary: a field the
// message does not define in `v` is dropped, and so is a value `v` does not
// list for a field the message does not require. And the few rules of their
// own: FIX 4.2's ExecutionReport gains ExecTransType (20) after ExecID (17)
// (3, status, for an answer to a status request, else 0, new) and writes a
// trade's ExecType F as 1 (partial fill) or 2 (fill) by OrdStatus (39) and a
// status's ExecType I as the OrdStatus; FIX 5.0 SP2's Logon gains
// DefaultApplVerID (1137) 9 where it has none. A MsgType `v` does not have
// is appended as it is. For FIX 4.4, a plain append.
void appendAdaptedBody(FixVersion v, std::string_view msgType, std::string_view body44,
                       std::string& out);

inline void appendVersionBody(FixVersion v, std::string_view msgType, std::string_view body44,
                              std::string& out) {
    if (v == FixVersion::Fix44) {
        out += body44;
        return;
    }
    appendAdaptedBody(v, msgType, body44, out);
}
