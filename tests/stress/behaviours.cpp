#include "behaviours.hpp"

#include <thread>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto kConnectWait = seconds(10);
constexpr auto kReplyWait = seconds(20);  // orders take 300 ms; the rest is load
constexpr auto kDrainWait = seconds(20);

void sleepMs(uint64_t ms) { std::this_thread::sleep_for(milliseconds(ms)); }

ReplyShape shapeFor(const Target& t, std::string_view msg) {
    ReplyShape s;
    s.type = replyTypeFor(msg, t.clientId);
    s.serverId = t.serverId;
    s.clientId = t.clientId;
    if (s.type == '8') {
        s.clOrdID = tagValue(msg, "11");
        s.symbol = tagValue(msg, "55");
    }
    return s;
}

// Sends the messages, cut into one to three writes at random points, and
// waits for every reply they deserve, checking each against its shape. False
// when a reply is missing, wrong or unexpected. Well-behaved exchanges count
// in the run's message figures.
bool exchange(ClientConn& c, const std::vector<std::string>& msgs, RunStats& stats,
              std::mt19937_64& rng, bool wellBehaved) {
    const Target& t = c.target();
    std::vector<ReplyShape> shapes;
    std::string all;
    for (const std::string& m : msgs) {
        all += m;
        if (replyTypeFor(m, t.clientId)) shapes.push_back(shapeFor(t, m));
    }
    const std::size_t cuts = rng() % 3;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts; ++i) {
        const std::size_t to = i == cuts ? all.size() : from + rng() % (all.size() - from + 1);
        if (!c.send(std::string_view(all).substr(from, to - from), Clock::now() + kReplyWait)) {
            stats.fail(std::string(kindName(c.log().kind)) + " " + c.log().peer + ": write failed");
            return false;
        }
        from = to;
    }
    const std::size_t want = c.log().replies.size() + shapes.size();
    std::size_t i = 0;
    bool ok = true;
    const std::size_t got =
        c.readReplies(want, Clock::now() + kReplyWait, [&](std::string_view reply) {
            std::string why;
            if (i >= shapes.size()) {
                why = "a reply nothing asked for";
            } else if (matchReply(reply, shapes[i], why)) {
                ++i;
                return;
            }
            ++i;
            ok = false;
            ++stats.repliesBad;
            stats.fail(std::string(kindName(c.log().kind)) + " " + c.log().peer +
                       ": bad reply: " + why + ": " + auditText(reply));
        });
    const std::size_t missing = got < want ? want - got : 0;
    if (wellBehaved) {
        stats.messagesSent += msgs.size();
        stats.repliesExpected += shapes.size();
        stats.repliesReceived += shapes.size() - missing;
    }
    if (missing) {
        stats.repliesLost += missing;
        stats.fail(std::string(kindName(c.log().kind)) + " " + c.log().peer + ": " +
                   std::to_string(missing) + " repl" + (missing == 1 ? "y" : "ies") +
                   " missing after " +
                   std::to_string(std::chrono::duration_cast<seconds>(kReplyWait).count()) + " s");
        return false;
    }
    return ok;
}

bool drainOrFail(ClientConn& c, RunStats& stats) {
    if (!c.drain(Clock::now() + kDrainWait)) {
        stats.fail(std::string(kindName(c.log().kind)) + " " + c.log().peer +
                   ": the server did not close after the client's end of stream");
        c.reset();
        return false;
    }
    return true;
}

bool open(Slot& s, ClientConn& c, int rcvbuf = 0) {
    if (c.connect(Clock::now() + kConnectWait, rcvbuf)) return true;
    ++s.stats->connectFailures;
    sleepMs(100);
    return false;
}

std::string clOrdIdFor(Slot& s, uint64_t n) {
    std::string id = "S" + std::to_string(s.index) + "-" + std::to_string(n);
    if (s.below(20) == 0) id += "|x";  // a '|' the reply turns into SOH
    return id;
}

std::string_view symbolFor(Slot& s) {
    static const std::string_view symbols[] = {"BTC/USD", "ETH-USD", "\xe4\xbb\xb7\xe6\xa0\xbc",
                                               "AB|C", "X"};
    return symbols[s.below(5)];
}

// Logons, heartbeats and orders with pauses between, a few to a dozen
// seconds per connection; now and then a message that gets no reply (a
// TestRequest, a Logout, another sender, a lowercase type).
void wellBehaved(Slot& s) {
    uint64_t orders = 0;
    while (!s.over()) {
        ClientConn c(*s.registry, *s.target, Kind::WellBehaved);
        if (!open(s, c)) continue;
        MsgMaker mk{*s.target};
        const auto sessionEnd =
            std::min(s.end, Clock::now() + milliseconds(s.between(2000, 12000)));
        bool ok = exchange(c, {mk.logon()}, *s.stats, s.rng, true);
        while (ok && Clock::now() < sessionEnd) {
            std::vector<std::string> batch;
            const uint64_t n = s.between(1, 4);
            for (uint64_t i = 0; i < n; ++i) {
                const uint64_t r = s.below(100);
                if (r < 45)
                    batch.push_back(mk.heartbeat());
                else if (r < 75)
                    batch.push_back(mk.order(clOrdIdFor(s, ++orders), symbolFor(s)));
                else if (r < 80)
                    batch.push_back(mk.logon());
                else if (r < 88)
                    batch.push_back(mk.make("1", field("112", "TEST")));
                else if (r < 92)
                    batch.push_back(mk.make("5"));
                else if (r < 96)
                    batch.push_back(composeMessage("0", "OTHER", s.target->serverId, {}, mk.seq++));
                else
                    batch.push_back(mk.make("a"));
            }
            ok = exchange(c, batch, *s.stats, s.rng, true);
            sleepMs(s.between(10, 150));
        }
        if (!ok) {
            c.reset();
            continue;
        }
        drainOrFail(c, *s.stats);
    }
}

// Random bytes with SOHs and scraps of FIX among them, so that now and then a
// "message" completes and, rarely, even earns a reply.
std::string randomChunk(Slot& s, std::size_t len) {
    static const std::string_view scraps[] = {
        "8=FIX.4.4", "9=12", "10=", "10=000", "35=A",     "35=0", "35=D",    "49=",
        "11=x",      "55=",  "=",   "|",      "\x01\x01", "\r\n", "\x1b[2J", "\xe4\xbb\xb7"};
    std::string out;
    while (out.size() < len) {
        const uint64_t r = s.below(100);
        if (r < 60)
            out += static_cast<char>(s.below(256));
        else if (r < 75)
            out += kSoh;
        else if (r < 80)
            out += "49=" + s.target->clientId;
        else
            out += scraps[s.below(std::size(scraps))];
    }
    return out;
}

void randomBytes(Slot& s) {
    while (!s.over()) {
        ClientConn c(*s.registry, *s.target, Kind::RandomBytes);
        if (!open(s, c)) continue;
        const auto until = std::min(s.end, Clock::now() + milliseconds(s.between(300, 3000)));
        while (Clock::now() < until) {
            const std::string chunk = randomChunk(s, s.between(1, 2048));
            if (!c.send(chunk, Clock::now() + kReplyWait)) break;
            s.stats->hostileBytes += chunk.size();
            sleepMs(s.between(5, 50));
        }
        drainOrFail(c, *s.stats);
    }
}

// Bytes without digits: they can never begin a tag of their own.
std::string garbage(Slot& s, std::size_t len) {
    static const std::string_view chars =
        "abcxyzABCXYZ !#$%&()*+,-./:;<>?@[]^_`{}~=\t\r\n\x1b\x7f\x01\x80\xff\xc3\xa9";
    std::string out;
    for (std::size_t i = 0; i < len; ++i) out += chars[s.below(chars.size())];
    return out;
}

// Garbage in front of each message: it becomes part of the message's first
// field, and the message is answered all the same.
void garbageFirst(Slot& s) {
    uint64_t orders = 0;
    while (!s.over()) {
        ClientConn c(*s.registry, *s.target, Kind::GarbageFirst);
        if (!open(s, c)) continue;
        MsgMaker mk{*s.target};
        bool ok = true;
        const uint64_t n = s.between(1, 6);
        for (uint64_t i = 0; ok && i < n && !s.over(); ++i) {
            const std::string g = garbage(s, s.between(1, 400));
            s.stats->hostileBytes += g.size();
            const uint64_t r = s.below(3);
            const std::string m = r == 0   ? mk.logon()
                                  : r == 1 ? mk.heartbeat()
                                           : mk.order(clOrdIdFor(s, ++orders), symbolFor(s));
            ok = exchange(c, {g + m}, *s.stats, s.rng, false);
            sleepMs(s.between(10, 100));
        }
        if (!ok) {
            c.reset();
            continue;
        }
        drainOrFail(c, *s.stats);
    }
}

// A Logon, then more than 1 MiB without completing a message: one value
// without any SOH, or many fields none of which is the CheckSum. The server
// must cut the connection there, after answering the Logon.
void overBound(Slot& s) {
    while (!s.over()) {
        ClientConn c(*s.registry, *s.target, Kind::OverBound);
        if (!open(s, c)) continue;
        MsgMaker mk{*s.target};
        if (!exchange(c, {mk.logon()}, *s.stats, s.rng, false)) {
            c.reset();
            continue;
        }
        const bool fields = s.below(2) == 1;
        std::string chunk;
        if (fields) {
            for (int i = 0; i < 64; ++i) chunk += field("58", std::string(1000, 'y'));
        } else {
            chunk = "58=" + std::string(65536, 'x');
        }
        std::size_t sent = 0;
        while (sent < kGatherBound + 131072 && c.send(chunk, Clock::now() + kReplyWait)) {
            sent += chunk.size();
            if (!fields) chunk.assign(65536, 'x');
        }
        s.stats->hostileBytes += sent;
        if (!c.log().written.overflowed()) {
            s.stats->fail(std::string("over the bound ") + c.log().peer +
                          ": the server closed after " + std::to_string(c.log().bytesWritten) +
                          " bytes, before the bound");
            c.reset();
            continue;
        }
        // The server must close by itself: the client does not end its side.
        if (c.awaitServerClose(Clock::now() + kDrainWait)) {
            c.log().serverCut = true;
            ++s.stats->boundCuts;
        } else {
            s.stats->fail("over the bound " + c.log().peer +
                          ": the server did not close the connection after " +
                          std::to_string(c.log().bytesWritten) +
                          " bytes without a complete message");
            c.reset();
        }
        sleepMs(s.between(100, 1000));
    }
}

// Each message written one to three bytes at a time with pauses, among them
// an order whose ClOrdID field alone takes a hundred writes.
void tinyWrites(Slot& s) {
    uint64_t orders = 0;
    while (!s.over()) {
        ClientConn c(*s.registry, *s.target, Kind::TinyWrites);
        if (!open(s, c)) continue;
        MsgMaker mk{*s.target};
        const std::string longId = clOrdIdFor(s, ++orders) + std::string(150, 'L');
        const std::vector<std::string> msgs = {mk.logon(), mk.order(longId, symbolFor(s)),
                                               mk.heartbeat()};
        bool ok = true;
        for (const std::string& m : msgs) {
            const ReplyShape shape = shapeFor(*s.target, m);
            for (std::size_t at = 0; ok && at < m.size();) {
                const std::size_t n = std::min<std::size_t>(s.between(1, 3), m.size() - at);
                ok = c.send(std::string_view(m).substr(at, n), Clock::now() + kReplyWait);
                at += n;
                if (s.below(3) == 0) sleepMs(1);
            }
            const std::size_t want = c.log().replies.size() + 1;
            bool good = true;
            if (ok && c.readReplies(want, Clock::now() + kReplyWait, [&](std::string_view reply) {
                    std::string why;
                    if (!matchReply(reply, shape, why)) {
                        good = false;
                        ++s.stats->repliesBad;
                        s.stats->fail("tiny writes " + c.log().peer + ": bad reply: " + why);
                    }
                }) < want) {
                ++s.stats->repliesLost;
                s.stats->fail("tiny writes " + c.log().peer + ": reply missing");
                ok = false;
            }
            ok = ok && good;
            if (!ok) break;
        }
        if (!ok) {
            c.reset();
            continue;
        }
        drainOrFail(c, *s.stats);
    }
}

// A Logon and a Heartbeat answered, then part of an order, then a reset.
void resetMidMessage(Slot& s) {
    uint64_t orders = 0;
    while (!s.over()) {
        ClientConn c(*s.registry, *s.target, Kind::ResetMidMessage);
        if (!open(s, c)) continue;
        MsgMaker mk{*s.target};
        if (exchange(c, {mk.logon(), mk.heartbeat()}, *s.stats, s.rng, false)) {
            const std::string order = mk.order(clOrdIdFor(s, ++orders), symbolFor(s));
            c.send(std::string_view(order).substr(0, s.between(1, order.size() - 1)),
                   Clock::now() + kReplyWait);
            sleepMs(s.below(30));
        }
        c.reset();
        sleepMs(s.between(10, 200));
    }
}

// A Logon answered, then an order, then a reset while the order waits its
// 300 ms: the session must still finish the order and then end.
void resetWhileOrderWaits(Slot& s) {
    uint64_t orders = 0;
    while (!s.over()) {
        ClientConn c(*s.registry, *s.target, Kind::ResetWhileOrderWaits);
        if (!open(s, c)) continue;
        MsgMaker mk{*s.target};
        if (exchange(c, {mk.logon()}, *s.stats, s.rng, false)) {
            c.send(mk.order(clOrdIdFor(s, ++orders), symbolFor(s)), Clock::now() + kReplyWait);
            sleepMs(s.between(20, 250));
        }
        c.reset();
        sleepMs(s.between(10, 200));
    }
}

// Logs on and sends orders with 256 KiB ClOrdIDs (so 256 KiB replies) and
// heartbeats, never reading. Its receive buffer is small; once the server's
// send buffer (4 MiB on loopback) is full too, the session blocks writing to
// it (the run samples the server's threads blocked in a write). At most 24
// orders per connection, so the orders still queued at the server when the
// client resets end within seconds. Ends with a reset, as a close with unread
// data does.
void neverReads(Slot& s) {
    uint64_t orders = 0;
    while (!s.over()) {
        ClientConn c(*s.registry, *s.target, Kind::NeverReads);
        if (!open(s, c, 4096)) continue;
        MsgMaker mk{*s.target};
        std::string pending = mk.logon();
        const auto hold = std::min(s.end, Clock::now() + milliseconds(s.between(10000, 25000)));
        int ordersHere = 0;
        uint64_t tick = 0;
        while (Clock::now() < hold) {
            if (pending.empty()) {
                if (tick % 3 == 0 && ordersHere < 24) {
                    pending =
                        mk.order(clOrdIdFor(s, ++orders) + std::string(262144, 'N'), symbolFor(s));
                    ++ordersHere;
                } else {
                    pending = mk.heartbeat();
                }
                ++tick;
            }
            const long n = c.sendSome(pending);
            if (n < 0) break;
            pending.erase(0, static_cast<std::size_t>(n));
            sleepMs(50);
        }
        c.reset();
    }
}

// Bursts of connections that send nothing and close at once, half with a
// normal close, half with a reset.
void flood(Slot& s) {
    while (!s.over()) {
        std::vector<std::unique_ptr<ClientConn>> burst;
        const uint64_t n = s.between(1, 10);
        for (uint64_t i = 0; i < n; ++i) {
            auto c = std::make_unique<ClientConn>(*s.registry, *s.target, Kind::Flood);
            if (c->connect(Clock::now() + kConnectWait))
                burst.push_back(std::move(c));
            else
                ++s.stats->connectFailures;
        }
        for (auto& c : burst) {
            if (s.below(2))
                c->reset();
            else
                c->close();
        }
        sleepMs(s.between(100, 300));
    }
}

}  // namespace

void RunStats::fail(const std::string& what) {
    ++failures;
    std::lock_guard<std::mutex> lock(mu);
    if (failureTexts.size() < 20) failureTexts.push_back(what);
}

void runSlot(Slot& slot) {
    // Spread the first connections over the first second.
    sleepMs(slot.below(1000));
    switch (slot.kind) {
        case Kind::WellBehaved: wellBehaved(slot); break;
        case Kind::RandomBytes: randomBytes(slot); break;
        case Kind::GarbageFirst: garbageFirst(slot); break;
        case Kind::OverBound: overBound(slot); break;
        case Kind::TinyWrites: tinyWrites(slot); break;
        case Kind::ResetMidMessage: resetMidMessage(slot); break;
        case Kind::ResetWhileOrderWaits: resetWhileOrderWaits(slot); break;
        case Kind::NeverReads: neverReads(slot); break;
        case Kind::Flood: flood(slot); break;
        case Kind::Probe:
        case Kind::kCount: break;
    }
}

double probeServer(const Target& target, ConnRegistry& registry, RunStats& stats) {
    std::mt19937_64 rng(7);
    ClientConn c(registry, target, Kind::Probe);
    const auto t0 = Clock::now();
    if (!c.connect(Clock::now() + kConnectWait)) {
        stats.fail("probe: cannot connect");
        return -1;
    }
    MsgMaker mk{target};
    if (!exchange(c, {mk.logon()}, stats, rng, false)) return -1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!exchange(c, {mk.heartbeat(), mk.order("PROBE-1", "BTC/USD")}, stats, rng, false))
        return -1;
    if (!drainOrFail(c, stats)) return -1;
    return ms;
}
