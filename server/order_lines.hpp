// The console line of an order's event: "[MATCH] Order: ..." when an order
// is taken, "[ORDER] ..." for each step of its life, "[REJECT] ..." for the
// venue's refusals. What the client sent is escaped for the terminal.
#pragma once

#include "fix/venue_orders.hpp"

#include <string>
#include <string_view>

// The whole line with its newline, or "" for an event not shown: the
// acknowledgement and the fill of an order no scenario picked, which would
// only repeat its "[MATCH] Order" line at every order. An empty `remoteAddr`:
// nobody is connected, the report is kept for the client's resend.
std::string orderEventLine(const OrderEvent& e, std::string_view remoteAddr);
