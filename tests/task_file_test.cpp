/*
 * These tests check the reading of the task file's settings line, the trimming of white space
 * around its pieces and the fixed template text. The main test runs one table of inputs twice:
 * once through parseTaskText on a whole string and once through loadConfig on a real file, and
 * expects the same result from both. The file route changes the process's working directory for
 * the length of each call, so these cases cannot share the process with threads that use relative
 * paths.
 */
#include "tasks/task_file.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// loadConfig run in a fresh working directory that holds `text` as the task
// file: the reader of the real file, which reads it in chunks.
LoadResult loadFromFile(const std::string& text) {
    // mkdtemp replaces the X characters in place, so the name must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/quorvane-unit-XXXXXX";
    // No case expects this text, so a failed setup shows up as a failed comparison that names its
    // cause.
    if (!mkdtemp(dir)) return {{"mkdtemp failed", "", ""}, true};
    const std::string path = std::string(dir) + "/" + taskFileName;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadConfig opens it. Binary mode keeps CR and LF as written.
    std::ofstream(path, std::ios::binary) << text;
    char cwd[4096];
    // This result stands if getcwd or chdir fails and loadConfig is never reached.
    LoadResult r{{"chdir failed", "", ""}, true};
    if (getcwd(cwd, sizeof cwd) && chdir(dir) == 0) {
        // loadConfig takes no path, so only the working directory decides which file it reads.
        r = loadConfig();
        // Going on would leave the later cases in a directory that is about to be removed.
        if (chdir(cwd) != 0) std::abort();
    }
    // The file has to go first, since rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
    return r;
}

// One input and its expected outcome. Where stop is true the three settings are expected to be
// empty.
struct Case {
    const char* name;
    std::string text;
    bool stop;
    std::string bind, server, client;
};

// Each case read from a whole text and from a file.
TEST(TaskFile, SettingsLineFromWholeTextAndFromFile) {
    // The limit counts a CR but not the LF: 65,535 bytes and LF are read, while one more x, or a
    // CR before the LF, makes 65,536 and ends the reading.
    const std::string longLine(65535, 'x');    // one byte under the limit
    const std::string longId(65535 - 6, 'C');  // "h:1|S|" + longId: 65,535 bytes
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
        // The two readers must agree on every input, also where a line spans several chunks of the
        // file.
        for (const bool fromFile : {false, true}) {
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
    // These are U+1680 in front and U+2028, U+2029 and U+205F behind. The literal is split because
    // a hex escape would otherwise take the following "a" as one more digit.
    EXPECT_EQ(trimSpace("\xe1\x9a\x80"
                        "a"
                        "\xe2\x80\xa8\xe2\x80\xa9\xe2\x81\x9f"),
              "a");
    // The byte order mark U+FEFF is kept, in line with the table case where it stops a "#" from
    // starting a comment.
    EXPECT_EQ(trimSpace("\xef\xbb\xbf"), "\xef\xbb\xbf");
    EXPECT_EQ(trimSpace("\xe2\x80\x8b"
                        "a"),
              "\xe2\x80\x8b"
              "a");                        // U+200B is not space
    EXPECT_EQ(trimSpace("\xc2"), "\xc2");  // a lone lead byte stays
    EXPECT_EQ(trimSpace("   "), "");
}

TEST(TaskFile, TemplateIsTheTwoLines) {
    // Pins the exact length, so that any edit of the template text has to be made here as well.
    EXPECT_EQ(taskTemplate.size(), 87u);
    EXPECT_EQ(taskTemplate.substr(0, 2), "# ");
    EXPECT_EQ(taskTemplate.back(), '\n');
}

}  // namespace
