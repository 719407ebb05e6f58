/*
 * Runs the task file readers on literal texts and compares what they make of them, in default mode
 * and in session mode. The default mode table goes twice through the same checks, once by
 * parseTaskText and once by loadFromFile, so both readers are held to the same answers. The
 * session mode table goes through parseSessionLines, and its first session is then compared with
 * what parseTaskText picks from the same text. loadFromFile moves the working directory of the
 * whole process while it runs, so nothing that depends on relative paths may run beside it.
 */
#include "tasks/task_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// loadConfig run in a fresh working directory that holds `text` as the task
// file: the reader of the real file, which reads it in chunks.
LoadResult loadFromFile(const std::string& text) {
    // mkdtemp writes the unique name over the X's, so this must be a writable array. If it fails,
    // the reason goes into BindAddr, which no case expects, so a failed setup cannot pass as a
    // case that expects stop.
    char dir[] = "/tmp/quorvane-unit-XXXXXX";
    if (!mkdtemp(dir)) return {{"mkdtemp failed", "", ""}, true};
    const std::string path = std::string(dir) + "/" + taskFileName;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadConfig opens it.
    std::ofstream(path, std::ios::binary) << text;
    char cwd[4096];
    LoadResult r{{"chdir failed", "", ""}, true};
    // loadConfig takes no path, so the directory itself has to change. The old one is fetched
    // first, since without it there is no way back; if either call fails, r keeps its "chdir
    // failed" result.
    if (getcwd(cwd, sizeof cwd) && chdir(dir) == 0) {
        r = loadConfig();
        // Going on would leave later tests in a directory that is about to be removed.
        if (chdir(cwd) != 0) std::abort();
    }
    // rmdir takes only an empty directory, so the file goes first.
    std::remove(path.c_str());
    rmdir(dir);
    return r;
}

// One text and the result expected from both readers. Where stop is true, the three strings are
// expected to be empty.
struct Case {
    const char* name;
    std::string text;
    bool stop;
    std::string bind, server, client;
};

// Each case read from a whole text and from a file.
TEST(TaskFile, SettingsLineFromWholeTextAndFromFile) {
    const std::string longLine(65535, 'x');    // one byte under the limit
    const std::string longId(65535 - 6, 'C');  // "h:1|S|" + longId: 65,535 bytes
    // A line is a settings line from three pieces on: "h:1 | S" is passed over, while a fourth
    // piece is ignored. The length limit counts a CR but not the LF: 65,535 bytes and "\n" are
    // read, the same bytes and "\r\n" make 65,536 and end the reading, even when a good settings
    // line follows. An over-long line after the settings line changes nothing.
    const Case cases[] = {
        {"template", std::string(taskTemplate), false, "0.0.0.0:9876", "Q-EXCHANGE",
         "QUARN_CLIENT"},
        {"blanks then comment is a comment", "   # a | b | c\nh:1|S|C\n", false, "h:1", "S", "C"},
        {"two pieces skipped", "h:1 | S\nh:2 | S2 | C2\n", false, "h:2", "S2", "C2"},
        {"four pieces", "x:1|S|C|extra\n", false, "x:1", "S", "C"},
        {"CRLF", "# c\r\nh:1 | S | C\r\nz:9|Z|Z\r\n", false, "h:1", "S", "C"},
        {"last line without LF", "h:1|S|C", false, "h:1", "S", "C"},
        {"empty pieces", "||\n", false, "", "", ""},
        {"unicode white space trimmed",
         "\xe3\x80\x80h:1\xc2\xa0|\t S \xe2\x80\x8a| C\xe2\x80\xaf\xc2\x85\n", false, "h:1", "S",
         "C"},
        {"inner white space kept", "h:1 | S X | C\n", false, "h:1", "S X", "C"},
        {"BOM is not white space", "\xef\xbb\xbf# a | b | c\nh:1|S|C\n", false, "\xef\xbb\xbf# a",
         "b", "c"},
        {"only comments and blanks", "# a\n\n   \n\t# b | c | d\n", true, "", "", ""},
        {"empty file", "", true, "", "", ""},
        {"line just under the limit is read", longLine + "\nh:1|S|C\n", false, "h:1", "S", "C"},
        {"over-long line ends reading", longLine + "x\nh:1|S|C\n", true, "", "", ""},
        {"over-long line with CR ends reading", longLine + "\r\nh:1|S|C\n", true, "", "", ""},
        {"over-long last line", "# c\n" + longLine + "|S|C", true, "", "", ""},
        {"settings before an over-long line", "h:1|S|C\n" + longLine + "xx\n", false, "h:1", "S",
         "C"},
        {"hash after pieces is data", "h:1 | #S | C\n", false, "h:1", "#S", "C"},
        {"settings line just under the limit", "h:1|S|" + longId + "\n", false, "h:1", "S", longId},
        {"last line just under the limit", "h:1|S|" + longId, false, "h:1", "S", longId},
        {"last line at the limit", "h:1|S|" + longId + "C", true, "", "", ""},
        {"settings line at the limit with CR", "h:1|S|" + longId + "\r\n", true, "", "", ""},
        // After a first line, so that the file reader gets the long line's
        // line feed in its second read rather than holding the limit unread.
        {"line at the limit after a comment", "# c\n" + longLine + "x\nh:1|S|C\n", true, "", "",
         ""},
        {"line at the limit with CR after a comment", "# c\n" + longLine + "\r\nh:1|S|C\n", true,
         "", "", ""},
        {"line under the limit after a comment", "# c\n" + longLine + "\nh:1|S|C\n", false, "h:1",
         "S", "C"},
    };
    for (const Case& c : cases) {
        for (const bool fromFile : {false, true}) {
            // Both readers share the checks below, so the trace has to say which case and which
            // reader failed.
            SCOPED_TRACE(std::string(c.name) + (fromFile ? " (file)" : " (text)"));
            const LoadResult r = fromFile ? loadFromFile(c.text) : parseTaskText(c.text);
            EXPECT_EQ(r.stop, c.stop);
            EXPECT_EQ(r.config.BindAddr, c.bind);
            EXPECT_EQ(r.config.ServerID, c.server);
            EXPECT_EQ(r.config.ClientID, c.client);
        }
    }
}

TEST(TaskFile, TrimSpace) {
    EXPECT_EQ(trimSpace(" \t\n\v\f\r a b \r"), "a b");
    // The literals are split because a hex escape takes in every hex digit after it: "\x80a" would
    // be one escape, not a byte and a letter. The trimmed characters are U+1680 in front and
    // U+2028, U+2029 and U+205F behind.
    EXPECT_EQ(trimSpace("\xe1\x9a\x80"
                        "a"
                        "\xe2\x80\xa8\xe2\x80\xa9\xe2\x81\x9f"),
              "a");
    // The byte order mark stays, which is why a file starting with one does not have its first "#"
    // seen as a comment in the table above.
    EXPECT_EQ(trimSpace("\xef\xbb\xbf"), "\xef\xbb\xbf");
    EXPECT_EQ(trimSpace("\xe2\x80\x8b"
                        "a"),
              "\xe2\x80\x8b"
              "a");                        // U+200B is not space
    EXPECT_EQ(trimSpace("\xc2"), "\xc2");  // a lone lead byte stays
    EXPECT_EQ(trimSpace("   "), "");
}

TEST(TaskFile, TemplateIsTheTwoLines) {
    // Pins the exact length, so an edit of the template has to be repeated here.
    EXPECT_EQ(taskTemplate.size(), 87u);
    EXPECT_EQ(taskTemplate.substr(0, 2), "# ");
    EXPECT_EQ(taskTemplate.back(), '\n');
}

}  // namespace

namespace {

// What session mode makes of a whole task file: the sessions in order (each
// "BIND|SERVER|CLIENT|VERSION@LINE", VERSION empty when not pinned), or the
// error naming the line.
struct SessionCase {
    const char* name;
    std::string text;
    // Compared only when error is empty.
    std::vector<std::string> sessions;
    std::string error;
};

// Flattens a session to one string so that whole lists compare at once. An unpinned version still
// leaves its bar: "h:1|S|C|@1".
std::string describe(const SessionLine& s) {
    return s.cfg.BindAddr + "|" + s.cfg.ServerID + "|" + s.cfg.ClientID + "|" +
           (s.version ? std::string(versionName(*s.version)) : std::string()) + "@" +
           std::to_string(s.lineNumber);
}

TEST(TaskFile, SessionLinesOfSessionMode) {
    // Line numbers count skipped lines too: after "# comment", "junk" and a blank, the settings
    // line is number 4. Before the settings line a malformed line is passed over; after it, the
    // same kind of line is an error. The fourth piece, ignored in default mode, must here be empty
    // or a known version, and a fifth is refused. A session is identified by ServerID and ClientID
    // without the address, so S/C on h:1 and again on h:2 is a duplicate.
    const std::vector<SessionCase> cases = {
        {"settings line alone", "h:1 | S | C\n", {"h:1|S|C|@1"}, ""},
        {"lines before the settings line are skipped as the default mode does",
         "# comment\njunk\n\nh:1 | S | C\n",
         {"h:1|S|C|@4"},
         ""},
        {"further lines add sessions, comments and blanks between",
         "h:1 | S | C1\r\n# another\n   \nh:1 | S | C2\nh:2 | T | *\n",
         {"h:1|S|C1|@1", "h:1|S|C2|@4", "h:2|T|*|@5"},
         ""},
        {"versions pinned by name, BeginString or short form",
         "h:1|S|A|FIX.4.2\nh:1|S|B| FIX.4.3 \nh:1|S|C|fix44\nh:1|S|D|FIXT.1.1\nh:1|S|E|5.0SP2\n",
         {"h:1|S|A|FIX.4.2@1", "h:1|S|B|FIX.4.3@2", "h:1|S|C|FIX.4.4@3", "h:1|S|D|FIX.5.0SP2@4",
          "h:1|S|E|FIX.5.0SP2@5"},
         ""},
        {"an empty fourth piece pins nothing", "h:1|S|C|\n", {"h:1|S|C|@1"}, ""},
        {"last line without a line feed", "h:1|S|C\nh:1|S|D", {"h:1|S|C|@1", "h:1|S|D|@2"}, ""},
        {"no settings line: no sessions, no error", "# nothing\n", {}, ""},
        {"a line that is no session line",
         "h:1|S|C\nh:1|S\n",
         {},
         "line 2: a session line is HOST:PORT | ServerID | ClientID [| FIX version]"},
        {"five pieces",
         "h:1|S|C|FIX.4.4|x\n",
         {},
         "line 1: a session line is HOST:PORT | ServerID | ClientID [| FIX version]"},
        {"an unknown version",
         "h:1|S|C\n\nh:1|S|D|FIX.4.1\n",
         {},
         "line 3: unknown FIX version \"FIX.4.1\" (FIX.4.2, FIX.4.3, FIX.4.4 or FIX.5.0SP2)"},
        {"an empty ClientID",
         "h:1|S|C\nh:1|S| \n",
         {},
         "line 2: HOST:PORT, ServerID and ClientID must not be empty"},
        {"an empty address",
         "h:1|S|C\n|S|D\n",
         {},
         "line 2: HOST:PORT, ServerID and ClientID must not be empty"},
        {"ServerID \"*\"",
         "h:1|S|C\nh:1|*|D\n",
         {},
         "line 2: ServerID cannot be \"*\": only a ClientID takes any CompID"},
        {"a session given twice, even on another listener",
         "h:1|S|C\nh:2 | S | C\n",
         {},
         "line 2: session S/C is already on line 1"},
        {"the same ClientID of another ServerID is another session",
         "h:1|S|C\nh:1|T|C\n",
         {"h:1|S|C|@1", "h:1|T|C|@2"},
         ""},
        {"an over-long line after the settings line",
         "h:1|S|C\n" + std::string(maxTaskLineBytes, 'x') + "\n",
         {},
         "line 2: longer than 65535 bytes"},
    };
    for (const SessionCase& c : cases) {
        const SessionLines r = parseSessionLines(c.text);
        std::vector<std::string> got;
        for (const SessionLine& s : r.sessions) got.push_back(describe(s));
        EXPECT_EQ(r.error, c.error) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(got, c.sessions) << c.name;
        }
        // back() needs a non-empty list. Looking at the last session is enough to meet the "*"
        // line, which ends its case.
        if (!r.sessions.empty()) {
            EXPECT_EQ(r.sessions.back().anyClient(), r.sessions.back().cfg.ClientID == "*")
                << c.name;
        }
        // The settings line is the one the default mode reads.
        const LoadResult settings = parseTaskText(c.text);
        if (c.error.empty() && !r.sessions.empty()) {
            EXPECT_EQ(settings.config.BindAddr, r.sessions.front().cfg.BindAddr) << c.name;
            EXPECT_EQ(settings.config.ClientID, r.sessions.front().cfg.ClientID) << c.name;
        }
    }
}

// The file reader gives what the text reader gives, and names a missing file.
TEST(TaskFile, SessionLinesFromFile) {
    char dir[] = "/tmp/quorvane-unit-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/" + taskFileName;
    // The third line is wrong on purpose, so the expected error also shows that the reader got
    // through the whole file with its line count right.
    std::ofstream(path, std::ios::binary) << "h:1|S|C\nh:2|S|*|FIX.4.2\nbad\n";
    // Starts at a value neither read is expected to leave, so the 0 below shows that
    // readSessionLines set it. A bad line is reported in r.error while err stays 0; err is for
    // failures to read the file.
    int err = -1;
    const SessionLines r = readSessionLines(path, err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(r.error, "line 3: a session line is HOST:PORT | ServerID | ClientID [| FIX version]");
    // The directory stays and the file goes, so the second read meets ENOENT.
    std::remove(path.c_str());
    const SessionLines missing = readSessionLines(path, err);
    EXPECT_EQ(err, ENOENT);
    EXPECT_TRUE(missing.sessions.empty());
    rmdir(dir);
}

}  // namespace
