/*
 * Runs the order books and carries what happens in them to the sessions concerned. A request
 * changes one book under the lock m, and route spreads the resulting events: the caller's go
 * straight back to it, the others' into inboxes. Owners with a newly filled inbox are passed to
 * the courier thread, which calls deliver for each with no lock held; the owner then collects with
 * take. A second thread, the quoter, moves the venue's own quotes on a timer through the same
 * route. Orders from an earlier run go in with rebuild, and start launches the threads.
 */
#include "server/market.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

namespace {

// One instrument: its book, its market data and, where configured, the
// venue's quotes with the time of their next step.
struct Book {
    explicit Book(const Instrument& ins)
        : symbol(ins.symbol),
          book(BookConfig{ins.referencePrice, Fixed{}, ins.selfTrade}),
          feed(ins.symbol) {
        if (ins.liquidity) {
            // A copy of the configured walk, so that owner and reference can be set here: the
            // quotes always carry venueOwner, by which route and deliverTo recognise them.
            LiquidityConfig walk = ins.liquidity->walk;
            walk.owner = venueOwner;
            walk.reference = ins.referencePrice;
            liquidity.emplace(walk);
            intervalMs = ins.liquidity->intervalMs;
        }
    }
    std::string symbol;
    OrderBook book;
    MarketFeed feed;
    std::optional<SyntheticLiquidity> liquidity;
    int64_t intervalMs = 0;
    // Set by start before the quoter thread exists and afterwards touched by that thread alone,
    // which is why runQuoter may read it without m.
    std::chrono::steady_clock::time_point nextStep;
};

struct Inbox {
    MarketInbox box;
    bool wakePending = false;  // a wake is on its way; cleared when the owner takes
};

}  // namespace

// Two locks split the work: m guards the trading state, cm the wake queue and the stop flag. They
// are never held together, so there is no lock order to keep; wake takes cm only after m has been
// released.
struct Market::State {
    std::mutex m;  // the books, the inboxes, the subscriptions
    // Held by pointer so that a Book keeps its address while the vector grows; bySymbol and reqs
    // store plain pointers to it.
    std::vector<std::unique_ptr<Book>> books;
    std::unordered_map<std::string, Book*> bySymbol;  // fixed after construction
    std::unordered_map<uint32_t, Inbox> inboxes;
    // Each owner's kept subscriptions: MDReqID to the books it covers.
    std::unordered_map<uint32_t, std::map<std::string, std::vector<Book*>, std::less<>>> reqs;
    // One counter for all books, so a trade number is unique across symbols.
    uint64_t tradeId = 0;
    // Filled by the book calls and emptied at the end of route; it must be empty between requests,
    // or one book's events would be routed as another's.
    std::vector<BookEvent> events;                  // scratch
    std::vector<std::pair<uint32_t, MdUpdate>> md;  // scratch
    std::vector<uint32_t> toWake;                   // scratch, under m

    // The courier: owners to wake, in the order their inboxes filled.
    std::mutex cm;
    std::condition_variable cv;   // the courier's
    std::condition_variable qcv;  // the quoter's
    std::vector<uint32_t> wakeQueue;
    bool stop = false;
    std::function<void(uint32_t)> deliver;
    std::thread courier;
    std::thread quoter;
    bool started = false;

    Book* find(std::string_view symbol) {
        const auto it = bySymbol.find(std::string(symbol));
        return it == bySymbol.end() ? nullptr : it->second;
    }

    // Queues at most one wake per owner until it calls take: ten events for an idle session make
    // one entry in toWake. in must be the inbox of owner.
    void markWake(uint32_t owner, Inbox& in) {
        if (in.wakePending) return;
        in.wakePending = true;
        toWake.push_back(owner);
    }

    // What waited for `owner`'s orders, into `own` (m held).
    void drainOwn(uint32_t owner, std::vector<MarketOrderEvent>& own) {
        // wakePending stays as it is: a wake already under way still arrives, and take then simply
        // finds fewer events or none.
        const auto it = inboxes.find(owner);
        if (it == inboxes.end() || it->second.box.orders.empty()) return;
        auto& waiting = it->second.box.orders;
        own.insert(own.end(), std::make_move_iterator(waiting.begin()),
                   std::make_move_iterator(waiting.end()));
        waiting.clear();
    }

    void deliverTo(uint32_t owner, const Book& b, const BookEvent& e, uint32_t caller,
                   std::vector<MarketOrderEvent>* own) {
        // The venue has no session to wake; its quoting learns of fills through traded, called in
        // route.
        if (owner == venueOwner) return;
        if (own && owner == caller) {
            own->push_back({b.symbol, e});
            return;
        }
        Inbox& in = inboxes[owner];
        in.box.orders.push_back({b.symbol, e});
        markWake(owner, in);
    }

    // Hands the events of one request to `b` to their owners (the caller's
    // to `own` when given), the venue's quotes and the market data (m held).
    void route(Book& b, uint32_t caller, std::vector<MarketOrderEvent>* own) {
        for (BookEvent& e : events) {
            if (e.kind == BookEventKind::Trade) {
                // Numbered before the event is passed on, so both sides of the trade and the
                // market data see the same number.
                e.tradeId = ++tradeId;
                if (b.liquidity) {
                    if (e.resting.owner == venueOwner) b.liquidity->traded(e.resting, e.qty);
                    if (e.order.owner == venueOwner) b.liquidity->traded(e.order, e.qty);
                }
                deliverTo(e.resting.owner, b, e, caller, own);
                // When one owner is on both sides, the event goes to it once, not twice.
                if (e.order.owner != e.resting.owner) deliverTo(e.order.owner, b, e, caller, own);
            } else {
                deliverTo(e.order.owner, b, e, caller, own);
            }
        }
        md.clear();
        b.feed.onEvents(events, md);
        for (auto& [owner, update] : md) {
            Inbox& in = inboxes[owner];
            // A full inbox ends all of the owner's subscriptions rather than skipping single
            // updates, since a reader that missed one would go on with a wrong picture of the
            // book. The update at hand is dropped too.
            if (in.box.data.size() >= maxWaitingUpdates) {
                endSubscriptions(owner, in);
                continue;
            }
            in.box.data.push_back(std::move(update));
            markWake(owner, in);
        }
        events.clear();
    }

    // The owner's session does not keep up: its waiting updates go, and each
    // of its subscriptions ends with an update without entries (m held).
    void endSubscriptions(uint32_t owner, Inbox& in) {
        in.box.data.clear();
        const auto o = reqs.find(owner);
        if (o == reqs.end()) return;
        for (const auto& [reqId, covered] : o->second) {
            for (Book* b : covered) b->feed.unsubscribe(owner, reqId);
            in.box.data.push_back(MdUpdate{reqId, {}});
        }
        reqs.erase(o);
        markWake(owner, in);
    }

    // Answers a request that never reached the book: the refusal goes only to the caller, with no
    // inbox, trade number or market data involved.
    static void refuse(OrderKey key, RefuseReason why, std::string_view symbol,
                       std::vector<MarketOrderEvent>& own) {
        MarketOrderEvent me;
        me.symbol = symbol;
        me.event.kind = BookEventKind::Refused;
        me.event.order = key;
        me.event.refuseReason = why;
        own.push_back(std::move(me));
    }

    // The venue's quotes of `b` brought to where the step says (m held): its
    // events routed together, so that a subscriber gets the step as one update.
    void quote(Book& b, const LiquidityStep& step) {
        // Cancels go first, so a new quote cannot meet an old one that this same step withdraws.
        for (const OrderKey& k : step.cancels) b.book.cancel(k, events);
        for (const Quote& q : step.adds) {
            NewOrder n;
            n.key = q.key;
            n.side = q.side;
            n.type = OrderType::Limit;
            n.tif = TimeInForce::Gtc;
            n.price = q.price;
            n.qty = q.qty;
            b.book.add(n, events);
        }
        route(b, venueOwner, nullptr);
    }

    // One request of `key`'s owner to the book of `symbol`: what waited for
    // the owner first, then `op` on the book (false: it refused by itself and
    // the book did not change), its events routed, the owners woken.
    template <class Op>
    void request(std::string_view symbol, OrderKey key, std::vector<MarketOrderEvent>& own, Op op) {
        std::vector<uint32_t> owners;
        {
            std::lock_guard<std::mutex> l(m);
            // Older events, such as a fill caused by someone else, come before the result of this
            // request, so the caller sees its orders' history in sequence. They are handed over
            // even when the request is then refused.
            drainOwn(key.owner, own);
            Book* b = find(symbol);
            if (!b) {
                refuse(key, RefuseReason::UnknownOrder, symbol, own);
                return;
            }
            if (!op(*b)) return;
            route(*b, key.owner, &own);
            // Swapped out under m and passed on after it is released, so the courier's lock is not
            // taken inside the market's.
            owners.swap(toWake);
        }
        wake(owners);
    }

    // Passes the owners to wake to the courier (m not held).
    void wake(std::vector<uint32_t>& owners) {
        if (owners.empty()) return;
        {
            std::lock_guard<std::mutex> l(cm);
            wakeQueue.insert(wakeQueue.end(), owners.begin(), owners.end());
        }
        owners.clear();
        // One notification is enough, because only the courier waits on cv; the quoter has qcv.
        cv.notify_one();
    }

    void runCourier() {
        std::vector<uint32_t> batch;
        for (;;) {
            {
                std::unique_lock<std::mutex> l(cm);
                cv.wait(l, [&] { return stop || !wakeQueue.empty(); });
                if (stop) return;
                // batch is empty here, so the swap leaves an empty queue behind and keeps the
                // order in which the owners were marked.
                batch.swap(wakeQueue);
            }
            // Called with cm released, so deliver may take its time or call back into the market
            // while new wakes are queued.
            for (const uint32_t owner : batch) deliver(owner);
            batch.clear();
        }
    }

    void runQuoter() {
        std::vector<uint32_t> owners;
        std::unique_lock<std::mutex> l(cm);
        for (;;) {
            auto next = std::chrono::steady_clock::time_point::max();
            // Books and their liquidity are fixed after construction, so this scan needs no m. The
            // wait ends at the earliest step due, or sooner when the destructor sets stop.
            for (const auto& b : books)
                if (b->liquidity) next = std::min(next, b->nextStep);
            qcv.wait_until(l, next, [&] { return stop; });
            if (stop) return;
            // Released before m is taken, which keeps the two locks apart and lets requests queue
            // wakes while the quotes move.
            l.unlock();
            const auto now = std::chrono::steady_clock::now();
            {
                std::lock_guard<std::mutex> g(m);
                for (const auto& b : books) {
                    if (!b->liquidity || b->nextStep > now) continue;
                    quote(*b, b->liquidity->step());
                    // Steps keep their rhythm after a small delay, and missed ones are skipped
                    // rather than made up. With an interval of 100 ms and a step due at 1000,
                    // running at 1030 sets the next to 1100; running at 1350 gives 1100, already
                    // past, so 1450.
                    b->nextStep += std::chrono::milliseconds(b->intervalMs);
                    if (b->nextStep < now)
                        b->nextStep = now + std::chrono::milliseconds(b->intervalMs);
                }
                owners.swap(toWake);
            }
            wake(owners);
            l.lock();
        }
    }
};

Market::Market(const ScenarioTable& table, uint64_t tradeIdBase) : st_(std::make_unique<State>()) {
    // route increments before use, so the first trade gets tradeIdBase + 1.
    st_->tradeId = tradeIdBase;
    for (const Instrument& ins : table.venue.instruments) {
        // Instruments without a book are left out, so trades returns false for them and requests
        // naming them are refused.
        if (!ins.book) continue;
        st_->books.push_back(std::make_unique<Book>(ins));
        st_->bySymbol.emplace(ins.symbol, st_->books.back().get());
    }
}

Market::~Market() {
    {
        std::lock_guard<std::mutex> l(st_->cm);
        // Set under cm, so that a thread between testing stop and going to sleep cannot miss the
        // notification. The courier finishes the batch it has in hand but leaves the queue
        // undelivered, so deliver must stay callable until the join returns.
        st_->stop = true;
    }
    st_->cv.notify_all();
    st_->qcv.notify_all();
    // Not joinable when start never ran; the quoter also not when no book has liquidity.
    if (st_->courier.joinable()) st_->courier.join();
    if (st_->quoter.joinable()) st_->quoter.join();
}

// Takes no lock, because bySymbol does not change after the constructor.
bool Market::trades(std::string_view symbol) const { return st_->find(symbol) != nullptr; }

std::vector<std::string> Market::symbols() const {
    std::vector<std::string> out;
    out.reserve(st_->books.size());
    for (const auto& b : st_->books) out.push_back(b->symbol);
    return out;
}

void Market::add(std::string_view symbol, const NewOrder& order,
                 std::vector<MarketOrderEvent>& own) {
    st_->request(symbol, order.key, own, [&](Book& b) {
        b.book.add(order, st_->events);
        return true;
    });
}

void Market::cancel(std::string_view symbol, OrderKey key, std::vector<MarketOrderEvent>& own) {
    st_->request(symbol, key, own, [&](Book& b) {
        b.book.cancel(key, st_->events);
        return true;
    });
}

void Market::replace(std::string_view symbol, OrderKey key, Fixed price, Fixed orderQtyChange,
                     std::vector<MarketOrderEvent>& own) {
    st_->request(symbol, key, own, [&](Book& b) {
        const std::optional<RestingOrder> resting = b.book.find(key);
        if (!resting) {
            State::refuse(key, RefuseReason::UnknownOrder, symbol, own);
            return false;
        }
        // The change applies to what rests now, read under m, so fills that came in meanwhile are
        // counted. An order of 100 with 40 filled rests at 60; reducing it to 80 is a change of
        // -20 and leaves 40. A change of -60 would leave 0 and is refused.
        const Fixed leaves = resting->qty + orderQtyChange;
        if (!leaves.positive()) {
            State::refuse(key, RefuseReason::BadQuantity, symbol, own);
            return false;
        }
        b.book.replace(key, price, leaves, st_->events);
        return true;
    });
}

// Appends to out without clearing it, and leaves it untouched for an owner that has no inbox.
void Market::take(uint32_t owner, MarketInbox& out) {
    std::lock_guard<std::mutex> l(st_->m);
    const auto it = st_->inboxes.find(owner);
    if (it == st_->inboxes.end()) return;
    MarketInbox& box = it->second.box;
    out.orders.insert(out.orders.end(), std::make_move_iterator(box.orders.begin()),
                      std::make_move_iterator(box.orders.end()));
    out.data.insert(out.data.end(), std::make_move_iterator(box.data.begin()),
                    std::make_move_iterator(box.data.end()));
    box.clear();
    // Reset under the same lock that emptied the box, so the next event for this owner queues a
    // fresh wake and none is lost in between.
    it->second.wakePending = false;
}

MdAnswer Market::subscribe(uint32_t owner, const MdRequest& req) {
    State& s = *st_;
    MdAnswer a;
    std::lock_guard<std::mutex> l(s.m);
    // All symbols are resolved before any feed is touched, so a refusal leaves nothing half
    // subscribed.
    std::vector<Book*> books;
    for (const std::string& sym : req.symbols) {
        Book* b = s.find(sym);
        if (!b) {
            a.refusal = MdRefusal::UnknownSymbol;
            a.symbol = sym;
            return a;
        }
        books.push_back(b);
    }
    // Only '1' leaves an entry in reqs; other values get their snapshots and are not held to the
    // duplicate and count limits.
    const bool keep = req.subscription == '1';
    auto& mine = s.reqs[owner];
    if (keep && mine.count(req.reqId)) {
        a.refusal = MdRefusal::DuplicateReqId;
        return a;
    }
    if (keep && mine.size() >= maxSubscriptions) {
        a.refusal = MdRefusal::TooMany;
        return a;
    }
    // Taken under m, so no book event falls between a snapshot and the first update after it.
    for (Book* b : books) a.snapshots.push_back(b->feed.subscribe(owner, req, keep));
    if (keep) mine.emplace(req.reqId, std::move(books));
    return a;
}

MdRefusal Market::unsubscribe(uint32_t owner, std::string_view reqId) {
    State& s = *st_;
    std::lock_guard<std::mutex> l(s.m);
    const auto o = s.reqs.find(owner);
    if (o == s.reqs.end()) return MdRefusal::UnknownReqId;
    const auto r = o->second.find(reqId);
    if (r == o->second.end()) return MdRefusal::UnknownReqId;
    // Stops further updates from these books; those already waiting in the inbox stay there.
    for (Book* b : r->second) b->feed.unsubscribe(owner, reqId);
    o->second.erase(r);
    return MdRefusal::None;
}

void Market::unsubscribeAll(uint32_t owner) {
    State& s = *st_;
    std::lock_guard<std::mutex> l(s.m);
    const auto o = s.reqs.find(owner);
    if (o != s.reqs.end()) {
        for (const auto& b : s.books) b->feed.unsubscribeAll(owner);
        s.reqs.erase(o);
    }
    const auto in = s.inboxes.find(owner);
    // Only market data is dropped. Order events stay for the owner's next take or request, since
    // fills must not be lost with a subscription.
    if (in != s.inboxes.end()) in->second.box.data.clear();
}

void Market::rebuild(std::vector<BookedOrder> orders) {
    State& s = *st_;
    // Within a symbol the orders enter by ascending priority, so those that rest at one price
    // queue up as before: priorities 7, 3, 5 are added as 3, 5, 7. Equal ones keep their given
    // order.
    std::stable_sort(orders.begin(), orders.end(), [](const BookedOrder& a, const BookedOrder& b) {
        return a.symbol != b.symbol ? a.symbol < b.symbol : a.priority < b.priority;
    });
    std::lock_guard<std::mutex> l(s.m);
    for (const BookedOrder& o : orders) {
        Book* b = s.find(o.symbol);
        if (!b) continue;
        b->book.add(o.order, s.events);
        // There is no caller to answer, so events go to the owners' inboxes. The wakes stay in
        // toWake until start or a later request passes them on.
        s.route(*b, venueOwner, nullptr);
    }
}

void Market::start(std::function<void(uint32_t)> deliver) {
    State& s = *st_;
    if (s.started) return;
    s.started = true;
    // Stored before the courier is created, which then reads it without a lock.
    s.deliver = std::move(deliver);
    std::vector<uint32_t> owners;
    bool anyQuotes = false;
    {
        std::lock_guard<std::mutex> l(s.m);
        const auto now = std::chrono::steady_clock::now();
        for (const auto& b : s.books) {
            if (!b->liquidity) continue;
            anyQuotes = true;
            // The first quotes are placed before either thread runs and meet whatever orders
            // rebuild has already put in the book.
            s.quote(*b, b->liquidity->start());
            b->nextStep = now + std::chrono::milliseconds(b->intervalMs);
        }
        owners.swap(s.toWake);
    }
    // Wakes queued by requests before this point are not lost: the courier tests the queue before
    // it first sleeps.
    s.courier = std::thread([&s] { s.runCourier(); });
    if (anyQuotes) s.quoter = std::thread([&s] { s.runQuoter(); });
    s.wake(owners);
}

std::size_t Market::quotedCount() const {
    std::size_t n = 0;
    for (const auto& b : st_->books) n += b->liquidity ? 1 : 0;
    return n;
}

namespace {
Market* theMarket = nullptr;
}

Market* processMarket() { return theMarket; }

// The first successful call decides the table; later ones return the same market whatever they
// pass. Null means that no instrument has a book. theMarket has no lock, so the first call must
// not overlap with other uses.
Market* openMarket(const ScenarioTable& table) {
    if (theMarket) return theMarket;
    if (std::none_of(table.venue.instruments.begin(), table.venue.instruments.end(),
                     [](const Instrument& i) { return i.book; }))
        return nullptr;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Milliseconds since the epoch times 1000: at 1700000000.123 s the base is 1700000000123000.
    // Each later millisecond of start-up begins 1000 higher, so a restart does not reuse numbers
    // unless trades averaged over 1000 per millisecond or the clock was set back.
    const uint64_t base =
        (static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000)) *
        1000;
    // Lives as long as the process: its threads serve every session until exit.
    theMarket = new Market(table, base);  // NOLINT(cppcoreguidelines-owning-memory)
    return theMarket;
}
