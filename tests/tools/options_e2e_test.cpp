// The three tools' command lines alike: an unknown option reported in one
// form, --version as the server prints it, and the long forms of the client's
// options in its --help.
#include "support/process.hpp"
#include "tool_run.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Tool {
    const char* name;
    std::string path;
};

const Tool tools[] = {
    {"quorvane-client", QUORVANE_CLIENT_BIN},
    {"quorvane-log", QUORVANE_LOG_BIN},
    {"quorvane-load", QUORVANE_LOAD_BIN},
};

TEST(ToolOptions, UnknownOptionsAndVersionInOneForm) {
    TempDir dir;
    for (const Tool& t : tools) {
        SCOPED_TRACE(t.name);
        const std::string name = t.name;
        for (const char* bad : {"-x", "--bogus"}) {
            const ToolRun r = runTool(t.path, {bad}, dir.path());
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err,
                      name + ": usage: unknown option " + bad + " (see " + name + " --help)\n");
            EXPECT_EQ(r.out, "");
        }
        const ToolRun v = runTool(t.path, {"--version"}, dir.path());
        EXPECT_EQ(v.status, 0) << v.err;
        EXPECT_EQ(v.out, name + " " QUORVANE_VERSION "\n");
        EXPECT_EQ(v.err, "");
        const ToolRun h = runTool(t.path, {"--help"}, dir.path());
        EXPECT_EQ(h.status, 0);
        EXPECT_NE(h.out.find("--version"), std::string::npos) << h.out;
    }
}

// Every option the client takes is in its --help under the names it takes.
TEST(ToolOptions, ClientHelpNamesTheLongForms) {
    TempDir dir;
    const ToolRun h = runTool(tools[0].path, {"--help"}, dir.path());
    ASSERT_EQ(h.status, 0);
    for (const char* opt : {"-a, --address HOST:PORT", "-s, --sender SENDER", "-t, --target TARGET",
                            "--session CLIENTID", "--fix-version V", "-h, --help", "--version"})
        EXPECT_NE(h.out.find(opt), std::string::npos) << opt << "\n" << h.out;
    // The long forms work as the short ones do: a usage error names the
    // option as written.
    const ToolRun r = runTool(tools[0].path, {"--address"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "quorvane-client: usage: option --address needs a value (see "
              "quorvane-client --help)\n");
}

}  // namespace
