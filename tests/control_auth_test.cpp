// The control port's guards: which bind addresses are loopback ones, the
// token's making and its file (mode 0600, no symbolic link followed), and the
// checks of a request's Authorization, Host and Origin headers.
#include "control/auth.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Calls the control port's guard functions directly, with no server running. Hosts are first
// sorted into loopback and wildcard ones; then policies made by authPolicy are set against
// hand-filled RequestHeaders, and checkRequest's verdict is read as 0 for a pass or as the HTTP
// status of the refusal. The last test uses real files in a temporary directory of its own, which
// it removes at the end.
TEST(ControlAuth, KnowsLoopbackAndWildcardAddresses) {
    const struct {
        const char* host;
        bool loopback, wildcard;
    } cases[] = {
        {"127.0.0.1", true, false},
        {"127.255.1.2", true, false},
        {"128.0.0.1", false, false},
        {"126.255.255.255", false, false},
        {"::1", true, false},
        {"[::1]", true, false},
        {"::ffff:127.0.0.9", true, false},
        {"::ffff:10.0.0.1", false, false},
        {"localhost", true, false},
        {"LocalHost", true, false},
        {"localhost.evil.example", false, false},
        {"127.1", false, false},
        {"0.0.0.0", false, true},
        {"::", false, true},
        {"", false, true},
        {"192.0.2.10", false, false},
        {"example.com", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isLoopbackHost(c.host), c.loopback) << c.host;
        EXPECT_EQ(isWildcardHost(c.host), c.wildcard) << c.host;
    }
    // An IPv6 address needs brackets to keep its colons apart from the port's, and one that
    // already has them must not get a second pair.
    EXPECT_EQ(hostPort("::1", 8081), "[::1]:8081");
    EXPECT_EQ(hostPort("[::1]", 8081), "[::1]:8081");
    EXPECT_EQ(hostPort("127.0.0.1", 80), "127.0.0.1:80");
}

// Length counts as well as content: a prefix fails whichever side it is on, while two empty
// strings are equal.
TEST(ControlAuth, ComparesSecretsWhole) {
    EXPECT_TRUE(sameSecret("abc", "abc"));
    EXPECT_FALSE(sameSecret("abc", "abd"));
    EXPECT_FALSE(sameSecret("abc", "ab"));
    EXPECT_FALSE(sameSecret("ab", "abc"));
    EXPECT_FALSE(sameSecret("", "a"));
    EXPECT_TRUE(sameSecret("", ""));
}

// A null argument leaves that header's count and value as RequestHeaders starts them, which stands
// for a header not sent. An empty string would instead count as one header with an empty value.
RequestHeaders headers(const char* host, const char* origin = nullptr,
                       const char* authorization = nullptr) {
    RequestHeaders h;
    if (host) {
        // The count is kept apart from the value so that a repeated header can be told from a
        // single one; the checks after the table below set it to 2.
        h.hostCount = 1;
        h.host = host;
    }
    if (origin) {
        h.originCount = 1;
        h.origin = origin;
    }
    if (authorization) {
        h.authorizationCount = 1;
        h.authorization = authorization;
    }
    return h;
}

// Covers which Host names a bind address answers to, when an Origin matches, and which check
// speaks first when several would fail.
TEST(ControlAuth, ChecksTokenHostAndOrigin) {
    // As long as the tokens newControlToken makes, which are 64 characters.
    const std::string token(64, 'a');
    const std::string bearer = "Bearer " + token;
    // An empty token makes a policy that asks for none: its rows pass without Authorization even
    // though tokenNeeded is true.
    const AuthPolicy loop = authPolicy("127.0.0.1", 8081, "");
    const AuthPolicy loopToken = authPolicy("127.0.0.1", 8081, token);
    const AuthPolicy remote = authPolicy("192.0.2.10", 9000, token);
    const AuthPolicy v6 = authPolicy("::1", 8081, "");
    const struct {
        const char* name;
        // Refers to the policies declared above, which must therefore outlive the table.
        const AuthPolicy& policy;
        RequestHeaders h;
        bool tokenNeeded;
        // 0 lets the request through, 401 is a missing or wrong token, and 403 is a Host or Origin
        // that does not fit.
        int status;
    } cases[] = {
        {"loopback by address", loop, headers("127.0.0.1:8081"), true, 0},
        {"loopback by name", loop, headers("localhost:8081"), true, 0},
        {"loopback name in capitals", loop, headers("LOCALHOST:8081"), true, 0},
        {"loopback IPv6", loop, headers("[::1]:8081"), true, 0},
        {"bound to ::1, named 127.0.0.1", v6, headers("127.0.0.1:8081"), true, 0},
        {"another port", loop, headers("127.0.0.1:8082"), true, 403},
        {"no port", loop, headers("127.0.0.1"), true, 403},
        {"a rebound name", loop, headers("evil.example:8081"), true, 403},
        {"no Host", loop, headers(nullptr), true, 403},
        {"same origin", loop, headers("127.0.0.1:8081", "http://127.0.0.1:8081"), true, 0},
        {"same origin by name", loop, headers("localhost:8081", "http://localhost:8081"), true, 0},
        {"origin of another name", loop, headers("127.0.0.1:8081", "http://localhost:8081"), true,
         403},
        {"foreign origin", loop, headers("127.0.0.1:8081", "http://evil.example"), true, 403},
        {"https origin", loop, headers("127.0.0.1:8081", "https://127.0.0.1:8081"), true, 403},
        {"null origin", loop, headers("127.0.0.1:8081", "null"), true, 403},
        {"token missing", loopToken, headers("127.0.0.1:8081"), true, 401},
        {"token wrong", loopToken, headers("127.0.0.1:8081", nullptr, "Bearer nope"), true, 401},
        {"token right", loopToken, headers("127.0.0.1:8081", nullptr, bearer.c_str()), true, 0},
        {"scheme in any case", loopToken,
         headers("127.0.0.1:8081", nullptr, ("bearer  " + token).c_str()), true, 0},
        {"basic scheme", loopToken, headers("127.0.0.1:8081", nullptr, ("Basic " + token).c_str()),
         true, 401},
        {"token only as a prefix", loopToken,
         headers("127.0.0.1:8081", nullptr, (bearer + "b").c_str()), true, 401},
        {"token not needed (the page)", loopToken, headers("127.0.0.1:8081"), false, 0},
        {"token checked before the Host", loopToken, headers("evil.example:8081"), true, 401},
        {"remote by its address", remote, headers("192.0.2.10:9000", nullptr, bearer.c_str()), true,
         0},
        {"remote by loopback name", remote, headers("localhost:9000", nullptr, bearer.c_str()),
         true, 403},
    };
    for (const auto& c : cases) {
        const AuthVerdict v = checkRequest(c.policy, c.h, c.tokenNeeded);
        EXPECT_EQ(v.status, c.status) << c.name << ": " << v.message;
        // A refusal must say why, and a pass must carry no message.
        EXPECT_EQ(v.message.empty(), c.status == 0) << c.name;
    }

    RequestHeaders twice = headers("127.0.0.1:8081");
    // The value alone would pass, so the 403 comes from the count: with two Host headers it is not
    // clear which one is meant.
    twice.hostCount = 2;
    EXPECT_EQ(checkRequest(loop, twice, true).status, 403);
    RequestHeaders twoTokens = headers("127.0.0.1:8081", nullptr, bearer.c_str());
    // Likewise a correct token is refused when the header came twice.
    twoTokens.authorizationCount = 2;
    EXPECT_EQ(checkRequest(loopToken, twoTokens, true).status, 401);
}

// A wildcard bind has no single address to compare with, so the Host is held against the local
// address the connection arrived on. The token is right in each request, which leaves the Host to
// decide.
TEST(ControlAuth, AWildcardBindAnswersToTheAddressUsed) {
    const AuthPolicy any = authPolicy("0.0.0.0", 9000, "t");
    RequestHeaders h = headers("192.0.2.10:9000", nullptr, "Bearer t");
    h.localAddr = "192.0.2.10";
    h.localPort = 9000;
    EXPECT_EQ(checkRequest(any, h, true).status, 0);
    // The same connection named by an address it did not arrive on is refused.
    h.host = "198.51.100.1:9000";
    EXPECT_EQ(checkRequest(any, h, true).status, 403);
    // Once the connection arrives on loopback, the name localhost is accepted again.
    h.localAddr = "127.0.0.1";
    h.host = "localhost:9000";
    EXPECT_EQ(checkRequest(any, h, true).status, 0);
}

TEST(ControlAuth, MakesTokensAndWritesThemForTheOwnerOnly) {
    std::string error;
    const std::string a = newControlToken(error), b = newControlToken(error);
    EXPECT_EQ(error, "");
    // 64 hex digits spell 32 bytes; the next check allows lower-case digits only.
    ASSERT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);

    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dirTemplate[] = "/tmp/quorvane-auth-XXXXXX";
    ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    const std::string path = dir + "/" + controlTokenFileName;
    // An older file, readable by all, is emptied and made the owner's.
    const int old = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(old, 0);
    // These 72 bytes outnumber the 65 of the new token and its newline, so a file that was not
    // emptied would keep a visible tail.
    ASSERT_EQ(
        ::write(old, "old token, longer than the new one......................................\n",
                72),
        72);
    ::fchmod(old, 0644);
    ::close(old);
    ASSERT_TRUE(writeTokenFile(path, a, error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A mode passed to open applies only to a file it creates, so 0600 here shows that the older
    // file's 0644 did not survive. The mask drops the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Large enough for all 72 old bytes, so a leftover tail would be read and fail the comparison.
    char buf[100] = {};
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    // A failed read returns -1, which would turn into a huge length; it is taken as an empty
    // string, and the comparison then fails cleanly.
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0)), a + "\n");

    // A symbolic link in its place is not followed.
    const std::string target = dir + "/elsewhere";
    const std::string link = dir + "/link.token";
    // The target does not exist, so an open that followed the link and was allowed to create would
    // make it.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(writeTokenFile(link, a, error));
    // The error has to name both the step that failed and the path.
    EXPECT_NE(error.find("open " + link), std::string::npos) << error;
    struct stat none {};
    // stat must fail, which proves that nothing was created through the link.
    EXPECT_NE(::stat(target.c_str(), &none), 0);

    ::unlink(link.c_str());
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
