// One instrument's book: matching, cancel, replace and the views of its levels.
#include "fix/order_book.hpp"

#include <algorithm>

namespace {

Side otherSide(Side s) { return s == Side::Buy ? Side::Sell : Side::Buy; }

// Whether an order on `side` limited at `limit` trades with a level at `level`.
bool crosses(Side side, Fixed limit, Fixed level) {
    // Equal prices trade: a buy limited at 100 takes levels at 100 and 99 but not 101.
    return side == Side::Buy ? level <= limit : level >= limit;
}

}  // namespace

std::size_t OrderBook::KeyHash::operator()(const OrderKey& k) const {
    // splitmix64's finalizer over the id and the owner, so that the ids of one
    // owner, counting up, spread over the buckets.
    uint64_t x = k.id + 0x9E3779B97F4A7C15ULL * (static_cast<uint64_t>(k.owner) + 1);
    // Each multiplier is odd and each xor-shift can be undone, so these steps map different 64-bit
    // values to different results.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<std::size_t>(x ^ (x >> 31));
}

OrderBook::OrderBook(const BookConfig& config) : config_(config) {
    setReferencePrice(config.referencePrice);
}

// Recomputes the band from the new reference; a reference or fraction that is not positive turns
// it off. Resting orders are not checked again: the band applies only to prices arriving through
// add and replace.
void OrderBook::setReferencePrice(Fixed price) {
    config_.referencePrice = price;
    hasBand_ = price.positive() && config_.bandFraction.positive();
    if (!hasBand_) return;
    // The band's half width, rounded down to the last decimal kept.
    const WideInt width =
        static_cast<WideInt>(price.units) * config_.bandFraction.units / Fixed::scale;
    // With a reference of 200 and a fraction of 0.05 the width is 10 and the band 190 to 210.
    // Capping the width at the reference keeps the lower edge from going below zero when the
    // fraction exceeds 1.
    const auto w = static_cast<int64_t>(std::min<WideInt>(width, price.units));
    bandLow_ = Fixed{price.units - w};
    bandHigh_ = Fixed{price.units + w};
}

std::optional<std::pair<Fixed, Fixed>> OrderBook::band() const {
    if (!hasBand_) return std::nullopt;
    return std::pair{bandLow_, bandHigh_};
}

bool OrderBook::outsideBand(Fixed price) const {
    // Both edges belong to the band, so a price equal to either is accepted.
    return hasBand_ && (price < bandLow_ || price > bandHigh_);
}

// Reports a refusal without touching the book: seq_ is quoted, not advanced.
void OrderBook::refuse(const Incoming& in, RefuseReason why, std::vector<BookEvent>& events) const {
    BookEvent& e = events.emplace_back();
    e.kind = BookEventKind::Refused;
    e.refuseReason = why;
    e.side = in.side;
    e.order = in.key;
    e.price = in.price;
    e.qty = in.qty;
    e.seq = seq_;
}

// Runs every check before match, so those refusals leave the book as it was. The one refusal that
// can still come later is a limit order stopped by its owner's own order before anything changed.
void OrderBook::add(const NewOrder& order, std::vector<BookEvent>& events) {
    const bool market = order.type == OrderType::Market;
    const Incoming in{order.key, order.side, order.type, order.tif, market ? Fixed{} : order.price,
                      order.qty, false};
    if (!order.qty.positive()) return refuse(in, RefuseReason::BadQuantity, events);
    if (!market && !order.price.positive()) return refuse(in, RefuseReason::BadPrice, events);
    if (!market && outsideBand(order.price)) return refuse(in, RefuseReason::OutsideBand, events);
    if (index_.find(order.key) != index_.end())
        return refuse(in, RefuseReason::DuplicateOrder, events);
    // Also covers a market order that is fill-or-kill: it needs its whole quantity, not just some
    // liquidity.
    if (order.tif == TimeInForce::Fok) {
        const Fillable f = fillable(in, order.qty);
        if (f.qty < order.qty)
            return refuse(in,
                          f.blockedBySelf ? RefuseReason::SelfTrade : RefuseReason::FokCannotFill,
                          events);
    } else if (market) {
        // Asking for a single unit is enough to learn whether anything can trade, and lets the
        // search stop at the first usable order.
        const Fillable f = fillable(in, Fixed{1});
        if (f.qty.zero())
            return refuse(in, f.blockedBySelf ? RefuseReason::SelfTrade : RefuseReason::NoLiquidity,
                          events);
    }
    match(in, events);
}

// A dry run of match: it walks levels and orders in the same sequence under the same self-trade
// rule, but stops once `want` is reached. The two must stay in step, or a fill-or-kill order could
// pass here and then fill only in part.
OrderBook::Fillable OrderBook::fillable(const Incoming& in, Fixed want) const {
    const SelfTradePrevention stp = config_.selfTrade;
    Fillable f;
    for (const auto& [key, lv] : levels(otherSide(in.side))) {
        if (in.type == OrderType::Limit && !crosses(in.side, in.price, lv.price)) break;
        // Without self-trade prevention every order counts, so the level's total replaces the walk
        // through its queue.
        if (stp == SelfTradePrevention::None) {
            f.qty += lv.qty;
            if (f.qty >= want) return f;
            continue;
        }
        for (uint32_t at = lv.head; at != nil; at = nodes_[at].next) {
            const Node& r = nodes_[at];
            if (r.key.owner == in.key.owner) {
                // An own order blocks only if reached before `want`. With 6 from another owner
                // ahead of an own order, a request for 5 returns unblocked, while one for 10
                // returns 6 and blocked.
                if (stp == SelfTradePrevention::CancelIncoming) {
                    f.blockedBySelf = true;
                    return f;
                }
                continue;  // canceled on the way, not traded with
            }
            f.qty += r.qty;
            if (f.qty >= want) return f;
        }
    }
    return f;
}

// Trades the incoming order against the opposite side, best level first and oldest order first, at
// the resting price. What remains then rests, is removed or is refused. Events are appended in the
// order things happen.
void OrderBook::match(const Incoming& in, std::vector<BookEvent>& events) {
    const Side opp = otherSide(in.side);
    LevelMap& book = levels(opp);
    const SelfTradePrevention stp = config_.selfTrade;
    Fixed leaves = in.qty;
    bool traded = false;
    bool blocked = false;
    while (leaves.positive() && !blocked && !book.empty()) {
        Level& lv = book.begin()->second;
        if (in.type == OrderType::Limit && !crosses(in.side, in.price, lv.price)) break;
        const Fixed price = lv.price;
        uint32_t at = lv.head;
        // Each pass ends with the level erased (every order in it gone), with
        // the aggressor done, or blocked by its own order.
        while (at != nil && leaves.positive()) {
            Node& r = nodes_[at];
            // Read ahead of time because unlink reuses the node's next field for the free list.
            const uint32_t next = r.next;
            if (stp != SelfTradePrevention::None && r.key.owner == in.key.owner) {
                if (stp == SelfTradePrevention::CancelIncoming) {
                    blocked = true;
                    break;
                }
                // Must be known before the removal: taking out the last order erases the level,
                // and `lv` then refers to nothing.
                const bool last = lv.count == 1;
                removeRestingEvent(at, RemoveReason::SelfTrade, events);
                if (last) break;  // the level is gone
                at = next;
                continue;
            }
            // An incoming 8 against a resting 5 trades 5, leaving 3 to go on to the next order; an
            // incoming 3 against 5 leaves the resting order 2 and its place in the queue.
            const Fixed q = std::min(leaves, r.qty);
            leaves -= q;
            r.qty -= q;
            lv.qty -= q;
            traded = true;
            BookEvent& e = events.emplace_back();
            e.kind = BookEventKind::Trade;
            e.side = in.side;
            e.order = in.key;
            e.resting = r.key;
            e.price = price;
            e.qty = q;
            e.leaves = leaves;
            e.restingLeaves = r.qty;
            e.tradeId = ++tradeId_;
            e.seq = ++seq_;
            if (r.qty.positive()) {
                // Some of the resting order is left, so the incoming one was the smaller and is
                // used up. The node stays linked, and the level state is taken directly from the
                // level.
                e.level = LevelState{true, opp, price, lv.qty, lv.count};
                break;  // the aggressor is done
            }
            const OrderKey filled = r.key;
            const bool last = lv.count == 1;
            // Stored in the trade event before the next event is appended, since appending may
            // reallocate the vector and invalidate `e`.
            e.level = unlink(at);
            BookEvent& done = events.emplace_back();
            done.kind = BookEventKind::Removed;
            done.removeReason = RemoveReason::Filled;
            done.side = opp;
            done.order = filled;
            done.price = price;
            // The removal belongs to the trade just made and shares its sequence number.
            done.seq = seq_;
            if (last) break;  // the level is gone
            at = next;
        }
    }

    if (!leaves.positive()) {
        BookEvent& e = events.emplace_back();
        e.kind = BookEventKind::Removed;
        e.removeReason = RemoveReason::Filled;
        e.side = in.side;
        e.order = in.key;
        e.price = in.price;
        e.seq = seq_;
        return;
    }
    // Only limit orders with Day or Gtc may stay in the book; the rest of any other order is
    // reported as removed with its open quantity.
    const bool rests =
        in.type == OrderType::Limit && (in.tif == TimeInForce::Day || in.tif == TimeInForce::Gtc);
    if (rests && !blocked) {
        Incoming left = in;
        left.qty = leaves;
        return rest(left, events);
    }
    // Nothing traded and nothing changed: a new order is refused (a replaced
    // order already left its place, so it is removed).
    if (blocked && !traded && !in.wasResting) return refuse(in, RefuseReason::SelfTrade, events);
    BookEvent& e = events.emplace_back();
    e.kind = BookEventKind::Removed;
    e.removeReason = blocked ? RemoveReason::SelfTrade : RemoveReason::Unfilled;
    e.side = in.side;
    e.order = in.key;
    e.price = in.price;
    e.qty = leaves;
    e.seq = seq_;
}

// Takes a freed slot first, otherwise grows the vector. A reused slot still holds its old values,
// so rest sets the fields again.
uint32_t OrderBook::newNode() {
    if (freeHead_ != nil) {
        const uint32_t at = freeHead_;
        freeHead_ = nodes_[at].next;
        return at;
    }
    nodes_.emplace_back();
    return static_cast<uint32_t>(nodes_.size() - 1);
}

void OrderBook::rest(const Incoming& in, std::vector<BookEvent>& events) {
    // Comes before any reference into nodes_ is taken, because growing the vector would invalidate
    // it.
    const uint32_t at = newNode();
    LevelMap& book = levels(in.side);
    // Finds the price's level or creates an empty one. The node can keep this iterator because map
    // iterators stay valid while other levels are added or erased.
    const auto level = book.try_emplace(levelKey(in.side, in.price)).first;
    Level& lv = level->second;
    lv.price = in.price;
    Node& n = nodes_[at];
    n.key = in.key;
    n.qty = in.qty;
    n.level = level;
    // Joining at the tail gives the order the lowest time priority at its price.
    n.prev = lv.tail;
    n.next = nil;
    n.side = in.side;
    n.tif = in.tif;
    if (lv.tail != nil) {
        nodes_[lv.tail].next = at;
    } else {
        lv.head = at;
    }
    lv.tail = at;
    lv.qty += in.qty;
    ++lv.count;
    index_.emplace(in.key, at);

    BookEvent& e = events.emplace_back();
    e.kind = BookEventKind::Added;
    e.side = in.side;
    e.order = in.key;
    e.price = in.price;
    e.qty = in.qty;
    e.seq = ++seq_;
    e.level = LevelState{true, in.side, lv.price, lv.qty, lv.count};
}

// Takes a node out of its queue, its level and the index, and returns the level as it stands
// afterwards; a count of 0 means the level is gone. The node's slot goes onto the free list, so
// callers must copy what they need beforehand.
LevelState OrderBook::unlink(uint32_t at) {
    Node& n = nodes_[at];
    const LevelMap::iterator level = n.level;
    Level& lv = level->second;
    if (n.prev != nil) {
        nodes_[n.prev].next = n.next;
    } else {
        lv.head = n.next;
    }
    if (n.next != nil) {
        nodes_[n.next].prev = n.prev;
    } else {
        lv.tail = n.prev;
    }
    // After a full fill the node's quantity is already zero and match has reduced the level, so
    // this subtracts nothing; for a cancel it takes off the open quantity.
    lv.qty -= n.qty;
    --lv.count;
    // Copied before the erase below, which destroys the level.
    const LevelState left{true, n.side, lv.price, lv.qty, lv.count};
    if (lv.count == 0) levels(n.side).erase(level);
    index_.erase(n.key);
    n.next = freeHead_;
    freeHead_ = at;
    return left;
}

// Price and quantity are read before unlink, which may erase the level that holds the price.
void OrderBook::removeRestingEvent(uint32_t at, RemoveReason why, std::vector<BookEvent>& events) {
    const Node& n = nodes_[at];
    BookEvent e;
    e.kind = BookEventKind::Removed;
    e.removeReason = why;
    e.side = n.side;
    e.order = n.key;
    e.price = n.level->second.price;
    e.qty = n.qty;
    e.level = unlink(at);
    e.seq = ++seq_;
    events.push_back(e);
}

void OrderBook::cancel(OrderKey key, std::vector<BookEvent>& events) {
    const auto it = index_.find(key);
    if (it == index_.end()) {
        // An unknown key has no order to take a side from, so Buy, Limit and Day are only fillers
        // here.
        const Incoming in{key, Side::Buy, OrderType::Limit, TimeInForce::Day, {}, {}, false};
        return refuse(in, RefuseReason::UnknownOrder, events);
    }
    removeRestingEvent(it->second, RemoveReason::Canceled, events);
}

// `qty` is the new open quantity, not the original order size. A refused replace leaves the
// resting order untouched.
void OrderBook::replace(OrderKey key, Fixed price, Fixed qty, std::vector<BookEvent>& events) {
    const auto it = index_.find(key);
    if (it == index_.end()) {
        const Incoming in{key, Side::Buy, OrderType::Limit, TimeInForce::Day, price, qty, false};
        return refuse(in, RefuseReason::UnknownOrder, events);
    }
    const uint32_t at = it->second;
    Node& n = nodes_[at];
    // Copies side and time in force while the order is still linked. The final true marks it as
    // having rested, so that match reports a self-trade block as a removal, not a refusal.
    const Incoming in{key, n.side, OrderType::Limit, n.tif, price, qty, true};
    if (!qty.positive()) return refuse(in, RefuseReason::BadQuantity, events);
    if (!price.positive()) return refuse(in, RefuseReason::BadPrice, events);
    if (outsideBand(price)) return refuse(in, RefuseReason::OutsideBand, events);

    BookEvent e;
    e.kind = BookEventKind::Replaced;
    e.side = n.side;
    e.order = key;
    e.price = price;
    e.qty = qty;
    Level& lv = n.level->second;
    // Only an unchanged price with no larger quantity keeps its place: 10 to 6 takes 4 off the
    // level. A change to 12, or to another price, goes through match and may trade or join the
    // back of a queue.
    if (price == lv.price && qty <= n.qty) {
        lv.qty -= n.qty - qty;
        n.qty = qty;
        e.keptPriority = true;
        e.level = LevelState{true, n.side, lv.price, lv.qty, lv.count};
        e.seq = ++seq_;
        events.push_back(e);
        return;
    }
    // Leaves the book and the index first, so that the order cannot meet itself in match and its
    // key is free when it rests again.
    e.level = unlink(at);
    e.seq = ++seq_;
    events.push_back(e);
    match(in, events);
}

void OrderBook::expireDay(std::vector<BookEvent>& events) {
    // Collected first and removed afterwards, because a removal rewrites the next links and may
    // erase the level being walked. The slot numbers stay good, as nothing is added in between.
    std::vector<uint32_t> day;
    for (const LevelMap* book : {&bids_, &asks_})
        for (const auto& [key, lv] : *book)
            for (uint32_t at = lv.head; at != nil; at = nodes_[at].next)
                if (nodes_[at].tif == TimeInForce::Day) day.push_back(at);
    for (const uint32_t at : day) removeRestingEvent(at, RemoveReason::Expired, events);
}

std::optional<RestingOrder> OrderBook::find(OrderKey key) const {
    const auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    const Node& n = nodes_[it->second];
    return RestingOrder{n.side, n.tif, n.level->second.price, n.qty};
}

std::optional<Fixed> OrderBook::best(Side side) const {
    const LevelMap& book = levels(side);
    if (book.empty()) return std::nullopt;
    return book.begin()->second.price;
}

void OrderBook::topLevels(Side side, std::size_t depth, std::vector<LevelView>& out) const {
    for (const auto& [key, lv] : levels(side)) {
        // Depth 0 copies nothing here, it does not mean the whole side. Levels are appended, so
        // whatever `out` already holds stays.
        if (depth-- == 0) break;
        out.push_back(LevelView{lv.price, lv.qty, lv.count});
    }
}

std::vector<LevelView> OrderBook::topLevels(Side side, std::size_t depth) const {
    std::vector<LevelView> out;
    topLevels(side, depth, out);
    return out;
}
