// The application replies of session mode: ExecutionReports for an order
// (New at once, Filled after its wait, Rejected when a business check fails)
// and the OrderCancelReject. Bodies only (fields each ending with SOH); the
// header is the session's. Pure.
#pragma once

#include <string>
#include <string_view>

// The order fields a report echoes; empty when the order had none.
struct Order {
    std::string_view clOrdID;      // 11
    std::string_view origClOrdID;  // 41 (cancel requests)
    std::string_view orderId;      // 37 (cancel requests)
    std::string_view symbol;       // 55
    std::string_view side;         // 54
    std::string_view qty;          // 38
    std::string_view ordType;      // 40
    std::string_view price;        // 44
};

// The price every market order is filled at.
inline constexpr std::string_view marketFillPrice = "60000";

// Why the order cannot be taken (OrderQty missing or not above 0, a limit
// order without a price), for Text (58); empty when it can.
std::string orderProblem(const Order& o);

// ExecutionReport New: ExecType 0, OrdStatus 0, nothing done yet.
void appendNewReport(std::string& body, const Order& o, std::string_view orderId,
                     std::string_view execId, std::string_view transactTime);

// ExecutionReport Filled: ExecType F, OrdStatus 2, all of OrderQty at the
// limit price (marketFillPrice for a market order).
void appendFillReport(std::string& body, const Order& o, std::string_view orderId,
                      std::string_view execId, std::string_view transactTime);

// ExecutionReport Rejected: ExecType 8, OrdStatus 8, `why` as Text.
void appendRejectedReport(std::string& body, const Order& o, std::string_view orderId,
                          std::string_view execId, std::string_view why,
                          std::string_view transactTime);

// OrderCancelReject "too late to cancel" to an OrderCancelRequest or (with
// `replace`) an OrderCancelReplaceRequest: every order is filled already.
void appendCancelReject(std::string& body, const Order& request, bool replace);
