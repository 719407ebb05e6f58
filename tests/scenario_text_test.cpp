// The scenario text reader: good texts and what they give, bad lines with the
// line and the words reported, the limits at and past their bounds, and the
// built-in table.
#include "fix/scenario_text.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The result is dereferenced unchecked, so this is only for literals known to parse.
Fixed fx(std::string_view s) { return *parseFixed(s); }

// Reads a text that must be good. A failure is recorded with the reader's line and words, but the
// table is still returned, so callers check sizes before they index. `counts` is handed on as it
// is; null means the caller does not want them.
ScenarioTable parsed(std::string_view text, ScenarioTextCounts* counts = nullptr) {
    ScenarioTable t;
    ScenarioTextError err;
    EXPECT_TRUE(parseScenarioText(text, t, err, counts)) << "line " << err.line << ": " << err.what;
    return t;
}

// Reads a text that must be refused and returns the error. The table gets a marker beforehand, so
// a reader that writes to it before it has seen the whole text is caught.
ScenarioTextError failure(std::string_view text) {
    ScenarioTable t;
    t.source = "untouched";
    ScenarioTextError err;
    EXPECT_FALSE(parseScenarioText(text, t, err));
    EXPECT_EQ(t.source, "untouched");  // a failed read leaves the table as it was
    // Good rules ahead of the bad line must not leak out either: in "rule a : ack" given twice,
    // the first one is fine by itself.
    EXPECT_TRUE(t.rules.empty());
    return err;
}

// Asked of the table each time, so the tests that add it to their own rules keep working when the
// table grows; the last test is the one that fixes the number.
std::size_t builtinCount() { return builtinScenarios().rules.size(); }

// `check` gets the table read from `text`; the test has already made sure that the read succeeded.
struct Good {
    const char* name;
    std::string text;
    std::function<void(const ScenarioTable&)> check;
};

TEST(ScenarioText, GoodTextsGiveTheirTable) {
    const Good cases[] = {
        {"venue settings, by name and by FIX character",
         "instrument AAPL reference=190.5 band=150..250.25\n"
         "instrument BTC/USD reference=60000\n"
         "max-qty 1000.5\nend-of-day 21:30\norder-types market limit 3\n"
         "times-in-force day ioc 6\nlot-decimals 8\nbuiltin-scenarios off\n",
         [](const ScenarioTable& t) {
             const VenueRules& v = t.venue;
             // The size is asserted before the indexing below: a failed ASSERT leaves the lambda
             // at once.
             ASSERT_EQ(v.instruments.size(), 2u);
             EXPECT_EQ(v.instruments[0].symbol, "AAPL");
             EXPECT_EQ(v.instruments[0].referencePrice, fx("190.5"));
             EXPECT_EQ(v.instruments[0].bandLow, fx("150"));
             EXPECT_EQ(v.instruments[0].bandHigh, fx("250.25"));
             // A band is optional, and without one both ends stay unset instead of being zero.
             EXPECT_FALSE(v.instruments[1].bandLow || v.instruments[1].bandHigh);
             EXPECT_FALSE(v.instruments[0].book || v.instruments[1].book);
             EXPECT_EQ(v.maxQty, fx("1000.5"));
             // Kept as minutes after midnight UTC: 21:30 is 21 * 60 + 30 = 1290.
             EXPECT_EQ(v.endOfDayMinutesUtc, 21 * 60 + 30);
             // Names and raw FIX characters may be mixed on one line and end up as one string of
             // characters: market, limit and 3 give "123", and day, ioc and 6 give "036" below.
             EXPECT_EQ(v.ordTypes, "123");
             EXPECT_EQ(v.timesInForce, "036");
             EXPECT_EQ(v.lotDecimals, 8);
             EXPECT_TRUE(t.rules.empty());
         }},
        {"instruments that trade in the book, with and without the venue's quotes",
         "instrument XBT reference=100 band=50..150 book self-trade=cancel-incoming\n"
         "instrument SOL reference=10.5 liquidity=4 size=25 spread=0.03 tick=0.01 "
         "interval=250ms seed=42 max-step=2\n"
         "instrument ETH reference=20 liquidity=1 interval=75\n",
         [](const ScenarioTable& t) {
             const auto& ins = t.venue.instruments;
             ASSERT_EQ(ins.size(), 3u);
             // The word `book` is enough for this; the venue's own quotes are a separate choice,
             // and this instrument has none.
             EXPECT_TRUE(ins[0].book);
             EXPECT_EQ(ins[0].selfTrade, SelfTradePrevention::CancelIncoming);
             EXPECT_FALSE(ins[0].liquidity);
             // Asserted, since the next lines dereference it.
             ASSERT_TRUE(ins[1].liquidity);
             EXPECT_TRUE(ins[1].book);  // quotes trade in a book
             const LiquidityConfig& w = ins[1].liquidity->walk;
             EXPECT_EQ(w.levels, 4u);
             EXPECT_EQ(w.size, fx("25"));
             EXPECT_EQ(w.spread, fx("0.03"));
             EXPECT_EQ(w.tick, fx("0.01"));
             EXPECT_EQ(w.seed, 42u);
             EXPECT_EQ(w.maxStep, 2u);
             // The walk has no setting of its own for this: it starts from the instrument's
             // reference price.
             EXPECT_EQ(w.reference, fx("10.5"));
             EXPECT_EQ(ins[1].liquidity->intervalMs, 250);
             ASSERT_TRUE(ins[2].liquidity);  // the defaults: 100 a quote, one tick apart
             EXPECT_EQ(ins[2].liquidity->walk.size, fx("100"));
             EXPECT_EQ(ins[2].liquidity->walk.spread, fx("0.01"));
             // A duration without a unit is in milliseconds, so 75 here and 250ms above are in the
             // same unit.
             EXPECT_EQ(ins[2].liquidity->intervalMs, 75);
         }},
        {"defaults", "",
         [](const ScenarioTable& t) {
             // An empty text is a good one: it gives the default venue settings and the built-in
             // rules.
             EXPECT_TRUE(t.venue.instruments.empty());
             EXPECT_FALSE(t.venue.maxQty);
             EXPECT_EQ(t.venue.ordTypes, "12");
             // The characters of day, gtc, ioc, fok and gtd; 2 is not among them and has to be
             // allowed by a times-in-force line.
             EXPECT_EQ(t.venue.timesInForce, "01346");
             EXPECT_EQ(t.venue.lotDecimals, 0);
             EXPECT_EQ(t.rules.size(), builtinCount());
         }},
        {"every condition",
         "builtin-scenarios off\n"
         "rule all symbol=QV-X* account=ACC/1 side=sell qty=10..100 price=..5.5 type=stop-limit "
         "tif=gtd : ack\n"
         "rule raw side=7 qty=5 price=-1.5.. type=P tif=2 : ack\n",
         [](const ScenarioTable& t) {
             ASSERT_EQ(t.rules.size(), 2u);
             const ScenarioMatch& m = t.rules[0].match;
             EXPECT_EQ(m.symbol, "QV-X*");
             EXPECT_EQ(m.account, "ACC/1");
             // Conditions are stored as FIX characters, so sell becomes "2", stop-limit "4" and
             // gtd "6"; a raw character such as side=7 or type=P below is kept as given.
             EXPECT_EQ(m.side, "2");
             EXPECT_EQ(m.qty.min, fx("10"));
             EXPECT_EQ(m.qty.max, fx("100"));
             // A range may be open at one end: "..5.5" has no minimum, and "-1.5.." in the second
             // rule has no maximum. An unset end means no bound, not zero.
             EXPECT_FALSE(m.price.min);
             EXPECT_EQ(m.price.max, fx("5.5"));
             EXPECT_EQ(m.ordType, "4");
             EXPECT_EQ(m.timeInForce, "6");
             const ScenarioMatch& r = t.rules[1].match;
             EXPECT_EQ(r.side, "7");
             // A single number is a range of one value, so both ends are 5.
             EXPECT_EQ(r.qty.min, fx("5"));
             EXPECT_EQ(r.qty.max, fx("5"));
             EXPECT_EQ(r.price.min, fx("-1.5"));
             EXPECT_FALSE(r.price.max);
             EXPECT_EQ(r.ordType, "P");
             EXPECT_EQ(r.timeInForce, "2");
             EXPECT_EQ(t.rules[1].line, 3);
         }},
        {"every step",
         "builtin-scenarios off\n"
         "rule s : 500ms pending-new, 1s ack, fill 10 at 99.5, 0ms fill 12.5%, fill rest,"
         "cancel \"a, b: # c\", reject 3 \"r\", reject, expire \"\", done-for-day,"
         "refuse-cancel 99 \"x\", refuse-replace 6, pending-cancel 2s, pending-replace, silent,"
         "manual\n",
         [](const ScenarioTable& t) {
             ASSERT_EQ(t.rules.size(), 1u);
             const auto& s = t.rules[0].steps;
             // The pieces of the literal are joined without a newline, so all 16 steps belong to
             // one rule; some commas have no blank after them, which must not matter.
             ASSERT_EQ(s.size(), 16u);
             EXPECT_EQ(s[0].kind, StepKind::PendingNew);
             EXPECT_EQ(s[0].delayMs, 500);
             EXPECT_EQ(s[1].kind, StepKind::Ack);
             // Delays are kept in milliseconds whatever the unit: 1s is 1000.
             EXPECT_EQ(s[1].delayMs, 1000);
             EXPECT_EQ(s[2].kind, StepKind::Fill);
             // `amount` says which of the other fields counts: qty for "fill 10", percent for
             // "fill 12.5%", and neither for "fill rest".
             EXPECT_EQ(s[2].amount, FillAmount::Qty);
             EXPECT_EQ(s[2].qty, fx("10"));
             EXPECT_EQ(s[2].price, fx("99.5"));
             EXPECT_EQ(s[3].amount, FillAmount::Percent);
             EXPECT_EQ(s[3].percent, fx("12.5"));
             // Without "at" the price stays unset, so it can be told from a given one.
             EXPECT_FALSE(s[3].price);
             EXPECT_EQ(s[4].amount, FillAmount::Rest);
             EXPECT_EQ(s[5].kind, StepKind::Cancel);
             // Inside quotes the comma, the colon and the '#' are plain text and do not end the
             // step, the conditions or the line.
             EXPECT_EQ(s[5].text, "a, b: # c");
             EXPECT_EQ(s[6].kind, StepKind::Reject);
             EXPECT_EQ(s[6].reason, 3);
             EXPECT_EQ(s[6].text, "r");
             // Reason and text are both optional; a bare reject gives reason 0 and an empty text.
             EXPECT_EQ(s[7].reason, 0);
             EXPECT_EQ(s[7].text, "");
             EXPECT_EQ(s[8].kind, StepKind::Expire);
             EXPECT_EQ(s[9].kind, StepKind::DoneForDay);
             EXPECT_EQ(s[10].kind, StepKind::RefuseCancel);
             EXPECT_EQ(s[10].reason, 99);
             EXPECT_EQ(s[10].text, "x");
             EXPECT_EQ(s[11].kind, StepKind::RefuseReplace);
             EXPECT_EQ(s[11].reason, 6);
             EXPECT_EQ(s[12].kind, StepKind::PendingCancel);
             // A duration after the step is its hold, while one before it is its delay.
             // "pending-cancel 2s" therefore holds for 2000 ms and starts without a delay, as the
             // loop at the end confirms.
             EXPECT_EQ(s[12].holdMs, 2000);
             EXPECT_EQ(s[13].kind, StepKind::PendingReplace);
             EXPECT_EQ(s[13].holdMs, 0);
             EXPECT_EQ(s[14].kind, StepKind::Silent);
             EXPECT_EQ(s[15].kind, StepKind::Manual);
             // Only the first two steps were given a delay above zero; the explicit 0ms of the
             // fourth reads the same as none.
             for (std::size_t i = 2; i < s.size(); ++i) EXPECT_EQ(s[i].delayMs, 0) << i;
         }},
        {"comments, blanks, CRLF and the colon's places",
         "# head\r\n\r\n \t\r\nrule a side=buy: ack # tail\r\n"
         "rule b :ack\nrule c symbol=A:B : ack\nrule d:\tack#x\n",
         [](const ScenarioTable& t) {
             ASSERT_EQ(t.rules.size(), 4 + builtinCount());
             EXPECT_EQ(t.rules[0].name, "a");
             // The comment, the empty line and the line of blanks before it all count, and a CR LF
             // is one line end.
             EXPECT_EQ(t.rules[0].line, 4);
             EXPECT_EQ(t.rules[0].match.side, "1");
             // A colon ends the conditions only at the edge of a word, as in "side=buy:" or
             // ":ack"; the one inside A:B belongs to the symbol.
             EXPECT_EQ(t.rules[2].match.symbol, "A:B");
             EXPECT_EQ(t.rules[3].name, "d");
             // The '#' needs no blank before it: "ack#x" is the step ack and a comment.
             ASSERT_EQ(t.rules[3].steps.size(), 1u);
         }},
        {"the built-in rules follow the text's own, with their own lines",
         "rule mine symbol=QV-REST* : silent\n",
         [](const ScenarioTable& t) {
             const ScenarioTable b = builtinScenarios();
             ASSERT_EQ(t.rules.size(), 1 + b.rules.size());
             EXPECT_EQ(t.rules[0].name, "mine");  // first, so it wins over the built-in rest
             for (std::size_t i = 0; i < b.rules.size(); ++i) {
                 EXPECT_EQ(t.rules[i + 1].name, b.rules[i].name);
                 // The built-in rules keep the line numbers of their own text, so they are not
                 // shifted by the lines read before them.
                 EXPECT_EQ(t.rules[i + 1].line, b.rules[i].line);
             }
         }},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.name);
        // Each check works on a freshly read table, so no case depends on another.
        c.check(parsed(c.text));
    }
}

TEST(ScenarioText, CountsTellTheTextsRulesFromTheBuiltIn) {
    // One object serves both reads, so the second must overwrite the first: ownRules goes to 1,
    // not 3, and builtinAppended back to false.
    ScenarioTextCounts counts;
    parsed("rule a : ack\nrule b : ack\n", &counts);
    EXPECT_EQ(counts.ownRules, 2u);
    EXPECT_TRUE(counts.builtinAppended);
    // The switch comes after the rule here and still works, so its place in the text does not
    // matter.
    const ScenarioTable off = parsed("rule a : ack\nbuiltin-scenarios off\n", &counts);
    EXPECT_EQ(counts.ownRules, 1u);
    EXPECT_FALSE(counts.builtinAppended);
    EXPECT_EQ(off.rules.size(), 1u);
}

// A text with one bad line, the number of that line, and the exact words of the report.
struct Bad {
    std::string text;
    int line;
    std::string what;
};

TEST(ScenarioText, BadLinesAreReportedWithTheirLineAndWord) {
    const std::string steps =
        " (steps: pending-new, ack, fill, cancel, reject, expire, done-for-day, refuse-cancel, "
        "refuse-replace, pending-cancel, pending-replace, silent, manual)";
    const std::string conds = " (conditions: symbol, account, side, qty, price, type, tif)";
    // Long words are cut to 40 characters in a report: the name of 65 letters shows 40 of them and
    // "...", while the text of 201 shows its opening quote and 39 letters. A thing given twice is
    // reported on its second line; for rules the words also name the first. "weight=3" shows that
    // an unexpected word is reported ahead of a missing reference.
    const Bad cases[] = {
        {"# ok\n\nrule a : fil 3\n", 3, "unknown step 'fil'" + steps},
        {"rules a : ack\n", 1,
         "unknown word 'rules' at the start of a line (lines: instrument, max-qty, end-of-day, "
         "order-types, times-in-force, lot-decimals, builtin-scenarios, rule)"},
        {"rule a ack\n", 1,
         "'ack' is not a condition NAME=VALUE" + conds.substr(0, conds.size() - 1) +
             "), or the ':' before the steps is missing"},
        {"rule a side=buy\n", 1, "rule 'a' has no ':' before its steps"},
        {"rule a :\n", 1, "rule 'a' has no steps after ':'"},
        {"rule a : ack,\n", 1, "a step is missing between two ',' or after the last one"},
        {"rule a : ack,, ack\n", 1, "a step is missing between two ',' or after the last one"},
        {"rule a : ack\nrule a : ack\n", 2, "rule name 'a' given twice (line 1)"},
        {"rule a/b : ack\n", 1,
         "rule name 'a/b' may hold only letters, digits, '.', '_' and '-' (at most 64)"},
        {"rule " + std::string(65, 'n') + " : ack\n", 1,
         "rule name '" + std::string(40, 'n') +
             "...' may hold only letters, digits, '.', '_' and '-' (at most 64)"},
        {"rule a colour=red : ack\n", 1, "unknown condition 'colour'" + conds},
        {"rule a side=buy side=sell : ack\n", 1, "condition 'side' given twice in one rule"},
        {"rule a side=short : ack\n", 1, "unknown side 'short' (buy, sell or 1-9)"},
        {"rule a type=iceberg : ack\n", 1,
         "unknown order type 'iceberg' (market, limit, stop, stop-limit or one FIX character)"},
        {"rule a tif=gtx : ack\n", 1,
         "unknown time in force 'gtx' (day, gtc, ioc, fok, gtd or one FIX character)"},
        {"rule a qty=100..10 : ack\n", 1, "qty range '100..10' runs backwards (its low end first)"},
        {"rule a price=.. : ack\n", 1,
         "price range '..' has no bound (like 10..100, 10.. or ..100)"},
        {"rule a qty=1e3 : ack\n", 1, "'1e3' is not a qty (a decimal number like 100 or 2.5)"},
        {"rule a symbol=A*B : ack\n", 1,
         "symbol 'A*B' has a '*' before its end ('*' only ends a prefix)"},
        {"rule a symbol= : ack\n", 1, "symbol pattern is empty"},
        {"rule a account=\x01 : ack\n", 1,
         "account '\x01' may hold printable ASCII only, without blanks, '=' or ','"},
        {"rule a : 5x ack\n", 1, "'5x' is not a delay (like 250ms or 5s)"},
        {"rule a : 86401s ack\n", 1, "delay '86401s' is longer than a day"},
        {"rule a : 200ms\n", 1, "delay '200ms' has no step after it"},
        {"rule a : fill\n", 1,
         "fill needs an amount: rest, a quantity or a percentage (fill rest, fill 10, fill 50%)"},
        {"rule a : fill 0\n", 1, "fill quantity '0' is not above zero"},
        {"rule a : fill 100.5%\n", 1, "fill percentage '100.5%' is above 100%"},
        {"rule a : fill 0%\n", 1, "fill percentage '0' is not above zero"},
        {"rule a : fill rest at\n", 1, "'fill ... at' needs a price after 'at'"},
        {"rule a : fill rest at x\n", 1,
         "'x' is not a fill price (a decimal number like 100 or 2.5)"},
        {"rule a : reject 12\n", 1, "'12' is not a OrdRejReason (0-11, 13, 14, 15 or 99)"},
        {"rule a : refuse-cancel 7\n", 1, "'7' is not a CxlRejReason (0-6 or 99)"},
        {"rule a : pending-cancel soon\n", 1, "'soon' is not a hold (like 250ms or 5s)"},
        {"rule a : ack \"hi\"\n", 1, "unexpected '\"hi\"' after step 'ack'"},
        {"rule a : cancel \"a\" \"b\"\n", 1, "unexpected '\"b\"' after step 'cancel'"},
        {"rule a : cancel \"open\n", 1, "a quoted text is not closed: '\"open'"},
        {"rule a : cancel \"x\"y, ack\n", 1,
         "a quoted text must stand apart from the word after it: '\"x\"y,'"},
        {"rule a : cancel x\"y\"\n", 1,
         "a quoted text must stand apart from the word before it: 'x\"'"},
        {"rule a : cancel \"t\xc3\xa9\"\n", 1,
         "text '\"t\xc3\xa9\"' may hold printable ASCII only"},
        {"rule a : cancel \"\t\"\n", 1, "text '\"\t\"' may hold printable ASCII only"},
        {"rule a : cancel \"" + std::string(201, 'x') + "\"\n", 1,
         "text '\"" + std::string(39, 'x') + "...' is longer than 200 characters"},
        {"rule a : ack : ack\n", 1, "unexpected ':' among the steps"},
        {"instrument X\n", 1,
         "instrument needs: "
         "instrument SYMBOL reference=PRICE [band=LOW..HIGH] [book] "
         "[self-trade=off|cancel-resting|cancel-incoming] [liquidity=LEVELS size=QTY spread=PRICE "
         "tick=PRICE interval=DURATION seed=N max-step=TICKS]"},
        {"instrument X band=1..2 weight=3\n", 1,
         "unexpected 'weight=3' in instrument line ("
         "instrument SYMBOL reference=PRICE [band=LOW..HIGH] [book] "
         "[self-trade=off|cancel-resting|cancel-incoming] [liquidity=LEVELS size=QTY spread=PRICE "
         "tick=PRICE interval=DURATION seed=N max-step=TICKS]"
         ")"},
        {"instrument X reference=10 size=3\n", 1, "instrument 'X': 'size' needs liquidity=LEVELS"},
        {"instrument X reference=10 book book\n", 1, "'book' given twice in instrument 'X'"},
        {"instrument X reference=10 self-trade=maybe\n", 1,
         "self-trade takes off, cancel-resting or cancel-incoming, not 'maybe'"},
        {"instrument X reference=10 liquidity=0\n", 1,
         "'liquidity' '0' is not a number from 1 to 1000"},
        {"instrument X reference=10 liquidity=2 interval=5ms\n", 1,
         "interval '5ms' is shorter than 10ms"},
        {"instrument X reference=10 liquidity=2 tick=0\n", 1, "tick '0' is not above zero"},
        {"instrument X reference=10 band=11..20\n", 1,
         "instrument 'X': its band must hold the reference price (LOW <= reference <= HIGH)"},
        {"instrument X reference=10 band=5..\n", 1, "band '5..' needs both ends: band=LOW..HIGH"},
        {"instrument X* reference=1\n", 1,
         "instrument symbol 'X*' is a pattern; give the symbol itself"},
        {"instrument X reference=1\ninstrument X reference=2\n", 2, "instrument 'X' given twice"},
        {"max-qty -5\n", 1, "max-qty '-5' is not above zero"},
        {"max-qty 5\nmax-qty 6\n", 2, "'max-qty' given twice"},
        {"max-qty\n", 1, "'max-qty' needs a value: max-qty QTY"},
        {"end-of-day 24:00\n", 1, "'24:00' is not a time of day HH:MM (00:00 to 23:59, UTC)"},
        {"end-of-day 9:5\n", 1, "'9:5' is not a time of day HH:MM (00:00 to 23:59, UTC)"},
        {"end-of-day 17:30 18:00\n", 1, "'end-of-day' takes one value: end-of-day HH:MM (UTC)"},
        {"order-types 1 1\n", 1, "'1' given twice in 'order-types'"},
        {"order-types\n", 1, "'order-types' needs at least one value"},
        {"times-in-force day, gtc\n", 1, "unexpected ',' in 'times-in-force' line"},
        {"lot-decimals 9\n", 1, "lot-decimals '9' is not a number from 0 to 8"},
        {"builtin-scenarios maybe\n", 1, "builtin-scenarios takes off or on, not 'maybe'"},
        {"\"quoted\" first\n", 1, "a line starts with a word, not '\"quoted\"'"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.text);
        // This also checks, for each text here, that the table was left alone.
        const ScenarioTextError err = failure(c.text);
        // Line and words are checked apart, so a right message on a wrong line still fails.
        EXPECT_EQ(err.line, c.line);
        EXPECT_EQ(err.what, c.what);
    }
}

// Each bound is taken at its value and refused one past it, on the right line.
TEST(ScenarioText, LimitsHoldAtTheirBoundAndStopOnePast) {
    auto rules = [](std::size_t n) {
        std::string s = "builtin-scenarios off\n";
        for (std::size_t i = 0; i < n; ++i) s += "rule r" + std::to_string(i) + " : ack\n";
        return s;
    };
    EXPECT_EQ(parsed(rules(1000)).rules.size(), 1000u);
    EXPECT_EQ(failure(rules(1001)).line, 1002);

    // The opening "ack" is the first step, so the loop starts at 1 and the rule has n steps in
    // all.
    auto steps = [](std::size_t n) {
        std::string s = "rule a : ack";
        for (std::size_t i = 1; i < n; ++i) s += ", 1ms fill 1";
        return s;
    };
    EXPECT_EQ(parsed(steps(64)).rules[0].steps.size(), 64u);
    EXPECT_EQ(failure(steps(65)).what, "rule 'a' has more than 64 steps");

    auto instruments = [](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s += "instrument S" + std::to_string(i) + " reference=1\n";
        return s;
    };
    EXPECT_EQ(parsed(instruments(1000)).venue.instruments.size(), 1000u);
    const ScenarioTextError many = failure(instruments(1001));
    EXPECT_EQ(many.line, 1001);
    EXPECT_EQ(many.what, "more than 1000 instruments");

    // A line of 4096 bytes before its CR LF is read; one byte more is not.
    std::string line = "rule a : ack #";
    // Fills the comment up until the line has exactly maxScenarioLineBytes bytes: what follows the
    // '#' is ignored as content but counts towards the length.
    line += std::string(maxScenarioLineBytes - line.size(), 'c');
    EXPECT_EQ(parsed("\n" + line + "\n").rules.size(), 1 + builtinCount());
    // The last line needs no newline at its end, and the bound is the same for it.
    EXPECT_EQ(parsed(line).rules.size(), 1 + builtinCount());
    // The leading newline makes the long line the second, so the number reported is shown to be
    // its own and not just 1.
    const ScenarioTextError longLine = failure("\n" + line + "c\n");
    EXPECT_EQ(longLine.line, 2);
    EXPECT_EQ(longLine.what, "line longer than 4096 bytes");

    const std::string text200(200, 't');
    // The limit is on the text between the quotes, which are not counted; 201 characters are
    // refused in the table of bad lines.
    EXPECT_EQ(parsed("rule a : cancel \"" + text200 + "\"").rules[0].steps[0].text, text200);
    // One day is 86400 s or 86400000 ms. Both spellings reach the same bound, as a delay and as a
    // hold; 86401s is refused above.
    const ScenarioTable day = parsed("rule a : 86400s ack, 86400000ms pending-cancel 86400s");
    EXPECT_EQ(day.rules[0].steps[1].delayMs, maxScenarioDelayMs);
    EXPECT_EQ(day.rules[0].steps[1].holdMs, maxScenarioDelayMs);
    // This number does not fit a signed 64-bit integer. It must be refused as no delay at all, not
    // wrap round to a small one that would pass.
    EXPECT_EQ(failure("rule a : 99999999999999999999s ack").what,
              "'99999999999999999999s' is not a delay (like 250ms or 5s)");
}

TEST(ScenarioText, BuiltInTableIsReadableAndKeepsToItsTestSymbols) {
    ScenarioTable t;
    ScenarioTextError err;
    ScenarioTextCounts counts;
    // The built-in text is read here as if it were a user's own file. The added line keeps the
    // reader from appending the same rules again, so the sizes can be compared below.
    ASSERT_TRUE(parseScenarioText(std::string(builtinScenarioText()) + "builtin-scenarios off\n", t,
                                  err, &counts))
        << "line " << err.line << ": " << err.what;
    const ScenarioTable b = builtinScenarios();
    EXPECT_EQ(b.source, "built-in");
    ASSERT_EQ(b.rules.size(), t.rules.size());
    // Adding or removing a built-in rule means changing this number, along with the start-up line
    // that states it.
    ASSERT_EQ(b.rules.size(), 16u);

    // The built-in text cut at its newlines. It starts with one empty string and each newline
    // opens the next, so line n of the text is at index n - 1.
    const std::vector<std::string> lines = [] {
        std::vector<std::string> v{""};
        for (char c : builtinScenarioText()) {
            if (c == '\n')
                v.emplace_back();
            else
                v.back().push_back(c);
        }
        return v;
    }();
    // One flag for each kind of step, all false at first. The size comes from Manual, which must
    // therefore stay the last kind.
    std::vector<bool> kinds(static_cast<int>(StepKind::Manual) + 1);
    for (const ScenarioRule& r : b.rules) {
        SCOPED_TRACE(r.name);
        // Picked by a "QV-" prefix that starts no other rule's symbol.
        const std::string& sym = r.match.symbol;
        // The shortest symbol with something between "QV-" and the '*' has five characters, like
        // QV-A*.
        ASSERT_GE(sym.size(), 5u);
        EXPECT_EQ(sym.substr(0, 3), "QV-");
        EXPECT_EQ(sym.back(), '*');
        const std::string prefix = sym.substr(0, sym.size() - 1);
        // Each rule is compared with all the others, so both directions of a pair are covered.
        // "QV-A*" beside "QV-AB*" would fail, because QV-A starts the second; without such
        // overlaps the order of the rules cannot change which one an order gets.
        for (const ScenarioRule& other : b.rules) {
            // Compared by address, which works because both loops run over the same vector.
            if (&other == &r) continue;
            EXPECT_NE(other.match.symbol.rfind(prefix, 0), 0u) << other.name;
        }
        // The symbol has to be enough to pick the rule, so a test can send either side, any
        // account and a small quantity.
        EXPECT_TRUE(r.match.side.empty() && r.match.account.empty() && !r.match.qty.min);
        // Said in a comment just above it.
        ASSERT_GE(r.line, 2);
        // `line` counts from 1, so the rule itself is at index line - 1 and the comment above it
        // at line - 2; the check before this keeps that index from going below zero.
        EXPECT_EQ(lines[static_cast<std::size_t>(r.line) - 2].substr(0, 2), "# ");
        // Quick enough for tests, but for the late acknowledgement.
        int64_t total = 0;
        // Holds count as well as delays, since a test has to wait for both.
        for (const ScenarioStep& s : r.steps) {
            total += s.delayMs + s.holdMs;
            kinds[static_cast<std::size_t>(s.kind)] = true;
        }
        // In milliseconds for the whole rule: steps of 300 and 500 would just pass, one more
        // millisecond would not.
        EXPECT_LE(total, r.name == "late-ack" ? 5300 : 800);
    }
    // Checked after the loop because the flags are gathered over all the rules: together they must
    // show every kind of step at least once, so a new kind also needs a built-in rule that uses
    // it.
    for (std::size_t k = 0; k < kinds.size(); ++k) EXPECT_TRUE(kinds[k]) << "step kind " << k;
    EXPECT_TRUE(b.venue.instruments.empty());  // any symbol taken
}

}  // namespace
