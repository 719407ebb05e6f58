// What the venue's tests share: a fake clock, requests written as
// "tag=value|..." text, scenario steps and rules in a line each, and the check
// of every reply against the dictionary of every version and the quantity rules
// (CumQty + LeavesQty = OrderQty while the order lives, LeavesQty 0 once it
// is done, TransactTime the time the reply belongs to), and a driver of
// requests with the timers run at their deadlines.
#pragma once

#include "fix/dict_check.hpp"
#include "fix/message.hpp"
#include "fix/utc_time.hpp"
#include "fix/venue_orders.hpp"
#include "fix/version_body.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace venue_test {

// 2026-01-02 03:04:05.678 UTC.
inline constexpr time_t baseSecs = 1767323045;
inline constexpr long baseNs = 678000000;
inline constexpr int64_t baseMono = 5000000;

inline SessionClock clockAt(int64_t ms) {
    SessionClock c;
    const int64_t totalMs = baseNs / 1000000 + ms;
    c.wall.tv_sec = static_cast<time_t>(baseSecs + totalMs / 1000);
    c.wall.tv_nsec = static_cast<long>(totalMs % 1000 * 1000000);
    c.monoMs = baseMono + ms;
    return c;
}

inline std::string field(std::string_view body, std::string_view tag) {
    const std::string key = std::string(tag) + "=";
    std::size_t pos = 0;
    while (pos < body.size()) {
        const std::size_t end = body.find('\x01', pos);
        const std::string_view f = body.substr(pos, end - pos);
        if (f.substr(0, key.size()) == key) return std::string(f.substr(key.size()));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return "<absent>";
}

// --- steps and rules -------------------------------------------------------

inline ScenarioStep step(StepKind k, int64_t delay = 0) {
    ScenarioStep s;
    s.kind = k;
    s.delayMs = delay;
    return s;
}
inline ScenarioStep fillQty(int64_t delay, const char* qty, const char* px = nullptr) {
    ScenarioStep s = step(StepKind::Fill, delay);
    s.amount = FillAmount::Qty;
    s.qty = *parseFixed(qty);
    if (px) s.price = parseFixed(px);
    return s;
}
inline ScenarioStep fillPct(int64_t delay, const char* pct) {
    ScenarioStep s = step(StepKind::Fill, delay);
    s.amount = FillAmount::Percent;
    s.percent = *parseFixed(pct);
    return s;
}
inline ScenarioStep fillRest(int64_t delay, const char* px = nullptr) {
    ScenarioStep s = step(StepKind::Fill, delay);
    if (px) s.price = parseFixed(px);
    return s;
}
inline ScenarioStep withText(ScenarioStep s, int reason, std::string text) {
    s.reason = reason;
    s.text = std::move(text);
    return s;
}
inline ScenarioStep hold(StepKind k, int64_t holdMs) {
    ScenarioStep s = step(k);
    s.holdMs = holdMs;
    return s;
}

inline ScenarioRule rule(std::string symbol, std::vector<ScenarioStep> steps) {
    ScenarioRule r;
    r.name = symbol;
    r.match.symbol = std::move(symbol);
    r.steps = std::move(steps);
    return r;
}

// --- requests --------------------------------------------------------------

// A request from "tag=value|..." text; the strings live in the case.
struct Req {
    int64_t at;
    char type;
    std::string fields;
};

inline OrderRequest toRequest(const Req& r, std::deque<std::string>& keep) {
    OrderRequest q;
    q.msgType = r.type;
    std::stringstream ss(r.fields);
    std::string f;
    while (std::getline(ss, f, '|')) {
        const std::size_t eq = f.find('=');
        keep.push_back(f.substr(eq + 1));
        const std::string_view v = keep.back();
        const std::string tag = f.substr(0, eq);
        if (tag == "11") q.clOrdID = v;
        if (tag == "41") q.origClOrdID = v;
        if (tag == "37") q.orderId = v;
        if (tag == "55") q.symbol = v;
        if (tag == "54") q.side = v;
        if (tag == "38") q.qty = v;
        if (tag == "40") q.ordType = v;
        if (tag == "44") q.price = v;
        if (tag == "59") q.timeInForce = v;
        if (tag == "126") q.expireTime = v;
        if (tag == "432") q.expireDate = v;
        if (tag == "1") q.account = v;
    }
    return q;
}

// A reply and the millisecond it came at.
struct Got {
    int64_t at;
    VenueReply reply;
};

// Checks one reply against the dictionary of every version served, as a
// session of that version sends it (appendVersionBody), and the quantity rules.
inline void checkReply(const Got& g) {
    const std::string& b = g.reply.body;
    const std::string type(1, g.reply.msgType);
    for (const FixVersion v : allFixVersions) {
        std::string body;
        appendVersionBody(v, type, b, body);
        std::string msg;
        OutHeader h;
        h.msgType = type;
        h.sender = "SRV";
        h.target = "CLI";
        h.seqNum = 2;
        h.sendingTime = "20260102-03:04:05.678";
        h.beginString = beginStringOf(v);
        appendFixMsg(msg, h, body, Bars::AsTheyAre);
        std::vector<DictFinding> findings;
        checkFields(msg, findings, true, v);
        for (const DictFinding& f : findings)
            ADD_FAILURE() << versionName(v) << ": " << f.text << " in " << body;
    }
    if (g.reply.msgType != '8') return;
    const std::string st = field(b, "39");
    const auto qty = parseFixed(field(b, "38"));
    const auto cum = parseFixed(field(b, "14"));
    const auto leaves = parseFixed(field(b, "151"));
    ASSERT_TRUE(cum && leaves) << b;
    const bool done = st == "2" || st == "3" || st == "4" || st == "8" || st == "C";
    if (done) {
        EXPECT_TRUE(leaves->zero()) << b;
    } else if (qty) {
        EXPECT_EQ(*cum + *leaves, *qty) << b;
    }
    char when[sendingTimeLen];
    formatSendingTime(g.reply.at, when);
    EXPECT_EQ(field(b, "60"), std::string(when, sendingTimeLen)) << b;
    EXPECT_EQ(g.reply.at.tv_sec * 1000 + g.reply.at.tv_nsec / 1000000,
              clockAt(g.at).wall.tv_sec * 1000 + clockAt(g.at).wall.tv_nsec / 1000000)
        << "reply time " << b;
}

// What one reply must be: "<ms> <type> tag=value ...", "58~text" for a value
// that holds `text`; '~' in a value stands for a blank.
inline void expectReply(const Got& g, const std::string& want, const std::string& where) {
    std::stringstream ss(want);
    int64_t at = 0;
    std::string type;
    ss >> at >> type;
    EXPECT_EQ(g.at, at) << where;
    EXPECT_EQ(std::string(1, g.reply.msgType), type) << where;
    std::string cond;
    while (ss >> cond) {
        const std::size_t op = cond.find_first_of("=~");
        const std::string tag = cond.substr(0, op);
        std::string v = cond.substr(op + 1);
        for (char& ch : v)
            if (ch == '~') ch = ' ';
        const std::string have = field(g.reply.body, tag);
        if (cond[op] == '=')
            EXPECT_EQ(have, v) << where << ": tag " << tag;
        else
            EXPECT_NE(have.find(v), std::string::npos) << where << ": tag " << tag << " " << have;
    }
}

inline constexpr const char* lim = "|54=1|38=100|40=2|44=10|59=1";  // GTC limit, buy 100 @ 10
inline constexpr const char* mkt = "|54=1|38=100|40=1|59=1";

inline std::string nos(const char* cl, const char* sym, const char* rest = lim) {
    return std::string("11=") + cl + "|55=" + sym + rest;
}

// Runs `reqs` on `m`, with timers run at their deadlines, up to `until`.
inline std::vector<Got> drive(VenueOrders& m, const std::vector<Req>& reqs, int64_t until) {
    std::vector<Got> got;
    std::deque<std::string> keep;  // a deque: the views into it stay valid as it grows
    VenueOutput out;
    const auto timersUpTo = [&](int64_t t) {
        while (m.nextDeadline() <= baseMono + t) {
            const int64_t at = m.nextDeadline() - baseMono;
            out.clear();
            m.onTimer(clockAt(at), out);
            for (VenueReply& r : out.replies) got.push_back({at, std::move(r)});
        }
    };
    for (const Req& r : reqs) {
        timersUpTo(r.at);
        out.clear();
        m.onRequest(toRequest(r, keep), clockAt(r.at), out);
        for (VenueReply& rep : out.replies) got.push_back({r.at, std::move(rep)});
    }
    timersUpTo(until);
    return got;
}

}  // namespace venue_test
