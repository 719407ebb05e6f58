// The bodies the session writes (Reject with every reason, BusinessMessageReject,
// OrderCancelReject, Logon, Logout, TestRequest, Heartbeat, ResendRequest,
// SequenceReset) are clean in every version once adapted; the venue's bodies
// are checked alike by every venue test (venue_support.hpp checkReply). And the
// checker finds each version's own faults.
#include "fix/version_body.hpp"
#include "fix/dict_check.hpp"
#include "fix/message.hpp"
#include "fix/order_reports.hpp"

#include "support/soh.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The whole message of `type` in version `v` around `body`.
std::string compose(FixVersion v, std::string_view type, std::string_view body) {
    // The header is fixed apart from type and version, so two messages that differ in their
    // findings differ because of the body, the type or the version.
    std::string msg;
    OutHeader h;
    h.msgType = type;
    h.sender = "SRV";
    h.target = "CLI";
    h.seqNum = 2;
    h.sendingTime = "20260102-03:04:05.678";
    // BeginString follows from the version, and checkFraming compares it with the version it is
    // told to expect.
    h.beginString = beginStringOf(v);
    // The table and list bodies have had each '|' turned into SOH by the time they get here.
    appendFixMsg(msg, h, body, Bars::AsTheyAre);
    return msg;
}

// An empty result means no fault. The version is passed on its own and not read from the message,
// so callers give the one they composed with.
std::vector<DictFinding> findingsOf(const std::string& msg, FixVersion v) {
    std::vector<DictFinding> out;
    checkFields(msg, out, true, v);
    return out;
}

// Works on its own copy, so the message under test keeps its SOH bytes. The result serves failure
// texts and the comparison with expected bodies written with '|'.
std::string bars(std::string s) {
    for (char& c : s)
        if (c == '\x01') c = '|';
    return s;
}

// `name` goes only into failure texts; `type` is the MsgType that both the adaptation and the
// composed header use.
struct SessionBody {
    const char* name;
    const char* type;
    std::string body;  // as the server writes it for FIX 4.4
};

// Yields 43 bodies: 19 Rejects by reason, 12 fixed ones and 12 OrderCancelRejects (6 reasons, each
// for a cancel and a replace).
std::vector<SessionBody> sessionBodies() {
    std::vector<SessionBody> out;
    // Reason 5 gives 45=7|371=54|372=D|373=5|58=Reject text|. The list covers 0 to 17 and then 99,
    // a value that FIX 4.2 and 4.3 do not take and that the adaptation has to drop.
    const int reasons[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 99};
    for (const int r : reasons)
        out.push_back({"Reject", "3",
                       "45=7|371=54|372=D|373="_soh + std::to_string(r) + "|58=Reject text|"_soh});
    // Differs from the Rejects above in having no 371, and its 372 names a type no dictionary
    // needs to know.
    out.push_back({"Reject without tag", "3", "45=7|372=ZZ|373=11|58=Invalid MsgType|"_soh});
    out.push_back({"BusinessMessageReject", "j",
                   "45=9|372=AB|380=3|58=Unsupported message type: AB (NewOrderMultileg)|"_soh});
    out.push_back({"Logon", "A", "98=0|108=30|"_soh});
    out.push_back({"Logon with reset", "A", "98=0|108=30|141=Y|"_soh});
    // An empty body is a valid case: the message is then only header and trailer.
    out.push_back({"Logout", "5", ""});
    out.push_back({"Logout with text", "5", "58=Bye|"_soh});
    out.push_back({"TestRequest", "1", "112=TEST-1|"_soh});
    out.push_back({"Heartbeat", "0", ""});
    out.push_back({"Heartbeat answering", "0", "112=TEST-1|"_soh});
    out.push_back({"ResendRequest", "2", "7=5|16=0|"_soh});
    out.push_back({"SequenceReset gap fill", "4", "123=Y|36=12|"_soh});
    out.push_back({"SequenceReset reset", "4", "123=N|36=12|"_soh});
    // Reason 1 is paired with an empty first id and reason 0 with an empty text, so those inputs
    // are run as well, each for both values of `replace`.
    for (const int reason : {0, 1, 2, 3, 6, 99}) {
        for (const bool replace : {false, true}) {
            std::string b;
            appendCancelRejectBody(b, reason == 1 ? "" : "Q-1", "C-2", "C-1", OrdState::New,
                                   replace, reason, reason == 0 ? "" : "Too late to cancel");
            out.push_back({"OrderCancelReject", "9", b});
        }
    }
    return out;
}

TEST(VersionBody, SessionBodiesAreCleanInEveryVersion) {
    for (const SessionBody& s : sessionBodies()) {
        for (const FixVersion v : allFixVersions) {
            // Has to be new in each round, because appendVersionBody adds to what the string
            // already holds.
            std::string body;
            appendVersionBody(v, s.type, s.body, body);
            const std::string msg = compose(v, s.type, body);
            // The ASSERT ends the test at the first badly framed message, whose fields would say
            // little; the loop below reports each finding and carries on.
            ASSERT_EQ(checkFraming(msg, nullptr, v), Garble::None) << bars(msg);
            for (const DictFinding& f : findingsOf(msg, v))
                ADD_FAILURE() << versionName(v) << " " << s.name << ": " << f.text << " in "
                              << bars(msg);
        }
    }
}

TEST(VersionBody, Fix44IsThePlainBody) {
    for (const SessionBody& s : sessionBodies()) {
        // The leading x proves that the function appends and leaves earlier content alone.
        std::string out = "x";
        appendVersionBody(FixVersion::Fix44, s.type, s.body, out);
        EXPECT_EQ(out, "x" + s.body) << s.name;
    }
}

// Both bodies are written with '|' for SOH; `body44` is the input in FIX 4.4 form and `expected`
// the exact output, field order included.
struct Adapted {
    const char* name;
    FixVersion v;
    const char* type;
    const char* body44;
    const char* expected;
};

// The rules of their own and the dictionary's, each on one body.
TEST(VersionBody, Rules) {
    constexpr auto v42 = FixVersion::Fix42;
    constexpr auto v43 = FixVersion::Fix43;
    constexpr auto v50 = FixVersion::Fix50Sp2;
    const Adapted table[] = {
        {"4.2 report gains ExecTransType after ExecID", v42, "8",
         "37=Q|11=C|17=E|150=0|39=0|55=X|54=1|151=5|14=0|6=0|",
         "37=Q|11=C|17=E|20=0|150=0|39=0|55=X|54=1|151=5|14=0|6=0|"},
        {"4.2 partial trade", v42, "8", "37=Q|17=E|150=F|39=1|55=X|54=1|151=3|14=2|6=10|",
         "37=Q|17=E|20=0|150=1|39=1|55=X|54=1|151=3|14=2|6=10|"},
        {"4.2 full trade", v42, "8", "37=Q|17=E|150=F|39=2|55=X|54=1|151=0|14=5|6=10|",
         "37=Q|17=E|20=0|150=2|39=2|55=X|54=1|151=0|14=5|6=10|"},
        {"4.2 status", v42, "8", "37=Q|17=E|150=I|39=1|55=X|54=1|151=3|14=2|6=10|",
         "37=Q|17=E|20=3|150=1|39=1|55=X|54=1|151=3|14=2|6=10|"},
        {"4.2 drops a reject reason it lacks", v42, "8",
         "37=Q|17=E|150=8|39=8|103=99|55=X|54=1|151=0|14=0|6=0|",
         "37=Q|17=E|20=0|150=8|39=8|55=X|54=1|151=0|14=0|6=0|"},
        {"4.3 keeps the trade", v43, "8", "37=Q|17=E|150=F|39=2|54=1|151=0|14=5|6=10|",
         "37=Q|17=E|150=F|39=2|54=1|151=0|14=5|6=10|"},
        {"4.2 drops SessionRejectReason 99", v42, "3", "45=7|373=99|58=T|", "45=7|58=T|"},
        {"4.3 drops SessionRejectReason 99", v43, "3", "45=7|373=99|58=T|", "45=7|58=T|"},
        {"4.2 keeps SessionRejectReason 11", v42, "3", "45=7|373=11|58=T|", "45=7|373=11|58=T|"},
        {"4.2 drops CxlRejReason 6", v42, "9", "37=Q|11=C|41=B|39=0|434=1|102=6|",
         "37=Q|11=C|41=B|39=0|434=1|"},
        {"FIXT Logon gains DefaultApplVerID", v50, "A", "98=0|108=30|", "98=0|108=30|1137=9|"},
        {"FIXT Logon keeps its DefaultApplVerID", v50, "A", "98=0|108=30|1137=9|",
         "98=0|108=30|1137=9|"},
        {"a field the message lacks in the version", v42, "8",
         "37=Q|17=E|150=0|39=0|55=X|54=1|151=5|14=0|6=0|1057=Y|",
         "37=Q|17=E|20=0|150=0|39=0|55=X|54=1|151=5|14=0|6=0|"},
        {"an unknown MsgType as it is", v42, "ZZ", "1=2|", "1=2|"},
    };
    for (const Adapted& a : table) {
        std::string out;
        // The operator is called by name because the ..."_soh" form works only on a literal, and
        // this is a pointer read from the table; the length must then be passed by hand.
        const std::string body = operator""_soh(a.body44, std::char_traits<char>::length(a.body44));
        appendVersionBody(a.v, a.type, body, out);
        EXPECT_EQ(bars(out), a.expected) << a.name;
    }
}

// `reason` and `tag` describe the first finding expected, so a row whose body has several faults
// depends on the order in which the checker reports them.
struct Fault {
    const char* name;
    FixVersion v;
    const char* type;
    const char* body;
    RejectReason reason;
    int tag;
};

// Each version's dictionary, not FIX 4.4's: faults only it finds.
TEST(VersionCheck, FindsEachVersionsFaults) {
    using R = RejectReason;
    constexpr auto v42 = FixVersion::Fix42;
    constexpr auto v43 = FixVersion::Fix43;
    constexpr auto v50 = FixVersion::Fix50Sp2;
    // The last two rows form a pair: 41000 is known to the version but not allowed in a Heartbeat,
    // while 39999 is not known at all, and each must give its own reason.
    const Fault table[] = {
        {"4.2 report without ExecTransType", v42, "8",
         "37=Q|17=E|150=0|39=0|55=X|54=1|151=5|14=0|6=0|", R::RequiredTagMissing, 20},
        {"4.2 ExecType F", v42, "8", "37=Q|17=E|20=0|150=F|39=2|55=X|54=1|151=0|14=5|6=10|",
         R::ValueOutOfRange, 150},
        {"4.2 lacks a tag 4.4 has", v42, "0", "1128=9|", R::UndefinedTag, 1128},
        {"4.2 lacks SecondaryExecID (527)", v42, "8",
         "37=Q|17=E|20=0|150=0|39=0|55=X|54=1|151=5|14=0|6=0|527=S|", R::UndefinedTag, 527},
        {"4.3 SessionRejectReason 99", v43, "3", "45=7|373=99|", R::ValueOutOfRange, 373},
        {"FIXT Logon without DefaultApplVerID", v50, "A", "98=0|108=30|", R::RequiredTagMissing,
         1137},
        {"FIXT report without ExecType", v50, "8", "37=Q|17=E|39=0|54=1|151=5|14=0|",
         R::RequiredTagMissing, 150},
        {"5.0 SP2 field of tag 40000 and up", v50, "0", "41000=1|", R::TagNotDefinedForMsgType,
         41000},
        {"5.0 SP2 undefined high tag", v50, "0", "39999=1|", R::UndefinedTag, 39999},
    };
    for (const Fault& f : table) {
        const std::string body = operator""_soh(f.body, std::char_traits<char>::length(f.body));
        // The body skips appendVersionBody on purpose; the adaptation would add the missing 20 or
        // 1137 and the fault would be gone before the check.
        const std::string msg = compose(f.v, f.type, body);
        ASSERT_EQ(checkFraming(msg, nullptr, f.v), Garble::None) << f.name;
        const auto found = findingsOf(msg, f.v);
        // Stops here when nothing was found, since the lines below read found[0].
        ASSERT_FALSE(found.empty()) << f.name << ": " << bars(msg);
        EXPECT_EQ(found[0].reason, f.reason) << f.name << ": " << found[0].text;
        EXPECT_EQ(found[0].tag, f.tag) << f.name << ": " << found[0].text;
        // FIX 4.4 takes the message of FIX 4.2 that lacks 20 (it has none).
        if (f.tag == 20) {
            const std::string as44 = compose(FixVersion::Fix44, f.type, body);
            EXPECT_TRUE(findingsOf(as44, FixVersion::Fix44).empty()) << f.name;
        }
    }
}

// Tries each version against each other one, which holds only while no two versions in
// allFixVersions share a BeginString.
TEST(VersionCheck, FramingWantsTheVersionsBeginString) {
    for (const FixVersion v : allFixVersions) {
        const std::string msg = compose(v, "0", "");
        EXPECT_EQ(checkFraming(msg, nullptr, v), Garble::None) << versionName(v);
        EXPECT_EQ(checkFramingAnyVersion(msg, nullptr), Garble::None) << versionName(v);
        for (const FixVersion other : allFixVersions) {
            if (other == v) continue;
            // A FIX 4.2 message checked as FIX 4.4 must give "BeginString FIX.4.2, expected
            // FIX.4.4".
            std::string detail;
            EXPECT_EQ(checkFraming(msg, &detail, other), Garble::BeginString)
                << versionName(v) << " as " << versionName(other);
            EXPECT_EQ(detail, "BeginString " + std::string(beginStringOf(v)) + ", expected " +
                                  std::string(beginStringOf(other)));
        }
    }
}

// An empty name is the answer for a tag or MsgType that the version does not have, as for 20 in
// FIX 4.4 or AE in FIX 4.2.
TEST(VersionCheck, NamesByVersion) {
    EXPECT_EQ(dictFieldName(11, FixVersion::Fix42), "ClOrdID");
    EXPECT_EQ(dictFieldName(20, FixVersion::Fix42), "ExecTransType");
    EXPECT_EQ(dictFieldName(20, FixVersion::Fix44), "");
    EXPECT_EQ(dictFieldName(1137, FixVersion::Fix50Sp2), "DefaultApplVerID");
    EXPECT_EQ(dictFieldName(1137, FixVersion::Fix44), "");
    EXPECT_EQ(dictFieldName(42000, FixVersion::Fix50Sp2).empty(), false);
    EXPECT_EQ(dictMsgTypeName("AE", FixVersion::Fix42), "");
    EXPECT_EQ(dictMsgTypeName("AE", FixVersion::Fix50Sp2), "TradeCaptureReport");
    EXPECT_EQ(dictMsgTypeName("A", FixVersion::Fix50Sp2), "Logon");
    // Vectors compare element by element, so the order of the required tags is tested too, not
    // just the set.
    EXPECT_EQ(dictRequiredTags("8", FixVersion::Fix42),
              (std::vector<int>{37, 17, 20, 150, 39, 55, 54, 151, 14, 6}));
    EXPECT_EQ(dictRequiredTags("A", FixVersion::Fix50Sp2), (std::vector<int>{98, 108, 1137}));
    EXPECT_TRUE(isAppMsgType("D"));
    EXPECT_FALSE(isAppMsgType("A"));
    EXPECT_FALSE(isAppMsgType("5"));
}

// The texts name the version where they name one.
TEST(VersionCheck, TextsNameTheVersion) {
    const std::string msg = compose(FixVersion::Fix42, "0", "5001=1|"_soh);
    const auto found = findingsOf(msg, FixVersion::Fix42);
    // Exactly one finding: the unknown tag must not lead to a second complaint.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].expected, "a FIX 4.2 tag");
    EXPECT_EQ(found[0].text, "Undefined tag: 5001 (user-defined; FIX 4.2 has no such field)");
    // The composed header carries the version's BeginString, yet the text must speak of FIX 5.0
    // SP2.
    const auto type = findingsOf(compose(FixVersion::Fix50Sp2, "ZZ", ""), FixVersion::Fix50Sp2);
    ASSERT_FALSE(type.empty());
    EXPECT_EQ(type[0].expected, "a FIX 5.0 SP2 MsgType");
}

}  // namespace
