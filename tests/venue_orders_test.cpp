// The venue's order state machine on a fake clock: a table of cases, each a
// small scenario table, requests at given milliseconds and the messages they
// must give (who, when, which fields). Every message is checked against the
// FIX 4.4 dictionary and the quantity rules (CumQty + LeavesQty = OrderQty
// while the order lives, LeavesQty 0 once it is done, TransactTime the due
// time). Then the saved record: restored mid-scenario into a fresh machine at
// a later clock, the rest of the scenario happens.
#include "fix/venue_orders.hpp"
#include "fix/fix44_check.hpp"
#include "fix/message.hpp"
#include "fix/utc_time.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// 2026-01-02 03:04:05.678 UTC.
constexpr time_t baseSecs = 1767323045;
constexpr long baseNs = 678000000;
// The monotonic clock starts at a number unrelated to the wall clock, so a deadline computed from
// the wrong clock lands far off and shows up in the cases.
constexpr int64_t baseMono = 5000000;

// Moves both clocks by the same offset from the base, so a scenario's times can be written as
// plain milliseconds. Whole seconds are carried: clockAt(322) gives 678 + 322 = 1000 ms, which is
// 03:04:06.000 with tv_nsec 0.
SessionClock clockAt(int64_t ms) {
    SessionClock c;
    const int64_t totalMs = baseNs / 1000000 + ms;
    c.wall.tv_sec = static_cast<time_t>(baseSecs + totalMs / 1000);
    c.wall.tv_nsec = static_cast<long>(totalMs % 1000 * 1000000);
    c.monoMs = baseMono + ms;
    return c;
}

// Looks for the tag at the start of a field, so asking for "1" does not hit "11=". The first match
// wins. A missing tag gives a text of its own, which keeps it apart from an empty value and lets a
// case demand absence with "58=<absent>".
std::string field(std::string_view body, std::string_view tag) {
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

ScenarioStep step(StepKind k, int64_t delay = 0) {
    // The delay counts from the step before, not from the order's arrival: in the unsolicited
    // cancel case a fill after 5 ms and a cancel after 5 more come at 5 and 10.
    ScenarioStep s;
    s.kind = k;
    s.delayMs = delay;
    return s;
}
// Without px the step's price stays unset and the fill goes at the order's own limit, as in the
// partial fill case (31=10). The texts are dereferenced unchecked after parsing, so they must be
// valid decimals.
ScenarioStep fillQty(int64_t delay, const char* qty, const char* px = nullptr) {
    ScenarioStep s = step(StepKind::Fill, delay);
    s.amount = FillAmount::Qty;
    s.qty = *parseFixed(qty);
    if (px) s.price = parseFixed(px);
    return s;
}
// The percentage in the cases is of an untouched order: 30 of OrderQty 100 fills 30 and leaves 70.
ScenarioStep fillPct(int64_t delay, const char* pct) {
    ScenarioStep s = step(StepKind::Fill, delay);
    s.amount = FillAmount::Percent;
    s.percent = *parseFixed(pct);
    return s;
}
// Leaves amount at its default, which the cases rely on to mean all that is still open. After 30
// at 10.1, the rest of 70 at 10.2 must give AvgPx (303 + 714) / 100 = 10.17.
ScenarioStep fillRest(int64_t delay, const char* px = nullptr) {
    ScenarioStep s = step(StepKind::Fill, delay);
    if (px) s.price = parseFixed(px);
    return s;
}
ScenarioStep withText(ScenarioStep s, int reason, std::string text) {
    s.reason = reason;
    s.text = std::move(text);
    return s;
}
// The hold is how long the order stays pending once a request has come, and is separate from the
// step's delay. With a hold of 100 a cancel at 10 is reported pending at 10 and done at 110; with
// 0 both replies come in the same millisecond.
ScenarioStep hold(StepKind k, int64_t holdMs) {
    ScenarioStep s = step(k);
    s.holdMs = holdMs;
    return s;
}

ScenarioRule rule(std::string symbol, std::vector<ScenarioStep> steps) {
    ScenarioRule r;
    // The name is copied before the symbol is moved from; the other way round it could end up
    // empty.
    r.name = symbol;
    r.match.symbol = std::move(symbol);
    r.steps = std::move(steps);
    return r;
}

// --- requests --------------------------------------------------------------

// A request from "tag=value|..." text; the strings live in the case.
struct Req {
    // Milliseconds after the base time. Requests must be listed in rising order, because drive
    // takes them as they stand and does not sort.
    int64_t at;
    char type;
    std::string fields;
};

// Fills the request with views, so `keep` owns the values and must outlive the use of the result.
// Tags not listed below are dropped silently. The split is at the first '=', so a value may hold
// further ones, but not '|', which ends the field.
OrderRequest toRequest(const Req& r, std::deque<std::string>& keep) {
    OrderRequest q;
    q.msgType = r.type;
    std::stringstream ss(r.fields);
    std::string f;
    while (std::getline(ss, f, '|')) {
        const std::size_t eq = f.find('=');
        // Stored first and viewed afterwards: f is overwritten by the next getline, so a view into
        // it would go stale.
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
    // The time at which the test called the machine, kept beside the reply's own time so that
    // checkReply can compare the two.
    int64_t at;
    VenueReply reply;
};

// Checks one reply against the dictionary and the quantity rules.
void checkReply(const Got& g) {
    // The dictionary check takes a whole message, so the body is wrapped in a header of fixed,
    // well-formed values. What is checked below comes from the body alone.
    const std::string& b = g.reply.body;
    const std::string type(1, g.reply.msgType);
    std::string msg;
    OutHeader h;
    h.msgType = type;
    h.sender = "SRV";
    h.target = "CLI";
    h.seqNum = 2;
    h.sendingTime = "20260102-03:04:05.678";
    appendFixMsg(msg, h, b, Bars::AsTheyAre);
    std::vector<DictFinding> findings;
    checkFields(msg, findings, true);
    for (const DictFinding& f : findings) ADD_FAILURE() << f.text << " in " << b;
    // The quantity and time rules are for execution reports; a cancel reject, type 9, has passed
    // the dictionary check and ends here.
    if (g.reply.msgType != '8') return;
    const std::string st = field(b, "39");
    // OrderQty may be absent or unreadable, as in the reject of an order sent without it, so the
    // sum is checked just when it parses. CumQty and LeavesQty are demanded in all execution
    // reports.
    const auto qty = parseFixed(field(b, "38"));
    const auto cum = parseFixed(field(b, "14"));
    const auto leaves = parseFixed(field(b, "151"));
    ASSERT_TRUE(cum && leaves) << b;
    // Filled, done for day, canceled, rejected and expired: the order is over.
    const bool done = st == "2" || st == "3" || st == "4" || st == "8" || st == "C";
    // The sum cannot hold for an ended order: canceled after 30 of 100, it has CumQty 30 and
    // LeavesQty 0. While it lives, 40 filled and 60 open must make 100.
    if (done) {
        EXPECT_TRUE(leaves->zero()) << b;
    } else if (qty) {
        EXPECT_EQ(*cum + *leaves, *qty) << b;
    }
    // Two comparisons tie the times together: TransactTime with the reply's own time, and that
    // time with the millisecond the test expected, so a wrong one cannot hide behind the other.
    char when[sendingTimeLen];
    formatSendingTime(g.reply.at, when);
    EXPECT_EQ(field(b, "60"), std::string(when, sendingTimeLen)) << b;
    EXPECT_EQ(g.reply.at.tv_sec * 1000 + g.reply.at.tv_nsec / 1000000,
              clockAt(g.at).wall.tv_sec * 1000 + clockAt(g.at).wall.tv_nsec / 1000000)
        << "reply time " << b;
}

// What one reply must be: "<ms> <type> tag=value ...", "58~text" for a value
// that holds `text`; '~' in a value stands for a blank.
void expectReply(const Got& g, const std::string& want, const std::string& where) {
    std::stringstream ss(want);
    int64_t at = 0;
    std::string type;
    ss >> at >> type;
    EXPECT_EQ(g.at, at) << where;
    EXPECT_EQ(std::string(1, g.reply.msgType), type) << where;
    std::string cond;
    while (ss >> cond) {
        // The first of the two signs is the operator, later ones belong to the value.
        // "58~Price~(44)~is~not" therefore asks that tag 58 contains "Price (44) is not". Blanks
        // have to be written as '~' because the stream splits the conditions at them. Tags that a
        // case does not name are not compared here.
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

// Runs `reqs` on `m`, with timers run at their deadlines, up to `until`.
std::vector<Got> drive(VenueOrders& m, const std::vector<Req>& reqs, int64_t until) {
    std::vector<Got> got;
    std::deque<std::string> keep;  // a deque: the views into it stay valid as it grows
    VenueOutput out;
    // The deadline is asked for again after each timer call, because running one step can schedule
    // the next. The loop ends when the next deadline lies beyond t; a machine with nothing due
    // reports the largest int64_t, which always does.
    const auto timersUpTo = [&](int64_t t) {
        while (m.nextDeadline() <= baseMono + t) {
            // The clock is set to the deadline itself and not to t, so a step is seen at its due
            // time even if the next request comes much later.
            const int64_t at = m.nextDeadline() - baseMono;
            out.clear();
            m.onTimer(clockAt(at), out);
            for (VenueReply& r : out.replies) got.push_back({at, std::move(r)});
        }
    };
    for (const Req& r : reqs) {
        // Timers due up to and including the request's millisecond run before it: a fill due at 10
        // comes ahead of a cancel sent at 10, and the cancel finds the order already filled that
        // far.
        timersUpTo(r.at);
        out.clear();
        m.onRequest(toRequest(r, keep), clockAt(r.at), out);
        for (VenueReply& rep : out.replies) got.push_back({r.at, std::move(rep)});
    }
    // Steps after the last request still have to run, such as the plain fill at 300 ms after a
    // single order at 0.
    timersUpTo(until);
    return got;
}

struct Case {
    const char* name;
    std::vector<ScenarioRule> rules;
    std::vector<Req> reqs;
    // One text per reply, in the order in which they come, in the form expectReply reads. The
    // number of replies is checked as well, so a case also states that nothing else is sent.
    std::vector<std::string> want;
    // Changes the venue's rules before the machine is built; null leaves the defaults.
    std::function<void(VenueRules&)> venue = nullptr;
    // The last millisecond at which timers run. Expiry cases need a later one: from 03:04:05.678
    // to an end of day at 04:00 is 55 min 54.322 s, so that order expires at 3354322, beyond the
    // default.
    int64_t until = 100000;
};

// The fragments start with '|' because nos appends them directly after the symbol.
constexpr const char* lim = "|54=1|38=100|40=2|44=10|59=1";  // GTC limit, buy 100 @ 10
// The same size without a price, so the fill at 60000 in the plain case comes from the venue's
// side and not from the order.
constexpr const char* mkt = "|54=1|38=100|40=1|59=1";

std::string nos(const char* cl, const char* sym, const char* rest = lim) {
    return std::string("11=") + cl + "|55=" + sym + rest;
}

// Rules match by symbol, so one case can run several orders with different scripts side by side. A
// symbol without a rule, in a table without any, takes the plain course: acknowledged at once,
// filled whole after 300 ms. Order ids are counted per case, so the first order is Q-O-1.
const std::vector<Case>& cases() {
    using K = StepKind;
    // In the replace case the last fill stays due at 10 + 100 = 110 although two replaces come in
    // between; they change its size and price, not its time. Its AvgPx is (20 * 10 + 100 * 12) /
    // 120 = 11.66666667. The Day order ends at 03:05:00.000, 54322 ms after the base time.
    static const std::vector<Case> all = {
        {"plain order: ack, then the full fill at 300 ms",
         {},
         {{0, 'D', nos("A", "BTC", mkt)}, {299, 'H', "11=A|55=BTC|54=1"}},
         {"0 8 150=0 39=0 14=0 151=100 37=Q-O-1 6=0", "299 8 150=I 39=0 14=0 151=100",
          "300 8 150=F 39=2 32=100 31=60000 14=100 151=0 6=60000"}},
        {"partial fill, then the order rests",
         {rule("PART", {step(K::Ack), fillQty(50, "40")})},
         {{0, 'D', nos("A", "PART")}},
         {"0 8 150=0 39=0", "50 8 150=F 39=1 32=40 31=10 14=40 151=60"}},
        {"several parts, percent and rest, AvgPx weighted",
         {rule("P", {step(K::Ack), fillPct(10, "30"), fillRest(10, "10.2")})},
         {{0, 'D', nos("A", "P", "|54=1|38=100|40=2|44=10.1|59=1")}},
         {"0 8 150=0", "10 8 150=F 39=1 32=30 31=10.1 6=10.1 151=70",
          "20 8 150=F 39=2 32=70 31=10.2 14=100 151=0 6=10.17"}},
        {"decimals stay exact: 0.1 + 0.2",
         {rule("D", {step(K::Ack), fillQty(1, "0.1"), fillQty(1, "0.2")})},
         {{0, 'D', nos("A", "D", "|54=2|38=0.3|40=2|44=0.1|59=1")}},
         {"0 8 150=0 38=0.3", "1 8 32=0.1 151=0.2", "2 8 150=F 39=2 14=0.3 151=0 6=0.1"}},
        {"reject step",
         {rule("R", {step(K::PendingNew), withText(step(K::Reject, 5), 2, "Exchange closed")})},
         {{0, 'D', nos("A", "R")}},
         {"0 8 150=A 39=A 151=100", "5 8 150=8 39=8 103=2 58=Exchange~closed 151=0"}},
        {"unsolicited cancel",
         {rule("C", {step(K::Ack), fillQty(5, "10"), step(K::Cancel, 5)})},
         {{0, 'D', nos("A", "C")}},
         {"0 8 150=0", "5 8 150=F 14=10", "10 8 150=4 39=4 14=10 151=0"}},
        {"pending new, silent, then a cancel still works",
         {rule("S", {step(K::PendingNew), step(K::Silent)})},
         {{0, 'D', nos("A", "S")}, {400, 'F', "11=B|41=A|55=S|54=1"}},
         {"0 8 150=A 39=A", "400 8 150=4 39=4 11=B 41=A 151=0 14=0"}},
        {"cancel of a live order, then status by its earlier ClOrdID",
         {rule("L", {step(K::Ack)})},
         {{0, 'D', nos("A", "L")}, {10, 'F', "11=B|41=A|55=L|54=1"}, {20, 'H', "11=A|55=L|54=1"}},
         {"0 8 150=0", "10 8 150=4 39=4 11=B 41=A", "20 8 150=I 39=4 11=B 151=0"}},
        {"cancel of a partly filled order keeps CumQty",
         {rule("L", {step(K::Ack), fillQty(5, "30")})},
         {{0, 'D', nos("A", "L")}, {10, 'F', "11=B|37=Q-O-1|55=L|54=1"}},
         {"0 8 150=0", "5 8 150=F 39=1", "10 8 150=4 39=4 14=30 151=0 6=10"}},
        {"cancel of a done order is too late; unknown; duplicate ClOrdID",
         {rule("L", {step(K::Ack)})},
         {{0, 'D', nos("A", "BTC", mkt)},
          {0, 'D', nos("L1", "L")},
          {400, 'F', "11=B|41=A|55=BTC|54=1"},
          {400, 'F', "11=C|41=NOPE|55=BTC|54=1"},
          {400, 'F', "11=L1|41=A|55=BTC|54=1"}},
         {"0 8 150=0", "0 8 150=0 11=L1", "300 8 150=F 39=2",
          "400 9 434=1 102=0 39=2 58~Filled 37=Q-O-1", "400 9 434=1 102=1 39=8 37=NONE 58~NOPE",
          "400 9 102=0 39=2"}},
        {"pending cancel, a second cancel while pending, hold 0",
         {rule("PC", {step(K::Ack), hold(K::PendingCancel, 100)}),
          rule("P0", {step(K::Ack), hold(K::PendingCancel, 0)})},
         {{0, 'D', nos("A", "PC")},
          {10, 'F', "11=B|41=A|55=PC|54=1"},
          {20, 'F', "11=C|41=A|55=PC|54=1"},
          {30, 'D', nos("Z", "P0")},
          {40, 'F', "11=Y|41=Z|55=P0|54=1"}},
         {"0 8 150=0", "10 8 150=6 39=6 11=B 41=A", "20 9 102=3 39=6", "30 8 150=0 11=Z",
          "40 8 150=6 39=6", "40 8 150=4 39=4 11=Y", "110 8 150=4 39=4 11=B 41=A"}},
        {"refused cancel, by the step's reason and text",
         {rule("RC", {step(K::Ack), withText(step(K::RefuseCancel), 2, "Broker says no")})},
         {{0, 'D', nos("A", "RC")}, {10, 'F', "11=B|41=A|55=RC|54=1"}},
         {"0 8 150=0", "10 9 434=1 102=2 58~Broker~says 39=0"}},
        {"replace up, then down, price change moves the next fill",
         {rule("RP", {step(K::Ack), fillQty(10, "20"), fillRest(100)})},
         {{0, 'D', nos("A", "RP")},
          {20, 'G', "11=B|41=A|55=RP|54=1|38=150|40=2|44=11"},
          {30, 'G', "11=C|41=B|55=RP|54=1|38=120|40=2|44=12"}},
         {"0 8 150=0", "10 8 150=F 39=1 14=20 31=10",
          "20 8 150=5 39=1 11=B 41=A 38=150 44=11 151=130 14=20",
          "30 8 150=5 39=1 11=C 41=B 38=120 151=100",
          "110 8 150=F 39=2 32=100 31=12 14=120 151=0 6=11.66666667"}},
        {"replace below filled is refused, equal to filled ends it",
         {rule("RB", {step(K::Ack), fillQty(0, "60")})},
         {{0, 'D', nos("A", "RB")},
          {10, 'G', "11=B|41=A|55=RB|54=1|38=50|40=2|44=10"},
          {20, 'G', "11=C|41=A|55=RB|54=1|38=60|40=2|44=10"},
          {30, 'G', "11=D|41=C|55=RB|54=1|38=70|40=2|44=10"}},
         {"0 8 150=0", "0 8 150=F 39=1 14=60",
          "10 9 434=2 102=99 58=OrderQty~50~is~below~the~60~already~filled",
          "20 8 150=5 39=2 14=60 151=0 11=C 41=A", "30 9 434=2 102=0 39=2"}},
        {"pending replace, refused replace, side change refused",
         {rule("PR", {step(K::Ack), hold(K::PendingReplace, 50)}),
          rule("RR", {step(K::Ack), withText(step(K::RefuseReplace), 0, "")})},
         {{0, 'D', nos("A", "PR")},
          {10, 'G', "11=B|41=A|55=PR|54=1|38=200|40=2|44=10"},
          {15, 'H', "11=A|55=PR|54=1"},
          {20, 'D', nos("X", "RR")},
          {30, 'G', "11=Y|41=X|55=RR|54=1|38=200|40=2|44=10"},
          {70, 'G', "11=C|41=B|55=PR|54=2|38=200|40=2|44=10"}},
         {"0 8 150=0", "10 8 150=E 39=E 11=B 41=A 38=100", "15 8 150=I 39=E 11=A",
          "20 8 150=0 11=X", "30 9 434=2 102=0 58~refused", "60 8 150=5 39=0 11=B 41=A 38=200",
          "70 9 434=2 102=99 58~Side"}},
        {"status of an unknown order",
         {},
         {{0, 'H', "11=GHOST|55=BTC|54=2"}},
         {"0 8 150=I 39=8 37=NONE 55=BTC 54=2 151=0 14=0 6=0 58=Unknown~order:~ClOrdID~'GHOST'"}},
        {"IOC: fills up to the first fill, the rest canceled; no fill: canceled after the ack",
         {rule("I", {step(K::Ack), fillQty(5, "30"), fillRest(5)}), rule("N", {step(K::Ack)})},
         {{0, 'D', nos("A", "I", "|54=1|38=100|40=2|44=10|59=3")},
          {20, 'D', nos("B", "N", "|54=1|38=100|40=2|44=10|59=3")}},
         {"0 8 150=0", "5 8 150=F 39=1 14=30",
          "5 8 150=4 39=4 14=30 151=0 58=IOC:~the~rest~canceled", "20 8 150=0 11=B",
          "20 8 150=4 39=4 14=0 11=B"}},
        {"FOK: filled whole at the first fill, or canceled after the ack",
         {rule("F", {step(K::Ack), fillQty(5, "30", "9"), fillRest(5)}),
          rule("G", {step(K::Ack), fillQty(5, "30")})},
         {{0, 'D', nos("A", "F", "|54=1|38=100|40=2|44=10|59=4")},
          {20, 'D', nos("B", "G", "|54=1|38=100|40=2|44=10|59=4")}},
         {"0 8 150=0", "5 8 150=F 39=2 32=100 31=9 151=0", "20 8 150=0 11=B",
          "20 8 150=4 39=4 14=0 58=FOK:~cannot~be~filled~in~full"}},
        {"Day order expires at the end of day, GTC does not",
         {rule("DAY", {step(K::Ack)})},
         {{0, 'D', nos("A", "DAY", "|54=1|38=100|40=2|44=10")},
          {0, 'D', nos("B", "DAY", "|54=1|38=100|40=2|44=10|59=1")}},
         {"0 8 150=0 11=A", "0 8 150=0 11=B", "54322 8 150=C 39=C 11=A 151=0"},
         [](VenueRules& v) { v.endOfDayMinutesUtc = 3 * 60 + 5; },
         200000},
        {"GTD by ExpireTime and by ExpireDate",
         {rule("GTD", {step(K::Ack)})},
         {{0, 'D', nos("A", "GTD", "|54=1|38=100|40=2|44=10|59=6|126=20260102-03:04:06.000")},
          {0, 'D', nos("B", "GTD", "|54=1|38=100|40=2|44=10|59=6|432=20260102")}},
         {"0 8 150=0 11=A", "0 8 150=0 11=B", "322 8 150=C 39=C 11=A",
          "3354322 8 150=C 39=C 11=B 60=20260102-04:00:00.000"},
         [](VenueRules& v) { v.endOfDayMinutesUtc = 4 * 60; },
         4000000},
        {"business rejects, each with its reason",
         {rule("QV-REST", {step(K::Ack)})},
         {{0, 'D', "11=R1|55=BTC|54=1|40=1"},
          {0, 'D', "11=R2|55=BTC|54=1|38=abc|40=1"},
          {0, 'D', "11=R3|55=BTC|54=1|38=0|40=1"},
          {0, 'D', "11=R4|55=BTC|54=1|38=5000|40=1"},
          {0, 'D', "11=R5|55=BTC|54=1|38=1|40=3"},
          {0, 'D', "11=R6|55=BTC|54=1|38=1|40=1|59=2"},
          {0, 'D', "11=R7|55=BTC|54=1|38=1|40=2"},
          {0, 'D', "11=R8|55=BTC|54=1|38=1|40=2|44=x"},
          {0, 'D', "11=R9|55=ETH|54=1|38=1|40=1"},
          {0, 'D', "11=R10|55=BTC|54=1|38=1|40=2|44=70000"},
          {0, 'D', "11=R11|55=BTC|54=1|38=1|40=1|59=6"},
          {0, 'D', "11=R12|55=BTC|54=1|38=1|40=1|59=6|126=20250101-00:00:00"},
          {0, 'D', "11=OK|55=QV-REST|54=1|38=1|40=1"},
          {0, 'D', "11=OK|55=BTC|54=1|38=1|40=1"},
          {1, 'H', "11=R10|55=BTC|54=1"}},
         {"0 8 150=8 39=8 103=13 58~OrderQty~(38)~missing", "0 8 103=13 58~not~a~number",
          "0 8 103=13 58~above~0", "0 8 103=3 58~exceeds", "0 8 103=11 58~OrdType~(40)",
          "0 8 103=11 58~TimeInForce~(59)", "0 8 103=99 58~without~Price~(44)",
          "0 8 103=99 58~Price~(44)~is~not", "0 8 103=1 58~Unknown~Symbol~(55)~'ETH'",
          "0 8 103=99 58~band~of~BTC~[50000,~65000]", "0 8 103=99 58~without~ExpireTime",
          "0 8 103=99 58~already~past", "0 8 150=0 11=OK 55=QV-REST",
          "0 8 150=8 103=6 58~Duplicate", "1 8 150=I 39=8 11=R10 58=<absent>"},
         [](VenueRules& v) {
             // Below R4's 5000 and above the quantities of the orders that must get past this
             // check.
             v.maxQty = Fixed::whole(1000);
             // Without '2', so R6 with 59=2 is refused, while R11 and R12 with 59=6 get as far as
             // the checks of their expiry time.
             v.timesInForce = "0136";
             Instrument i;
             i.symbol = "BTC";
             // R10's limit of 70000 lies above bandHigh and must be refused with both bounds in
             // the text.
             i.referencePrice = Fixed::whole(60000);
             i.bandLow = Fixed::whole(50000);
             i.bandHigh = Fixed::whole(65000);
             // BTC is the one instrument listed, so ETH in R9 is an unknown symbol. QV-REST is not
             // listed either, but it has a rule and its order is expected to be acknowledged. That
             // order also takes the ClOrdID OK, which makes the next request a duplicate.
             v.instruments = {i};
         }},
    };
    return all;
}

TEST(VenueOrders, ScenarioTable) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ScenarioTable table;
        table.rules = c.rules;
        if (c.venue) c.venue(table.venue);
        // A fresh counter and a fresh machine for each case: the expected texts name Q-O-1, and no
        // order may carry over from the case before.
        uint64_t nextId = 1;
        VenueOrders m(table, nextId);
        const std::vector<Got> got = drive(m, c.reqs, c.until);
        // The general rules are applied to all replies, including those beyond the expected list,
        // before the case's own fields are compared.
        for (const Got& g : got) checkReply(g);
        EXPECT_EQ(got.size(), c.want.size());
        // Going to the shorter length keeps both indexes valid when the counts differ. The pairs
        // that exist are still compared, which shows where a scenario first left its course.
        for (std::size_t i = 0; i < std::min(got.size(), c.want.size()); ++i)
            expectReply(got[i], c.want[i], std::string(c.name) + " #" + std::to_string(i));
        // Surplus replies are printed in full, since the count alone would not tell what was sent.
        for (std::size_t i = c.want.size(); i < got.size(); ++i)
            ADD_FAILURE() << "extra reply at " << got[i].at << ": " << got[i].reply.body;
    }
}

// The plain order is due at 300 ms exactly: nothing at 299.
TEST(VenueOrders, PlainFillNotBeforeItsTime) {
    // An empty table, so the order takes the plain course with no rule involved.
    ScenarioTable table;
    uint64_t nextId = 1;
    VenueOrders m(table, nextId);
    VenueOutput out;
    std::deque<std::string> keep;  // a deque: the views into it stay valid as it grows
    m.onRequest(toRequest({0, 'D', nos("A", "BTC", mkt)}, keep), clockAt(0), out);
    // Deadlines are on the monotonic clock, so 300 ms is added to baseMono and not to the wall
    // time.
    EXPECT_EQ(m.nextDeadline(), baseMono + 300);
    out.clear();
    m.onTimer(clockAt(299), out);
    EXPECT_TRUE(out.replies.empty());
    // `out` needs no clearing here: the call at 299 left it empty, so the single reply below is
    // from this one.
    m.onTimer(clockAt(300), out);
    ASSERT_EQ(out.replies.size(), 1u);
    // A filled order no longer counts as live, and without live orders there is no deadline left.
    // drive needs that largest value to end its loop.
    EXPECT_EQ(m.liveCount(), 0u);
    EXPECT_EQ(m.nextDeadline(), std::numeric_limits<int64_t>::max());
}

// Mid-scenario the record is taken and restored into a fresh machine 1 s later:
// the step already past runs at the next onTimer with its own TransactTime, the
// later ones at their times; the record round-trips exactly.
TEST(VenueOrders, RecordRestoresMidScenario) {
    ScenarioTable table;
    // From the order's arrival the steps fall at 0 (ack), 100 (fill 20), 100 (refusal of cancels),
    // 600 (fill 30) and 2600 (the rest of 50). Rule X stands first and has no steps, so a restore
    // that simply took the first rule would not give the fills below.
    table.rules = {rule("X", {}), rule("REST", {step(StepKind::Ack), fillQty(100, "20"),
                                                withText(step(StepKind::RefuseCancel), 0, "no |=%"),
                                                fillQty(500, "30", "10.5"), fillRest(2000)})};
    uint64_t nextId = 1;
    VenueOrders a(table, nextId);
    // The ClOrdID holds the field separator, a blank, '=' and '%', and the account a blank. The
    // record is made of name=value parts set apart by blanks, with '%' as its escape, so these
    // must come back unchanged. Stopping at 150 leaves the order between its two sized fills.
    const auto got =
        drive(a, {{0, 'D', nos("A\x01 =%", "REST", "|54=1|38=100|40=2|44=10|1=ACC 1")}}, 150);
    // The acknowledgement at 0 and the fill of 20 at 100.
    ASSERT_EQ(got.size(), 2u);
    const std::string rec = a.recordOf("Q-O-1");
    ASSERT_FALSE(rec.empty());
    // A record is a single line without field separators, whatever the order's own texts contain.
    EXPECT_EQ(rec.find('\n'), std::string::npos);
    EXPECT_EQ(rec.find('\x01'), std::string::npos);

    // This counter starts at 1 again, as after a restart. Restoring Q-O-1 must push it on, or the
    // next new order would get the same id.
    uint64_t id2 = 1;
    VenueOrders b(table, id2);
    std::string why;
    ASSERT_TRUE(b.restore(rec, clockAt(1000), why)) << why;
    // Taken again before any timer has run: restoring by itself must not change the order or run
    // the overdue step.
    EXPECT_EQ(b.recordOf("Q-O-1"), rec);
    EXPECT_GT(id2, 1u);
    VenueOutput out;
    b.onTimer(clockAt(1000), out);
    ASSERT_EQ(out.replies.size(), 1u);
    const std::string& fill = out.replies[0].body;
    EXPECT_EQ(field(fill, "32"), "30");
    // 20 from before the record and 30 now; CumQty goes on from the restored value.
    EXPECT_EQ(field(fill, "14"), "50");
    EXPECT_EQ(field(fill, "1"), "ACC 1");
    EXPECT_EQ(field(fill, "60"), "20260102-03:04:06.278");  // due at 600 ms, not 1000
    // Passed as 600, the due time, although the call was made at 1000: the check compares the
    // reply's own time with it.
    checkReply({600, out.replies[0]});
    // 600 + 2000: the next delay counts from the time the step was due. Counted from the late run
    // at 1000 it would be 3000.
    EXPECT_EQ(b.nextDeadline(), baseMono + 2600);
    // The refusal in force survives the restart.
    out.clear();
    std::deque<std::string> keep;  // a deque: the views into it stay valid as it grows
    // The cancel names the order by OrderID alone, without OrigClOrdID, so the restored machine
    // must find it by that id. The text of the refusal holds characters that the record has to
    // escape.
    b.onRequest(toRequest({1100, 'F', "11=B|37=Q-O-1|55=REST|54=1"}, keep), clockAt(1100), out);
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(field(out.replies[0].body, "58"), "no |=%");
    out.clear();
    // The last step fills what is open, 100 - 50 = 50, and the order is done.
    b.onTimer(clockAt(2600), out);
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(field(out.replies[0].body, "39"), "2");
    EXPECT_EQ(b.recordOf("Q-O-1"), "");

    // A table that changed under the order: it goes on as a plain one.
    ScenarioTable other;
    // Used by machine c and by the ones for the bad records below, which do not look at its value.
    uint64_t id3 = 1;
    VenueOrders c(other, id3);
    ASSERT_TRUE(c.restore(rec, clockAt(1000), why)) << why;
    out.clear();
    c.onTimer(clockAt(1000), out);
    // The table has no rule for REST any more. A plain order's fill after 300 ms is long due at
    // 1000, so a single reply completes the order.
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(field(out.replies[0].body, "39"), "2");

    // Records that must be refused, among them one cut off after its first word, one with CumQty 2
    // above OrderQty 1, another leading word, an escape that is not hexadecimal, and a filled
    // order (st=2), which has nothing left to go on with.
    for (const char* badRec :
         {"", "VO1", "VO1 oid=Q-O-1 cl=A qty=1 st=0 cum=2", "VO2 oid=Q-O-1",
          "VO1 oid=Q-O-1 cl=%ZZ qty=1 st=0", "VO1 oid=Q-O-1 cl=A qty=1 st=2"}) {
        // A new machine for each record, so a refusal cannot come from an order left by the one
        // before.
        VenueOrders d(table, id3);
        EXPECT_FALSE(d.restore(badRec, clockAt(0), why)) << badRec;
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
