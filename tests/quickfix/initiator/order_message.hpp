// A NewOrderSingle built with QuickFIX's own classes of the session's
// version, as a client written against that version builds it.
#pragma once

#include <quickfix/Message.h>
#include <quickfix/fix42/NewOrderSingle.h>
#include <quickfix/fix43/NewOrderSingle.h>
#include <quickfix/fix44/NewOrderSingle.h>
#include <quickfix/fix50sp2/NewOrderSingle.h>

#include <string>

namespace judge {

// ExecType of a fill in the version of `beginString`: 2 (Fill) in FIX 4.2,
// F (Trade) from FIX 4.3 on.
inline const char* fillExecTypeOf(const std::string& beginString) {
    return beginString == "FIX.4.2" ? "2" : "F";
}

// Symbol `symbol` (EURUSD unless given); `type` '1' market, '2' limit at
// `price`. FIX 4.2 and 4.3
// require HandlInst (automated, no broker intervention), FIX 4.2 the Symbol
// up front.
inline FIX::Message newOrderSingle(const std::string& beginString, const std::string& clOrdId,
                                   char side, double qty, char type, double price,
                                   const std::string& symbol = "EURUSD") {
    FIX::Message nos;
    if (beginString == "FIX.4.2")
        nos = FIX42::NewOrderSingle(FIX::ClOrdID(clOrdId), FIX::HandlInst('1'), FIX::Symbol(symbol),
                                    FIX::Side(side), FIX::TransactTime(), FIX::OrdType(type));
    else if (beginString == "FIX.4.3")
        nos = FIX43::NewOrderSingle(FIX::ClOrdID(clOrdId), FIX::HandlInst('1'), FIX::Side(side),
                                    FIX::TransactTime(), FIX::OrdType(type));
    else if (beginString == "FIXT.1.1")
        nos = FIX50SP2::NewOrderSingle(FIX::ClOrdID(clOrdId), FIX::Side(side), FIX::TransactTime(),
                                       FIX::OrdType(type));
    else
        nos = FIX44::NewOrderSingle(FIX::ClOrdID(clOrdId), FIX::Side(side), FIX::TransactTime(),
                                    FIX::OrdType(type));
    nos.setField(FIX::Symbol(symbol));
    nos.setField(FIX::OrderQty(qty));
    if (type == '2') nos.setField(FIX::Price(price));
    return nos;
}

}  // namespace judge
