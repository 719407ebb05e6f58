// The session layer's state machine without sockets and on a fixed clock: a
// table of inbound cases with what each must give (the Reject's reason and
// tag, a Logout, a ResendRequest, a report), the Logon rules, gaps and their
// recovery, resends, timers and order fills. Inbound messages are composed
// with the client-side library, and every message the machine sends is
// checked against the FIX 4.4 dictionary and the header order.
#include "fix/session_machine.hpp"
#include "server/session_file.hpp"
#include "session_machine_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace machine_test;

TEST_F(MachineTest, LogonWithResetIsEchoedAndStartsBothDirectionsAtOne) {
    store_.nums = {40, 50, 7};
    const auto sent = feed(inbound("35=A|98=0|108=17|141=Y", 1));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "A");
    EXPECT_EQ(sent[0]["34"], "1");
    EXPECT_EQ(sent[0]["98"], "0");
    EXPECT_EQ(sent[0]["108"], "17");
    EXPECT_EQ(sent[0]["141"], "Y");
    EXPECT_EQ(store_.nums.nextIn, 2u);
    EXPECT_EQ(store_.nums.nextOut, 2u);
    EXPECT_EQ(store_.nums.nextId, 7u);  // ids never restart
    EXPECT_TRUE(hasEvent(SessionEventKind::Logon));
}

TEST_F(MachineTest, LogonWithoutResetContinuesTheNumbers) {
    store_.nums = {5, 9, 1};
    const auto sent = feed(inbound("35=A|98=0|108=30", 5));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["34"], "9");
    EXPECT_EQ(sent[0]["141"], "");
    EXPECT_EQ(store_.nums.nextIn, 6u);
    EXPECT_EQ(store_.nums.nextOut, 10u);
}

// A refused Logon gets a Logout with a Text naming the problem, never a Logon,
// and the connection closes. The Logout goes to the CompIDs the Logon came
// from, wrong ones included, so that the client's engine takes it as its own
// session's and shows the Text.
struct RefusedLogon {
    const char* name;
    const char* fields;
    uint64_t seq;
    const char* sender;
    const char* target;
    bool storeFree;
    const char* textHas;
    const char* sendingTime = fixedTime;
};

class RefusedLogonTest : public MachineTest, public ::testing::WithParamInterface<RefusedLogon> {};

TEST_P(RefusedLogonTest, GetsLogoutWithTextThenClose) {
    const RefusedLogon& c = GetParam();
    store_.nums = {5, 9, 1};
    replyFrom_ = c.target;
    replyTo_ = c.sender;
    const auto sent =
        feed(inbound(c.fields, c.seq, c.sender, c.target, c.sendingTime), c.storeFree);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "5");
    EXPECT_NE(sent[0]["58"].find(c.textHas), std::string::npos) << sent[0]["58"];
    EXPECT_TRUE(out_.close);
    EXPECT_TRUE(machine_.closed());
    EXPECT_FALSE(machine_.loggedOn());
    EXPECT_TRUE(hasEvent(SessionEventKind::LogonRefused));
    EXPECT_EQ(store_.nums.nextIn, 5u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedLogonTest,
    ::testing::Values(
        RefusedLogon{"UnknownSender", "35=A|98=0|108=30", 5, "OTHER", "SRV", true, "'CLI'"},
        RefusedLogon{"WrongTarget", "35=A|98=0|108=30", 5, "CLI", "NOPE", true, "'SRV'"},
        RefusedLogon{"BothWrong", "35=A|98=0|108=30", 5, "OTHER", "NOPE", true, "'CLI'"},
        RefusedLogon{"NoHeartBtInt", "35=A|98=0", 5, "CLI", "SRV", true, "108"},
        RefusedLogon{"BadHeartBtInt", "35=A|98=0|108=x", 5, "CLI", "SRV", true, "108"},
        RefusedLogon{"HeartBtIntAboveLimit", "35=A|98=0|108=86401", 5, "CLI", "SRV", true,
                     "from 0 to 86400, got '86401'"},
        RefusedLogon{"EncryptMethodNotNone", "35=A|98=1|108=30", 5, "CLI", "SRV", true,
                     "EncryptMethod (98) must be 0 (none), got '1'"},
        // Ten minutes off: as an engine refuses it, the session does not start.
        RefusedLogon{"SendingTimeFarOff", "35=A|98=0|108=30", 5, "CLI", "SRV", true,
                     "SendingTime accuracy problem", "20260102-02:54:05.678"},
        RefusedLogon{"SessionBusy", "35=A|98=0|108=30", 5, "CLI", "SRV", false,
                     "already logged on"},
        RefusedLogon{"SeqTooLow", "35=A|98=0|108=30", 3, "CLI", "SRV", true,
                     "expecting 5 but received 3"},
        RefusedLogon{"NotALogon", "35=0", 5, "CLI", "SRV", true, "Logon"}),
    [](const auto& p) { return std::string(p.param.name); });

// A first message that is a well-framed Logon in a version the server does
// not speak gets a Logout in that version, to the Logon's CompIDs, naming the
// versions served, and the connection closes; any other message in another
// version, or one in another version than the session's after the Logon, is
// garbled and dropped as before.
struct OtherVersion {
    const char* name;
    const char* fields;  // with its own 8
    bool loggedOnFirst;
    bool breakCheckSum;
    bool refused;  // else dropped
};

class OtherVersionTest : public MachineTest, public ::testing::WithParamInterface<OtherVersion> {};

TEST_P(OtherVersionTest, IsRefusedOrDropped) {
    const OtherVersion& c = GetParam();
    if (c.loggedOnFirst) logOn();
    const uint64_t nextOut = store_.nums.nextOut;
    std::string msg = inbound(c.fields, c.loggedOnFirst ? 2 : 1, "OLDCLI", "OLDSRV");
    if (c.breakCheckSum) msg[msg.size() - 2] = msg[msg.size() - 2] == '0' ? '1' : '0';
    if (c.refused) {
        replyBegin_ = cfix::fieldValue(msg, "8");
        replyFrom_ = "OLDSRV";
        replyTo_ = "OLDCLI";
    }
    const auto sent = feed(msg);
    if (!c.refused) {
        EXPECT_TRUE(sent.empty());
        EXPECT_TRUE(hasEvent(SessionEventKind::GarbledDropped));
        EXPECT_FALSE(out_.close);
        EXPECT_EQ(machine_.loggedOn(), c.loggedOnFirst);
        return;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "5");
    EXPECT_EQ(sent[0]["34"], "1");  // a stranger's: the session's numbers are not touched
    EXPECT_NE(sent[0]["58"].find(replyBegin_), std::string::npos) << sent[0]["58"];
    EXPECT_NE(sent[0]["58"].find("FIX.4.2, FIX.4.3, FIX.4.4, FIXT.1.1"), std::string::npos)
        << sent[0]["58"];
    EXPECT_TRUE(out_.close);
    EXPECT_TRUE(machine_.closed());
    EXPECT_TRUE(hasEvent(SessionEventKind::LogonRefused));
    EXPECT_EQ(store_.nums.nextOut, nextOut);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OtherVersionTest,
    ::testing::Values(
        OtherVersion{"Fix41Logon", "8=FIX.4.1|35=A|98=0|108=30", false, false, true},
        OtherVersion{"Fix50Logon", "8=FIX.5.0|35=A|98=0|108=30", false, false, true},
        OtherVersion{"Fix41Heartbeat", "8=FIX.4.1|35=0", false, false, false},
        OtherVersion{"Fix41LogonBadCheckSum", "8=FIX.4.1|35=A|98=0|108=30", false, true, false},
        OtherVersion{"NoVersionLogon", "8=HELLO|35=A|98=0|108=30", false, false, false},
        OtherVersion{"Fix42LogonWhileLoggedOnInFix44", "8=FIX.4.2|35=A|98=0|108=30", true, false,
                     false},
        OtherVersion{"FixtHeartbeatWhileLoggedOnInFix44", "8=FIXT.1.1|35=0", true, false, false}),
    [](const auto& p) { return std::string(p.param.name); });

// Every version served: the Logon's BeginString chooses it, the Logon is
// answered in it (FIXT.1.1 with DefaultApplVerID 9), and an order's reports
// come in it, each valid in that version's dictionary (collect checks).
struct VersionCase {
    const char* name;
    const char* beginString;
    const char* logonExtra;  // what the version's Logon needs beyond 98 and 108
    const char* orderExtra;  // what its NewOrderSingle needs beyond the FIX 4.4 fields
};

class VersionTest : public MachineTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTest, LogonChoosesTheVersionOfEveryMessageSent) {
    const VersionCase& c = GetParam();
    replyBegin_ = c.beginString;
    const std::string begin = std::string("8=") + c.beginString + "|";
    auto sent = feed(inbound(begin + "35=A|98=0|108=30|141=Y" + c.logonExtra, 1));
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(machine_.loggedOn());
    EXPECT_EQ(sent[0].type(), "A");
    EXPECT_EQ(sent[0]["1137"], std::string(c.beginString) == "FIXT.1.1" ? "9" : "");
    EXPECT_EQ(versionOfBeginString(c.beginString), machine_.version());

    sent = feed(inbound(begin + "35=D|11=O1|55=IBM|54=1|38=100|40=2|44=10.5|60=" +
                            std::string(fixedTime) + c.orderExtra,
                        2));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "8");
    EXPECT_EQ(sent[0]["39"], "0");
    sent = advance(300);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["39"], "2");
    EXPECT_EQ(sent[0]["14"], "100");

    // A message in another version is no message of this session.
    const std::string other =
        std::string(c.beginString) == "FIX.4.4" ? "8=FIX.4.2|35=0" : "8=FIX.4.4|35=0";
    EXPECT_TRUE(feed(inbound(other, 3)).empty());
    EXPECT_TRUE(hasEvent(SessionEventKind::GarbledDropped));
    EXPECT_EQ(store_.nums.nextIn, 3u);
}

INSTANTIATE_TEST_SUITE_P(Table, VersionTest,
                         ::testing::Values(VersionCase{"Fix42", "FIX.4.2", "", "|21=1"},
                                           VersionCase{"Fix43", "FIX.4.3", "", "|21=1"},
                                           VersionCase{"Fix44", "FIX.4.4", "", ""},
                                           VersionCase{"Fixt11Fix50Sp2", "FIXT.1.1", "|1137=9",
                                                       ""}),
                         [](const auto& p) { return std::string(p.param.name); });

// Logons a session refuses for their version, in that version, naming both.
struct VersionRefusal {
    const char* name;
    std::optional<FixVersion> pinned;
    const char* logon;  // with its own 8
    const char* textHas[2];
};

class VersionRefusalTest : public MachineTest,
                           public ::testing::WithParamInterface<VersionRefusal> {};

TEST_P(VersionRefusalTest, GetsLogoutInItsVersion) {
    const VersionRefusal& c = GetParam();
    store_.version = c.pinned;
    const std::string msg = inbound(c.logon, 1);
    replyBegin_ = cfix::fieldValue(msg, "8");
    const auto sent = feed(msg);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "5");
    for (const char* part : c.textHas)
        EXPECT_NE(sent[0]["58"].find(part), std::string::npos) << sent[0]["58"];
    EXPECT_TRUE(machine_.closed());
    EXPECT_TRUE(hasEvent(SessionEventKind::LogonRefused));
}

INSTANTIATE_TEST_SUITE_P(Table, VersionRefusalTest,
                         ::testing::Values(VersionRefusal{"Fix42ToAFix44Session",
                                                          FixVersion::Fix44,
                                                          "8=FIX.4.2|35=A|98=0|108=30",
                                                          {"FIX.4.2", "speaks FIX.4.4 only"}},
                                           VersionRefusal{"FixtToAFix42Session",
                                                          FixVersion::Fix42,
                                                          "8=FIXT.1.1|35=A|98=0|108=30|1137=9",
                                                          {"FIX.5.0SP2", "speaks FIX.4.2 only"}},
                                           VersionRefusal{
                                               "FixtNamingFix50Sp1",
                                               std::nullopt,
                                               "8=FIXT.1.1|35=A|98=0|108=30|1137=8",
                                               {"DefaultApplVerID (1137) '8'", "FIX.5.0SP2"}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(MachineTest, LogonAheadOfTheNumbersIsAnsweredThenTheGapRequested) {
    store_.nums = {5, 9, 1};
    const auto sent = feed(inbound("35=A|98=0|108=30", 8));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type(), "A");
    EXPECT_EQ(sent[1].type(), "2");
    EXPECT_EQ(sent[1]["7"], "5");
    EXPECT_EQ(sent[1]["16"], "0");
    // The client fills 5..7 and its Logon's own number 8; 9 is next.
    feed(inbound("35=4|43=Y|122=" + std::string(fixedTime) + "|123=Y|36=9", 5));
    EXPECT_EQ(store_.nums.nextIn, 9u);
    EXPECT_EQ(feed(inbound("35=1|112=T", 9)).at(0)["112"], "T");
}

// Messages after the Logon, each with what it must give. `seq` 0 means the
// next expected number (2).
struct InboundCase {
    const char* name;
    const char* fields;
    uint64_t seq;
    const char* sender;
    const char* sendingTime;
    const char* types;      // the types sent, in order, joined by ','
    int rejectReason;       // 373 of the Reject, -1 when none
    const char* rejectTag;  // 371
    bool close;
    uint64_t nextInAfter;
};

class InboundTest : public MachineTest, public ::testing::WithParamInterface<InboundCase> {};

TEST_P(InboundTest, Gives) {
    const InboundCase& c = GetParam();
    logOn();
    const auto sent = feed(inbound(c.fields, c.seq ? c.seq : 2, c.sender, "SRV", c.sendingTime));
    std::string types;
    for (const Sent& s : sent) {
        if (!types.empty()) types += ',';
        types += s.type();
    }
    EXPECT_EQ(types, c.types);
    for (const Sent& s : sent) {
        if (s.type() != "3") continue;
        EXPECT_EQ(s["373"], std::to_string(c.rejectReason));
        EXPECT_EQ(s["371"], c.rejectTag);
        EXPECT_FALSE(s["58"].empty());
        EXPECT_FALSE(s["45"].empty());
    }
    EXPECT_EQ(out_.close, c.close);
    EXPECT_EQ(store_.nums.nextIn, c.nextInAfter);
}

constexpr const char* T = fixedTime;
constexpr const char* order = "35=D|11=O1|21=1|55=BTC|54=1|60=20260102-03:04:05|38=2|40=1";

INSTANTIATE_TEST_SUITE_P(
    Table, InboundTest,
    ::testing::Values(
        InboundCase{"TestRequestGetsHeartbeat", "35=1|112=PING", 0, "CLI", T, "0", -1, "", false,
                    3},
        InboundCase{"HeartbeatGetsNothing", "35=0", 0, "CLI", T, "", -1, "", false, 3},
        InboundCase{"PossDupWithoutOrigSendingTime", "35=1|112=X|43=Y", 0, "CLI", T, "3", 1, "122",
                    false, 3},
        InboundCase{"WrongSenderIsCompIdProblem", "35=0", 0, "EVE", T, "3,5", 9, "49", true, 3},
        InboundCase{"SendingTimeFarOff", "35=0", 0, "CLI", "20260102-03:01:05.000", "3,5", 10, "52",
                    true, 3},
        InboundCase{"SendingTimeWithinTolerance", "35=0", 0, "CLI", "20260102-03:05:55.000", "", -1,
                    "", false, 3},
        InboundCase{"SeqTooLowLogsOut", "35=0", 1, "CLI", T, "5", -1, "", true, 2},
        InboundCase{"PossDupSeenIsIgnored", "35=0|43=Y|122=20260102-03:04:00", 1, "CLI", T, "", -1,
                    "", false, 2},
        InboundCase{"SeqTooHighRequestsResend", "35=0", 5, "CLI", T, "2", -1, "", false, 2},
        // A ResendRequest ahead of the numbers is answered at once (here the
        // Logon gap-filled), beside the server's own ResendRequest for the gap.
        InboundCase{"ResendRequestAheadAnsweredAtOnce", "35=2|7=1|16=0", 5, "CLI", T, "4,2", -1, "",
                    false, 2},
        InboundCase{"LogoutIsAnsweredAndCloses", "35=5|58=bye", 0, "CLI", T, "5", -1, "", true, 3},
        InboundCase{"MarketOrderAckedAtOnce", order, 0, "CLI", T, "8", -1, "", false, 3},
        InboundCase{"ZeroQtyRejected", "35=D|11=O2|21=1|55=X|54=1|60=20260102-03:04:05|38=0|40=1",
                    0, "CLI", T, "8", -1, "", false, 3},
        InboundCase{"CancelOfUnknownOrder", "35=F|11=C1|41=O1|55=X|54=1|60=20260102-03:04:05", 0,
                    "CLI", T, "9", -1, "", false, 3},
        InboundCase{"ReplaceOfUnknownOrder",
                    "35=G|11=C2|41=O1|21=1|55=X|54=1|60=20260102-03:04:05|40=1|38=1", 0, "CLI", T,
                    "9", -1, "", false, 3},
        InboundCase{"OtherAppTypeBusinessReject", "35=B|148=news|33=1|58=x", 0, "CLI", T, "j", -1,
                    "", false, 3},
        InboundCase{"SecondLogonRejected", "35=A|98=0|108=30", 0, "CLI", T, "3", 99, "", false, 3},
        InboundCase{"ResetModeJumps", "35=4|36=20", 7, "CLI", T, "", -1, "", false, 20},
        InboundCase{"ResetModeBackwardsRejected", "35=4|36=1", 0, "CLI", T, "3", 5, "36", false, 2},
        InboundCase{"GapFillMovesExpected", "35=4|123=Y|36=9", 0, "CLI", T, "", -1, "", false, 9},
        InboundCase{"GapFillBackwardsRejected", "35=4|123=Y|36=2", 0, "CLI", T, "3", 5, "36", false,
                    3}),
    [](const auto& p) { return std::string(p.param.name); });

// What the FIX 4.4 dictionary finds becomes a Reject that uses up the
// message's number, with the finding's reason and tag.
struct DictCase {
    const char* name;
    const char* fields;
    int reason;
    const char* tag;
};

class DictRejectTest : public MachineTest, public ::testing::WithParamInterface<DictCase> {};

TEST_P(DictRejectTest, GivesReject) {
    // Empty tables (a broken generator) would pass every message: a failure, not a skip.
    ASSERT_FALSE(dictFieldName(35, FixVersion::Fix44).empty())
        << "the FIX 4.4 dictionary tables are empty";
    const DictCase& c = GetParam();
    logOn();
    const auto sent = feed(inbound(c.fields, 2));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "3");
    EXPECT_EQ(sent[0]["45"], "2");
    EXPECT_EQ(sent[0]["373"], std::to_string(c.reason));
    EXPECT_EQ(sent[0]["371"], c.tag);
    EXPECT_FALSE(sent[0]["58"].empty());
    EXPECT_EQ(store_.nums.nextIn, 3u);
    EXPECT_TRUE(hasEvent(SessionEventKind::RejectSent));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DictRejectTest,
    ::testing::Values(DictCase{"RequiredTagMissing",
                               "35=D|21=1|55=X|54=1|60=20260102-03:04:05|38=1|40=1", 1, "11"},
                      DictCase{"TagNotDefinedForType", "35=1|112=X|44=5", 2, "44"},
                      DictCase{"UndefinedTag", "35=1|112=X|9999=5", 3, "9999"},
                      DictCase{"ValueOutOfRange",
                               "35=D|11=A|21=1|55=X|54=Z|60=20260102-03:04:05|38=1|40=1", 5, "54"},
                      DictCase{"WrongDataFormat",
                               "35=D|11=A|21=1|55=X|54=1|60=20260102-03:04:05|38=x|40=1", 6, "38"},
                      DictCase{"TagRepeated", "35=1|112=X|112=Y", 13, "112"},
                      DictCase{"SendingTimeAfterTheBody", "35=1|112=X|52=20260102-03:04:05.678", 14,
                               "52"},
                      DictCase{"InvalidMsgType", "35=ZZ", 11, "35"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MachineTest, GarbledMessageIsDroppedWithoutUsingItsNumber) {
    ASSERT_NE(checkFraming("8=FIX.4.4\x01"
                           "9=1\x01"
                           "10=000\x01",
                           nullptr, FixVersion::Fix44),
              Garble::None)
        << "the framing check passes a message whose BodyLength and CheckSum are wrong";
    logOn();
    std::string bad = inbound("35=1|112=X", 2);
    bad[bad.size() - 2] = bad[bad.size() - 2] == '0' ? '1' : '0';  // CheckSum off by one digit
    EXPECT_TRUE(feed(bad).empty());
    EXPECT_TRUE(hasEvent(SessionEventKind::GarbledDropped));
    EXPECT_EQ(store_.nums.nextIn, 2u);
    EXPECT_EQ(feed(inbound("35=1|112=Y", 2)).at(0)["112"], "Y");
}

TEST_F(MachineTest, OrderReportsEchoTheOrderAndFillAfterItsOwnWait) {
    logOn();
    auto sent =
        feed(inbound("35=D|11=L1|21=1|55=ETH|54=2|60=20260102-03:04:05|38=7|40=2|44=12.5", 2));
    ASSERT_EQ(sent.size(), 1u);
    const Sent ack = sent[0];
    EXPECT_EQ(ack["150"], "0");
    EXPECT_EQ(ack["39"], "0");
    EXPECT_EQ(ack["151"], "7");
    EXPECT_EQ(ack["14"], "0");  // nothing done yet
    EXPECT_EQ(ack["6"], "0");
    EXPECT_EQ(machine_.nextDeadline(), clock_.monoMs + 300);

    // A second order 100 ms later, and a TestRequest meanwhile answered at once.
    EXPECT_TRUE(advance(100).empty());
    feed(inbound("35=D|11=M1|21=1|55=BTC|54=1|60=20260102-03:04:05|38=3|40=1", 3));
    EXPECT_EQ(feed(inbound("35=1|112=Q", 4)).at(0).type(), "0");
    EXPECT_TRUE(advance(199).empty());
    sent = advance(1);
    ASSERT_EQ(sent.size(), 1u);
    const Sent& fill = sent[0];
    EXPECT_EQ(fill["150"], "F");
    EXPECT_EQ(fill["39"], "2");
    EXPECT_EQ(fill["37"], ack["37"]);
    EXPECT_NE(fill["17"], ack["17"]);
    for (const char* tag : {"11", "55", "54", "38", "40", "44"})
        EXPECT_EQ(fill[tag], ack[tag]) << tag;
    EXPECT_EQ(fill["32"], "7");
    EXPECT_EQ(fill["14"], "7");
    EXPECT_EQ(fill["151"], "0");
    EXPECT_EQ(fill["31"], "12.5");
    EXPECT_EQ(fill["6"], "12.5");
    EXPECT_FALSE(fill["60"].empty());
    sent = advance(100);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["11"], "M1");
    EXPECT_EQ(sent[0]["31"], "60000");  // market order
    EXPECT_NE(sent[0]["37"], ack["37"]);
}

TEST_F(MachineTest, CancelOfALiveOrderCancelsItAndLaterOnesAreRefusedWithTheReason) {
    logOn();
    const std::string orderId = feed(inbound(order, 2)).at(0)["37"];
    auto sent = feed(inbound("35=F|11=C1|41=O1|55=BTC|54=1|60=20260102-03:04:05|38=2", 3));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "8");
    EXPECT_EQ(sent[0]["150"], "4");
    EXPECT_EQ(sent[0]["37"], orderId);
    EXPECT_EQ(sent[0]["11"], "C1");
    EXPECT_EQ(sent[0]["41"], "O1");
    EXPECT_TRUE(advance(300).empty()) << "a canceled order is not filled";
    sent = feed(inbound("35=F|11=C2|41=O1|55=BTC|54=1|60=20260102-03:04:05|38=2", 4));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "9");
    EXPECT_EQ(sent[0]["37"], orderId);
    EXPECT_EQ(sent[0]["39"], "4");
    EXPECT_EQ(sent[0]["434"], "1");
    EXPECT_EQ(sent[0]["102"], "0");  // too late
    sent = feed(inbound("35=F|11=C3|41=NOPE|55=BTC|54=1|60=20260102-03:04:05|38=2", 5));
    EXPECT_EQ(sent.at(0)["37"], "NONE");
    EXPECT_EQ(sent.at(0)["102"], "1");  // unknown order
}

// Each business answer gives an event of its own kind, so that its console
// line says what was sent.
TEST_F(MachineTest, EachBusinessAnswerHasItsOwnEvent) {
    logOn();
    struct Case {
        const char* fields;
        const char* type;
        SessionEventKind kind;
        OrderEventKind orderKind;
    };
    const Case cases[] = {
        {"35=D|11=O2|21=1|55=X|54=1|60=20260102-03:04:05|38=0|40=1", "8",
         SessionEventKind::OrderChange, OrderEventKind::Rejected},
        {"35=F|11=C1|41=O1|55=X|54=1|60=20260102-03:04:05", "9", SessionEventKind::OrderChange,
         OrderEventKind::CancelRejected},
        {"35=G|11=C2|41=O1|21=1|55=X|54=1|60=20260102-03:04:05|40=1|38=1", "9",
         SessionEventKind::OrderChange, OrderEventKind::CancelRejected},
        {"35=B|148=news|33=1|58=x", "j", SessionEventKind::BusinessRejectSent, {}},
    };
    uint64_t seq = 2;
    for (const Case& c : cases) {
        const auto sent = feed(inbound(c.fields, seq++));
        ASSERT_EQ(sent.size(), 1u) << c.fields;
        EXPECT_EQ(sent[0].type(), c.type);
        ASSERT_EQ(out_.events.size(), 1u) << c.fields;
        EXPECT_EQ(out_.events[0].kind, c.kind) << c.fields;
        if (c.kind == SessionEventKind::OrderChange) {
            EXPECT_EQ(out_.events[0].order.kind, c.orderKind) << c.fields;
        }
    }
}

TEST_F(MachineTest, LimitOrderWithoutPriceIsRejectedWithText) {
    logOn();
    const auto sent =
        feed(inbound("35=D|11=L2|21=1|55=ETH|54=2|60=20260102-03:04:05|38=7|40=2", 2));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["150"], "8");
    EXPECT_EQ(sent[0]["39"], "8");
    EXPECT_NE(sent[0]["58"].find("44"), std::string::npos);
    EXPECT_EQ(machine_.nextDeadline(), clock_.monoMs + 30000);  // no fill waiting, a Heartbeat
}

TEST_F(MachineTest, GapIsRequestedOnceAndHeldMessagesRunWhenFilled) {
    logOn();
    auto sent = feed(inbound("35=1|112=LATE", 4));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "2");
    EXPECT_EQ(sent[0]["7"], "2");
    EXPECT_TRUE(hasEvent(SessionEventKind::SequenceGap));
    EXPECT_TRUE(feed(inbound("35=1|112=LATER", 5)).empty());  // no second request
    EXPECT_TRUE(feed(inbound("35=0|43=Y|122=20260102-03:04:00", 2)).empty());
    sent = feed(inbound("35=4|43=Y|122=20260102-03:04:00|123=Y|36=4", 3));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["112"], "LATE");
    EXPECT_EQ(sent[1]["112"], "LATER");
    EXPECT_EQ(store_.nums.nextIn, 6u);
    // A new gap is requested again.
    EXPECT_EQ(feed(inbound("35=0", 9)).at(0).type(), "2");
}

TEST_F(MachineTest, ResendRequestSendsReportsAgainAndGapFillsTheRest) {
    logOn();                         // our Logon was 1
    feed(inbound(order, 2));         // ack 2
    advance(300);                    // fill 3
    feed(inbound("35=1|112=X", 3));  // heartbeat 4
    const auto sent = feed(inbound("35=2|7=1|16=0", 4));
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].type(), "4");
    EXPECT_EQ(sent[0]["34"], "1");
    EXPECT_EQ(sent[0]["123"], "Y");
    EXPECT_EQ(sent[0]["36"], "2");
    EXPECT_EQ(sent[0]["43"], "Y");
    EXPECT_EQ(sent[1].type(), "8");
    EXPECT_EQ(sent[1]["34"], "2");
    EXPECT_EQ(sent[1]["43"], "Y");
    EXPECT_EQ(sent[1]["122"], fixedTime);  // its original SendingTime
    EXPECT_EQ(sent[1]["150"], "0");
    EXPECT_EQ(sent[2]["34"], "3");
    EXPECT_EQ(sent[2]["150"], "F");
    EXPECT_EQ(sent[3].type(), "4");
    EXPECT_EQ(sent[3]["34"], "4");
    EXPECT_EQ(sent[3]["36"], "5");
    EXPECT_EQ(store_.nums.nextOut, 5u);  // nothing new was numbered
    ASSERT_EQ(out_.events.size(), 1u);
    EXPECT_EQ(out_.events[0].kind, SessionEventKind::ResendAnswered);
    EXPECT_EQ(out_.events[0].text, "1 to 0: 2 message(s) sent again, 2 number(s) gap-filled");
}

TEST_F(MachineTest, ReportsNoLongerKeptAreGapFilled) {
    logOn();
    store_.kept.clear();      // as after a restart
    feed(inbound(order, 2));  // ack 2, kept
    store_.kept.clear();
    const auto sent = feed(inbound("35=2|7=2|16=2", 3));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "4");
    EXPECT_EQ(sent[0]["36"], "3");
}

// Reports pushed out of the kept ones by newer ones (past maxKeptMessages)
// are gap-filled when asked for; the newer ones are sent again.
TEST_F(MachineTest, ReportsEvictedFromTheKeptOnesAreGapFilled) {
    logOn();  // our Logon 1
    const uint64_t last = 1 + maxKeptMessages + 1;
    for (uint64_t seq = 2; seq <= last; ++seq)  // a BusinessMessageReject each, 2 to last
        ASSERT_EQ(feed(inbound("35=B|148=news|33=1|58=x", seq)).size(), 1u) << seq;
    ASSERT_EQ(store_.kept.size(), maxKeptMessages);
    const auto sent = feed(inbound("35=2|7=1|16=3", last + 1));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type(), "4");  // the Logon and the evicted 2
    EXPECT_EQ(sent[0]["34"], "1");
    EXPECT_EQ(sent[0]["36"], "3");
    EXPECT_EQ(sent[1].type(), "j");
    EXPECT_EQ(sent[1]["34"], "3");
    EXPECT_EQ(sent[1]["43"], "Y");
}

// A Logon with ResetSeqNumFlag starts the session afresh: what was kept of
// the one before is never sent again under the new numbers.
TEST_F(MachineTest, LogonWithResetDropsTheMessagesKeptBeforeIt) {
    logOn();                                         // our Logon 1
    feed(inbound(order, 2));                         // ack 2, kept
    ASSERT_EQ(advance(300).size(), 1u);              // fill 3, kept
    ASSERT_EQ(feed(inbound("35=5", 3)).size(), 1u);  // Logout 4
    ASSERT_EQ(store_.kept.size(), 2u);
    SessionMachine next(cfg_);
    auto step = [&](const std::string& msg) {
        out_.clear();
        next.onMessage(msg, clock_, next.loggedOn() ? nullptr : &store_, out_);
        return collect();
    };
    ASSERT_EQ(step(inbound("35=A|98=0|108=30|141=Y", 1)).at(0)["34"], "1");
    ASSERT_EQ(step(inbound("35=1|112=A", 2)).at(0)["34"], "2");
    ASSERT_EQ(step(inbound("35=1|112=B", 3)).at(0)["34"], "3");
    const auto sent = step(inbound("35=2|7=1|16=0", 4));
    ASSERT_EQ(sent.size(), 1u) << "a report of the session before the reset was sent again";
    EXPECT_EQ(sent[0].type(), "4");
    EXPECT_EQ(sent[0]["34"], "1");
    EXPECT_EQ(sent[0]["36"], "4");
}

// Messages held ahead of a gap are bounded: one more than maxQueuedMessages
// ends the session with a Logout.
TEST_F(MachineTest, TooManyMessagesHeldAheadOfAGapEndTheSession) {
    logOn();
    EXPECT_EQ(feed(inbound("35=0", 3)).at(0).type(), "2");  // 2 missing
    for (uint64_t seq = 4; seq < 3 + maxQueuedMessages; ++seq)
        ASSERT_TRUE(feed(inbound("35=0", seq)).empty()) << seq;
    const auto sent = feed(inbound("35=0", 3 + maxQueuedMessages));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "5");
    EXPECT_NE(sent[0]["58"].find("Too many messages held"), std::string::npos) << sent[0]["58"];
    EXPECT_TRUE(out_.close);
    EXPECT_TRUE(hasEvent(SessionEventKind::LogoutSent));
}

TEST_F(MachineTest, HeartbeatsTestRequestAndTimeout) {
    logOn(10);
    EXPECT_TRUE(advance(9999).empty());
    auto sent = advance(1);  // 10 s of outbound silence
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "0");
    EXPECT_EQ(sent[0]["112"], "");
    sent = advance(2000);  // 12 s of inbound silence: HeartBtInt plus a fifth
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "1");
    const std::string id = sent[0]["112"];
    EXPECT_FALSE(id.empty());
    // Answered: no timeout.
    feed(inbound("35=0|112=" + id, 2));
    sent = advance(11000);  // only our own Heartbeat
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "0");
    sent = advance(1000);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "1");
    // Not answered within another 12 s: Logout and close.
    advance(11999);
    EXPECT_FALSE(out_.close);
    sent = advance(1);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().type(), "5");
    EXPECT_NE(sent.back()["58"].find("Heartbeat timeout"), std::string::npos);
    EXPECT_TRUE(out_.close);
    EXPECT_TRUE(hasEvent(SessionEventKind::HeartbeatTimeout));
}

// An order lives at the venue whoever is logged on: a Logout neither fills
// nor cancels it; what falls due meanwhile comes with the next Logon.
TEST_F(MachineTest, OrderWaitingAtLogoutLivesOn) {
    logOn();
    feed(inbound(order, 2));
    const auto sent = feed(inbound("35=5", 3));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "5");
    EXPECT_EQ(store_.venue->liveCount(), 1u);
}

// The client's connection dies after the acknowledgement: the order is still
// filled, as if sent at its time while nobody was connected, and the client
// gets it by a ResendRequest once it logs on again with its numbers.
TEST_F(MachineTest, FillOfAnOrderWhoseClientDiedComesByResendAfterTheNextLogon) {
    logOn();                                                          // our Logon 1
    const std::string orderId = feed(inbound(order, 2)).at(0)["37"];  // ack 2
    machine_.onConnectionLost();
    EXPECT_TRUE(machine_.closed());

    SessionMachine next(cfg_);
    clock_.monoMs += 1000;
    clock_.wall.tv_sec += 1;
    out_.clear();
    next.onMessage(inbound("35=A|98=0|108=30", 3), clock_, &store_, out_);
    auto sent = collect();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "A");
    EXPECT_EQ(sent[0]["34"], "4");  // the fill took 3
    out_.clear();
    next.onMessage(inbound("35=2|7=3|16=0", 4), clock_, nullptr, out_);
    sent = collect();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["34"], "3");
    EXPECT_EQ(sent[0]["150"], "F");
    EXPECT_EQ(sent[0]["37"], orderId);
    EXPECT_EQ(sent[0]["43"], "Y");
    EXPECT_EQ(sent[0]["122"], "20260102-03:04:05.978");  // 300 ms after the order
    EXPECT_EQ(sent[1].type(), "4");                      // the Logon gap-filled
}

TEST_F(MachineTest, FillNotYetDueAtTheNextLogonIsSentWhenDue) {
    logOn();
    feed(inbound(order, 2));
    machine_.onConnectionLost();
    SessionMachine next(cfg_);
    clock_.monoMs += 100;
    out_.clear();
    next.onMessage(inbound("35=A|98=0|108=30", 3), clock_, &store_, out_);
    EXPECT_EQ(collect().at(0)["34"], "3");
    EXPECT_EQ(next.nextDeadline(), clock_.monoMs + 200);
    clock_.monoMs += 200;
    out_.clear();
    next.onTimer(clock_, out_);
    const auto sent = collect();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["150"], "F");
    EXPECT_EQ(sent[0]["34"], "4");
    EXPECT_EQ(sent[0]["43"], "");
}

TEST(SessionFileTest, RecordRoundTripsAndDamageIsFound) {
    const Config cfg{"", "SRV", "CLI"};
    const std::string rec = formatSessionRecord(cfg, {12, 34, 56});
    EXPECT_EQ(rec.size(), formatSessionRecord(cfg, {1, 1, 1}).size());
    SessionNumbers n;
    std::string why;
    ASSERT_EQ(parseSessionRecord(rec, cfg, n, why), RecordRead::Ok);
    EXPECT_EQ(n, (SessionNumbers{12, 34, 56}));
    for (std::size_t i = 0; i < rec.size(); ++i) {
        std::string bad = rec;
        bad[i] = bad[i] == '7' ? '8' : '7';
        EXPECT_EQ(parseSessionRecord(bad, cfg, n, why), RecordRead::Damaged) << i;
    }
    EXPECT_EQ(parseSessionRecord(rec.substr(0, rec.size() - 3), cfg, n, why), RecordRead::Damaged);
    ASSERT_EQ(parseSessionRecord(rec, Config{"", "SRV", "OTHER"}, n, why),
              RecordRead::OtherSession);
    EXPECT_EQ(n, (SessionNumbers{1, 1, 56}));
}

}  // namespace
