/*
 * Appends the tag=value fields of execution reports and cancel rejects to a body the caller owns,
 * and converts between wall milliseconds and timespec. A report mixes the order's present state
 * with the facts of one event. The quantities done and left and the average price come from the
 * order, so a trade must be booked into it before its report is built.
 */
#include "fix/order_reports.hpp"

#include "fix/session_text.hpp"
#include "fix/utc_time.hpp"

namespace {

void appendFixedField(std::string& body, std::string_view tag, Fixed v) {
    body.append(tag);
    body += '=';
    appendFixed(body, v);
    body += '\x01';
}

}  // namespace

timespec wallOfMs(int64_t ms) {
    int64_t secs = ms / 1000;
    int64_t rem = ms % 1000;
    // Division truncates toward zero, but tv_nsec must not be negative: -1 ms becomes second -1
    // plus 999 ms.
    if (rem < 0) {
        rem += 1000;
        --secs;
    }
    timespec t{};
    t.tv_sec = static_cast<time_t>(secs);
    t.tv_nsec = static_cast<long>(rem * 1000000);
    return t;
}

// Drops what is below a millisecond: 999999 ns counts as 0 ms.
int64_t msOfWall(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void appendExecReport(std::string& body, const VenueOrders::Order& o, const ReportFacts& f) {
    appendField(body, "37", o.orderId);
    appendField(body, "11", f.clOrdID.empty() ? std::string_view(o.clOrdID) : f.clOrdID);
    if (!f.origClOrdID.empty()) appendField(body, "41", f.origClOrdID);
    appendField(body, "17", f.execId);
    if (!f.tradeMatchId.empty()) appendField(body, "527", f.tradeMatchId);
    appendField(body, "150", std::string_view(&f.execType, 1));
    // A named copy, because the one-character view needs an address to point at.
    const char status = static_cast<char>(f.ordStatus);
    appendField(body, "39", std::string_view(&status, 1));
    // The test comes before the cast, which would turn -1 into a huge number.
    if (f.rejReason >= 0) appendField(body, "103", static_cast<uint64_t>(f.rejReason));
    if (f.restateReason >= 0) appendField(body, "378", static_cast<uint64_t>(f.restateReason));
    if (!o.account.empty()) appendField(body, "1", o.account);
    appendField(body, "55", o.symbol);
    appendField(body, "54", o.side);
    if (o.orderQty.positive()) appendFixedField(body, "38", o.orderQty);
    if (!o.ordType.empty()) appendField(body, "40", o.ordType);
    if (o.price) appendFixedField(body, "44", *o.price);
    if (!o.timeInForce.empty()) appendField(body, "59", o.timeInForce);
    if (f.lastQty) appendFixedField(body, "32", *f.lastQty);
    if (f.lastPx) appendFixedField(body, "31", *f.lastPx);
    appendFixedField(body, "151", o.leaves());
    appendFixedField(body, "14", o.cumQty);
    appendFixedField(body, "6", averagePrice(o.notional, o.cumQty));
    char when[sendingTimeLen];
    formatSendingTime(wallOfMs(f.transactWallMs), when);
    // The length is passed explicitly, so the buffer needs no terminating zero.
    appendField(body, "60", std::string_view(when, sendingTimeLen));
    if (!f.text.empty()) appendField(body, "58", f.text);
}

void appendCancelRejectBody(std::string& body, std::string_view orderId, std::string_view clOrdID,
                            std::string_view origClOrdID, OrdState status, bool replace, int reason,
                            std::string_view text) {
    // FIX asks for "NONE" where the order is unknown.
    appendField(body, "37", orderId.empty() ? std::string_view("NONE") : orderId);
    appendField(body, "11", clOrdID);
    appendField(body, "41", origClOrdID);
    const char s = static_cast<char>(status);
    appendField(body, "39", std::string_view(&s, 1));
    // CxlRejResponseTo: 1 answers a cancel, 2 a replace.
    appendField(body, "434", replace ? "2" : "1");
    // This field is sent even without a reason; a negative one becomes 0 instead of wrapping in
    // the cast.
    appendField(body, "102", static_cast<uint64_t>(reason < 0 ? 0 : reason));
    if (!text.empty()) appendField(body, "58", text);
}
