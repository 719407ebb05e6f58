// The market's requests built with QuickFIX's own classes of the session's
// version (MarketDataRequest, SecurityListRequest, OrderCancelRequest), and
// the application messages the engine hands over, kept as plain fields with
// the entries of their repeating group, for qf_market.
#pragma once

#include <quickfix/Message.h>
#include <quickfix/fix42/MarketDataRequest.h>
#include <quickfix/fix42/OrderCancelRequest.h>
#include <quickfix/fix44/MarketDataRequest.h>
#include <quickfix/fix44/OrderCancelRequest.h>
#include <quickfix/fix44/SecurityListRequest.h>
#include <quickfix/fix50sp2/MarketDataRequest.h>
#include <quickfix/fix50sp2/OrderCancelRequest.h>
#include <quickfix/fix50sp2/SecurityListRequest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace judge {

// One application message as the engine handed it over (after its
// dictionary checks): its type, its body fields, and the entries of its
// repeating group of market data entries (268) or of instruments (146).
struct AppMsg {
    std::string type;
    std::map<int, std::string> fields;
    std::vector<std::map<int, std::string>> entries;
    std::chrono::steady_clock::time_point at;

    std::string get(int tag) const {
        auto it = fields.find(tag);
        return it == fields.end() ? "" : it->second;
    }
    static std::string get(const std::map<int, std::string>& entry, int tag) {
        auto it = entry.find(tag);
        return it == entry.end() ? "" : it->second;
    }

    static AppMsg of(const FIX::Message& msg) {
        AppMsg m;
        m.at = std::chrono::steady_clock::now();
        m.type = msg.getHeader().getField(35);
        for (auto it = msg.begin(); it != msg.end(); ++it) m.fields[it->getTag()] = it->getString();
        for (auto g = msg.g_begin(); g != msg.g_end(); ++g) {
            if (g->first != 268 && g->first != 146) continue;
            for (const FIX::FieldMap* entry : g->second) {
                std::map<int, std::string> e;
                for (auto it = entry->begin(); it != entry->end(); ++it)
                    e[it->getTag()] = it->getString();
                m.entries.push_back(std::move(e));
            }
        }
        return m;
    }
};

// A MarketDataRequest for `symbol`: bids, offers and trades, the whole book
// (MarketDepth 0); `subscription` '0' snapshot, '1' snapshot and incremental
// updates (MDUpdateType 1), '2' unsubscribe.
template <class Request>
FIX::Message marketDataRequestOf(const std::string& reqId, char subscription,
                                 const std::string& symbol) {
    Request m(FIX::MDReqID(reqId), FIX::SubscriptionRequestType(subscription), FIX::MarketDepth(0));
    if (subscription == '1') m.set(FIX::MDUpdateType(FIX::MDUpdateType_INCREMENTAL_REFRESH));
    for (char type : {'0', '1', '2'}) {
        typename Request::NoMDEntryTypes entry;
        entry.set(FIX::MDEntryType(type));
        m.addGroup(entry);
    }
    typename Request::NoRelatedSym sym;
    sym.set(FIX::Symbol(symbol));
    m.addGroup(sym);
    return m;
}

inline FIX::Message marketDataRequest(const std::string& beginString, const std::string& reqId,
                                      char subscription, const std::string& symbol) {
    if (beginString == "FIX.4.2")
        return marketDataRequestOf<FIX42::MarketDataRequest>(reqId, subscription, symbol);
    if (beginString == "FIXT.1.1")
        return marketDataRequestOf<FIX50SP2::MarketDataRequest>(reqId, subscription, symbol);
    return marketDataRequestOf<FIX44::MarketDataRequest>(reqId, subscription, symbol);
}

// Whether the version has SecurityListRequest (x) and SecurityList (y):
// FIX 4.2 has neither.
inline bool hasSecurityList(const std::string& beginString) { return beginString != "FIX.4.2"; }

// A SecurityListRequest for every instrument (SecurityListRequestType 4).
inline FIX::Message securityListRequest(const std::string& beginString, const std::string& reqId) {
    if (beginString == "FIXT.1.1")
        return FIX50SP2::SecurityListRequest(
            FIX::SecurityReqID(reqId),
            FIX::SecurityListRequestType(FIX::SecurityListRequestType_ALL_SECURITIES));
    return FIX44::SecurityListRequest(
        FIX::SecurityReqID(reqId),
        FIX::SecurityListRequestType(FIX::SecurityListRequestType_ALL_SECURITIES));
}

// An OrderCancelRequest of order `origClOrdId` (its Symbol, Side and OrderQty).
inline FIX::Message cancelRequest(const std::string& beginString, const std::string& origClOrdId,
                                  const std::string& clOrdId, const std::string& symbol, char side,
                                  double qty) {
    FIX::Message m;
    if (beginString == "FIX.4.2") {
        m = FIX42::OrderCancelRequest(FIX::OrigClOrdID(origClOrdId), FIX::ClOrdID(clOrdId),
                                      FIX::Symbol(symbol), FIX::Side(side), FIX::TransactTime());
    } else if (beginString == "FIXT.1.1") {
        m = FIX50SP2::OrderCancelRequest(FIX::ClOrdID(clOrdId), FIX::Side(side),
                                         FIX::TransactTime());
        m.setField(FIX::OrigClOrdID(origClOrdId));
    } else {
        m = FIX44::OrderCancelRequest(FIX::OrigClOrdID(origClOrdId), FIX::ClOrdID(clOrdId),
                                      FIX::Side(side), FIX::TransactTime());
    }
    m.setField(FIX::Symbol(symbol));
    m.setField(FIX::OrderQty(qty));
    return m;
}

}  // namespace judge
