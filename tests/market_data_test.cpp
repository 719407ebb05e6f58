// Market data and the security list on the wire: the readers of V and x and
// their refusals, and the bodies of W, X, Y and y, each checked against the
// dictionary of every version served inside a whole message; and V and x as
// an engine sends them pass the inbound check of every version.
#include "fix/market_data.hpp"

#include "clientfix/compose.hpp"
#include "fix/dict_check.hpp"
#include "fix/message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The result of parseFixed is dereferenced unchecked, so `text` must be a number it accepts, as
// the constants below are.
Fixed px(const char* text) { return *parseFixed(text); }

// A whole message of `v` with `body` (fields each ending with SOH).
std::string whole(FixVersion v, std::string_view msgType, std::string_view body) {
    // From server to client, the direction of W, X, Y and y; the request test below swaps the two
    // names.
    OutHeader h{msgType, "SRV", "CLI", 2, "20260102-03:04:05.678", {}};
    // The begin string must belong to the same version whose dictionary then checks the message.
    h.beginString = beginStringOf(v);
    std::string out;
    appendFixMsg(out, h, body, Bars::AsTheyAre);
    return out;
}

// Lets the tables write fields with '|' where the wire has SOH.
std::string soh(std::string_view bars) { return cfix::barsToSoh(bars); }

// Every finding of the version's dictionary, "" when none.
std::string findings(FixVersion v, const std::string& msg) {
    // Joining the texts, and not just counting them, makes a failed comparison with "" print what
    // the dictionary found.
    std::vector<DictFinding> f;
    checkFields(msg, f, true, v);
    std::string s;
    for (const DictFinding& d : f) s += d.text + "; ";
    return s;
}

// The reverse of soh, for failure messages and expected text; it changes its own copy, so the
// caller's message stays as it was.
std::string bars(std::string s) {
    for (char& c : s)
        if (c == '\x01') c = '|';
    return s;
}

struct ReadCase {
    const char* name;
    const char* body;        // '|' for SOH
    // The number 0 and the character '0' differ here: '0' is a reason of its own, which the row
    // NoSymbols expects.
    char reason;             // 281 expected, 0: taken
    // "1 1 bo- XBT" reads: 263 is 1, depth 1, bids and offers but no trades, symbol XBT. Rows that
    // expect a refusal leave it empty, as it is not read for them.
    const char* taken = "";  // when taken: "263 depth bids offers trades symbols"
};

class ReadMdTest : public ::testing::TestWithParam<ReadCase> {};

// Each row goes through the reader once; a request that is taken is written back as one line of
// text, so a single comparison covers all its fields.
TEST_P(ReadMdTest, TakesOrRefusesWithTheReason) {
    const ReadCase& c = GetParam();
    MdRequest req;
    const auto refused = readMarketDataRequest(soh(c.body), req);
    // Checked before the outcome is looked at: a refused request must give its MDReqID too, since
    // the Y that answers it has to name it.
    EXPECT_EQ(req.reqId, "R1");
    if (c.reason == 0) {
        // The text is streamed only when the assertion fails, which is just when there is a
        // refusal to take it from.
        ASSERT_FALSE(refused) << refused->text;
        std::string s;
        s += req.subscription;
        s += " " + std::to_string(req.depth) + " " + (req.bids ? "b" : "-") +
             (req.offers ? "o" : "-") + (req.trades ? "t" : "-");
        for (const auto& sym : req.symbols) s += " " + sym;
        EXPECT_EQ(s, c.taken);
        return;
    }
    ASSERT_TRUE(refused);
    // A refusal may come without a reason, so that is asserted before the value is read; each
    // refusal in this table must have one.
    ASSERT_TRUE(refused->reason);
    EXPECT_EQ(*refused->reason, c.reason) << refused->text;
    EXPECT_FALSE(refused->text.empty());
}

// Neighbouring rows mark where a rule begins. 265=0 is taken with 263=0 but refused with '6' when
// updates are asked for (263=1), while a missing 265 is taken. 263=2 needs neither entry types nor
// symbols. 99999999999 does not fit in 32 bits and must be refused with '5', not cut down to some
// other depth. EngineOrder puts the symbols before 262, so the reader may not count on the order
// of the fields.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadMdTest,
    ::testing::Values(
        ReadCase{"Subscribe", "262=R1|263=1|264=1|265=1|267=2|269=0|269=1|146=1|55=XBT|", 0,
                 "1 1 bo- XBT"},
        ReadCase{"EngineOrder", "146=2|55=XBT|55=ETH|262=R1|263=0|264=0|267=1|269=2|", 0,
                 "0 0 --t XBT ETH"},
        ReadCase{"NoUpdateType", "262=R1|263=1|264=0|267=3|269=0|269=1|269=2|146=1|55=A|", 0,
                 "1 0 bot A"},
        ReadCase{"FullRefreshWithSnapshotOnly", "262=R1|263=0|264=5|265=0|267=1|269=0|146=1|55=A|",
                 0, "0 5 b-- A"},
        ReadCase{"UnsubscribeNeedsNothingElse", "262=R1|263=2|264=0|", 0, "2 0 ---"},
        ReadCase{"FullRefreshUpdates", "262=R1|263=1|264=0|265=0|267=1|269=0|146=1|55=A|", '6'},
        ReadCase{"OtherUpdateType", "262=R1|263=1|264=0|265=2|267=1|269=0|146=1|55=A|", '6'},
        ReadCase{"OtherSubscription", "262=R1|263=3|264=0|267=1|269=0|146=1|55=A|", '4'},
        ReadCase{"NoSubscription", "262=R1|264=0|267=1|269=0|146=1|55=A|", '4'},
        ReadCase{"NegativeDepth", "262=R1|263=1|264=-1|267=1|269=0|146=1|55=A|", '5'},
        ReadCase{"NoDepth", "262=R1|263=1|267=1|269=0|146=1|55=A|", '5'},
        ReadCase{"HugeDepth", "262=R1|263=1|264=99999999999|267=1|269=0|146=1|55=A|", '5'},
        ReadCase{"OtherEntryType", "262=R1|263=1|264=0|267=2|269=0|269=4|146=1|55=A|", '8'},
        ReadCase{"NoEntryTypes", "262=R1|263=1|264=0|146=1|55=A|", '8'},
        ReadCase{"NoSymbols", "262=R1|263=1|264=0|267=1|269=0|", '0'}),
    [](const auto& p) { return std::string(p.param.name); });

// One query object is read into five times, so whatever a request leaves in it is there when the
// next one is read.
TEST(SecurityList, ReadAndAnswered) {
    SecurityListQuery q;
    readSecurityListRequest(soh("320=S1|559=4|"), q);
    EXPECT_EQ(q.reqId, "S1");
    const std::vector<std::string> books{"XBT", "ETH"};
    SecurityListAnswer a = answerSecurityList(q, books);
    EXPECT_EQ(a.result, '0');
    EXPECT_EQ(a.symbols, books);
    // Here 55 comes before 320, and the answer shrinks from both books to the one named.
    readSecurityListRequest(soh("55=ETH|320=S2|559=0|"), q);
    a = answerSecurityList(q, books);
    EXPECT_EQ(a.result, '0');
    EXPECT_EQ(a.symbols, std::vector<std::string>{"ETH"});
    readSecurityListRequest(soh("320=S3|559=0|55=DOGE|"), q);
    EXPECT_EQ(answerSecurityList(q, books).result, '2');
    // 559=1 is answered with '1' although there are books to list.
    readSecurityListRequest(soh("320=S4|559=1|167=CS|"), q);
    EXPECT_EQ(answerSecurityList(q, books).result, '1');
    // The same request as S1, but with no books the result is '2' and not '0' with an empty list.
    readSecurityListRequest(soh("320=S5|559=4|"), q);
    EXPECT_EQ(answerSecurityList(q, {}).result, '2');
}

class BodiesTest : public ::testing::TestWithParam<FixVersion> {};

TEST_P(BodiesTest, SnapshotIsValid) {
    const FixVersion v = GetParam();
    MdSnapshot s;
    s.symbol = "XBT";
    // Each level is price, quantity and number of orders; that last number is what 346 carries.
    s.bids = {{px("99.5"), px("10"), 2}, {px("99"), px("1.25"), 1}};
    s.offers = {{px("100.01"), px("3"), 1}};
    s.lastTrade = LevelView{px("100"), px("2"), 1};
    std::string body;
    appendSnapshotBody(v, "R1", s, "20260102-03:04:05.678", body);
    const std::string msg = whole(v, "W", body);
    EXPECT_EQ(findings(v, msg), "") << bars(msg);
    // Two bids, one offer and the last trade make 268=4. The trade goes last and has no 346,
    // though its count is 1. Searching for the group leaves the fields around it to the dictionary
    // check.
    EXPECT_NE(body.find(soh("268=4|269=0|270=99.5|271=10|346=2|269=0|270=99|271=1.25|346=1|"
                            "269=1|270=100.01|271=3|346=1|269=2|270=100|271=2|")),
              std::string::npos)
        << bars(body);
    // An empty book.
    body.clear();
    appendSnapshotBody(v, "R1", MdSnapshot{"XBT", {}, {}, {}}, "20260102-03:04:05.678", body);
    EXPECT_EQ(findings(v, whole(v, "W", body)), "") << bars(body);
    // The count must be written even when it is zero.
    EXPECT_NE(body.find(soh("268=0|")), std::string::npos);
}

TEST_P(BodiesTest, IncrementalIsValid) {
    const FixVersion v = GetParam();
    MdUpdate u;
    u.reqId = "R1";
    // The deleted offer has no quantity and the trade a count of 0: in the text below the first
    // gives neither 271 nor 346, the second no 346.
    u.entries = {{MdUpdateAction::New, MdEntryType::Trade, "XBT", px("100"), px("2"), 0},
                 {MdUpdateAction::Delete, MdEntryType::Offer, "XBT", px("100"), {}, 0},
                 {MdUpdateAction::New, MdEntryType::Offer, "XBT", px("101"), px("5"), 1},
                 {MdUpdateAction::Change, MdEntryType::Bid, "XBT", px("99"), px("7"), 3}};
    std::string body;
    appendIncrementalBody(v, u, body);
    const std::string msg = whole(v, "X", body);
    EXPECT_EQ(findings(v, msg), "") << bars(msg);
    // The entries keep the order they were given in, and the text is the same for each version.
    EXPECT_EQ(bars(body),
              "262=R1|268=4|279=0|269=2|55=XBT|270=100|271=2|279=2|269=1|55=XBT|270=100|"
              "279=0|269=1|55=XBT|270=101|271=5|346=1|279=1|269=0|55=XBT|270=99|271=7|346=3|");
}

TEST_P(BodiesTest, RejectIsValid) {
    const FixVersion v = GetParam();
    for (const char reason : {'0', '1', '4', '5', '6', '8'}) {
        std::string body;
        appendMdRejectBody(v, "R1", reason, "why", body);
        EXPECT_EQ(findings(v, whole(v, "Y", body)), "") << bars(body);
    }
    std::string body;
    // Without a reason to give, the Y must still satisfy the dictionary.
    appendMdRejectBody(v, "R1", std::nullopt, "why", body);
    EXPECT_EQ(findings(v, whole(v, "Y", body)), "") << bars(body);
}

TEST_P(BodiesTest, SecurityListIsValidFromFix43) {
    const FixVersion v = GetParam();
    if (v == FixVersion::Fix42) GTEST_SKIP() << "FIX 4.2 has no SecurityList";
    // The three results answerSecurityList gives above; only '0' comes with symbols.
    for (const SecurityListAnswer& a : {SecurityListAnswer{'0', {"XBT", "ETH"}},
                                        SecurityListAnswer{'2', {}}, SecurityListAnswer{'1', {}}}) {
        std::string body;
        appendSecurityListBody(v, "S1", "Q-SL-1", a, body);
        EXPECT_EQ(findings(v, whole(v, "y", body)), "") << bars(body);
    }
}

// V and x as engines send them: the body's fields in tag order (QuickFIX)
// or in the dictionary's, groups in the group's order.
TEST_P(BodiesTest, RequestsAsEnginesSendThemPassTheInboundCheck) {
    const FixVersion v = GetParam();
    const std::vector<std::string> requests = {
        "146=1|55=XBT|262=R1|263=1|264=1|265=1|267=2|269=0|269=1|",
        "262=R1|263=1|264=0|265=1|267=3|269=0|269=1|269=2|146=2|55=XBT|55=ETH|",
        "262=R1|263=2|264=0|267=1|269=0|146=1|55=XBT|",
    };
    for (const std::string& r : requests) {
        // Client to server, so whole, which writes the server's header, is not used here.
        OutHeader h{"V", "CLI", "SRV", 2, "20260102-03:04:05.678", {}};
        h.beginString = beginStringOf(v);
        std::string msg;
        appendFixMsg(msg, h, soh(r), Bars::AsTheyAre);
        EXPECT_EQ(findings(v, msg), "") << bars(msg);
    }
    {
        // A count the instances do not match is found in every version (FIX
        // 4.2 types its counts INT).
        OutHeader h{"V", "CLI", "SRV", 2, "20260102-03:04:05.678", {}};
        h.beginString = beginStringOf(v);
        std::string msg;
        appendFixMsg(msg, h, soh("262=R1|263=1|264=0|267=1|269=0|146=2|55=XBT|"), Bars::AsTheyAre);
        // The findings are looked at directly, as the reason and the tag matter here and not just
        // the text.
        std::vector<DictFinding> f;
        checkFields(msg, f, true, v);
        // 146 says two and one 55 follows: that must give exactly one finding, on the count's own
        // tag. The assertion also guards f[0] below.
        ASSERT_EQ(f.size(), 1u) << bars(msg);
        EXPECT_EQ(f[0].reason, RejectReason::IncorrectNumInGroup);
        EXPECT_EQ(f[0].tag, 146);
    }
    // A plain return, not a skip: the checks of V above have already run for FIX 4.2.
    if (v == FixVersion::Fix42) return;
    for (const char* r : {"320=S1|559=4|", "55=XBT|320=S1|559=0|", "320=S1|559=0|55=XBT|"}) {
        OutHeader h{"x", "CLI", "SRV", 2, "20260102-03:04:05.678", {}};
        h.beginString = beginStringOf(v);
        std::string msg;
        appendFixMsg(msg, h, soh(r), Bars::AsTheyAre);
        EXPECT_EQ(findings(v, msg), "") << bars(msg);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, BodiesTest, ::testing::ValuesIn(allFixVersions),
                         [](const auto& p) {
                             // A parameter's name may hold only letters, digits and underscores,
                             // so the dots of the version are replaced.
                             std::string n(versionName(p.param));
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

}  // namespace
