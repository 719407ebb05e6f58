/*
 * Builds the console line for one order event, as a pure function of the event and the peer's
 * address. orderEventLine works in two stages: a first switch finishes the kinds with a wording of
 * their own, or returns an empty string for those not shown. The remaining kinds share a head from
 * headOf, the destination and the order id, and a second switch adds the details of the kind. Ids,
 * symbols, scenario names and free text pass through appendEscaped, while the tags are appended
 * raw because they carry terminal sequences themselves.
 */
#include "server/order_lines.hpp"

#include "base/escape.hpp"

namespace {

// Colour 33 is yellow and 91 bright red; each tag resets the colour before its closing space, so
// the rest of the line prints in the terminal's default.
constexpr std::string_view matchTag = "\x1b[33m[MATCH]\x1b[0m ";
constexpr std::string_view orderTag = "\x1b[33m[ORDER]\x1b[0m ";
constexpr std::string_view rejectTag = "\x1b[91m[REJECT]\x1b[0m ";

void quotedId(std::string& line, std::string_view id) {
    line += '\'';
    appendEscaped(line, id);
    line += '\'';
}

// " sent to 127.0.0.1:5000", or, for a report made while nobody is
// connected (a control action), where it went instead.
void sentTo(std::string& line, std::string_view remoteAddr) {
    if (remoteAddr.empty()) {
        line += " kept for the client's resend";
        return;
    }
    line += " sent to ";
    line += remoteAddr;
}

// "50 of 100 done"
void progress(std::string& line, const OrderEvent& e) {
    appendFixed(line, e.cumQty);
    line += " of ";
    appendFixed(line, e.orderQty);
    line += " done";
}

// There is no default label, so a compiler that checks switches over enums can point out a new
// kind. The last four kinds are finished by orderEventLine before it calls this.
std::string_view headOf(OrderEventKind k) {
    switch (k) {
        case OrderEventKind::PendingNew: return "PendingNew";
        case OrderEventKind::Acknowledged: return "New";
        case OrderEventKind::Filled: return "Fill";
        case OrderEventKind::PendingCancel: return "PendingCancel";
        case OrderEventKind::Canceled: return "Canceled";
        case OrderEventKind::PendingReplace: return "PendingReplace";
        case OrderEventKind::Replaced: return "Replaced";
        case OrderEventKind::Expired: return "Expired";
        case OrderEventKind::DoneForDay: return "DoneForDay";
        case OrderEventKind::Status: return "OrderStatus";
        case OrderEventKind::Restated: return "Restated";
        case OrderEventKind::Received:
        case OrderEventKind::Manual:
        case OrderEventKind::Rejected:
        case OrderEventKind::CancelRejected: break;
    }
    return "ExecutionReport";
}

}  // namespace

std::string orderEventLine(const OrderEvent& e, std::string_view remoteAddr) {
    // True when no scenario picked the order; this decides both whether some events are shown and
    // whether the scenario's name appears.
    const bool plain = e.scenario.empty();
    std::string line;
    switch (e.kind) {
        case OrderEventKind::Received:
            line = matchTag;
            line += "Order: ";
            appendEscaped(line, e.clOrdID);
            line += " | Symbol: ";
            appendEscaped(line, e.symbol);
            if (plain) {
                line += " | Matching...";
            } else {
                line += " | Scenario: ";
                appendEscaped(line, e.scenario);
            }
            line += '\n';
            return line;
        case OrderEventKind::Rejected:
            line = rejectTag;
            line += "ExecutionReport Rejected";
            sentTo(line, remoteAddr);
            line += ": order ";
            quotedId(line, e.clOrdID);
            line += ": ";
            appendEscaped(line, e.text);
            line += '\n';
            return line;
        case OrderEventKind::CancelRejected:
            line = rejectTag;
            line += "OrderCancelReject";
            sentTo(line, remoteAddr);
            line += ": ";
            // One event kind covers refusals of both request types, and only `replace` tells them
            // apart.
            line += e.replace ? "OrderCancelReplaceRequest " : "OrderCancelRequest ";
            quotedId(line, e.clOrdID);
            line += ": ";
            appendEscaped(line, e.text);
            line += '\n';
            return line;
        // No destination is named here: the line says that the order is waiting, not that a report
        // went out.
        case OrderEventKind::Manual:
            line = orderTag;
            line += "Manual: order ";
            quotedId(line, e.clOrdID);
            if (!plain) {
                line += " (";
                appendEscaped(line, e.scenario);
                line += ')';
            }
            line += " waits for the control interface, ";
            progress(line, e);
            line += '\n';
            return line;
        case OrderEventKind::Acknowledged:
        case OrderEventKind::Filled:
            // With a scenario, both kinds leave this switch and get their line from the shared
            // part below.
            if (plain) return {};
            break;
        default: break;
    }
    line = orderTag;
    line += headOf(e.kind);
    sentTo(line, remoteAddr);
    line += ": order ";
    quotedId(line, e.clOrdID);
    if (!plain) {
        line += " (";
        appendEscaped(line, e.scenario);
        line += ')';
    }
    switch (e.kind) {
        case OrderEventKind::Filled:
            line += ", ";
            appendFixed(line, e.lastQty);
            line += " at ";
            appendFixed(line, e.lastPx);
            line += ", ";
            progress(line, e);
            break;
        case OrderEventKind::Canceled:
            // Only the wording changes with `byVenue`; the quantity done follows either way, as a
            // canceled order may be partly filled.
            line += e.byVenue ? ", by the venue, " : ", ";
            progress(line, e);
            break;
        case OrderEventKind::Replaced:
            line += ", was ";
            // For a replacement, `text` carries the order's earlier id, so it is quoted like an id
            // and not added as a remark.
            quotedId(line, e.text);
            line += ", ";
            progress(line, e);
            break;
        case OrderEventKind::Status:
            line += " is ";
            line += ordStateName(e.state);
            line += ", ";
            progress(line, e);
            break;
        // Kinds without details of their own, such as PendingCancel or Expired, show just the
        // quantity done.
        default:
            line += ", ";
            progress(line, e);
            break;
    }
    // Replaced is left out because its `text` is already in the line as the earlier id; it would
    // appear twice.
    if (!e.text.empty() && e.kind != OrderEventKind::Replaced) {
        line += ": ";
        appendEscaped(line, e.text);
    }
    line += '\n';
    return line;
}
