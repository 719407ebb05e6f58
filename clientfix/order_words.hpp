// The states of a venue order in words, as people read them: ExecType (150)
// and OrdStatus (39) by their FIX 4.4 enumeration names written as one word
// ("PartiallyFilled", "PendingCancel"), so that a line can quote them.
#pragma once

#include <string>
#include <string_view>

namespace cfix {

// "New", "Trade", "Canceled", "OrderStatus"...; "ExecType X" for a value
// FIX 4.4 does not define.
std::string execTypeWord(std::string_view execType);

// "PendingNew", "PartiallyFilled", "Filled", "Replaced"...; "OrdStatus X"
// for a value FIX 4.4 does not define.
std::string ordStatusWord(std::string_view ordStatus);

// Whether an order in OrdStatus `ordStatus` is done: Filled, Canceled,
// Rejected, Expired or DoneForDay. Its life ends there.
bool ordStatusDone(std::string_view ordStatus);

}  // namespace cfix
