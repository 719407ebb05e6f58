// The control interface's session actions on the session machine, on a fake
// clock: what each sends (types, MsgSeqNums, key fields) and does to the
// numbers, the refusals (not logged on, bad values), and how the client's
// side of each plays out: a skipped range gap-filled on its ResendRequest, a
// kept report sent again as a duplicate, silence while Heartbeats are off,
// the answers to our ResendRequest, and a Logon refused once on purpose.
#include "session_machine_fixture.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace machine_test;
using K = SessionActionKind;

constexpr const char* order = "35=D|11=O1|21=1|55=BTC|54=1|60=20260102-03:04:05|38=2|40=1";

class SessionControlTest : public MachineTest {
protected:
    std::vector<Sent> act(const SessionAction& a) {
        out_.clear();
        result_ = machine_.onAction(a, clock_, out_);
        return collect();
    }

    SessionActionResult result_;
};

// One action after a Logon with reset (both directions at 2, nothing kept).
struct ActionCase {
    const char* name;
    SessionAction action;
    bool ok;
    const char* types;   // the types sent, joined by ','
    const char* fields;  // "tag=value|..." of the first message sent; an empty value: absent
    uint64_t nextOutAfter;
    const char* whyHas;
    bool conflict = false;
    bool close = false;
};

void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class SessionActionTest : public SessionControlTest,
                          public ::testing::WithParamInterface<ActionCase> {};

TEST_P(SessionActionTest, SendsAndNumbers) {
    const ActionCase& c = GetParam();
    logOn();
    const auto sent = act(c.action);
    EXPECT_EQ(result_.ok, c.ok);
    EXPECT_EQ(result_.conflict, c.conflict);
    EXPECT_NE(result_.why.find(c.whyHas), std::string::npos) << result_.why;
    std::string types;
    for (const Sent& s : sent) {
        if (!types.empty()) types += ',';
        types += s.type();
    }
    EXPECT_EQ(types, c.types);
    if (!sent.empty()) {
        EXPECT_EQ(sent[0]["34"], "2");
        const std::string fields = cfix::barsToSoh(c.fields);
        for (const cfix::Field& f : cfix::parseFields(fields))
            EXPECT_EQ(sent[0][std::string(f.tag).c_str()], f.value) << f.tag;
    }
    EXPECT_EQ(store_.nums.nextOut, c.nextOutAfter);
    EXPECT_EQ(store_.nums.nextIn, 2u);
    EXPECT_EQ(out_.saveNumbers, c.ok && c.nextOutAfter != 2);
    EXPECT_EQ(out_.close, c.close);
    EXPECT_EQ(machine_.closed(), c.close);
}

SessionAction with(K kind, const char* text = "") {
    SessionAction a;
    a.kind = kind;
    a.text = text;
    return a;
}
SessionAction resend(uint64_t from, uint64_t to) {
    SessionAction a = with(K::ResendRequest);
    a.from = from;
    a.to = to;
    return a;
}
SessionAction reset(uint64_t newSeqNo, bool gapFill) {
    SessionAction a = with(K::SequenceReset);
    a.newSeqNo = newSeqNo;
    a.gapFill = gapFill;
    return a;
}
SessionAction skip(uint64_t count) {
    SessionAction a = with(K::Skip);
    a.count = count;
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SessionActionTest,
    ::testing::Values(
        ActionCase{"TestRequestNamedByUs", with(K::TestRequest), true, "1", "112=CONTROL-1", 3,
                   "TestRequest CONTROL-1 sent"},
        ActionCase{"TestRequestNamedByTester", with(K::TestRequest, "PING 7"), true, "1",
                   "112=PING 7", 3, "PING 7"},
        ActionCase{"TextWithSohRefused",
                   with(K::TestRequest,
                        "A\x01"
                        "58=B"),
                   false, "", "", 2, "SOH"},
        ActionCase{"Heartbeat", with(K::Heartbeat), true, "0", "112=", 3, "Heartbeat"},
        ActionCase{"ResendRequestRange", resend(1, 1), true, "2", "7=1|16=1", 3,
                   "ResendRequest 1 to 1 sent"},
        ActionCase{"ResendRequestAll", resend(3, 0), true, "2", "7=3|16=0", 3, "3 to 0 (all)"},
        ActionCase{"ResendRequestFromZero", resend(0, 0), false, "", "", 2, "from"},
        ActionCase{"ResendRequestToBelowFrom", resend(5, 4), false, "", "", 2, "got 4"},
        ActionCase{"GapFill", reset(10, true), true, "4", "123=Y|36=10|43=", 10,
                   "SequenceReset-GapFill sent as MsgSeqNum 2; next is 10"},
        ActionCase{"GapFillOfNothing", reset(3, true), true, "4", "123=Y|36=3", 3, "next is 3"},
        ActionCase{"GapFillNotAhead", reset(2, true), false, "", "", 2,
                   "above the next MsgSeqNum 2"},
        ActionCase{"ResetBack", reset(1, false), true, "4", "123=N|36=1", 1,
                   "SequenceReset-Reset sent as MsgSeqNum 2; next is 1"},
        ActionCase{"ResetAhead", reset(50, false), true, "4", "123=N|36=50", 50, "next is 50"},
        ActionCase{"ResetToZero", reset(0, false), false, "", "", 2, "newSeqNo"},
        ActionCase{"Skip", skip(3), true, "", "", 5,
                   "outbound MsgSeqNum 2 to 4 skipped; next is 5"},
        ActionCase{"SkipOne", skip(1), true, "", "", 3, "outbound MsgSeqNum 2 skipped; next is 3"},
        ActionCase{"SkipNone", skip(0), false, "", "", 2, "count"},
        ActionCase{"SkipTooMany", skip(1000001), false, "", "", 2, "1000000"},
        ActionCase{"PossDupWithNothingKept", with(K::PossDup), false, "", "", 2, "no message",
                   true},
        ActionCase{"HeartbeatsOff", with(K::HeartbeatsOff), true, "", "", 2, "off"},
        ActionCase{"Logout", with(K::Logout, "closing now"), true, "5", "58=closing now", 3,
                   "Logout sent", false, true},
        ActionCase{"LogoutWithoutText", with(K::Logout), true, "5", "58=", 3, "Logout sent", false,
                   true},
        ActionCase{"Drop", with(K::Drop), true, "", "", 2, "dropped", false, true}),
    [](const auto& p) { return std::string(p.param.name); });

// Every action needs a live session: before the Logon and after the session
// ended it is refused as a conflict and nothing is sent.
TEST_F(SessionControlTest, NotLoggedOnRefusesEveryAction) {
    const K kinds[] = {K::TestRequest, K::Heartbeat, K::ResendRequest, K::SequenceReset,
                       K::Skip,        K::PossDup,   K::HeartbeatsOff, K::HeartbeatsOn,
                       K::Logout,      K::Drop};
    for (const bool after : {false, true}) {
        if (after) {
            logOn();
            feed(inbound("35=5", 2));
            ASSERT_TRUE(machine_.closed());
        }
        for (const K k : kinds) {
            SessionAction a = resend(1, 0);
            a.kind = k;
            a.newSeqNo = 9;
            a.count = 1;
            EXPECT_TRUE(act(a).empty()) << sessionActionName(k);
            EXPECT_FALSE(result_.ok) << sessionActionName(k);
            EXPECT_TRUE(result_.conflict) << sessionActionName(k);
            EXPECT_EQ(result_.why, "session is not logged on");
            EXPECT_FALSE(out_.close) << sessionActionName(k);
        }
    }
    EXPECT_FALSE(machine_.status().loggedOn);
    EXPECT_EQ(machine_.status().nextOut, 0u);  // the store is no longer this machine's
}

// The skipped numbers are a gap the client sees on our next message; its
// ResendRequest gets them gap-filled, since nothing was kept under them.
TEST_F(SessionControlTest, SkippedNumbersAreGapFilledOnTheClientsResendRequest) {
    logOn();
    ASSERT_EQ(feed(inbound(order, 2)).at(0)["34"], "2");  // ack 2, kept
    act(skip(3));                                         // 3, 4, 5
    EXPECT_EQ(feed(inbound("35=1|112=T", 3)).at(0)["34"], "6");
    const auto sent = feed(inbound("35=2|7=2|16=0", 4));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type(), "8");
    EXPECT_EQ(sent[0]["34"], "2");
    EXPECT_EQ(sent[0]["43"], "Y");
    EXPECT_EQ(sent[1].type(), "4");
    EXPECT_EQ(sent[1]["34"], "3");
    EXPECT_EQ(sent[1]["123"], "Y");
    EXPECT_EQ(sent[1]["36"], "7");  // the skipped 3 to 5 and the Heartbeat 6
    EXPECT_EQ(store_.nums.nextOut, 7u);
    ASSERT_EQ(out_.events.size(), 1u);
    EXPECT_EQ(out_.events[0].text, "2 to 0: 1 message(s) sent again, 4 number(s) gap-filled");
}

// A kept report sent again as the duplicate of itself: its own MsgSeqNum,
// 43=Y, 122 its first SendingTime, 52 now; nothing new is numbered.
TEST_F(SessionControlTest, PossDupSendsAKeptExecutionReportAgain) {
    logOn();
    const Sent ack = feed(inbound(order, 2)).at(0);  // 2
    ASSERT_EQ(advance(300).size(), 1u);              // the fill, 3
    advance(5000);
    SessionAction a = with(K::PossDup);
    a.seqNum = 2;
    auto sent = act(a);
    ASSERT_TRUE(result_.ok) << result_.why;
    EXPECT_EQ(result_.why, "ExecutionReport 2 sent again with PossDupFlag");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "8");
    EXPECT_EQ(sent[0]["34"], "2");
    EXPECT_EQ(sent[0]["43"], "Y");
    EXPECT_EQ(sent[0]["122"], ack["52"]);
    EXPECT_EQ(sent[0]["52"], "20260102-03:04:10.678");
    for (const char* tag : {"37", "17", "150", "39", "11"}) EXPECT_EQ(sent[0][tag], ack[tag]);
    a.seqNum = 0;  // the newest kept
    sent = act(a);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["34"], "3");
    EXPECT_EQ(sent[0]["150"], "F");
    EXPECT_EQ(store_.nums.nextOut, 4u);
    EXPECT_FALSE(out_.saveNumbers);
    a.seqNum = 1;  // our Logon: not kept
    EXPECT_TRUE(act(a).empty());
    EXPECT_FALSE(result_.ok);
    EXPECT_FALSE(result_.conflict);
    EXPECT_NE(result_.why.find("seqNum 1 "), std::string::npos) << result_.why;
}

// While Heartbeats are off, neither the timer nor the client's TestRequest
// gets one, and the deadline does not wait on one; other traffic flows, our
// TestRequest on inbound silence still goes out. On again, they resume.
TEST_F(SessionControlTest, HeartbeatsOffSilencesHeartbeatsOnly) {
    logOn(10);
    const int64_t t0 = clock_.monoMs;
    act(with(K::HeartbeatsOff));
    EXPECT_TRUE(machine_.status().heartbeatsOff);
    EXPECT_TRUE(feed(inbound("35=1|112=PING", 2)).empty());
    EXPECT_EQ(feed(inbound(order, 3)).at(0).type(), "8");
    EXPECT_EQ(advance(300).at(0)["150"], "F");
    EXPECT_EQ(machine_.nextDeadline(), t0 + 12000);  // our TestRequest; no Heartbeat at t0 + 10300
    auto sent = advance(11700);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "1");
    EXPECT_TRUE(machine_.status().testRequestPending);
    EXPECT_TRUE(feed(inbound("35=0|112=" + sent[0]["112"], 4)).empty());
    EXPECT_FALSE(machine_.status().testRequestPending);
    act(with(K::HeartbeatsOn));
    EXPECT_EQ(machine_.nextDeadline(), clock_.monoMs + 10000);
    sent = advance(10000);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "0");
    EXPECT_EQ(feed(inbound("35=1|112=PONG", 5)).at(0)["112"], "PONG");
}

// The client's answers to our TestRequest and ResendRequest are taken as
// any: a Heartbeat naming our TestReqID, its messages sent again and gap
// fills below the numbers expected. A real gap afterwards still gets its own
// ResendRequest.
TEST_F(SessionControlTest, ClientsAnswersToOurRequestsAreTakenAsAny) {
    logOn();
    feed(inbound("35=1|112=A", 2));
    feed(inbound("35=1|112=B", 3));
    act(with(K::TestRequest));
    EXPECT_TRUE(feed(inbound("35=0|112=CONTROL-1", 4)).empty());
    EXPECT_TRUE(out_.events.empty());
    ASSERT_EQ(act(resend(1, 0)).at(0)["7"], "1");
    const std::string dup = "|43=Y|122=" + std::string(fixedTime);
    EXPECT_TRUE(feed(inbound("35=4" + dup + "|123=Y|36=2", 1)).empty());
    EXPECT_TRUE(feed(inbound("35=1|112=A" + dup, 2)).empty());
    EXPECT_TRUE(feed(inbound("35=4" + dup + "|123=Y|36=5", 3)).empty());
    EXPECT_TRUE(out_.events.empty());
    EXPECT_EQ(store_.nums.nextIn, 5u);
    EXPECT_FALSE(machine_.status().resendPending);
    auto sent = feed(inbound("35=0", 7));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "2");
    EXPECT_EQ(sent[0]["7"], "5");
    EXPECT_TRUE(machine_.status().resendPending);
    EXPECT_TRUE(machine_.loggedOn());
}

// The refusal comes after the Logon's own checks, uses up the session's next
// number as any refusal (none when the Logon resets: the client then expects
// 1, and nothing of the session is reset), and happens once.
struct RefuseCase {
    const char* name;
    const char* logon;
    const char* text;  // refuseLogonText
    const char* textSent;
    const char* logoutSeq;
    uint64_t nextOutAfter;
    const char* nextLogon;
};

void PrintTo(const RefuseCase& c, std::ostream* os) { *os << c.name; }

class RefuseLogonTest : public SessionControlTest,
                        public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(RefuseLogonTest, RefusesOnceThenAccepts) {
    const RefuseCase& c = GetParam();
    store_.nums = {5, 9, 1};
    store_.kept.push_back({8, "8", fixedTime, "58=x\x01"});
    store_.refuseNextLogon = true;
    store_.refuseLogonText = c.text;
    auto sent = feed(inbound(c.logon, 5));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "5");
    EXPECT_EQ(sent[0]["34"], c.logoutSeq);
    EXPECT_EQ(sent[0]["58"], c.textSent);
    EXPECT_TRUE(out_.close);
    EXPECT_TRUE(hasEvent(SessionEventKind::LogonRefused));
    EXPECT_FALSE(store_.refuseNextLogon);
    EXPECT_EQ(store_.nums, (SessionNumbers{5, c.nextOutAfter, 1}));
    EXPECT_EQ(store_.kept.size(), 1u);
    EXPECT_EQ(out_.saveNumbers, c.nextOutAfter != 9);

    SessionMachine next(cfg_);
    out_.clear();
    next.onMessage(inbound(c.nextLogon, 5), clock_, &store_, out_);
    sent = collect();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].type(), "A");
    EXPECT_TRUE(next.loggedOn());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefuseLogonTest,
    ::testing::Values(RefuseCase{"WithText", "35=A|98=0|108=30", "closed for the day",
                                 "closed for the day", "9", 10, "35=A|98=0|108=30"},
                      RefuseCase{"DefaultText", "35=A|98=0|108=30", "",
                                 "Logon refused by the venue", "9", 10, "35=A|98=0|108=30"},
                      RefuseCase{"ResetLogon", "35=A|98=0|108=30|141=Y", "",
                                 "Logon refused by the venue", "1", 9, "35=A|98=0|108=30|141=Y"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SessionControlTest, RefusalWaitsForALogonThatWouldBeAccepted) {
    store_.nums = {5, 9, 1};
    store_.refuseNextLogon = true;
    const auto sent = feed(inbound("35=A|98=0|108=30", 5), false);  // the session is busy
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0]["58"].find("already logged on"), std::string::npos) << sent[0]["58"];
    EXPECT_TRUE(store_.refuseNextLogon);
}

TEST_F(SessionControlTest, StatusShowsTheSession) {
    logOn(10);
    SessionStatus s = machine_.status();
    EXPECT_TRUE(s.loggedOn);
    EXPECT_EQ(s.heartBtIntSecs, 10);
    EXPECT_FALSE(s.heartbeatsOff || s.testRequestPending || s.resendPending);
    EXPECT_EQ(s.nextIn, 2u);
    EXPECT_EQ(s.nextOut, 2u);
    EXPECT_EQ(s.lastInMono, startMono);
    EXPECT_EQ(s.lastOutMono, startMono);
    advance(500);
    feed(inbound("35=1|112=X", 2));
    advance(250);
    act(skip(5));
    s = machine_.status();
    EXPECT_EQ(s.nextIn, 3u);
    EXPECT_EQ(s.nextOut, 8u);
    EXPECT_EQ(s.lastInMono, startMono + 500);
    EXPECT_EQ(s.lastOutMono, startMono + 500);
}

}  // namespace
