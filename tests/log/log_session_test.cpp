// --explain and --stats on logs of `quorvane --session`: the server numbers
// its messages (34), speaks on its own (Heartbeats, TestRequests, an order's
// Fill, re-sent reports) and answers with Rejects that name the message they
// refuse by its MsgSeqNum. Hand-made logs, one record per step of a session.
#include "clientfix/compose.hpp"
#include "run_tool.hpp"
#include "support/fix_client.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds the log line for a message the server received. The time gives only seconds and
// milliseconds, and the body must end in a bar, because the trailer 10=000 is joined straight onto
// it.
std::string in(std::string_view time, std::string_view body,
               std::string_view peer = "10.0.0.5:4000") {
    return "[2026-12-14 10:00:" + std::string(time) + "] [" + std::string(peer) +
           "] <- RECV: 8=FIX.4.4|9=99|" + std::string(body) + "10=000|\n";
}
// The counterpart of in() for a message the server sent. The default peer must stay equal to that
// of in(): the tool pairs messages with replies within one connection, and records built without a
// third argument have to share it.
std::string out(std::string_view time, std::string_view body,
                std::string_view peer = "10.0.0.5:4000") {
    return "[2026-12-14 10:00:" + std::string(time) + "] [" + std::string(peer) +
           "] -> SEND: 8=FIX.4.4|9=99|" + std::string(body) + "10=000|\n";
}

// A whole session: every kind of message the server sends in this mode, and
// every kind of answer. Another connection's Logon from the wrong sender is
// refused with a Logout.
const std::string session =
    in("00.000", "35=A|49=CLI|56=SRV|34=1|52=20261214-10:00:00.000|98=0|108=30|") +
    out("00.001", "35=A|49=SRV|56=CLI|34=1|52=20261214-10:00:00.001|98=0|108=30|") +
    out("30.001", "35=0|49=SRV|56=CLI|34=2|52=20261214-10:00:30.001|") +
    out("31.000", "35=1|49=SRV|56=CLI|34=3|52=20261214-10:00:31.000|112=TEST-1|") +
    in("31.010", "35=0|49=CLI|56=SRV|34=2|52=20261214-10:00:31.010|112=TEST-1|") +
    in("32.000",
       "35=D|49=CLI|56=SRV|34=3|52=20261214-10:00:32.000|11=O-1|55=BTC|54=1|38=1|40=2|44=5|") +
    out("32.001", "35=8|49=SRV|56=CLI|34=4|52=20261214-10:00:32.001|11=O-1|150=0|39=0|") +
    in("32.100", "35=D|49=CLI|56=SRV|34=4|11=O-2|55=BTC|54=1|38=1|40=1|") +
    out("32.101",
        "35=3|49=SRV|56=CLI|34=5|52=20261214-10:00:32.101|45=4|371=52|372=D|373=1|"
        "58=Required tag missing: SendingTime (52)|") +
    out("32.300", "35=8|49=SRV|56=CLI|34=6|52=20261214-10:00:32.300|11=O-1|150=F|39=2|") +
    in("33.000", "35=F|49=CLI|56=SRV|34=5|52=20261214-10:00:33.000|11=C-1|41=O-1|") +
    out("33.001",
        "35=9|49=SRV|56=CLI|34=7|52=20261214-10:00:33.001|11=C-1|41=O-1|39=2|102=0|"
        "434=1|58=too late to cancel: the order is filled|") +
    in("34.000", "35=B|49=CLI|56=SRV|34=6|52=20261214-10:00:34.000|148=news|") +
    out("34.001",
        "35=j|49=SRV|56=CLI|34=8|52=20261214-10:00:34.001|45=6|372=B|380=3|"
        "58=unsupported message type B (News)|") +
    in("35.000", "35=2|49=CLI|56=SRV|34=7|52=20261214-10:00:35.000|7=4|16=0|") +
    out("35.001",
        "35=8|49=SRV|56=CLI|34=6|43=Y|52=20261214-10:00:35.001|"
        "122=20261214-10:00:32.300|11=O-1|150=F|39=2|") +
    out("35.002", "35=4|49=SRV|56=CLI|34=7|43=Y|52=20261214-10:00:35.002|123=Y|36=9|") +
    in("36.000", "35=1|49=CLI|56=SRV|34=8|52=20261214-10:00:36.000|112=T2|") +
    out("36.001", "35=0|49=SRV|56=CLI|34=9|52=20261214-10:00:36.001|112=T2|") +
    in("36.500", "35=A|49=cli|56=SRV|34=1|52=20261214-10:00:36.500|98=0|108=30|", "10.0.0.6:5000") +
    out("36.501",
        "35=5|49=SRV|56=cli|34=1|52=20261214-10:00:36.501|"
        "58=SenderCompID cli is not the ClientID CLI|",
        "10.0.0.6:5000") +
    in("37.000", "35=5|49=CLI|56=SRV|34=9|52=20261214-10:00:37.000|") +
    out("37.001", "35=5|49=SRV|56=CLI|34=10|52=20261214-10:00:37.001|");

// Both files carry the names the tool looks for by default, so the tests name no file on the
// command line. A test that needs another log writes it over this one and keeps the task file.
class LogSession : public ::testing::Test {
protected:
    void SetUp() override {
        // The last field is the ClientID that a peer's SenderCompID is compared with. The Logon
        // from "cli" at 36.500 differs from it only in case, and the session has it refused.
        dir.write("quorvane-tasks.txt", "127.0.0.1:1 | SRV | CLI\n");
        dir.write("quorvane.log", session);
    }
    TempDir dir;
};

// Four of the ten received messages are refused, each by a different kind of message: order O-2 by
// a Reject, cancel C-1 by an OrderCancelReject, the News by a BusinessMessageReject and the Logon
// from "cli" by a Logout.
TEST_F(LogSession, ExplainNamesEachRejectionWithItsReason) {
    ToolResult r = runTool(dir.path(), {"--explain"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // the server's own messages are no replies to nothing
    // The colon matters: "no reply needed:", the text for the client's Heartbeat, does not match
    // this string and so is not counted here.
    EXPECT_EQ(countOf(r.out, "    no reply: "), 0u) << r.out;
    EXPECT_EQ(countOf(r.out, "    rejected: "), 4u) << r.out;
    const std::size_t o2 = r.out.find("<-  NewOrderSingle         ClOrdID=O-2");
    // This has to stop the test. With o2 at npos both searches below would also return npos, and
    // their comparison would pass without having looked at anything.
    ASSERT_NE(o2, std::string::npos) << r.out;
    // The text starts with a line feed, and its position must be that of the first line feed after
    // O-2, so the explanation has to be the very next line. The Reject belongs to O-2 because its
    // RefSeqNum (45) is 4, the order's MsgSeqNum (34); 32.100 to 32.101 gives the +1 ms.
    EXPECT_EQ(r.out.find("\n    rejected: Reject at 10:00:32.101 (+1 ms); SessionRejectReason 1 "
                         "(Required tag missing); RefTagID 52 (SendingTime): \"Required tag "
                         "missing: SendingTime (52)\"\n",
                         o2),
              r.out.find('\n', o2))
        << r.out;
    // This refusal carries no RefSeqNum (45). It repeats the ClOrdID C-1 of the cancel request,
    // and its reason code comes from tag 102.
    EXPECT_NE(r.out.find("    rejected: OrderCancelReject at 10:00:33.001 (+1 ms); CxlRejReason 0 "
                         "(Too late to cancel): \"too late to cancel: the order is filled\"\n"),
              std::string::npos)
        << r.out;
    // Here 45=6 names the News, which was received with 34=6, and the reason code comes from tag
    // 380.
    EXPECT_NE(r.out.find("    rejected: BusinessMessageReject at 10:00:34.001 (+1 ms); "
                         "BusinessRejectReason 3 (Unsupported message type): \"unsupported "
                         "message type B (News)\"\n"),
              std::string::npos)
        << r.out;
    // The same MsgType can be a refusal or an answer: a Logout sent in reply to a Logon is a
    // rejection, while the one at 37.001, in reply to the client's own Logout, counts as answered
    // below.
    EXPECT_NE(r.out.find("    rejected: Logout at 10:00:36.501 (+1 ms): \"SenderCompID cli is not "
                         "the ClientID CLI\"\n"),
              std::string::npos)
        << r.out;

    // -v: the answers too, each paired with what it answers.
    r = runTool(dir.path(), {"--explain", "-v"});
    EXPECT_EQ(r.status, 0);
    // Each text runs from the end of a message's line into the line below it, so it matches only
    // if the explanation stands directly under its message. O-1 is paired with the New at 32.001,
    // not the Fill at 32.300, and the ResendRequest with the first message sent again at 35.001,
    // not the SequenceReset after it.
    for (const char* answer :
         {"<-  Logon                  SenderCompID=CLI TargetCompID=SRV HeartBtInt=30\n"
          "    answered: Logon at 10:00:00.001 (+1 ms)\n",
          "<-  Heartbeat              SenderCompID=CLI TargetCompID=SRV\n"
          "    no reply needed: Heartbeat is not answered in a FIX session\n",
          "ClOrdID=O-1 Symbol=BTC Side=Buy OrderQty=1 Price=5 OrdType=Limit\n"
          "    answered: ExecutionReport at 10:00:32.001 (+1 ms)\n",
          "<-  ResendRequest          SenderCompID=CLI TargetCompID=SRV\n"
          "    answered: ExecutionReport at 10:00:35.001 (+1 ms)\n",
          "<-  TestRequest            SenderCompID=CLI TargetCompID=SRV\n"
          "    answered: Heartbeat at 10:00:36.001 (+1 ms)\n",
          "<-  Logout                 SenderCompID=CLI TargetCompID=SRV\n"
          "    answered: Logout at 10:00:37.001 (+1 ms)\n"})
        EXPECT_NE(r.out.find(answer), std::string::npos) << answer << "\n" << r.out;
    // Logon, O-1, ResendRequest, TestRequest and Logout. With the four rejections and the
    // Heartbeat that needs no reply they make up the ten received messages.
    EXPECT_EQ(countOf(r.out, "    answered: "), 5u) << r.out;
    // The Logon carries 34, an engine's, but this server already numbers its
    // messages: no advice to run session mode.
    EXPECT_EQ(r.out.find("quorvane --session"), std::string::npos) << r.out;
}

// Checks the same session as totals. The round trip of an order is measured to its Fill and not to
// its first acknowledgement: O-1 comes in at 32.000, is acknowledged at 32.001 and filled at
// 32.300, which gives 300 ms.
TEST_F(LogSession, StatsCountAnswersRejectionsAndTheFill) {
    const ToolResult r = runTool(dir.path(), {"--stats"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("all hosts (2)\n  records      23, "), std::string::npos) << r.out;
    // 5 + 4 + 1 + 0 accounts for the ten received messages. O-2 was rejected and never filled, so
    // one order is left for the round trip, and all three figures are its 300 ms.
    EXPECT_NE(r.out.find("  inbound      answered 5, rejected 4, no reply needed 1, "
                         "unanswered 0\n"
                         "  order round trip p50 300 ms, p99 300 ms, max 300 ms (1 order)\n"),
              std::string::npos)
        << r.out;
}

// A session whose records stop: a message the server must answer is
// explained as such; one cut off the log before its answer too; a Reject
// that refers to another MsgSeqNum answers neither.
TEST_F(LogSession, UnansweredInSessionMode) {
    // Replaces the log from SetUp. The server's Logon has a MsgSeqNum, which makes this a
    // session-mode log, and the Reject stands right after the TestRequest, so that pairing by
    // position alone would take it for the answer.
    dir.write("quorvane.log",
              in("00.000", "35=A|49=CLI|56=SRV|34=1|52=20261214-10:00:00.000|98=0|108=30|") +
                  out("00.001", "35=A|49=SRV|56=CLI|34=1|52=20261214-10:00:00.001|98=0|") +
                  in("01.000", "35=1|49=CLI|56=SRV|34=2|112=X|") +
                  // A Reject of another message (RefSeqNum 99) is no answer to this one.
                  out("01.001", "35=3|49=SRV|56=CLI|34=2|45=99|373=5|58=other|") +
                  in("02.000", "35=D|49=CLI|56=SRV|34=3|11=O-9|"));
    const ToolResult r = runTool(dir.path(), {"--explain"});
    EXPECT_EQ(r.status, 0);
    // The order at 02.000 is the peer's next message and ends the wait of the TestRequest. The
    // reason is therefore not that the records end, although the log stops soon after.
    EXPECT_NE(r.out.find("<-  TestRequest            SenderCompID=CLI TargetCompID=SRV\n"
                         "    no reply: none before the peer's next message"),
              std::string::npos)
        << r.out;
    // RefSeqNum 99 matches neither the TestRequest (34=2) nor the order (34=3), so the Reject is
    // credited to no message.
    EXPECT_EQ(countOf(r.out, "    rejected: "), 0u) << r.out;
    // Nothing follows the order, so its reason is the end of the records. The line feed directly
    // after O-9 holds because this record has no Symbol, Side or other order field to list.
    EXPECT_NE(r.out.find("ClOrdID=O-9\n    no reply: the connection's records end before the "
                         "reply"),
              std::string::npos)
        << r.out;
}

}  // namespace

namespace {

// A message of a session with the real server: numbered, with the current
// SendingTime, as an engine sends it.
std::string numbered(std::string_view fields, unsigned seq, bool reset = false) {
    // The caller passes MsgType and body fields with bars; the CompIDs, the time and the number
    // are handed to compose separately. Nothing here counts, so a test must pass 1, 2, 3 and so on
    // itself, or the server sees a gap or a number too low.
    const std::string now = cfix::sendingTimeNow();
    return cfix::compose(cfix::barsToSoh(fields), {"QUARN_CLIENT", "Q-EXCHANGE", now, seq, reset});
}

// Reads until a message of MsgType `type` arrives (bounded).
bool readUntil(FixClient& c, std::string_view type) {
    // Messages of other types are read and dropped, since a session-mode server also speaks on its
    // own. The search gives up at the first read that brings nothing, or after 20 messages.
    for (int i = 0; i < 20; ++i) {
        const auto m = c.readMessage(3000);
        if (!m) return false;
        // The matching message is used up as well, so a second call for the same type waits for
        // the next one. The test below relies on this to read New and then Filled.
        if (valueOf(splitFields(*m), "35") == type) return true;
    }
    return false;
}

}  // namespace

// The log a real session-mode server wrote: the session's Heartbeats,
// acknowledgements and fills are no replies to nothing, the order without a
// Side is explained by the Reject it got, and --check names the same fault.
TEST(LogSessionServer, ExplainAndCheckReadTheServersOwnLog) {
    TempDir dir;
    // The task line needs the port, so it is made by a function that is given the port. The server
    // object lives in l and must stay in scope while the client talks to it.
    Listening l = startListening(dir, [](int port) { return taskLine(port); }, 0, {"--session"});
    ASSERT_TRUE(l.server) << "no port";
    {
        // The block ends the client's life before the log is examined, once the Logouts have been
        // exchanged.
        FixClient c("127.0.0.1", l.port);
        ASSERT_TRUE(c.connected());
        // Only the Logon passes reset as true, together with number 1, so that the session starts
        // its numbering afresh.
        c.send(numbered("35=A|98=0|108=30|", 1, true));
        ASSERT_TRUE(readUntil(c, "A"));
        c.send(numbered("35=1|112=T-1|", 2));
        ASSERT_TRUE(readUntil(c, "0"));
        c.send(numbered("35=D|11=O-1|21=1|55=BTCUSDT|54=1|60=20261214-10:00:00|38=2|40=1|", 3));
        ASSERT_TRUE(readUntil(c, "8"));  // New
        ASSERT_TRUE(readUntil(c, "8"));  // Filled
        // The same order as O-1 but without Side (54). The number still moves on to 4 and the
        // Logout takes 5, as the refused message has used up its own.
        c.send(numbered("35=D|11=O-2|21=1|55=BTCUSDT|60=20261214-10:00:00|38=2|40=1|", 4));
        ASSERT_TRUE(readUntil(c, "3"));
        c.send(numbered("35=5|", 5));
        ASSERT_TRUE(readUntil(c, "5"));
    }
    // The server records its Logout after sending it, its last reply.
    ASSERT_TRUE(waitForFileCount(dir, "quorvane.log", "|35=5|", 2));
    const ToolResult explain = runTool(dir.path(), {"--explain"});
    EXPECT_EQ(explain.status, 0) << explain.err;
    EXPECT_EQ(countOf(explain.out, "    no reply: "), 0u) << explain.out;
    // The string ends in "Reject" so that it matches a session-level Reject, and not a refusal by
    // Logout or by an OrderCancelReject.
    EXPECT_EQ(countOf(explain.out, "    rejected: Reject"), 1u) << explain.out;
    EXPECT_NE(explain.out.find("ClOrdID=O-2"), std::string::npos) << explain.out;
    EXPECT_EQ(explain.out.find("quorvane --session"), std::string::npos) << explain.out;

    const ToolResult check = runTool(dir.path(), {"--check"});
    EXPECT_EQ(check.status, 0) << check.err;
    // --check reads the message itself and not the reply to it, and arrives at the same tag. The
    // count of 1 is O-2; O-1 has its Side.
    EXPECT_EQ(countOf(check.out, "required-tag-missing (1): 54 Side"), 1u) << check.out;
}

namespace {

// One record of a hand-made log with its whole message given, BeginString
// included.
std::string recorded(std::string_view time, std::string_view dir, std::string_view msg,
                     std::string_view peer = "10.0.0.7:6000") {
    // Unlike in() and out(), this adds the bar before the trailer, so msg must not end in one.
    // BeginString is part of msg because the cases below vary it. The minute is 10:01.
    return "[2026-12-14 10:01:" + std::string(time) + "] [" + std::string(peer) + "] " +
           std::string(dir) + " " + std::string(msg) + "|10=000|\n";
}
// The directions are as the server logs them: fromPeer marks what it received, toPeer what it
// sent.
const std::string_view fromPeer = "<- RECV:", toPeer = "-> SEND:";

// How a connection that a session-mode server ended, or never answered,
// looks in its log, and what --explain and --stats make of it.
struct EndCase {
    const char* name;
    std::string log;
    // Each text is looked for by itself, anywhere in the output; their order is not checked.
    std::vector<std::string> explainHas;  // in --explain -v's output
    const char* jsonOutcome;              // of the connection's first message
    // It is given with its line feed, so a further reason at the end of the line would make the
    // case fail.
    const char* statsInbound;             // the whole log's inbound line
};

// The cases separate reasons that look alike. FIX.4.1 gets no word from the server, but FIX.4.2 is
// a version it speaks and gets a Logout, hence a rejection. After the server's Logout, a client's
// Logout needs no reply, while a TestRequest counts as unanswered. In the last case the Logon is
// answered, the TestRequest that repeats 34=1 is rejected, and the one with 34=2 comes too late: 1
// + 1 + 1.
const EndCase endCases[] = {
    {"a Logon of FIX.4.1 dropped as garbled, nothing after it",
     recorded("00.000", fromPeer,
              "8=FIX.4.1|9=99|35=A|49=CLI|56=SRV|34=1|52=20261214-10:01:00.000|98=0|108=30"),
     {"    no reply: BeginString \"FIX.4.1\" is none of the versions the server speaks "
      "(FIX.4.2, FIX.4.3, FIX.4.4, FIXT.1.1); in session mode it drops such a message as "
      "garbled, without a word\n"},
     "wrong-beginstring",
     "  inbound      answered 0, unanswered 1: BeginString not served 1\n"},
    {"a FIXT.1.0 Logon and the engine's Logout after its wait, both dropped",
     recorded("00.000", fromPeer,
              "8=FIXT.1.0|9=99|35=A|49=CLI|56=SRV|34=1|52=20261214-10:01:00.000|98=0|108=30|"
              "1137=7") +
         recorded("10.000", fromPeer, "8=FIXT.1.0|9=99|35=5|49=CLI|56=SRV|34=2|58=Logon timeout"),
     {"    no reply: BeginString \"FIXT.1.0\" is none of the versions"},
     "wrong-beginstring",
     "  inbound      answered 0, unanswered 2: BeginString not served 2\n"},
    {"a Logon refused for its sender, and the client's Logout that answers the refusal",
     recorded("00.000", fromPeer,
              "8=FIX.4.4|9=99|35=A|49=cli|56=SRV|34=1|52=20261214-10:01:00.000|98=0|108=30") +
         recorded("00.001", toPeer,
                  "8=FIX.4.4|9=99|35=5|49=SRV|56=CLI|34=1|52=20261214-10:01:00.001|"
                  "58=SenderCompID 'cli' is not served here, expected 'CLI'") +
         recorded("00.002", fromPeer, "8=FIX.4.4|9=99|35=5|49=cli|56=SRV|34=2|58=refused"),
     {"    rejected: Logout at 10:01:00.001 (+1 ms): \"SenderCompID 'cli' is not served here, "
      "expected 'CLI'\"\n",
      "<-  Logout                 SenderCompID=cli TargetCompID=SRV\n"
      "    no reply needed: the Logout answers the server's Logout, which ended the session\n"},
     "rejected",
     "  inbound      answered 0, rejected 1, no reply needed 1, unanswered 0\n"},
    {"a FIX.4.2 Logon answered with a Logout naming the version served, then the client's "
     "Logout",
     recorded("00.000", fromPeer,
              "8=FIX.4.2|9=99|35=A|49=CLI|56=SRV|34=1|52=20261214-10:01:00.000|98=0|108=30") +
         recorded("00.001", toPeer,
                  "8=FIX.4.4|9=99|35=5|49=SRV|56=CLI|34=1|52=20261214-10:01:00.001|"
                  "58=BeginString FIX.4.2 is not served here: this server speaks FIX.4.4") +
         recorded("00.002", fromPeer, "8=FIX.4.2|9=99|35=5|49=CLI|56=SRV|34=2"),
     {"    rejected: Logout at 10:01:00.001 (+1 ms): \"BeginString FIX.4.2 is not served "
      "here: this server speaks FIX.4.4\"\n",
      "    no reply needed: the Logout answers the server's Logout, which ended the session\n"},
     "rejected",
     "  inbound      answered 0, rejected 1, no reply needed 1, unanswered 0\n"},
    {"a message after the server's Logout, which the server records but no longer answers",
     recorded("00.000", fromPeer,
              "8=FIX.4.4|9=99|35=A|49=CLI|56=SRV|34=1|52=20261214-10:01:00.000|98=0|108=30") +
         recorded("00.001", toPeer,
                  "8=FIX.4.4|9=99|35=A|49=SRV|56=CLI|34=1|52=20261214-10:01:00.001|98=0|108=30") +
         recorded("01.000", fromPeer, "8=FIX.4.4|9=99|35=1|49=CLI|56=SRV|34=1|112=T") +
         recorded("01.001", toPeer,
                  "8=FIX.4.4|9=99|35=5|49=SRV|56=CLI|34=2|"
                  "58=MsgSeqNum too low, expecting 2 but received 1") +
         recorded("01.002", fromPeer, "8=FIX.4.4|9=99|35=1|49=CLI|56=SRV|34=2|112=T2"),
     {"    no reply: sent after the server's Logout, which ended the session; the server "
      "records what still comes, and answers none of it\n"},
     "answered",
     "  inbound      answered 1, rejected 1, unanswered 1: sent after the server's Logout 1\n"},
};

TEST(LogSessionEnd, EachMessageGetsItsRealReason) {
    for (const EndCase& c : endCases) {
        // Adds the case's name to any failure in this round. The checks below are all EXPECT, so
        // one failing case does not keep the others from running.
        SCOPED_TRACE(c.name);
        // A new directory in each round, so that no case sees the log of the one before.
        TempDir dir;
        dir.write("quorvane-tasks.txt", "127.0.0.1:1 | SRV | CLI\n");
        dir.write("quorvane.log", c.log);
        // -v is needed because the cases also expect text for messages that were not refused or
        // left waiting.
        const ToolResult e = runTool(dir.path(), {"--explain", "-v"});
        EXPECT_EQ(e.err, "");
        for (const std::string& has : c.explainHas)
            EXPECT_NE(e.out.find(has), std::string::npos) << has << "\n" << e.out;
        // Each of these logs does stop right after its last message, yet the general reason
        // "records end" must not appear where a more exact one is known.
        EXPECT_EQ(e.out.find("records end"), std::string::npos) << e.out;
        // This has to hold even for the first two cases, whose logs have no message from the
        // server to show that it numbers its messages.
        EXPECT_EQ(e.out.find("quorvane --session"), std::string::npos) << e.out;
        const ToolResult j = runTool(dir.path(), {"--explain", "-v", "--json"});
        // The outcome is a fixed keyword in the JSON, separate from the sentence in the text
        // output. -v is given here too, as the last case looks for "answered".
        EXPECT_NE(j.out.find(std::string("\"outcome\":\"") + c.jsonOutcome + "\""),
                  std::string::npos)
            << j.out;
        const ToolResult s = runTool(dir.path(), {"--stats"});
        EXPECT_EQ(s.status, 0) << s.err;
        // The numbers in this line add up to the messages received in the case, for example 0 + 1
        // + 1 + 0 for the refused Logon and the Logout that follows it.
        EXPECT_NE(s.out.find(c.statsInbound), std::string::npos) << s.out;
    }
}

}  // namespace
