// The reply to one inbound message, composed with a fixed clock: every byte
// of each reply, and which messages get none.
#include "fix/default_replies.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

const Config cfg{"127.0.0.1:0", "Q-EXCHANGE", "QUARN_CLIENT"};

// OrderID seconds, ExecID nanoseconds and SendingTime each from its own
// reading, so a reply that used the wrong one shows it.
const ReplyClock clock{{1704164640, 5}, {1704164641, 123456789}, {1704164645, 678999999}};

// '|' written for SOH, so a case reads as one line.
std::string soh(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '|') c = '\x01';
    return out;
}

struct Case {
    const char* name;
    const char* in;
    MsgKind kind;
    const char* reply;  // with '|' for SOH; empty: no reply
};

// BodyLength and CheckSum written out: BodyLength counts from "35=" to the SOH
// before "10="; CheckSum is the byte sum of everything before "10=" mod 256
// (Logon 4747 % 256 = 139, Heartbeat 4190 % 256 = 94, the order 8826 % 256 =
// 122, the order without ClOrdID and Symbol 7963 % 256 = 27).
const Case cases[] = {
    {"logon", "8=FIX.4.4|9=5|35=A|49=QUARN_CLIENT|56=Q-EXCHANGE|10=000|", MsgKind::Logon,
     "8=FIX.4.4|9=72|35=A|49=Q-EXCHANGE|56=QUARN_CLIENT|52=20240102-03:04:05.678|98=0|108=30|10="
     "139|"},
    {"heartbeat", "8=FIX.4.4|9=5|35=0|49=QUARN_CLIENT|10=000|", MsgKind::Heartbeat,
     "8=FIX.4.4|9=60|35=0|49=Q-EXCHANGE|56=QUARN_CLIENT|52=20240102-03:04:05.678|10=094|"},
    {"order", "8=FIX.4.4|9=5|35=D|49=QUARN_CLIENT|311=WRONG|11=ORD-1|54=2|38=7|55=BTCUSDT|10=000|",
     MsgKind::Order,
     "8=FIX.4.4|9=152|35=8|49=Q-EXCHANGE|56=QUARN_CLIENT|52=20240102-03:04:05.678|37=Q-ID-"
     "1704164640|11=ORD-1|17=F-789|150=2|39=2|55=BTCUSDT|54=1|38=1|44=60000|32=1|31=60000|10=122|"},
    {"order without ClOrdID and Symbol", "8=FIX.4.4|9=5|35=D|49=QUARN_CLIENT|10=000|",
     MsgKind::Order,
     "8=FIX.4.4|9=140|35=8|49=Q-EXCHANGE|56=QUARN_CLIENT|52=20240102-03:04:05.678|37=Q-ID-"
     "1704164640|11=|17=F-789|150=2|39=2|55=|54=1|38=1|44=60000|32=1|31=60000|10=027|"},
    {"other sender", "8=FIX.4.4|9=5|35=A|49=STRANGER|10=000|", MsgKind::None, ""},
    {"sender in other case", "8=FIX.4.4|9=5|35=A|49=quarn_client|10=000|", MsgKind::None, ""},
    {"sender longer", "8=FIX.4.4|9=5|35=A|49=QUARN_CLIENTX|10=000|", MsgKind::None, ""},
    {"sender shorter", "8=FIX.4.4|9=5|35=A|49=QUARN_CLIEN|10=000|", MsgKind::None, ""},
    {"no sender", "8=FIX.4.4|9=5|35=A|10=000|", MsgKind::None, ""},
    {"sender of a longer tag", "8=FIX.4.4|9=5|35=A|149=QUARN_CLIENT|10=000|", MsgKind::None, ""},
    {"MsgType lower case", "8=FIX.4.4|9=5|35=a|49=QUARN_CLIENT|10=000|", MsgKind::None, ""},
    {"MsgType longer", "8=FIX.4.4|9=5|35=0X|49=QUARN_CLIENT|10=000|", MsgKind::None, ""},
    {"MsgType with a blank", "8=FIX.4.4|9=5|35=D |49=QUARN_CLIENT|10=000|", MsgKind::None, ""},
    {"TestRequest", "8=FIX.4.4|9=5|35=1|49=QUARN_CLIENT|10=000|", MsgKind::None, ""},
    {"Logout", "8=FIX.4.4|9=5|35=5|49=QUARN_CLIENT|10=000|", MsgKind::None, ""},
    {"no MsgType", "8=FIX.4.4|9=5|49=QUARN_CLIENT|10=000|", MsgKind::None, ""},
};

TEST(Reply, EachMessageGetsItsReplyOrNone) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = soh(c.in);
        EXPECT_EQ(classifyMessage(in, cfg), c.kind);
        EXPECT_EQ(replyTo(in, cfg, clock), soh(c.reply));
    }
}

// The fields the console line and the reply are made from, each read once
// from the message: ClOrdID and Symbol only for an order, by their own tags.
TEST(Reply, InboundFieldsForTheConsoleAndTheReply) {
    const std::string order = soh("8=FIX.4.4|35=D|49=QUARN_CLIENT|311=X|11=O-1|55=BTC/USDT|10=0|");
    const DefaultInbound o = readInbound(order, cfg);
    EXPECT_EQ(o.kind, MsgKind::Order);
    EXPECT_EQ(o.sender, "QUARN_CLIENT");
    EXPECT_EQ(o.clOrdID, "O-1");
    EXPECT_EQ(o.symbol, "BTC/USDT");

    const std::string logonText = soh("35=A|49=QUARN_CLIENT|11=O-2|55=S|10=0|");
    const DefaultInbound logon = readInbound(logonText, cfg);
    EXPECT_EQ(logon.kind, MsgKind::Logon);
    EXPECT_EQ(logon.sender, "QUARN_CLIENT");
    EXPECT_EQ(logon.clOrdID, "");
    EXPECT_EQ(logon.symbol, "");

    const std::string strangerText = soh("35=D|49=STRANGER|11=O-3|10=0|");
    const DefaultInbound stranger = readInbound(strangerText, cfg);
    EXPECT_EQ(stranger.kind, MsgKind::None);
    EXPECT_EQ(stranger.sender, "STRANGER");
}

// The reply takes its CompIDs from the settings: ours as sender, the
// client's as target, whatever the message named as its target (CheckSum:
// byte sum 3067 % 256 = 251).
TEST(Reply, CompIdsComeFromTheSettings) {
    const Config other{"", "EXCH", "CLI"};
    EXPECT_EQ(replyTo(soh("8=FIX.4.4|9=5|35=0|49=CLI|56=SOMEONE|10=000|"), other, clock),
              soh("8=FIX.4.4|9=45|35=0|49=EXCH|56=CLI|52=20240102-03:04:05.678|10=251|"));
}

}  // namespace
