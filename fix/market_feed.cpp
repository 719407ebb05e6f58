/*
 * Applies the level state carried by each book event to a local copy of the levels, and turns the
 * same events into entries for the subscriptions that want them. A subscription with depth 0 is
 * told straight from the event; one with a limit keeps the levels it was last told, which are
 * compared with the copy after a level change on a side it asked for. subscribe fills that view
 * from the snapshot it returns, so the first comparison starts from what the client was given.
 * Events must come in book order, because a later state simply overwrites the earlier one.
 */
#include "fix/market_feed.hpp"

#include <algorithm>

namespace {

int64_t keyOf(Side side, Fixed price) { return side == Side::Buy ? -price.units : price.units; }

MdEntryType typeOf(Side side) { return side == Side::Buy ? MdEntryType::Bid : MdEntryType::Offer; }

}  // namespace

MarketFeed::MarketFeed(std::string symbol) : symbol_(std::move(symbol)) {}

void MarketFeed::top(Side side, uint32_t depth, std::vector<LevelView>& out) const {
    out.clear();
    for (const auto& [key, level] : levels(side)) {
        // Depth 0 switches the limit off; depth 2 on a side of five levels stops at the third.
        if (depth != 0 && out.size() >= depth) break;
        out.push_back(level);
    }
}

MdEntry MarketFeed::entry(MdUpdateAction action, Side side, const LevelView& level) const {
    MdEntry e;
    e.action = action;
    e.type = typeOf(side);
    e.symbol = symbol_;
    e.price = level.price;
    // A level that left a limited view may still exist in the book, and `level` is then only what
    // was last told, so a Delete names the price without quantity or count.
    if (action != MdUpdateAction::Delete) {
        e.qty = level.qty;
        e.count = level.count;
    }
    return e;
}

MdSnapshot MarketFeed::subscribe(uint32_t owner, const MdRequest& req, bool keep) {
    MdSnapshot snap;
    snap.symbol = symbol_;
    if (req.bids) top(Side::Buy, req.depth, snap.bids);
    if (req.offers) top(Side::Sell, req.depth, snap.offers);
    if (req.trades) snap.lastTrade = lastTrade_;
    if (!keep) return snap;
    // Subscribing again under the same reqId replaces the old subscription. This keeps (owner,
    // reqId) unique in subs_, which is why unsubscribe can stop at its first match.
    unsubscribe(owner, req.reqId);
    Subscription s;
    s.owner = owner;
    s.reqId = req.reqId;
    s.depth = req.depth;
    s.bids = req.bids;
    s.offers = req.offers;
    s.trades = req.trades;
    if (s.depth != 0) {
        s.bidView = snap.bids;
        s.offerView = snap.offers;
    }
    subs_.push_back(std::move(s));
    return snap;
}

bool MarketFeed::unsubscribe(uint32_t owner, std::string_view reqId) {
    const auto it = std::find_if(subs_.begin(), subs_.end(), [&](const Subscription& s) {
        return s.owner == owner && s.reqId == reqId;
    });
    if (it == subs_.end()) return false;
    subs_.erase(it);
    return true;
}

void MarketFeed::unsubscribeAll(uint32_t owner) {
    std::erase_if(subs_, [&](const Subscription& s) { return s.owner == owner; });
}

bool MarketFeed::subscribed(uint32_t owner, std::string_view reqId) const {
    return std::any_of(subs_.begin(), subs_.end(),
                       [&](const Subscription& s) { return s.owner == owner && s.reqId == reqId; });
}

// For example, with depth 2, a bid view of 101 and 100 and a new bid at 102, scratch_ holds 102
// and 101: the result is Delete 100, then New 102, and nothing for 101 if its level is unchanged.
void MarketFeed::diffView(Side side, uint32_t depth, std::vector<LevelView>& view,
                          std::vector<MdEntry>& out) {
    top(side, depth, scratch_);
    auto has = [](const std::vector<LevelView>& v, Fixed price) {
        return std::find_if(v.begin(), v.end(),
                            [&](const LevelView& l) { return l.price == price; });
    };
    // What left the view first, so that a client keeping `depth` levels never
    // holds more.
    for (const LevelView& old : view)
        if (has(scratch_, old.price) == scratch_.end())
            out.push_back(entry(MdUpdateAction::Delete, side, old));
    for (const LevelView& now : scratch_) {
        const auto was = has(view, now.price);
        if (was == view.end())
            out.push_back(entry(MdUpdateAction::New, side, now));
        else if (!(*was == now))
            out.push_back(entry(MdUpdateAction::Change, side, now));
    }
    // The swap stores the new view and leaves the old buffer in scratch_ for the next call to
    // refill.
    view.swap(scratch_);
}

void MarketFeed::onEvents(const std::vector<BookEvent>& events,
                          std::vector<std::pair<uint32_t, MdUpdate>>& out) {
    if (subs_.empty()) {
        // Only the mirror to keep.
        for (const BookEvent& e : events) {
            if (e.kind == BookEventKind::Trade) lastTrade_ = LevelView{e.price, e.qty, 1};
            if (!e.level.changed) continue;
            LevelMap& side = levels(e.level.side);
            const int64_t key = keyOf(e.level.side, e.level.price);
            if (e.level.count == 0)
                side.erase(key);
            else
                side[key] = LevelView{e.level.price, e.level.qty, e.level.count};
        }
        return;
    }
    // pending_ runs parallel to subs_ by index. It is resized and cleared on every call because
    // subscriptions may have come or gone since the last one.
    pending_.resize(subs_.size());
    for (auto& p : pending_) p.clear();
    for (const BookEvent& e : events) {
        if (e.kind == BookEventKind::Trade) {
            lastTrade_ = LevelView{e.price, e.qty, 1};
            MdEntry t;
            t.action = MdUpdateAction::New;
            t.type = MdEntryType::Trade;
            t.symbol = symbol_;
            t.price = e.price;
            t.qty = e.qty;
            for (std::size_t i = 0; i < subs_.size(); ++i)
                if (subs_[i].trades) pending_[i].push_back(t);
        }
        if (!e.level.changed) continue;
        const LevelState& ls = e.level;
        LevelMap& side = levels(ls.side);
        const int64_t key = keyOf(ls.side, ls.price);
        // Must be read before the mirror is updated: afterwards a new level and a changed one look
        // the same.
        const bool existed = side.count(key) != 0;
        const LevelView level{ls.price, ls.qty, ls.count};
        if (ls.count == 0)
            side.erase(key);
        else
            side[key] = level;
        for (std::size_t i = 0; i < subs_.size(); ++i) {
            Subscription& s = subs_[i];
            if (!(ls.side == Side::Buy ? s.bids : s.offers)) continue;
            if (s.depth == 0) {
                const MdUpdateAction a = ls.count == 0 ? MdUpdateAction::Delete
                                         : existed     ? MdUpdateAction::Change
                                                       : MdUpdateAction::New;
                if (a == MdUpdateAction::Delete && !existed) continue;
                pending_[i].push_back(entry(a, ls.side, level));
                continue;
            }
            // Compared after each event, not once per call, so a level that goes and comes back
            // within one call is told as both steps.
            diffView(ls.side, s.depth, ls.side == Side::Buy ? s.bidView : s.offerView, pending_[i]);
        }
    }
    for (std::size_t i = 0; i < subs_.size(); ++i) {
        if (pending_[i].empty()) continue;
        MdUpdate u;
        u.reqId = subs_[i].reqId;
        u.entries = std::move(pending_[i]);
        // A moved-from vector has no guaranteed content, so it is cleared before its next use.
        pending_[i].clear();
        out.emplace_back(subs_[i].owner, std::move(u));
    }
}
