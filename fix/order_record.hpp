// The saved record of a live venue order: one line of "key=value" words
// separated by blanks, every value escaped (%XX for a blank, '%', '=', control
// bytes and bytes above 0x7e) so that what clients sent cannot break the line.
// It begins with "VO1", its version. Pure.
#pragma once

#include "fix/venue_order.hpp"

#include <string>
#include <string_view>

// The record of `o` (timer bookkeeping aside).
std::string orderRecord(const VenueOrders::Order& o);

// Reads a record back into `o`; false with `why` when it is not one (any
// input: never reads past it, never overflows).
bool parseOrderRecord(std::string_view line, VenueOrders::Order& o, std::string& why);
