// The control port's JSON: decimals as their exact text, the actions an order
// allows in each state, a FIX message decoded with the dictionary's names
// and meanings, the stream's events and the scenario table.
#include "control/views.hpp"

#include "fix/scenario_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// These tests build orders, events, session snapshots and the scenario table by hand, turn them
// into JSON and compare the result field by field. Most order checks start from liveOrder and
// change only what the case is about. One test goes further and runs real venue orders, to prove
// that the actions listed for a state are those the venue accepts. The rest pin how absent values,
// unknown tags, raw data and invalid text appear to a client.
Fixed fx(const char* text) { return *parseFixed(text); }

OrderView liveOrder() {
    OrderView o;
    o.orderId = "Q-O-3";
    o.clOrdID = "C2";
    // The order has been renamed once: C1 is the earlier ClOrdID and C2 the current one. The event
    // test relies on this to match an event that carries only C1.
    o.chain = {"C1"};
    o.symbol = "QV-MANUAL";
    o.side = "1";
    o.ordType = "2";
    o.timeInForce = "0";
    o.orderQty = fx("100");
    o.price = fx("10.50");
    // Summing 0.1 and 0.2 is deliberate: in binary floating point the result isn't exactly 0.3.
    // The test expects "0.3" here and "99.7" for the rest of the 100.
    o.cumQty = fx("0.1") + fx("0.2");
    o.leavesQty = o.orderQty - o.cumQty;
    o.avgPx = fx("10.17");
    o.state = OrdState::PartiallyFilled;
    o.scenario = "manual";
    o.manual = true;
    return o;
}

TEST(ControlViews, OrderDecimalsAreTheirExactText) {
    OrderView o = liveOrder();
    const Json j = orderJson(o);
    EXPECT_EQ(j["orderQty"], "100");
    EXPECT_EQ(j["price"], "10.5");
    EXPECT_EQ(j["cumQty"], "0.3");
    EXPECT_EQ(j["leavesQty"], "99.7");
    EXPECT_EQ(j["avgPx"], "10.17");
    EXPECT_EQ(j["state"], "PartiallyFilled");
    EXPECT_EQ(j["ordStatus"], "1");
    EXPECT_EQ(j["chain"], Json::array({"C1"}));
    EXPECT_EQ(j["pending"], "none");
    EXPECT_EQ(j["manual"], true);
    // An absent price becomes null, while an average price of zero is a real value and becomes
    // "0". The smallest unit must be written out in full, without an exponent.
    o.price.reset();
    o.avgPx = Fixed{};
    o.orderQty = fx("0.00000001");
    const Json m = orderJson(o);
    EXPECT_TRUE(m["price"].is_null());
    EXPECT_EQ(m["avgPx"], "0");
    EXPECT_EQ(m["orderQty"], "0.00000001");
}

TEST(ControlViews, AnOrderListsTheActionsItsStateAllows) {
    // The list is joined with commas so that one comparison checks both which actions are offered
    // and their order. The pending argument is 'C' for a cancel, 'R' for a replace and 'N' for
    // neither.
    const auto actions = [](OrdState state, char pending, bool done) {
        OrderView o = liveOrder();
        o.state = state;
        o.pending = pending;
        o.done = done;
        std::string s;
        for (const std::string& a : orderActionsAllowed(o)) s += (s.empty() ? "" : ",") + a;
        return s;
    };
    EXPECT_EQ(actions(OrdState::PendingNew, 'N', false), "ack,reject,cancel,expire,restate");
    EXPECT_EQ(actions(OrdState::New, 'N', false), "fill,cancel,expire,restate");
    EXPECT_EQ(actions(OrdState::PartiallyFilled, 'N', false), "fill,cancel,expire,restate");
    // A pending request puts accept and refuse in front and takes nothing away: the order can
    // still be filled, canceled, expired or restated while the request waits.
    EXPECT_EQ(actions(OrdState::PendingCancel, 'C', false),
              "accept,refuse,fill,cancel,expire,restate");
    EXPECT_EQ(actions(OrdState::PendingReplace, 'R', false),
              "accept,refuse,fill,cancel,expire,restate");
    EXPECT_EQ(actions(OrdState::Filled, 'N', true), "");
    EXPECT_EQ(actions(OrdState::Canceled, 'N', true), "");
    EXPECT_EQ(orderJson(liveOrder())["actions"],
              Json::array({"fill", "cancel", "expire", "restate"}));
}

// The list against the venue itself: in each state an order of the manual
// scenario reaches, every action listed is taken and every other is refused
// for the state.
TEST(ControlViews, TheActionsListedAreThoseTheVenueTakes) {
    const ScenarioTable table = builtinScenarios();
    // The clock is set to fixed values, so the outcome doesn't depend on when the test runs.
    SessionClock now;
    now.wall = timespec{1799064000, 0};
    now.monoMs = 1000000;
    // A kind missing from this array is never compared with the venue, so a new action has to be
    // added here too.
    const VenueActionKind kinds[] = {
        VenueActionKind::Ack,           VenueActionKind::Fill,    VenueActionKind::Cancel,
        VenueActionKind::Reject,        VenueActionKind::Expire,  VenueActionKind::AcceptPending,
        VenueActionKind::RefusePending, VenueActionKind::Restate,
    };
    struct Setup {
        const char* name;
        std::vector<VenueAction> before;
        bool cancelPending;
    };
    const auto act = [](VenueActionKind k, const char* qty = nullptr) {
        VenueAction a;
        a.kind = k;
        // Actions name the order by its ClOrdID. C1 still finds it after a cancel request C2 has
        // arrived, because that request is only pending.
        a.order = "C1";
        if (qty) a.qty = fx(qty);
        return a;
    };
    const Setup setups[] = {
        {"pending new", {}, false},
        {"new", {act(VenueActionKind::Ack)}, false},
        {"partially filled", {act(VenueActionKind::Ack), act(VenueActionKind::Fill, "30")}, false},
        {"cancel pending", {act(VenueActionKind::Ack)}, true},
        {"filled", {act(VenueActionKind::Ack), act(VenueActionKind::Fill)}, false},
    };
    for (const Setup& setup : setups) {
        for (const VenueActionKind kind : kinds) {
            uint64_t nextId = 1;
            // Every pair of setup and action gets its own venue, since the action tried at the end
            // may change the order and spoil the state for the next one.
            VenueOrders venue(table, nextId);
            VenueOutput out;
            OrderRequest order;
            order.msgType = 'D';
            order.clOrdID = "C1";
            order.symbol = "QV-MANUAL";
            order.side = "1";
            order.qty = "100";
            order.ordType = "2";
            order.price = "10";
            order.timeInForce = "0";
            venue.onRequest(order, now, out);
            for (const VenueAction& a : setup.before)
                ASSERT_EQ(venue.onAction(a, now, out).verdict, ActionVerdict::Done) << setup.name;
            // The cancel is a copy of the order with a new ClOrdID, and origClOrdID points back to
            // C1. The manual scenario leaves it waiting, which the check for 'C' below confirms.
            if (setup.cancelPending) {
                OrderRequest cancel = order;
                cancel.msgType = 'F';
                cancel.clOrdID = "C2";
                cancel.origClOrdID = "C1";
                venue.onRequest(cancel, now, out);
            }
            OrderView view;
            ASSERT_TRUE(venue.view("C1", view));
            EXPECT_EQ(view.pending, setup.cancelPending ? 'C' : 'N') << setup.name;
            // The list is taken before the action is tried, because a successful action may move
            // the order to a state with a different list.
            const std::vector<std::string> listed = orderActionsAllowed(view);
            const std::string name(venueActionName(kind));
            const bool isListed = std::find(listed.begin(), listed.end(), name) != listed.end();
            const ActionResult r = venue.onAction(act(kind), now, out);
            // Only NotAllowed means the state forbids the action. Any other verdict, even a
            // refusal over a missing value, counts as allowed by the state. The equality works
            // both ways: a listed action the venue forbids fails, and so does an unlisted one it
            // takes.
            EXPECT_EQ(r.verdict != ActionVerdict::NotAllowed, isListed)
                << setup.name << ", " << name << ": " << r.why;
        }
    }
}

TEST(ControlViews, MessagesAreDecodedWithTheDictionary) {
    ControlEvent e;
    e.kind = ControlEventKind::MessageIn;
    e.seq = 12;
    e.at = timespec{1799064000, 123456789};  // 2027-01-04 12:00:00.123 UTC
    e.session = "CLIENT";
    e.peer = "127.0.0.1:5555";
    // The message is split into one literal per field because a hex escape takes in every hex
    // digit after it: \x01 followed directly by the 9 of the next field would be read as \x019.
    // The z after \x01 in tag 96 is no hex digit and can stay. The stated body length of 20 isn't
    // the real one, which is 41, and the fields are decoded all the same.
    e.fix =
        "8=FIX.4.4\x01"
        "9=20\x01"
        "35=D\x01"
        "34=5\x01"
        "54=1\x01"
        "39=X\x01"
        "9999=q\x01"
        "95=3\x01"
        "96=a\x01z\x01"
        "x\x01"
        "10=123\x01";
    const Json j = messageJson(e);
    EXPECT_EQ(j["seq"], 12);
    EXPECT_EQ(j["time"], "20270104-12:00:00.123");
    EXPECT_EQ(j["direction"], "in");
    EXPECT_EQ(j["msgType"], "D");
    EXPECT_EQ(j["name"], "NewOrderSingle");
    EXPECT_EQ(j["msgSeqNum"], 5);
    // Each SOH is shown as '|', including the one inside the raw data. This text therefore can't
    // be split back into fields reliably: it has 12 pieces, but the message has 11 fields.
    EXPECT_EQ(j["fix"], "8=FIX.4.4|9=20|35=D|34=5|54=1|39=X|9999=q|95=3|96=a|z|x|10=123|");
    const Json& f = j["fields"];
    ASSERT_EQ(f.size(), 11u);
    EXPECT_EQ(f[0],
              Json({{"tag", 8}, {"name", "BeginString"}, {"value", "FIX.4.4"}, {"meaning", ""}}));
    EXPECT_EQ(f[2]["meaning"], "NewOrderSingle");
    EXPECT_EQ(f[3]["name"], "MsgSeqNum");
    EXPECT_EQ(f[4]["name"], "Side");
    EXPECT_EQ(f[4]["meaning"], "BUY");
    EXPECT_EQ(f[5]["meaning"], "");  // no OrdStatus X
    EXPECT_EQ(f[6]["name"], "");
    EXPECT_EQ(f[8]["name"], "RawData");
    // Tag 95 gives a length of 3, which covers a, SOH and z. Splitting at each SOH would cut the
    // value to "a" and leave a stray "z" field.
    EXPECT_EQ(f[8]["value"], "a\x01z");  // by its length, SOH and all
    EXPECT_EQ(f[9]["tag"], 0);           // a field without '='
    EXPECT_EQ(f[10]["name"], "CheckSum");

    e.kind = ControlEventKind::MessageOut;
    e.fix =
        "8=FIX.4.4\x01"
        "35=8\x01"
        "39=1\x01";
    const Json out = eventJson(e);
    EXPECT_EQ(out["direction"], "out");
    EXPECT_EQ(out["name"], "ExecutionReport");
    // Without tag 34 the sequence number is null, not 0.
    EXPECT_TRUE(out["msgSeqNum"].is_null());
    EXPECT_EQ(out["fields"][2]["meaning"], "PARTIALLY_FILLED");
    EXPECT_EQ(eventTypeName(e), "message");
}

TEST(ControlViews, EventsOfTheStream) {
    ControlEvent e;
    e.kind = ControlEventKind::Order;
    e.seq = 4;
    e.session = "CLIENT";
    e.order.kind = OrderEventKind::Filled;
    e.order.orderId = "Q-O-3";
    e.order.clOrdID = "C1";
    e.order.state = OrdState::PartiallyFilled;
    e.order.orderQty = fx("100");
    e.order.cumQty = fx("30");
    e.order.lastQty = fx("30");
    e.order.lastPx = fx("10.50");
    const Json o = eventJson(e);
    EXPECT_EQ(eventTypeName(e), "order");
    EXPECT_EQ(o["kind"], "Filled");
    EXPECT_EQ(o["state"], "PartiallyFilled");
    EXPECT_EQ(o["lastQty"], "30");
    EXPECT_EQ(o["lastPx"], "10.5");
    EXPECT_EQ(o["byVenue"], false);
    EXPECT_TRUE(eventIsAbout(e, liveOrder()));
    // With no order ID the match falls back to the ClOrdID. C1 isn't the order's current ID but is
    // in its chain, so the event still belongs to it.
    e.order.orderId.clear();
    EXPECT_TRUE(eventIsAbout(e, liveOrder()));  // by a ClOrDID of its chain
    e.order.clOrdID = "other";
    EXPECT_FALSE(eventIsAbout(e, liveOrder()));

    e.kind = ControlEventKind::Session;
    e.sessionKind = SessionEventKind::LogoutSent;
    e.peer = "127.0.0.1:5555";
    e.text = "bye";
    const Json s = eventJson(e);
    EXPECT_EQ(eventTypeName(e), "session");
    EXPECT_EQ(s["kind"], "LogoutSent");
    EXPECT_EQ(s["peer"], "127.0.0.1:5555");
    EXPECT_FALSE(eventIsAbout(e, liveOrder()));

    e.kind = ControlEventKind::Action;
    e.text = "fill Q-O-3 by 127.0.0.1:4: filled 30 at 10.5";
    const Json a = eventJson(e);
    EXPECT_EQ(eventTypeName(e), "action");
    // The whole object is compared, so extra keys fail too. The event still holds the peer and
    // order values set earlier, and none of them may show up for an action.
    EXPECT_EQ(
        a, Json({{"seq", 4}, {"time", timeText(e.at)}, {"session", "CLIENT"}, {"text", e.text}}));
}

TEST(ControlViews, SessionsAndTheirAbsentValues) {
    SessionSnapshot s;
    s.id = s.clientCompID = "CLIENT";
    s.serverCompID = "SERVER";
    s.nextSeqIn = 5;
    s.nextSeqOut = 7;
    Json j = sessionJson(s);
    EXPECT_EQ(j["state"], "not-logged-on");
    EXPECT_TRUE(j["peer"].is_null());
    EXPECT_TRUE(j["heartBtInt"].is_null());
    EXPECT_TRUE(j["lastReceived"].is_null());
    EXPECT_EQ(j["nextSeqOut"], 7);
    s.loggedOn = true;
    s.peer = "127.0.0.1:5555";
    s.heartBtInt = 30;
    // 999999999 nanoseconds must be cut to .999; rounding would carry into the next second.
    s.lastSent = timespec{0, 999999999};
    j = sessionJson(s);
    EXPECT_EQ(j["state"], "logged-on");
    EXPECT_EQ(j["heartBtInt"], 30);
    EXPECT_EQ(j["lastSent"], "19700101-00:00:00.999");
}

TEST(ControlViews, TextThatIsNotUtf8IsReplacedNotRefused) {
    Json j = Json::object();
    // The 0xff byte can't occur in UTF-8, and the JSON library's default is to throw on it when
    // writing. Here it becomes U+FFFD, the bytes ef bf bd, and the control character is escaped.
    // The literal is split because b is a hex digit and would join the \xff escape.
    j["v"] = std::string(
        "a\xff"
        "b\x01");
    EXPECT_EQ(jsonText(j),
              "{\"v\":\"a\xef\xbf\xbd"
              "b\\u0001\"}");
}

TEST(ControlViews, TheScenarioTable) {
    const Json j = scenariosJson(builtinScenarios());
    EXPECT_EQ(j["source"], "built-in");
    // The pointer refers to an element inside j, so j has to stay alive and unchanged while it is
    // used. The ASSERT after the loop prevents a null dereference when no rule is called
    // "partial".
    const Json* partial = nullptr;
    for (const Json& r : j["rules"])
        if (r["name"] == "partial") partial = &r;
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ((*partial)["match"], Json({{"symbol", "QV-PARTIAL*"}}));
    EXPECT_EQ((*partial)["steps"][0], Json({{"kind", "ack"}, {"delayMs", 0}}));
    // The percentage is text, like the other decimals, while the delay is a plain number. A fill
    // step without a price of its own still has the key, set to null.
    EXPECT_EQ((*partial)["steps"][1], Json({{"kind", "fill"},
                                            {"delayMs", 200},
                                            {"amount", "percent"},
                                            {"percent", "50"},
                                            {"price", nullptr}}));
    EXPECT_GT((*partial)["line"], 0);
    EXPECT_EQ(j["venue"]["ordTypes"], Json::array({"1", "2"}));
    EXPECT_EQ(j["venue"]["endOfDayUtc"], "00:00");
}

}  // namespace
