/*
 * Checks a new order and writes the bodies of its ExecutionReports or of a cancel reject. The
 * report writers share one head, which echoes the order, and then add quantities, prices and time
 * in a fixed order. Nothing is kept between calls: each writer appends to the caller's body
 * without clearing it. A caller runs orderProblem first and passes its text, when there is one, to
 * the rejected report.
 */
#include "fix/session_orders.hpp"

#include "fix/session_text.hpp"

#include <charconv>

namespace {

// A FIX field may not have an empty value, so an absent one is left out altogether.
void appendIfPresent(std::string& body, std::string_view tag, std::string_view value) {
    if (!value.empty()) appendField(body, tag, value);
}

// 37, 11, 17, 150, 39, then the order's own fields as it sent them.
void appendHead(std::string& body, const Order& o, std::string_view orderId,
                std::string_view execId, std::string_view execType, std::string_view ordStatus) {
    appendField(body, "37", orderId);
    appendIfPresent(body, "11", o.clOrdID);
    appendField(body, "17", execId);
    appendField(body, "150", execType);
    appendField(body, "39", ordStatus);
    appendIfPresent(body, "55", o.symbol);
    appendIfPresent(body, "54", o.side);
    appendIfPresent(body, "38", o.qty);
    appendIfPresent(body, "40", o.ordType);
    appendIfPresent(body, "44", o.price);
}

std::string quoted(std::string_view v) {
    std::string s = "'";
    s += v;
    s += '\'';
    return s;
}

}  // namespace

std::string orderProblem(const Order& o) {
    if (o.qty.empty()) return "OrderQty (38) missing";
    double qty = 0;
    const auto r = std::from_chars(o.qty.data(), o.qty.data() + o.qty.size(), qty);
    // Both tests are needed: "abc" fails with an error code, while "12x" parses as 12 and only the
    // end pointer shows the rest.
    if (r.ec != std::errc() || r.ptr != o.qty.data() + o.qty.size())
        return "OrderQty (38) is not a number: " + quoted(o.qty);
    // Written as a negation so that NaN, which from_chars accepts as text, is refused along with 0
    // and negatives.
    if (!(qty > 0)) return "OrderQty (38) must be above 0, got " + quoted(o.qty);
    if (o.ordType == "2" && o.price.empty()) return "Limit order (40=2) without Price (44)";
    return {};
}

void appendNewReport(std::string& body, const Order& o, std::string_view orderId,
                     std::string_view execId, std::string_view transactTime) {
    // Nothing is traded yet, so LeavesQty is the whole OrderQty, in the order's own text.
    appendHead(body, o, orderId, execId, "0", "0");
    appendField(body, "151", o.qty);
    appendField(body, "14", "0");
    appendField(body, "6", "0");
    appendField(body, "60", transactTime);
}

void appendFillReport(std::string& body, const Order& o, std::string_view orderId,
                      std::string_view execId, std::string_view transactTime) {
    // Any order without a price falls back to the market price, not just OrdType 1; a market
    // order's own price is ignored.
    const std::string_view px = o.ordType == "1" || o.price.empty() ? marketFillPrice : o.price;
    appendHead(body, o, orderId, execId, "F", "2");
    appendField(body, "32", o.qty);
    appendField(body, "31", px);
    appendField(body, "151", "0");
    appendField(body, "14", o.qty);
    appendField(body, "6", px);
    appendField(body, "60", transactTime);
}

void appendRejectedReport(std::string& body, const Order& o, std::string_view orderId,
                          std::string_view execId, std::string_view why,
                          std::string_view transactTime) {
    appendHead(body, o, orderId, execId, "8", "8");
    appendField(body, "151", "0");
    appendField(body, "14", "0");
    appendField(body, "6", "0");
    appendField(body, "58", why);
    appendField(body, "60", transactTime);
}

void appendCancelReject(std::string& body, const Order& request, bool replace) {
    // OrderID is required in this message, so a request that named none gets the word NONE.
    appendField(body, "37", request.orderId.empty() ? std::string_view("NONE") : request.orderId);
    appendField(body, "11", request.clOrdID);
    appendField(body, "41", request.origClOrdID);
    appendField(body, "39", "2");
    appendField(body, "434", replace ? "2" : "1");
    appendField(body, "102", "0");
    appendField(body, "58", "Too late to cancel: the order is already filled");
}
