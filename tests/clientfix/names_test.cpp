// The client side's names of fields and values, version by version, and the
// names it reads versions by.
#include "clientfix/fix44_names.hpp"
#include "clientfix/fix_names.hpp"
#include "clientfix/version.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using cfix::Version;

// Rows come in pairs around a change, so a name leaking from one version's table into another's
// shows up. Tags 0 and -1, and those just past a version's highest, must give an empty name like
// any other undefined tag.
TEST(FixNames, FieldNamesDifferByVersion) {
    struct Case {
        Version v;
        int tag;
        std::string_view name;  // empty: the version defines no such field
    };
    const Case cases[] = {
        {Version::Fix42, 20, "ExecTransType"},  // gone after FIX 4.2
        {Version::Fix43, 20, ""},
        {Version::Fix44, 20, ""},
        {Version::Fix50Sp2, 20, ""},
        {Version::Fix42, 22, "IDSource"},  // renamed in FIX 4.3
        {Version::Fix44, 22, "SecurityIDSource"},
        {Version::Fix50Sp2, 1137, "DefaultApplVerID"},  // from FIXT 1.1
        {Version::Fix50Sp2, 1128, "ApplVerID"},
        {Version::Fix44, 1137, ""},
        {Version::Fix50Sp2, 50002, "BatchProcessMode"},  // the highest tag of FIX 5.0 SP2
        {Version::Fix50Sp2, 50003, ""},
        {Version::Fix44, 50002, ""},
        {Version::Fix42, 446, "EncodedListStatusText"},  // the highest tag of FIX 4.2
        {Version::Fix42, 447, ""},
        {Version::Fix43, 8, "BeginString"},
        {Version::Fix50Sp2, 35, "MsgType"},
        {Version::Fix50Sp2, 0, ""},
        {Version::Fix50Sp2, -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cfix::fieldName(c.v, c.tag), c.name)
            << cfix::versionName(c.v) << " tag " << c.tag;
}

// Values are looked up as text, since codes such as "F" and "AE" are not numbers. An unknown
// value, an empty one and a field without listed values, such as tag 11, all give an empty name.
TEST(FixNames, ValueNamesDifferByVersion) {
    struct Case {
        Version v;
        int tag;
        std::string_view value, name;
    };
    const Case cases[] = {
        {Version::Fix42, 20, "0", "New"},
        {Version::Fix44, 20, "0", ""},
        {Version::Fix42, 150, "1", "Partial fill"},  // FIX 4.2's own value
        {Version::Fix43, 150, "2", "Fill"},
        {Version::Fix44, 150, "1", "Partial fill (FIX 4.2)"},  // noted where it is gone
        {Version::Fix50Sp2, 150, "2", "Fill (FIX 4.2)"},
        {Version::Fix42, 150, "F", ""},  // Trade came in FIX 4.3
        {Version::Fix44, 150, "F", "Trade"},
        // MsgType by message name; FIX 5.0 SP2's session messages come from FIXT 1.1.
        {Version::Fix50Sp2, 35, "A", "Logon"},
        {Version::Fix50Sp2, 35, "0", "Heartbeat"},
        {Version::Fix50Sp2, 35, "8", "ExecutionReport"},
        {Version::Fix42, 35, "AE", ""},
        {Version::Fix43, 35, "AE", "TradeCaptureReport"},
        // DefaultApplVerID takes ApplVerID's values.
        {Version::Fix50Sp2, 1137, "9", "Fix50 sp2"},
        {Version::Fix50Sp2, 1128, "9", "Fix50 sp2"},
        {Version::Fix50Sp2, 50002, "1", "Snapshot"},
        {Version::Fix42, 39, "2", "Filled"},
        {Version::Fix42, 54, "1", "Buy"},
        {Version::Fix42, 39, "", ""},
        {Version::Fix42, 11, "1", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cfix::valueName(c.v, c.tag, c.value), c.name)
            << cfix::versionName(c.v) << " " << c.tag << "=" << c.value;
        // Checked in one direction only: a named value proves the field has names, but an unnamed
        // one proves nothing. In FIX 4.2, 150=F has no name although 150=1 has.
        if (!c.name.empty()) {
            EXPECT_TRUE(cfix::hasValueNames(c.v, c.tag)) << cfix::versionName(c.v) << c.tag;
        }
    }
    // Tag 20 has value names in FIX 4.2, so this shows that the answer depends on the version and
    // not on the tag alone.
    EXPECT_FALSE(cfix::hasValueNames(Version::Fix44, 20));
    EXPECT_FALSE(cfix::hasValueNames(Version::Fix50Sp2, 11));
}

// The overloads without a version must answer as FIX 4.4 does. Tags 20, 1137 and 50002 are
// undefined there, so the empty results have to agree as well.
TEST(FixNames, Fix44LookupsAreTheFix44Tables) {
    for (const int tag : {8, 20, 35, 150, 1137, 50002})
        EXPECT_EQ(cfix::fieldName(tag), cfix::fieldName(Version::Fix44, tag)) << tag;
    EXPECT_EQ(cfix::valueName(150, "2"), "Fill (FIX 4.2)");
    EXPECT_TRUE(cfix::hasValueNames(39));
}

// Several spellings lead to one version, in either letter case and with or without the "FIX"
// prefix and the dots. The whole text has to match: "FIX.5.0" is refused although "FIX.5.0SP2"
// begins with it, and so is "4.4.4".
TEST(FixVersions, NamedByBeginStringNameAndShortForms) {
    struct Case {
        std::string_view text;
        std::optional<Version> v;
    };
    const Case cases[] = {
        {"FIX.4.2", Version::Fix42},
        {"4.2", Version::Fix42},
        {"42", Version::Fix42},
        {"fix42", Version::Fix42},
        {"FIX.4.3", Version::Fix43},
        {"FIX.4.4", Version::Fix44},
        {"FIX.5.0SP2", Version::Fix50Sp2},
        {"5.0sp2", Version::Fix50Sp2},
        {"50SP2", Version::Fix50Sp2},
        {"FIXT.1.1", Version::Fix50Sp2},
        {"FIX.4.1", std::nullopt},
        {"4.4.4", std::nullopt},
        {"", std::nullopt},
        {"FIX.5.0", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cfix::parseVersion(c.text), c.v) << c.text;

    // Both round trips run over every listed version. The first would fail if two versions shared
    // a BeginString, since the reverse lookup can return only one of them.
    for (const Version v : cfix::allVersions) {
        EXPECT_EQ(cfix::versionOfBeginString(cfix::beginStringOf(v)), v);
        EXPECT_EQ(cfix::parseVersion(cfix::versionName(v)), v);
    }
    // FIX 5.0 SP2 is the version whose BeginString names the session protocol, FIXT.1.1, so its
    // own name and its ApplVerID "9" are separate lookups. FIX 4.2 has no such ID and gives an
    // empty text.
    EXPECT_EQ(cfix::beginStringOf(Version::Fix50Sp2), "FIXT.1.1");
    EXPECT_EQ(cfix::versionName(Version::Fix50Sp2), "FIX.5.0SP2");
    EXPECT_EQ(cfix::defaultApplVerIdOf(Version::Fix50Sp2), "9");
    EXPECT_EQ(cfix::defaultApplVerIdOf(Version::Fix42), "");
    EXPECT_EQ(cfix::versionOfBeginString("FIX.5.0SP2"), std::nullopt);  // a name, not a BeginString
    EXPECT_EQ(cfix::defaultVersion, Version::Fix44);
}

}  // namespace
