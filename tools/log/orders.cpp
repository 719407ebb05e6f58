/*
 * Rebuilds the life of each order from the execution reports and cancel rejects the server sent;
 * other records are passed over. add() reads the fields of a message, asks lifeFor for the order
 * it belongs to, and appends steps, fills and the latest state to it. lives_ holds the orders as
 * first seen, and index_ leads from an OrderID or ClOrdID to a position there, so records must
 * come in log order for the steps to be in sequence.
 */
#include "tools/log/orders.hpp"

#include "clientfix/order_words.hpp"

namespace qlog {

namespace {

std::string_view valueOf(const std::vector<Field>& fields, std::string_view tag) {
    for (const Field& f : fields)
        if (f.tag == tag) return f.value;
    return {};
}

// The peer is part of the key, so equal IDs from two peers stay two orders: "host:5000|11=C-1" is
// not "host:5001|11=C-1".
std::string key(std::string_view peer, std::string_view kind, std::string_view id) {
    std::string k(peer);
    ((k += '|') += kind) += id;
    return k;
}

}  // namespace

std::string sideWord(std::string_view side) {
    if (side == "1") return "Buy";
    if (side == "2") return "Sell";
    return std::string(side);
}

// Looks by OrderID, then ClOrdID, then the original ClOrdID, and starts a new life if none is
// known. The reference holds only until the next call, which may make lives_ grow.
OrderLife& OrderCollector::lifeFor(std::string_view peer, std::string_view orderId,
                                   std::string_view clOrdId, std::string_view origClOrdId) {
    const bool hasId = !orderId.empty() && orderId != "NONE";
    auto found = index_.end();
    if (hasId) found = index_.find(key(peer, "37=", orderId));
    if (found == index_.end() && !clOrdId.empty()) found = index_.find(key(peer, "11=", clOrdId));
    if (found == index_.end() && !origClOrdId.empty())
        found = index_.find(key(peer, "11=", origClOrdId));
    std::size_t at = 0;
    if (found == index_.end()) {
        at = lives_.size();
        lives_.emplace_back();
        lives_.back().peer.assign(peer);
        // A replace seen without its beginning starts at the older ID: 41=C-1 with 11=C-2 gives
        // C-1, and add() then appends C-2.
        const std::string_view first = origClOrdId.empty() ? clOrdId : origClOrdId;
        if (!first.empty()) lives_.back().clOrdIds.emplace_back(first);
    } else {
        at = found->second;
    }
    OrderLife& life = lives_[at];
    if (hasId && life.orderId.empty()) life.orderId.assign(orderId);
    if (!life.orderId.empty()) index_.emplace(key(peer, "37=", life.orderId), at);
    // emplace leaves an existing key alone, so an ID stays with the order that had it first.
    for (const std::string& id : life.clOrdIds) index_.emplace(key(peer, "11=", id), at);
    return life;
}

void OrderCollector::add(const Record& r) {
    if (r.dir != Dir::Send) return;
    const std::string_view type = fieldValue(r.msg, "35");
    if (type != "8" && type != "9") return;
    splitFields(r.msg, fields_);
    const std::string_view orderId = valueOf(fields_, "37");
    const std::string_view clOrdId = valueOf(fields_, "11");
    const std::string_view orig = valueOf(fields_, "41");
    const std::string_view status = valueOf(fields_, "39");
    const std::string time(r.timestamp.size() > 11 ? r.timestamp.substr(11) : r.timestamp);
    if (type == "9") {
        // A cancel or replace refused: a step of the order it names; of an
        // unknown one, a life of its own.
        const bool unknown = orderId.empty() || orderId == "NONE";
        OrderLife& life = lifeFor(r.peer, orderId, unknown ? std::string_view() : clOrdId, orig);
        const std::string_view to = valueOf(fields_, "434");
        life.steps.push_back({time, to == "2" ? "ReplaceRejected" : "CancelRejected"});
        // A refusal leaves a state already known untouched.
        if (life.final.empty()) life.final = unknown ? "Unknown" : cfix::ordStatusWord(status);
        return;
    }
    // A repeat of an earlier report says nothing new.
    if (valueOf(fields_, "43") == "Y") return;
    const std::string_view execType = valueOf(fields_, "150");
    OrderLife& life = lifeFor(r.peer, orderId, clOrdId, orig);
    if (life.symbol.empty()) life.symbol.assign(valueOf(fields_, "55"));
    if (life.side.empty()) life.side.assign(valueOf(fields_, "54"));
    // After Replaced the order goes by its new ClOrdID.
    if (execType == "5" && !clOrdId.empty() &&
        (life.clOrdIds.empty() || life.clOrdIds.back() != clOrdId)) {
        life.clOrdIds.emplace_back(clOrdId);
        index_.emplace(key(r.peer, "11=", clOrdId),
                       static_cast<std::size_t>(&life - lives_.data()));
    }
    // Reached when earlier reports carried no ClOrdID; the next lifeFor call for this order
    // indexes it.
    if (life.clOrdIds.empty() && !clOrdId.empty()) life.clOrdIds.emplace_back(clOrdId);
    const bool trade = execType == "F" || execType == "1" || execType == "2";
    if (trade) {
        life.fills.push_back(
            {std::string(valueOf(fields_, "32")), std::string(valueOf(fields_, "31")), time});
    }
    // A trade is shown by the order's state after it; a status report is no
    // step of the order's life.
    if (execType != "I")
        life.steps.push_back(
            {time, trade ? cfix::ordStatusWord(status) : cfix::execTypeWord(execType)});
    // The last report with a status wins, a status report included.
    if (!status.empty()) life.final = cfix::ordStatusWord(status);
}

}  // namespace qlog
