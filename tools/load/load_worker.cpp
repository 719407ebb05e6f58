#include "load_worker.hpp"

#include "match_orders.hpp"
#include "mono_clock.hpp"

#include "base/sys_error.hpp"
#include "base/unique_fd.hpp"
#include "clientfix/compose.hpp"
#include "clientfix/connection.hpp"
#include "clientfix/fields.hpp"
#include "clientfix/framer.hpp"
#include "clientfix/reply_check.hpp"
#include "clientfix/version.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <string_view>
#include <sys/epoll.h>
#include <unistd.h>
#include <vector>

namespace {

// A fixed SendingTime: the servers under test neither check nor track it.
constexpr std::string_view kSendingTime = "20240102-03:04:05.678";

// A request from our CompID to the server's: 8, 9, 35, 49, 56, 34, 52, `body`, 10.
std::string composeRequest(char msgType, const Options& o, unsigned seqNum, std::string_view body) {
    std::string fields;
    cfix::appendField(fields, "35", std::string_view(&msgType, 1));
    fields += body;
    return cfix::compose(fields, {o.sender, o.target, kSendingTime, seqNum});
}

// --session: the Logon of session `s`, numbered 1 with ResetSeqNumFlag, so
// that every run starts the session's numbers afresh; FIX 5.0 SP2 names its
// application version in DefaultApplVerID.
std::string composeSessionLogon(const LoadSession& s) {
    std::string fields;
    cfix::appendField(fields, "8", beginStringOf(s.version));
    fields += "35=A\00198=0\001108=30\001";
    if (s.version == FixVersion::Fix50Sp2) cfix::appendField(fields, "1137", fix50Sp2ApplVerId);
    return cfix::compose(fields, {s.sender, s.target, cfix::sendingTimeNow(), 1, true});
}

enum class ConnState : uint8_t { Unused, Connecting, LoggingOn, Ready, Closed };

struct Conn {
    UniqueFd fd;
    ConnState state = ConnState::Unused;
    bool wantOut = false;      // EPOLLOUT armed
    char expect = 0;           // MsgType the outstanding replies must have
    uint32_t outstanding = 0;  // replies still expected
    uint32_t id = 0;
    const LoadSession* who = nullptr;              // the session it logs on as
    const ServerAddress* server = nullptr;         // where it connects
    std::string_view beginString;                  // of its session's version
    cfix::Version version = cfix::defaultVersion;  // the same, as its replies are checked
    uint64_t sentAt = 0;                           // when the request (batch) in flight was written
    uint64_t orderSeq = 0;
    cfix::ClientFramer in;  // received bytes, cut into messages
    std::string out;        // request bytes the socket did not take yet
    std::string clOrdID;    // of the order in flight
    unsigned seqNum = 2;    // --session: MsgSeqNum of the next request after the Logon
    // -m match: the ClOrdIDs' start, and every order sent, by its number.
    struct MatchOrder {
        uint64_t sentAt = 0;
        bool acked = false;   // its New came (with --own-fill: its fill)
        bool filled = false;  // its trade report came
    };
    std::string matchPrefix;
    std::vector<MatchOrder> matchOrders;
};

}  // namespace

struct Worker::Loop {
    Loop(const Options& o, const std::vector<ServerAddress>& addrs, int firstId, int count)
        : o_(o), addrs_(addrs), conns_(static_cast<std::size_t>(count)) {
        for (int i = 0; i < count; ++i) {
            Conn& c = conns_[static_cast<std::size_t>(i)];
            c.id = static_cast<uint32_t>(firstId + i);
            c.who = &o.sessions[c.id];
            c.server = &addrs_[addressOf(firstId + i, o.connections, addrs_.size())];
            c.beginString = beginStringOf(c.who->version);
            c.version = cfix::versionOfBeginString(c.beginString).value_or(cfix::defaultVersion);
            if (o.mode == Mode::Match) c.matchPrefix = matchClOrdIdPrefix(c.id);
        }
        // A session-mode server checks SendingTime and the numbers: its
        // Logons are composed as each connection logs on, its requests as
        // they go out.
        if (o.session)
            sendingTime_ = cfix::sendingTimeNow();
        else
            logon_ = composeRequest('A', o, 1, "98=0\001108=30\001");
        heartbeat_ = composeRequest('0', o, 2, {});
        for (int i = 0; i < o.batch; ++i) batch_ += heartbeat_;
        buf_.resize(65536);
        ep_.reset(epoll_create1(EPOLL_CLOEXEC));
    }

    // Whether the worker could be set up (its epoll instance exists).
    bool ready() const { return ep_.valid(); }

    Counters& counters() { return n_; }

    // Connects and logs on every connection; returns when each has logged on
    // or failed, or at `deadline`.
    void logOnAll(uint64_t deadline) {
        // Connects in waves, so the server's accept backlog never overflows.
        constexpr std::size_t maxPending = 200;
        std::size_t next = 0, pending = 0;
        for (;;) {
            while (next < conns_.size() && pending < maxPending) {
                startConnect(conns_[next++]);
                ++pending;
            }
            pending = 0;
            for (std::size_t i = 0; i < next; ++i)
                if (conns_[i].state == ConnState::Connecting ||
                    conns_[i].state == ConnState::LoggingOn)
                    ++pending;
            if (pending == 0 && next == conns_.size()) break;
            const uint64_t now = nowNs();
            if (now >= deadline) break;
            poll(std::min<uint64_t>(deadline - now, 100000000), now);
        }
        for (Conn& c : conns_) {
            if (c.state == ConnState::Unused || c.state == ConnState::Connecting ||
                c.state == ConnState::LoggingOn)
                fail(c);  // the outstanding Logon reply counts as missing
        }
    }

    // Runs the load from s.loadStart to s.loadEnd, then stops sending.
    void runLoad(const Schedule& s) {
        s_ = &s;
        running_ = o_.mode != Mode::Hold;
        if (o_.mode == Mode::Match && o_.rate > 0) {
            runPaced(s);
            closeMatch();
            return;
        }
        // Connection i sends its first request i/C of the spread after the
        // start, so that with a spread the connections run out of step.
        const auto spreadNs = static_cast<uint64_t>(o_.spread * 1e9);
        auto firstAt = [&](const Conn& c) {
            return s.loadStart + spreadNs * c.id / static_cast<uint64_t>(o_.connections);
        };
        std::size_t next = running_ ? 0 : conns_.size();  // the next connection to start
        for (;;) {
            uint64_t now = nowNs();
            for (; next < conns_.size() && firstAt(conns_[next]) <= now; ++next)
                if (conns_[next].state == ConnState::Ready) sendNext(conns_[next], now);
            now = nowNs();
            if (now >= s.loadEnd) break;
            uint64_t until = s.loadEnd;
            if (next < conns_.size())
                until = std::min(until, std::max(firstAt(conns_[next]), now + 1));
            poll(until - now, now);
        }
        running_ = false;
        if (o_.mode == Mode::Match) closeMatch();
    }

    // -m match with --rate: order g goes at loadStart + g / rate on
    // connection g % C, whatever the replies, so that a slow reply delays no
    // order after it.
    void runPaced(const Schedule& s) {
        const double interval = 1e9 / o_.rate;
        auto dueOf = [&](uint64_t g) {
            return s.loadStart + static_cast<uint64_t>(static_cast<double>(g) * interval);
        };
        uint64_t g = 0;
        for (;;) {
            const uint64_t now = nowNs();
            if (now >= s.loadEnd) break;
            for (; dueOf(g) <= now && dueOf(g) < s.loadEnd; ++g) {
                Conn& c = conns_[g % conns_.size()];
                if (c.state == ConnState::Ready) sendMatchOrder(c, nowNs());
            }
            const uint64_t after = nowNs();
            const uint64_t until = std::min(dueOf(g), s.loadEnd);
            poll(until > after ? until - after : 0, after);
        }
        running_ = false;
    }

    // -m match, at the end of the load: a connection that sent an odd number
    // of orders sends one more, so that as many buy as sell: every order
    // crosses, and the book is left as empty as it was found.
    void closeMatch() {
        if (o_.ownFill) return;
        for (Conn& c : conns_)
            if (c.state == ConnState::Ready && c.matchOrders.size() % 2 == 1)
                sendMatchOrder(c, nowNs());
    }

    // Hold mode: one Heartbeat on every open connection after the hold.
    void pingAll() {
        const uint64_t now = nowNs();
        for (Conn& c : conns_)
            if (c.state == ConnState::Ready && c.outstanding == 0) {
                c.expect = '0';
                c.outstanding = 1;
                c.sentAt = now;
                sendBytes(c, o_.session ? testRequests(c, 1) : heartbeat_);
            }
    }

    // Waits for the outstanding replies until `deadline`; what is still
    // outstanding then is missing. Then listens for `lingerNs` more: a reply
    // arriving with nothing outstanding (a duplicate) is unexpected.
    void drain(uint64_t deadline, uint64_t lingerNs) {
        for (;;) {
            bool waiting = false;
            for (const Conn& c : conns_)
                if (c.state == ConnState::Ready && c.outstanding > 0) {
                    waiting = true;
                    break;
                }
            if (!waiting) break;
            const uint64_t now = nowNs();
            if (now >= deadline) break;
            poll(std::min<uint64_t>(deadline - now, 100000000), now);
        }
        for (Conn& c : conns_) {
            if (c.state == ConnState::Ready) {
                n_.missing += c.outstanding;
                c.outstanding = 0;
            }
        }
        const uint64_t lingerEnd = nowNs() + lingerNs;
        for (;;) {
            const uint64_t now = nowNs();
            if (now >= lingerEnd) break;
            poll(lingerEnd - now, now);
        }
    }

    void startConnect(Conn& c) {
        c.fd.reset(
            ::socket(c.server->addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!c.fd.valid()) {
            reportErrno("socket");
            c.state = ConnState::Closed;
            ++n_.failed;
            ++n_.missing;
            return;
        }
        const int one = 1;
        setsockopt(c.fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        c.state = ConnState::Connecting;
        c.expect = 'A';
        c.outstanding = 1;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT;
        ev.data.ptr = &c;
        c.wantOut = true;
        epoll_ctl(ep_.get(), EPOLL_CTL_ADD, c.fd.get(), &ev);
        const int rc = ::connect(c.fd.get(), reinterpret_cast<const sockaddr*>(&c.server->addr),
                                 c.server->len);
        if (rc != 0 && errno != EINPROGRESS) {
            reportErrno("connect");
            fail(c);
        }
    }

    void reportErrno(const char* what) {
        const int err = errno;
        if (errorsShown_++ < 3)
            std::fprintf(stderr, "quorvane-load: %s: %s\n", what, errorText(err).c_str());
    }

    // Ends a connection; whatever it still waited for is missing.
    void fail(Conn& c) {
        if (c.state == ConnState::Closed) return;
        c.fd.reset();
        if (c.state == ConnState::Unused) c.outstanding = 1;  // its Logon never went out
        n_.missing += c.outstanding;
        c.outstanding = 0;
        c.state = ConnState::Closed;
        ++n_.failed;
    }

    void setWantOut(Conn& c, bool want) {
        if (c.wantOut == want) return;
        epoll_event ev{};
        ev.events = EPOLLIN | (want ? EPOLLOUT : 0u);
        ev.data.ptr = &c;
        epoll_ctl(ep_.get(), EPOLL_CTL_MOD, c.fd.get(), &ev);
        c.wantOut = want;
    }

    void sendBytes(Conn& c, std::string_view bytes) {
        if (!c.out.empty()) {  // still blocked: queue behind
            c.out += bytes;
            return;
        }
        ssize_t w;
        do {
            w = ::send(c.fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        } while (w < 0 && errno == EINTR);
        if (w < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                fail(c);
                return;
            }
            w = 0;
        }
        if (static_cast<std::size_t>(w) < bytes.size()) {
            c.out.assign(bytes.substr(static_cast<std::size_t>(w)));
            setWantOut(c, true);
        }
    }

    void flushOut(Conn& c) {
        while (!c.out.empty()) {
            const ssize_t w = ::send(c.fd.get(), c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (w < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return;
                fail(c);
                return;
            }
            c.out.erase(0, static_cast<std::size_t>(w));
        }
        setWantOut(c, false);
    }

    // The next request of the running mode, if the load is still on.
    void sendNext(Conn& c, uint64_t now) {
        if (!running_ || s_ == nullptr || now >= s_->loadEnd) return;
        c.sentAt = now;
        switch (o_.mode) {
            case Mode::PingPong:
                c.expect = '0';
                c.outstanding = 1;
                if (o_.session)
                    sendBytes(c, testRequests(c, 1));
                else
                    sendBytes(c, heartbeat_);
                break;
            case Mode::Pipeline:
                c.expect = '0';
                c.outstanding = static_cast<uint32_t>(o_.batch);
                if (o_.session)
                    sendBytes(c, testRequests(c, o_.batch));
                else
                    sendBytes(c, batch_);
                break;
            case Mode::Orders: {
                ++c.orderSeq;
                c.clOrdID.assign(1, 'O');
                c.clOrdID += std::to_string(c.id);
                c.clOrdID += '-';
                c.clOrdID += std::to_string(c.orderSeq);
                std::string body = "11=";
                body += c.clOrdID;
                body +=
                    "\00121=1\00155=BTCUSDT\00154=1\00160=20240102-03:04:05.678\00138=1\00140="
                    "1\001";
                c.expect = '8';
                c.outstanding = 1;
                if (o_.session) {
                    // A session counterparty checks TransactTime's layout and
                    // answers New at once, then the Fill (what is measured).
                    requests_.clear();
                    appendNumbered(c, "D", body);
                    sendBytes(c, requests_);
                } else {
                    sendBytes(c,
                              composeRequest('D', o_, static_cast<unsigned>(c.orderSeq + 1), body));
                }
                break;
            }
            case Mode::Hold: break;
            case Mode::Match:
                // Paced orders go by the schedule alone (runPaced).
                if (o_.rate == 0) sendMatchOrder(c, now);
                break;
        }
    }

    // -m match: the next limit order of connection `c`, of its side.
    void sendMatchOrder(Conn& c, uint64_t now) {
        const uint64_t k = c.matchOrders.size();
        c.matchOrders.push_back({now, false, false});
        char num[24];
        matchBody_.assign("11=");
        matchBody_ += c.matchPrefix;
        matchBody_.append(num, std::to_chars(num, num + sizeof num, k).ptr);
        matchBody_ += "\00121=1\00155=";
        matchBody_ += o_.symbol;
        matchBody_ += matchBuys(c.id, k) ? "\00154=1" : "\00154=2";
        matchBody_ += "\00160=20240102-03:04:05.678\00138=1\00140=2\00144=";
        matchBody_ += o_.price;
        matchBody_ += '\001';
        c.outstanding += o_.ownFill ? 1 : 2;  // its New and its trade report
        ++n_.orders;
        if (o_.session) {
            requests_.clear();
            appendNumbered(c, "D", matchBody_);
            sendBytes(c, requests_);
        } else {
            sendBytes(c, composeRequest('D', o_, static_cast<unsigned>(k + 2), matchBody_));
        }
    }

    // --session: `count` TestRequests numbered on from the connection's last.
    const std::string& testRequests(Conn& c, int count) {
        requests_.clear();
        for (int i = 0; i < count; ++i) appendNumbered(c, "1", "112=L\001");
        return requests_;
    }

    // --session: one message of MsgType `type` with `fields` (each ending with
    // SOH), numbered on from the connection's last, with the current
    // SendingTime (read once a second), appended to requests_. Composed in
    // place, allocation-free, so the client's share of a round trip stays as
    // small as with the fixed Heartbeat.
    void appendNumbered(Conn& c, std::string_view type, std::string_view fields) {
        const uint64_t now = nowNs();
        if (now - sendingTimeAt_ > 1000000000) {
            sendingTime_ = cfix::sendingTimeNow();
            sendingTimeAt_ = now;
        }
        body_.clear();
        body_ += "35=";
        body_ += type;
        body_ += "\00149=";
        body_ += c.who->sender;
        body_ += "\00156=";
        body_ += c.who->target;
        body_ += "\00134=";
        char num[24];
        body_.append(num, std::to_chars(num, num + sizeof num, c.seqNum++).ptr);
        body_ += "\00152=";
        body_ += sendingTime_;
        body_ += '\001';
        body_ += fields;
        const std::size_t start = requests_.size();
        requests_ += "8=";
        requests_ += c.beginString;
        requests_ += "\0019=";
        requests_.append(num, std::to_chars(num, num + sizeof num, body_.size()).ptr);
        requests_ += '\001';
        requests_ += body_;
        const std::string_view msg = std::string_view(requests_).substr(start);
        cfix::appendField(requests_, "10", cfix::checksumText(cfix::checksum(msg)));
    }

    // --session: a message that is no reply and asks for none: the order's
    // acknowledgement (New), whose Fill follows, or the server's own
    // Heartbeat after a quiet spell (a long hold).
    bool passedOver(const Conn& c, std::string_view msgType, std::string_view msg) const {
        if (msgType == "0") return !cfix::hasField(msg, "112");
        return c.expect == '8' && msgType == "8" && cfix::fieldValue(msg, "150") == "0" &&
               cfix::fieldValue(msg, "11") == c.clOrdID;
    }

    void onReply(Conn& c, std::string_view msg, uint64_t now) {
        const cfix::ReplyCheck r = cfix::checkReply(msg, c.who->target, c.who->sender, c.version);
        if (r.fault != cfix::Fault::None) {
            if (badShown_++ < 3) {
                std::string shown(msg);
                for (char& ch : shown)
                    if (ch == '\001') ch = '|';
                std::fprintf(stderr, "quorvane-load: bad reply on connection %u: %s\n", c.id,
                             shown.c_str());
            }
            ++n_.bad;
            if (c.outstanding > 0) --c.outstanding;
        } else if (o_.session && passedOver(c, r.msgType, msg)) {
            return;
        } else if (o_.mode == Mode::Match && c.state == ConnState::Ready && r.msgType != "1") {
            onMatchReport(c, r.msgType, msg, now);
            return;
        } else if (o_.session && r.msgType == "1") {
            // The server asks for a sign of life after a quiet spell: the
            // Heartbeat that answers it.
            std::string answer = "112=";
            answer += cfix::fieldValue(msg, "112");
            answer += '\001';
            requests_.clear();
            appendNumbered(c, "0", answer);
            sendBytes(c, requests_);
            return;
        } else if (c.outstanding == 0 || r.msgType.size() != 1 || r.msgType[0] != c.expect ||
                   (c.expect == '8' && cfix::fieldValue(msg, "11") != c.clOrdID)) {
            ++n_.unexpected;
            return;
        } else {
            --c.outstanding;
            ++n_.good;
            if (c.state == ConnState::LoggingOn) {
                c.state = ConnState::Ready;
                ++n_.loggedOn;
                return;
            }
            if (s_ && now >= s_->loadStart && now <= s_->loadEnd) {
                ++n_.runReplies;
                if (now >= s_->measureStart) {
                    ++n_.measured;
                    n_.latency.record(now - c.sentAt);
                }
            }
        }
        if (c.outstanding == 0 && c.state == ConnState::Ready) sendNext(c, now);
    }

    // -m match: one reply to the orders of connection `c`. Each order is
    // acknowledged (New) once, then filled (150=F) once, its report naming
    // the trade (SecondaryExecID) that the other side's report names too; with
    // --own-fill its fill is the only reply counted (a New before it is let
    // pass).
    void onMatchReport(Conn& c, std::string_view msgType, std::string_view msg, uint64_t now) {
        if (msgType == "0") {  // an answer to a TestRequest never sent
            ++n_.unexpected;
            return;
        }
        if (msgType != "8") {
            badReport(c, "no ExecutionReport", msg);
            return;
        }
        const std::optional<uint64_t> k =
            matchOrderNumber(cfix::fieldValue(msg, "11"), c.matchPrefix);
        if (!k || *k >= c.matchOrders.size()) {
            ++n_.unexpected;
            return;
        }
        Conn::MatchOrder& m = c.matchOrders[*k];
        const std::string_view execType = cfix::fieldValue(msg, "150");
        if (m.filled || (m.acked && execType == "0")) {  // a report twice
            ++n_.unexpected;
            return;
        }
        if (o_.ownFill && execType == "0") return;  // the New before the fill
        // An order that ends otherwise than planned: what it still waited
        // for is dropped.
        auto endOrder = [&](const char* why) {
            badReport(c, why, msg);
            const uint32_t left = o_.ownFill || m.acked ? 1 : 2;
            c.outstanding -= std::min(c.outstanding, left);
            m.acked = m.filled = true;
        };
        const bool fill = execType == "F" || (o_.ownFill && execType == "2");
        bool acknowledged = false;  // the report that makes the order count
        if (execType == "0") {
            m.acked = acknowledged = true;
        } else if (!fill) {
            endOrder("no New or trade report");
            return;
        } else if (!sameDecimal(cfix::fieldValue(msg, "32"), "1") ||
                   !sameDecimal(cfix::fieldValue(msg, "31"), o_.price) ||
                   cfix::fieldValue(msg, "39") != "2") {
            endOrder("not a full fill of 1 at the price sent");
            return;
        } else if (o_.ownFill) {
            m.acked = m.filled = acknowledged = true;
            tradeDone(now, m.sentAt);
        } else if (!m.acked) {
            endOrder("trade report before the New");
            return;
        } else {
            const std::string_view id = cfix::fieldValue(msg, "527");
            if (id.empty()) {
                endOrder("trade report without SecondaryExecID (527)");
                return;
            }
            m.filled = true;
            uint64_t aggressorSentAt = 0;
            const TradePairs::Outcome out =
                pairs_.add(id,
                           {m.sentAt, matchBuys(c.id, *k), std::string(cfix::fieldValue(msg, "31")),
                            std::string(cfix::fieldValue(msg, "32"))},
                           aggressorSentAt);
            if (out == TradePairs::Outcome::Mismatch)
                badReport(c, "its trade's other report is of the same side or differs", msg);
            else if (out == TradePairs::Outcome::Complete)
                tradeDone(now, aggressorSentAt);
        }
        --c.outstanding;
        ++n_.good;
        if (!acknowledged) return;
        if (s_ && now >= s_->loadStart && now <= s_->loadEnd) {
            ++n_.runReplies;
            if (now >= s_->measureStart) ++n_.measured;
        }
        if (o_.rate == 0) sendNext(c, now);  // unthrottled: the next order goes
    }

    // -m match: a trade with all its reports in at `now`, its latency counted
    // from `from` inside the measuring time.
    void tradeDone(uint64_t now, uint64_t from) {
        ++n_.trades;
        if (s_ && now >= s_->measureStart && now <= s_->loadEnd) {
            ++n_.measuredTrades;
            n_.latency.record(now - from);
        }
    }

    void badReport(const Conn& c, const char* why, std::string_view msg) {
        if (badShown_++ < 3) {
            std::string shown(msg);
            for (char& ch : shown)
                if (ch == '\001') ch = '|';
            std::fprintf(stderr, "quorvane-load: bad reply on connection %u (%s): %s\n", c.id, why,
                         shown.c_str());
        }
        ++n_.bad;
    }

    void onReadable(Conn& c) {
        for (;;) {
            const ssize_t r = ::read(c.fd.get(), buf_.data(), buf_.size());
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (r <= 0) {
                fail(c);
                return;
            }
            const uint64_t now = nowNs();
            const std::string_view data(buf_.data(), static_cast<std::size_t>(r));
            c.in.take(data, [&](std::string_view m) { onReply(c, m, now); });
            if (c.state == ConnState::Closed) return;
            if (c.in.pending().size() >
                (1u << 20)) {  // no reply is this long: the stream is garbage
                ++n_.bad;
                fail(c);
                return;
            }
            if (static_cast<std::size_t>(r) < buf_.size()) return;
        }
    }

    void onWritable(Conn& c) {
        if (c.state == ConnState::Connecting) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(c.fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) {
                errno = err;
                reportErrno("connect");
                fail(c);
                return;
            }
            c.state = ConnState::LoggingOn;
            setWantOut(c, false);
            c.sentAt = nowNs();
            if (o_.session)
                sendBytes(c, composeSessionLogon(*c.who));
            else
                sendBytes(c, logon_);
            return;
        }
        flushOut(c);
    }

    void poll(uint64_t waitNs, uint64_t) {
        epoll_event evs[256];
        int n = -1;
        // -m match keeps a schedule finer than a millisecond.
        if (o_.mode == Mode::Match && precise_) {
            const timespec wait{static_cast<time_t>(waitNs / 1000000000),
                                static_cast<long>(waitNs % 1000000000)};
            n = epoll_pwait2(ep_.get(), evs, 256, &wait, nullptr);
            if (n < 0 && errno == ENOSYS) precise_ = false;
        }
        if (!(o_.mode == Mode::Match && precise_)) {
            const int ms = static_cast<int>((waitNs + 999999) / 1000000);
            n = epoll_wait(ep_.get(), evs, 256, ms);
        }
        for (int i = 0; i < n; ++i) {
            Conn& c = *static_cast<Conn*>(evs[i].data.ptr);
            if (c.state == ConnState::Closed) continue;
            const uint32_t e = evs[i].events;
            if (e & EPOLLOUT) onWritable(c);
            if (c.state != ConnState::Closed && (e & (EPOLLIN | EPOLLERR | EPOLLHUP)) &&
                c.state != ConnState::Connecting)
                onReadable(c);
            else if (c.state == ConnState::Connecting && (e & (EPOLLERR | EPOLLHUP)))
                onWritable(c);
        }
    }

    const Options& o_;
    std::vector<ServerAddress> addrs_;
    std::vector<Conn> conns_;
    std::string logon_, heartbeat_, batch_;
    std::string sendingTime_, requests_, body_, matchBody_;
    TradePairs pairs_;     // -m match: trades with one report in
    bool precise_ = true;  // epoll_pwait2 is there
    uint64_t sendingTimeAt_ = 0;
    std::string buf_;
    UniqueFd ep_;
    bool running_ = false;
    const Schedule* s_ = nullptr;
    Counters n_;
    int errorsShown_ = 0;
    int badShown_ = 0;
};

Worker::Worker(const Options& o, const std::vector<ServerAddress>& addrs, int firstId, int count)
    : loop_(std::make_unique<Loop>(o, addrs, firstId, count)) {}
Worker::~Worker() = default;
bool Worker::ready() const { return loop_->ready(); }
Counters& Worker::counters() { return loop_->counters(); }
void Worker::logOnAll(uint64_t deadline) { loop_->logOnAll(deadline); }
void Worker::runLoad(const Schedule& s) { loop_->runLoad(s); }
void Worker::pingAll() { loop_->pingAll(); }
void Worker::drain(uint64_t deadline, uint64_t lingerNs) { loop_->drain(deadline, lingerNs); }
