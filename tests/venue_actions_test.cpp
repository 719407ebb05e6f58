// The venue acting on one order by itself (the control interface's actions)
// on a fake clock: a table of cases, each the client's requests and the
// venue's actions at given milliseconds, with each action's verdict and the
// messages that must come of it all. Every message is checked against the
// FIX 4.4 dictionary and the quantity rules; every event names its order;
// every action carried out lists its order as changed, and one refused lists
// nothing. Then a manual order with a pending cancel across recordOf/restore,
// and the orders as the control interface sees them.
#include "fix/venue_action.hpp"

#include "venue_support.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace venue_test;  // NOLINT(google-build-using-namespace)
using K = VenueActionKind;
using V = ActionVerdict;
using E = OrderEventKind;

// A request ('D', 'F', 'G', 'H' with `fields`) or, with type 'A', an action
// and what must come of it.
struct Op {
    // Milliseconds after baseMono. Requests and actions share this one time line, and run() hands
    // each to the venue with clockAt(at).
    int64_t at = 0;
    char type = 'A';
    std::string fields;
    // Read only when `type` is 'A', as are the verdict, `why` and `event` below; `fields` is read
    // only for the other types.
    VenueAction action;
    ActionVerdict verdict = ActionVerdict::Done;
    // Compared as a substring, so a row can quote just the telling part of the message, such as
    // "at most the 100 left".
    std::string why;                      // held by the result's `why`
    // Left unset, the kind of event is not checked, though its order id still is.
    std::optional<OrderEventKind> event;  // the first event of a Done action
};

// Builds a client's request. Its outcome is not stated here: whatever the venue answers is matched
// against the case's `want`.
Op req(int64_t at, char type, std::string fields) {
    Op op;
    op.at = at;
    op.type = type;
    op.fields = std::move(fields);
    return op;
}

// What an action is given beyond its kind and order.
struct Mods {
    // A null pointer means the action carries no quantity or price, which differs from "0": a fill
    // without a quantity takes all that is left, while a fill of "0" must come back as BadValue.
    const char* qty = nullptr;
    const char* price = nullptr;
    // Unset leaves the choice of reason to the venue: a restatement without one reports 378=99,
    // and a refused cancel or replace without one reports 102=0.
    std::optional<int> reason;
    std::string text;
};
// Quantity and price alone. Pass nullptr as the quantity to give only a price, as the restate rows
// do with qp(nullptr, "-1").
Mods qp(const char* qty, const char* price = nullptr) {
    Mods m;
    m.qty = qty;
    m.price = price;
    return m;
}
// Reason and text alone; rt({}, "gone") gives a text while leaving the reason unset.
Mods rt(std::optional<int> reason, std::string text = {}) {
    Mods m;
    m.reason = reason;
    m.text = std::move(text);
    return m;
}

// Builds a venue action with its expected result. `order` may be a ClOrdID ("A") or the venue's
// own id ("Q-O-1"), and the rows use both so that lookup by either is covered.
Op act(int64_t at, K kind, const char* order, V verdict, std::string why,
       std::optional<OrderEventKind> event = std::nullopt, const Mods& m = {}) {
    Op op;
    op.at = at;
    op.action.kind = kind;
    op.action.order = order;
    // Copied only when given, so that an absent value reaches onAction as absent and not as zero.
    if (m.qty) op.action.qty = parseFixed(m.qty);
    if (m.price) op.action.price = parseFixed(m.price);
    op.action.reason = m.reason;
    op.action.text = m.text;
    op.verdict = verdict;
    op.why = std::move(why);
    op.event = event;
    return op;
}

// One row of the table. List `ops` in rising order of `at`: run() advances the timers to each op
// before carrying it out, so an earlier time after a later one would turn the clock back.
struct Case {
    const char* name;
    std::vector<ScenarioRule> rules;
    std::vector<Op> ops;
    // One entry for each reply, in the order sent, whether a request, an action or a timer caused
    // it. Replies of the same millisecond keep the order of their ops.
    std::vector<std::string> want;  // as in venue_orders_test: "<ms> <type> tag=value ..."
    // How long timers go on running after the last op. It must lie beyond the last reply wanted;
    // the default also leaves room for the action at 90000 ms.
    int64_t until = 100000;
};

// Runs the ops with timers at their deadlines up to `until`, checking each
// action's result, events and changed orders on the way; the replies in order.
std::vector<Got> run(VenueOrders& m, const Case& c) {
    std::vector<Got> got;
    std::deque<std::string> keep;  // a deque: the views into it stay valid as it grows
    // Shared by all the calls below, so it is cleared before each one; otherwise the replies of an
    // earlier call would be collected again and break the checks on a refused action.
    VenueOutput out;
    // Takes over what one call produced, stamped with its time. The replies are moved from, so
    // anything that looks into `out` has to come before this.
    const auto collect = [&](int64_t at) {
        for (VenueReply& r : out.replies) got.push_back({at, std::move(r)});
        for (const OrderEvent& e : out.events) {
            // Events must carry the venue's order id, not the client's ClOrdID, which changes as
            // the order is replaced or canceled.
            EXPECT_EQ(e.orderId.substr(0, 4), "Q-O-") << "event of " << e.clOrdID;
        }
    };
    // Fires the timers due up to and including `t`, so one due in the same millisecond as an op
    // runs before that op. The deadline is read anew each time round because a timer can set the
    // next one; with no timer left it is the largest int64_t, which ends the loop.
    const auto timersUpTo = [&](int64_t t) {
        while (m.nextDeadline() <= baseMono + t) {
            const int64_t at = m.nextDeadline() - baseMono;
            out.clear();
            // The clock is set to the deadline itself rather than to `t`, so a reply is stamped
            // with the moment it was due: a 500 ms hold begun at 30 answers at 530, whatever the
            // time of the next op.
            m.onTimer(clockAt(at), out);
            collect(at);
        }
    };
    for (const Op& op : c.ops) {
        timersUpTo(op.at);
        out.clear();
        if (op.type != 'A') {
            m.onRequest(toRequest({op.at, op.type, op.fields}, keep), clockAt(op.at), out);
            collect(op.at);
            continue;
        }
        const std::string what = std::string(venueActionName(op.action.kind)) + " " +
                                 op.action.order + " at " + std::to_string(op.at);
        const ActionResult r = m.onAction(op.action, clockAt(op.at), out);
        EXPECT_EQ(r.verdict, op.verdict) << what << ": " << r.why;
        EXPECT_NE(r.why.find(op.why), std::string::npos) << what << ": " << r.why;
        OrderView v;
        // The verdict has to agree with what view() finds under the same name: nothing for
        // Unknown, and otherwise an order whose state, after the action, is the one the result
        // reports. A refused action still reports the state.
        if (r.verdict == V::Unknown) {
            EXPECT_FALSE(m.view(op.action.order, v)) << what;
        } else {
            EXPECT_TRUE(m.view(op.action.order, v)) << what;
            EXPECT_EQ(r.state, v.state) << what;
        }
        if (r.verdict == V::Done) {
            // Exactly one entry, the venue's id, even when the action named the order by ClOrdID
            // or by one it had before a replace.
            EXPECT_EQ(out.changed, std::vector<std::string>{v.orderId}) << what;
            EXPECT_FALSE(out.replies.empty()) << what;
            // An expectation does not stop the test, so the empty list is reported here and the
            // next check looks at the first event only when there is one.
            if (op.event && out.events.empty()) ADD_FAILURE() << what << ": no event";
            if (op.event && !out.events.empty()) {
                EXPECT_EQ(out.events[0].kind, *op.event) << what;
            }
        } else {
            // A refusal must leave no trace: no reply to the client, no event and no changed
            // order, whether the verdict is NotAllowed, BadValue or Unknown.
            EXPECT_TRUE(out.changed.empty() && out.replies.empty() && out.events.empty()) << what;
        }
        collect(op.at);
    }
    // Running on past the last op is what shows that nothing more comes by itself, such as a hold
    // timer whose cancel or replace was already decided.
    timersUpTo(c.until);
    return got;
}

// The order reports PendingNew and then stops at the Manual step, so even its acknowledgement has
// to come from an action.
ScenarioRule manualRule() {
    return rule("M", {step(StepKind::PendingNew), step(StepKind::Manual)});
}

// Each case runs on a VenueOrders of its own with ids from 1, so the first order of a row is
// Q-O-1, the next Q-O-2. Adding an order ahead of others in a row shifts the ids its actions may
// use.
const std::vector<Case>& cases() {
    using S = StepKind;
    // Worked numbers: fills of 30 at 10.5 and 70 at 10.2 average (315 + 714) / 100 = 10.29. With
    // 60 filled, a replace to 50 is refused on accept, while one to 150 leaves 150 - 60 = 90. A
    // restatement to 200 with 30 filled leaves 170. X's first replace would have held until 10 +
    // 500 = 510, but is refused at 20; its second, sent at 30, must answer at 530, with nothing at
    // 510.
    static const std::vector<Case> all = {
        {"a manual order driven by hand: ack, fill 30, fill the rest; nothing on its own",
         {manualRule()},
         {req(0, 'D', nos("A", "M", "|54=1|38=100|40=2|44=10.2|59=1")),
          act(10, K::Fill, "A", V::NotAllowed, "order 'A' is PendingNew"),
          act(20, K::Ack, "Q-O-1", V::Done, "acknowledged", E::Acknowledged),
          act(30, K::Ack, "A", V::NotAllowed, "order 'A' is New"),
          act(40, K::Fill, "A", V::Done, "filled 30 at 10.5", E::Filled, qp("30", "10.5")),
          act(50, K::Fill, "A", V::Done, "filled 70 at 10.2", E::Filled),
          act(60, K::Fill, "A", V::NotAllowed, "order 'A' is Filled"),
          act(60, K::Cancel, "A", V::NotAllowed, "order 'A' is Filled")},
         {"0 8 150=A 39=A 151=100", "20 8 150=0 39=0 151=100",
          "40 8 150=F 39=1 32=30 31=10.5 14=30 151=70 6=10.5",
          "50 8 150=F 39=2 32=70 31=10.2 14=100 151=0 6=10.29"}},
        {"fill: the quantity and price it takes; a market order fills at the reference price",
         {rule("R", {step(S::Ack)})},
         {req(0, 'D', nos("A", "R", mkt)),
          act(10, K::Fill, "A", V::BadValue, "qty 0 must be above 0", {}, qp("0")),
          act(10, K::Fill, "A", V::BadValue, "at most the 100 left", {}, qp("100.5")),
          act(10, K::Fill, "A", V::BadValue, "price 0 must be above 0", {}, qp("1", "0")),
          act(10, K::Fill, "NOPE", V::Unknown, "no order 'NOPE'"),
          act(10, K::Fill, "Q-O-9", V::Unknown, "no order 'Q-O-9'"),
          act(20, K::Fill, "A", V::Done, "filled 100 at 60000")},
         {"0 8 150=0", "20 8 150=F 39=2 32=100 31=60000 14=100 151=0"}},
        {"cancel, expire and reject by the venue; reject only while PendingNew",
         {rule("R", {step(S::Ack)}), rule("P", {step(S::PendingNew), step(S::Silent)})},
         {req(0, 'D', nos("A", "R")), req(0, 'D', nos("B", "R")), req(0, 'D', nos("C", "P")),
          act(5, K::Fill, "A", V::Done, "filled 30 at 10", E::Filled, qp("30")),
          act(10, K::Reject, "A", V::NotAllowed, "order 'A' is PartiallyFilled"),
          act(10, K::Cancel, "A", V::Done, "canceled", E::Canceled),
          act(20, K::Expire, "B", V::BadValue, "control character", {}, rt({}, "a\x01b")),
          act(20, K::Expire, "B", V::Done, "expired", E::Expired, rt({}, "gone")),
          act(30, K::Reject, "C", V::BadValue, "reason 12: OrdRejReason (103) takes 0-11", {},
              rt(12)),
          act(30, K::Reject, "C", V::Done, "rejected", E::Rejected, rt(2, "closed")),
          act(40, K::Restate, "C", V::NotAllowed, "order 'C' is Rejected")},
         {"0 8 150=0 11=A", "0 8 150=0 11=B", "0 8 150=A 11=C", "5 8 150=F 39=1 14=30",
          "10 8 150=4 39=4 14=30 151=0 58=Canceled~by~the~venue", "20 8 150=C 39=C 151=0 58=gone",
          "30 8 150=8 39=8 103=2 58=closed 151=0"}},
        {"a client's cancel of a manual order waits, with no timer, until accepted",
         {manualRule()},
         {req(0, 'D', nos("A", "M")), act(5, K::Ack, "A", V::Done, "acknowledged"),
          act(5, K::AcceptPending, "A", V::NotAllowed, "no cancel or replace is pending"),
          req(10, 'F', "11=B|41=A|55=M|54=1"), req(20, 'F', "11=C|41=A|55=M|54=1"),
          act(90000, K::AcceptPending, "A", V::Done, "cancel accepted: canceled as 'B'",
              E::Canceled),
          act(90001, K::AcceptPending, "A", V::NotAllowed, "order 'B' is Canceled")},
         {"0 8 150=A", "5 8 150=0", "10 8 150=6 39=6 11=B 41=A 151=100", "20 9 434=1 102=3 39=6",
          "90000 8 150=4 39=4 11=B 41=A 151=0"}},
        {"a manual order's replace and cancel refused: the order stays as it was",
         {manualRule()},
         {req(0, 'D', nos("A", "M")), act(5, K::Ack, "A", V::Done, "acknowledged"),
          req(10, 'G', "11=B|41=A|55=M|54=1|38=200|40=2|44=11"),
          act(20, K::RefusePending, "A", V::BadValue,
              "reason 7: CxlRejReason (102) takes 0-6 or 99", {}, rt(7)),
          act(20, K::RefusePending, "A", V::Done, "replace refused", E::CancelRejected),
          req(30, 'F', "11=C|41=A|55=M|54=1"),
          act(40, K::RefusePending, "A", V::Done, "cancel refused", E::CancelRejected,
              rt(99, "not now")),
          act(50, K::RefusePending, "A", V::NotAllowed, "no cancel or replace is pending"),
          act(60, K::Fill, "A", V::Done, "filled 100 at 10")},
         {"0 8 150=A", "5 8 150=0", "10 8 150=E 39=E 11=B 41=A 38=100",
          "20 9 434=2 102=0 39=0 11=B 41=A 58=Refused~by~the~venue", "30 8 150=6 39=6 11=C",
          "40 9 434=1 102=99 39=0 11=C 41=A 58=not~now", "60 8 150=F 39=2 11=A 38=100"}},
        {"a manual order's replace accepted; one that fills overtook is refused on accept",
         {manualRule()},
         {req(0, 'D', nos("A", "M")), act(5, K::Ack, "A", V::Done, "acknowledged"),
          req(10, 'G', "11=B|41=A|55=M|54=1|38=50|40=2|44=10"),
          act(20, K::Fill, "A", V::Done, "filled 60 at 10", E::Filled, qp("60")),
          act(30, K::AcceptPending, "A", V::Done, "replace accepted but refused",
              E::CancelRejected),
          req(40, 'G', "11=C|41=A|55=M|54=1|38=150|40=2|44=11"),
          act(50, K::AcceptPending, "A", V::Done, "replace accepted: now 'C'", E::Replaced)},
         {"0 8 150=A", "5 8 150=0", "10 8 150=E 39=E 11=B", "20 8 150=F 39=E 14=60 151=40",
          "30 9 434=2 102=99 39=1 11=B 41=A", "40 8 150=E 39=E 11=C",
          "50 8 150=5 39=1 11=C 41=A 38=150 44=11 14=60 151=90"}},
        {"a pending cancel or replace with a hold decided early: its hold timer does nothing",
         {rule("PC", {step(S::Ack), hold(S::PendingCancel, 500)}),
          rule("PR", {step(S::Ack), hold(S::PendingReplace, 500)}),
          rule("PM", {step(S::Ack), hold(S::PendingReplace, 500), step(S::Manual, 50)})},
         {req(0, 'D', nos("A", "PC")), req(0, 'D', nos("X", "PR")), req(0, 'D', nos("W", "PM")),
          req(10, 'F', "11=B|41=A|55=PC|54=1"),
          req(10, 'G', "11=Y|41=X|55=PR|54=1|38=200|40=2|44=10"),
          req(10, 'G', "11=V|41=W|55=PM|54=1|38=200|40=2|44=10"),
          act(20, K::AcceptPending, "A", V::Done, "cancel accepted"),
          act(20, K::RefusePending, "X", V::Done, "replace refused"),
          act(20, K::RefusePending, "W", V::Done, "replace refused"),
          req(30, 'G', "11=Z|41=X|55=PR|54=1|38=300|40=2|44=10"),
          // W is manual from 50 ms: its next replace waits past the old hold.
          req(60, 'G', "11=U|41=W|55=PM|54=1|38=300|40=2|44=10")},
         {"0 8 150=0 11=A", "0 8 150=0 11=X", "0 8 150=0 11=W", "10 8 150=6 11=B",
          "10 8 150=E 11=Y", "10 8 150=E 11=V", "20 8 150=4 39=4 11=B", "20 9 434=2 11=Y 39=0",
          "20 9 434=2 11=V 39=0", "30 8 150=E 11=Z", "60 8 150=E 11=U",
          "530 8 150=5 39=0 11=Z 41=X 38=300"}},
        {"restate: OrderQty and Price, ExecRestatementReason; what it cannot take",
         {rule("R", {step(S::Ack), fillQty(5, "30")})},
         {req(0, 'D', nos("A", "R")), req(0, 'D', nos("B", "R", mkt)),
          act(10, K::Restate, "A", V::Done, "restated: OrderQty 200, Price 11", E::Restated,
              qp("200", "11")),
          act(20, K::Restate, "A", V::BadValue, "qty 30 must be above the 30 filled", {}, qp("30")),
          act(20, K::Restate, "A", V::BadValue, "price -1 must be above 0", {}, qp(nullptr, "-1")),
          act(20, K::Restate, "A", V::BadValue, "reason 11: ExecRestatementReason (378) takes", {},
              rt(11)),
          act(20, K::Restate, "B", V::BadValue, "only a limit order", {}, qp(nullptr, "11")),
          act(30, K::Restate, "B", V::Done, "restated", E::Restated, rt(3, "repriced"))},
         {"0 8 150=0 11=A", "0 8 150=0 11=B", "5 8 150=F 11=A 14=30 151=70", "5 8 150=F 11=B",
          "10 8 150=D 39=1 378=99 38=200 44=11 14=30 151=170 6=10 58=Restated~by~the~venue",
          "30 8 150=D 39=1 378=3 38=100 44=<absent> 151=70 58=repriced"}},
    };
    return all;
}

TEST(VenueActions, ActionTable) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ScenarioTable table;
        table.rules = c.rules;
        // Starts again for each case, which keeps the order ids written in the rows independent of
        // the cases before.
        uint64_t nextId = 1;
        VenueOrders m(table, nextId);
        const std::vector<Got> got = run(m, c);
        for (const Got& g : got) checkReply(g);
        // Not an ASSERT: after a wrong count the replies both sides have are still compared, which
        // shows where they part, and any surplus ones are printed below.
        EXPECT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < std::min(got.size(), c.want.size()); ++i)
            expectReply(got[i], c.want[i], std::string(c.name) + " #" + std::to_string(i));
        for (std::size_t i = c.want.size(); i < got.size(); ++i)
            ADD_FAILURE() << "extra reply at " << got[i].at << ": " << got[i].reply.body;
    }
}

// A manual order with a client's cancel pending is saved and restored: it is
// still manual, its cancel still pending with no timer (also when the table
// changed under it), and the control interface decides it after the restart.
TEST(VenueActions, ManualOrderSurvivesItsRecord) {
    ScenarioTable table;
    // The order is never acknowledged here, so the cancel arrives while it is still PendingNew.
    table.rules = {manualRule()};
    uint64_t nextId = 1;
    VenueOrders a(table, nextId);
    const std::vector<Got> got =
        drive(a, {{0, 'D', nos("A", "M")}, {10, 'F', "11=B|41=A|55=M|54=1"}}, 1000);
    // Stops the test here if a reply is absent, since got[1] is read next.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(field(got[1].reply.body, "39"), "6");
    const std::string rec = a.recordOf("Q-O-1");
    EXPECT_NE(rec.find(" man=1"), std::string::npos) << rec;

    // An empty table, with no rule for "M": an order restored under it can only be manual because
    // its record says so (man=1), not because a rule is looked up again.
    ScenarioTable changed;
    for (const ScenarioTable* t : {&table, &changed}) {
        uint64_t id = 1;
        VenueOrders b(*t, id);
        std::string why;
        ASSERT_TRUE(b.restore(rec, clockAt(5000), why)) << why;
        // The largest value means no timer at all; a restored deadline would let the cancel be
        // decided without the control interface.
        EXPECT_EQ(b.nextDeadline(), std::numeric_limits<int64_t>::max());
        OrderView v;
        ASSERT_TRUE(b.view("A", v));
        EXPECT_TRUE(v.manual);
        EXPECT_EQ(v.pending, 'C');
        EXPECT_EQ(v.pendingClOrdID, "B");
        EXPECT_EQ(v.state, OrdState::PendingCancel);
        VenueOutput out;
        VenueAction accept;
        accept.kind = VenueActionKind::AcceptPending;
        accept.order = "Q-O-1";
        EXPECT_EQ(b.onAction(accept, clockAt(6000), out).verdict, ActionVerdict::Done);
        ASSERT_EQ(out.replies.size(), 1u);
        checkReply({6000, out.replies[0]});
        EXPECT_EQ(field(out.replies[0].body, "39"), "4");
        // The report goes out under the cancel request's ClOrdID, so that id has to survive in the
        // record as well.
        EXPECT_EQ(field(out.replies[0].body, "11"), "B");
    }
}

// What the control interface sees: oldest first, the finished ones only when
// asked, quantities and state as the reports tell them.
TEST(VenueActions, ViewsShowTheOrders) {
    ScenarioTable table;
    // The cancel sent at 20 is held for 1000 ms and the run ends at 400, so the order is seen with
    // its cancel still pending. There is no hold for a replace, so the one at 10 is already done
    // by then.
    table.rules = {rule(
        "R", {step(StepKind::Ack), fillQty(5, "30", "10.5"), hold(StepKind::PendingCancel, 1000)})};
    uint64_t nextId = 1;
    VenueOrders m(table, nextId);
    drive(m,
          {{0, 'D', nos("A", "BTC", mkt)},
           {1, 'D', nos("B", "R", "|54=2|38=100|40=2|44=10|59=1|1=ACC")},
           {10, 'G', "11=C|41=B|55=R|54=2|38=120|40=2|44=10"},
           {20, 'F', "11=D|41=C|55=R|54=2"}},
          400);
    // `false` includes finished orders. A is one: the table has no rule for BTC, and it was filled
    // all the same.
    const std::vector<OrderView> all = m.views(false);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].orderId, "Q-O-1");
    EXPECT_TRUE(all[0].done);
    EXPECT_EQ(all[0].state, OrdState::Filled);
    EXPECT_EQ(all[0].scenario, "");
    const std::vector<OrderView> live = m.views(true);
    ASSERT_EQ(live.size(), 1u);
    const OrderView& v = live[0];
    EXPECT_EQ(v.clOrdID, "C");
    // Only ClOrdIDs the order has left behind are here; the current one, C, is in clOrdID, and the
    // pending cancel's D is in neither.
    EXPECT_EQ(v.chain, std::vector<std::string>{"B"});
    EXPECT_EQ(v.side, "2");
    EXPECT_EQ(v.account, "ACC");
    EXPECT_EQ(v.timeInForce, "1");
    EXPECT_EQ(v.orderQty, Fixed::whole(120));
    EXPECT_EQ(v.cumQty, Fixed::whole(30));
    // The replaced quantity less what was filled before the replace: 120 - 30 = 90.
    EXPECT_EQ(v.leavesQty, Fixed::whole(90));
    // The single fill was at 10.5, away from the limit of 10, so the average and the limit price
    // cannot be mistaken for each other.
    EXPECT_EQ(v.avgPx, *parseFixed("10.5"));
    EXPECT_EQ(v.price, Fixed::whole(10));
    EXPECT_EQ(v.state, OrdState::PendingCancel);
    EXPECT_EQ(v.pending, 'C');
    EXPECT_EQ(v.pendingClOrdID, "D");
    EXPECT_EQ(v.scenario, "R");
    EXPECT_FALSE(v.manual || v.done);
    OrderView byChain;
    // A ClOrdID given up in a replace still finds the order, so an action that names it by the old
    // id reaches it.
    ASSERT_TRUE(m.view("B", byChain));
    EXPECT_EQ(byChain.orderId, v.orderId);
    EXPECT_FALSE(m.view("D", byChain));  // a pending request's ClOrdID is not the order's yet
}

}  // namespace
