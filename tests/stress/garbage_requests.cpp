#include "garbage_requests.hpp"

#include <array>
#include <vector>

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

uint64_t below(std::mt19937_64& rng, uint64_t n) { return n == 0 ? 0 : rng() % n; }

template <class T, std::size_t N>
const T& pick(std::mt19937_64& rng, const std::array<T, N>& items) {
    return items[below(rng, N)];
}
template <class T>
const T& pick(std::mt19937_64& rng, const std::vector<T>& items) {
    return items[below(rng, items.size())];
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) s.append(piece);
    return s;
}

std::string randomBytes(std::mt19937_64& rng, std::size_t n, bool printable) {
    std::string s(n, '\0');
    for (char& c : s)
        c = printable ? static_cast<char>(0x20 + below(rng, 0x5f)) : static_cast<char>(rng());
    return s;
}

// The routes that act: on the session, on one of its orders, on sessions that
// are not there (written as the URL gives them: %5F is "_", %51 is "Q").
std::vector<std::string> actionPaths(const GarbageTarget& t) {
    static const std::array<const char*, 10> sessionActions = {
        "skip",    "test-request", "heartbeat", "resend-request", "sequence-reset",
        "possdup", "heartbeats",   "logout",    "drop",           "refuse-logon"};
    static const std::array<const char*, 8> orderActions = {
        "ack", "fill", "cancel", "reject", "expire", "accept", "refuse", "restate"};
    static const std::array<const char*, 5> orders = {"X", "Q-O-1", "Q-O-99999999999", "%00",
                                                      "..%2F..%2Fskip"};
    const std::string session = "/api/sessions/" + t.sessionId;
    std::vector<std::string> paths;
    for (const char* a : sessionActions) paths.push_back(session + "/" + a);
    for (const char* o : orders)
        for (const char* a : orderActions) paths.push_back(session + "/orders/" + o + "/" + a);
    for (const char* other : {"/api/sessions/NOPE/skip", "/api/sessions/QUARN%5FCLIENT/drop",
                              "/api/sessions/%51UARN_CLIENT/logout", "/api/sessions//skip",
                              "/api/sessions/QUARN_CLIENT%00/drop"})
        paths.emplace_back(other);
    return paths;
}

// Bodies no route may take: each is malformed, not an object, holds a field
// no route knows ("zzz"), or gives a known field a value of the wrong type or
// out of range. (Every action's fields are optional, so "{}" or an empty body
// would act; neither is ever sent.)
const std::vector<std::string>& badBodies() {
    static const std::vector<std::string> bodies = [] {
        std::vector<std::string> b = {
            "{",
            "}",
            "{{}}",
            "[",
            "[]",
            "[{}]",
            "null",
            "true",
            "0",
            "\"{}\"",
            "{\"zzz\":1}",
            "{\"count\":}",
            "{\"count\":1,}",
            "{,}",
            "{\"count\" 1}",
            "{'count':1}",
            "{count:1}",
            "{\"count\":01}",
            "{\"count\":1.0}",
            "{\"count\":1e0}",
            "{\"count\":\"1\"}",
            "{\"count\":1}garbage",
            "{\"count\":1}{\"count\":1}",
            "{\"count\":1}}",
            "{\"count\":\"abc\"}",
            "{\"count\":true}",
            "{\"count\":null}",
            "{\"count\":[1]}",
            "{\"count\":{\"n\":1}}",
            "{\"count\":-1}",
            "{\"count\":0}",
            "{\"count\":1000001}",
            "{\"count\":99999999999999999999999999}",
            "{\"count\":1e999}",
            "{\"count\":NaN}",
            "{\"count\":Infinity}",
            "{\"count\":0x10}",
            "{\"count\":+1}",
            "{\"count\":--1}",
            "{\"text\":\"unterminated}",
            "{\"text\":\"\\u12\"}",
            "{\"text\":\"\\x41\"}",
            "{\"text\":\"a\nb\"}",
            "{\"text\":\"a\tb\"}",
            "{\"text\":5}",
            "{\"text\":[\"a\"]}",
            "{\"text\":{\"a\":\"b\"}}",
            "{\"on\":\"yes\"}",
            "{\"on\":1}",
            "{\"on\":[true]}",
            "{\"gapFill\":\"false\"}",
            "{\"newSeqNo\":0}",
            "{\"newSeqNo\":-5}",
            "{\"newSeqNo\":\"x\"}",
            "{\"from\":0}",
            "{\"from\":1.5,\"to\":2}",
            "{\"from\":1,\"to\":-1}",
            "{\"seqNum\":\"x\"}",
            "{\"seqNum\":{}}",
            "{\"testReqID\":5}",
            "{\"testReqID\":{\"id\":\"x\"}}",
            "{\"refuse\":\"no\"}",
            "{\"qty\":\"abc\"}",
            "{\"qty\":\"1e5\"}",
            "{\"qty\":-30}",
            "{\"qty\":{\"v\":\"1\"}}",
            "{\"price\":\"-\"}",
            "{\"price\":[]}",
            "{\"price\":\"10.5.5\"}",
            "{\"reason\":\"x\"}",
            "{\"reason\":1.5}",
            "{\"zzz\":1,\"zzz\":2}",
            "{\"zz\xff\xfe\":1}",
            "{\"zzz\\ud800\":1}",
            "{\"\":1}",
            "{\"zzz\":\"\\u0000\"}",
            std::string("{\"zzz\":\"\0\"}", 11),
            std::string("{\0}", 3),
            "\xef\xbb\xbf{\"zzz\":1}",
            "{\"count\":1 /* comment */}",
        };
        // Deep nesting (a recursive reader must not run out of stack), many
        // fields, long names, values and numbers; all under 64 KiB.
        b.push_back(repeat("[", 50000));
        b.push_back(repeat("{\"zzz\":", 8000) + "1" + repeat("}", 8000));
        b.push_back("{\"count\":" + repeat("[", 20000) + repeat("]", 20000) + "}");
        std::string many = "{";
        for (int i = 0; i < 4000; ++i) many += "\"zzz" + std::to_string(i) + "\":1,";
        many.back() = '}';
        b.push_back(many);
        b.push_back("{\"" + repeat("z", 60000) + "\":1}");
        b.push_back("{\"zzz\":\"" + repeat("\\u0041", 9000) + "\"}");
        b.push_back("{\"count\":" + repeat("9", 60000) + "}");
        b.push_back("{\"qty\":\"" + repeat("9", 30000) + "." + repeat("9", 30000) + "\"}");
        return b;
    }();
    return bodies;
}

std::string post(const GarbageTarget& t, std::string_view path, std::string_view body,
                 std::string_view extraHeaders = {}) {
    std::string r =
        "POST " + std::string(path) + " HTTP/1.1\r\nHost: " + t.host() +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n";
    r.append(extraHeaders);
    r += "\r\n";
    r.append(body);
    return r;
}

std::string get(const GarbageTarget& t, std::string_view path, std::string_view extraHeaders = {}) {
    std::string r = "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + t.host() + "\r\n";
    r.append(extraHeaders);
    r += "Connection: close\r\n\r\n";
    return r;
}

// The GETs a well-behaved client makes.
std::string properGet(const GarbageTarget& t, std::mt19937_64& rng) {
    const std::string s = "/api/sessions/" + t.sessionId;
    const std::array<std::string, 6> paths = {
        "/api/sessions", s, s + "/messages?limit=5", s + "/orders?all=1", "/api/scenarios", "/"};
    return get(t, pick(rng, paths));
}

Garbage randomGarbage(const GarbageTarget& t, std::mt19937_64& rng) {
    Garbage g;
    const std::size_t n = 1 + below(rng, 16384);
    switch (below(rng, 4)) {
        case 0: g.bytes = randomBytes(rng, n, false); break;
        case 1: g.bytes = randomBytes(rng, n, true); break;
        case 2: g.bytes = "GET /api/sessions HTTP/1.1\r\n" + randomBytes(rng, n, false); break;
        default:
            // A head of the right shape, then a body of noise of its length.
            g.bytes = post(t, "/api/sessions/" + t.sessionId + "/skip", randomBytes(rng, n, false));
            g.mustRefuse = true;
            break;
    }
    g.what = std::to_string(g.bytes.size()) + " random bytes: " + shortText(g.bytes, 40);
    g.end = below(rng, 2) ? Garbage::End::ReadReply : Garbage::End::Reset;
    return g;
}

Garbage badRequestLine(const GarbageTarget& t, std::mt19937_64& rng) {
    const std::string h = "Host: " + t.host() + "\r\n";
    const std::string skip = "/api/sessions/" + t.sessionId + "/skip";
    const std::string beat = "/api/sessions/" + t.sessionId + "/heartbeat";
    // Each line, and whether a 2xx for it is a fault: the ones sending an
    // invalid body (or none that HTTP would count) to a real route.
    const std::vector<std::pair<std::string, bool>> lines = {
        {"GET\r\n\r\n", false},
        {"GET /\r\n\r\n", false},
        {"GET / HTTP/1.1 extra\r\n" + h + "\r\n", false},
        {"GET / HTTP/9.9\r\n" + h + "\r\n", false},
        {"GET / HTTP/1.\r\n" + h + "\r\n", false},
        {"GET / HTTP/0.1\r\n" + h + "\r\n", false},
        {"GET / FTP/1.1\r\n" + h + "\r\n", false},
        {" GET / HTTP/1.1\r\n" + h + "\r\n", false},
        {"GET  /api/sessions  HTTP/1.1\r\n" + h + "\r\n", false},
        {"get /api/sessions http/1.1\r\n" + h + "\r\n", false},
        {"BREW /api/sessions HTTP/1.1\r\n" + h + "\r\n", false},
        {"DELETE /api/sessions HTTP/1.1\r\n" + h + "\r\n", false},
        {"PUT " + skip + " HTTP/1.1\r\n" + h + "Content-Length: 9\r\n\r\n{\"zzz\":1}", true},
        {"PATCH " + skip + " HTTP/1.1\r\n" + h + "Content-Length: 9\r\n\r\n{\"zzz\":1}", true},
        {"\r\n\r\n\r\n\r\n", false},
        {"\n\n\n\n", false},
        {"GET /api/sessions HTTP/1.1\nHost: " + t.host() + "\n\n", false},
        {"GET /api/sessions HTTP/1.1\rHost: " + t.host() + "\r\r", false},
        {"GET /api/sessions\tHTTP/1.1\r\n" + h + "\r\n", false},
        {std::string("GET /api/sess\0ions HTTP/1.1\r\n", 30) + h + "\r\n", false},
        {"GET http://" + t.host() + "/api/sessions HTTP/1.1\r\n" + h + "\r\n", false},
        {"GET * HTTP/1.1\r\n" + h + "\r\n", false},
        {"OPTIONS * HTTP/1.1\r\n" + h + "\r\n", false},
        {"CONNECT 127.0.0.1:22 HTTP/1.1\r\n" + h + "\r\n", false},
        {"TRACE / HTTP/1.1\r\n" + h + "\r\n", false},
        {"GET /api/sessions HTTP/1.1\r\nHost " + t.host() + "\r\n\r\n", false},
        {"GET /api/sessions HTTP/1.1\r\n" + h + ": novalue\r\n\r\n", false},
        {"GET /api/sessions HTTP/1.1\r\n" + h + "X-Folded: a\r\n continued\r\n\r\n", false},
        {"GET /api/sessions HTTP/1.1\r\n" + h + "Bad Name: x\r\n\r\n", false},
        {"GET /api/sessions HTTP/1.1\r\n" + h + "Content-Length: -5\r\n\r\n", false},
        {"GET /api/sessions HTTP/1.1\r\n" + h + "Content-Length: 12abc\r\n\r\n", false},
        {"GET /api/sessions HTTP/1.1\r\n" + h + "Content-Length: 99999999999999999999999\r\n\r\n",
         false},
        {"POST " + skip + " HTTP/1.1\r\n" + h +
             "Content-Length: 3\r\nContent-Length: 7\r\n\r\n{\"zzz\":1}",
         true},
        {"POST " + skip + " HTTP/1.1\r\n" + h + "Content-Length: 9, 9\r\n\r\n{\"zzz\":1}", true},
        // A body HTTP may count as none, to a route that is harmless with none.
        {"POST " + beat + " HTTP/1.1\r\n" + h + "Content-Length:\r\n\r\n{\"zzz\":1}", false},
        {"POST " + beat + " HTTP/1.0\r\n" + h + "\r\n{\"zzz\":1}", false},
        {"POST " + skip + " HTTP/1.1\r\n" + h +
             "Expect: 100-continue\r\nContent-Length: 9\r\n\r\n" + "{\"zzz\":1}",
         true},
        {"GET /api/sessions HTTP/1.1\r\n" + h +
             "Connection: keep-alive, upgrade\r\nUpgrade: " + "websocket\r\n\r\n",
         false},
        {"GET /api/sessions HTTP/1.1\r\n" + h + "Authorization: Bearer " + repeat("x", 2000) +
             "\r\n\r\n",
         false},
        {"GET /api/sessions HTTP/1.1\r\n" + h + "Accept-Encoding: gzip, deflate, br\r\n\r\n",
         false},
        {"GET /api/sessions HTTP/1.1\r\n" + h + "Range: bytes=0-1,5-2,-99999999999999\r\n\r\n",
         false},
        {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", false},  // a TLS ClientHello's start
        {"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", false},              // the HTTP/2 preface
    };
    Garbage g;
    const auto& [bytes, refuse] = pick(rng, lines);
    g.bytes = bytes;
    g.what = "bad request line: " + shortText(g.bytes, 60);
    g.mustRefuse = refuse;
    return g;
}

Garbage mutated(const GarbageTarget& t, std::mt19937_64& rng) {
    Garbage g;
    g.bytes = properGet(t, rng);
    const uint64_t edits = 1 + below(rng, 8);
    for (uint64_t i = 0; i < edits && !g.bytes.empty(); ++i) {
        const std::size_t at = below(rng, g.bytes.size());
        switch (below(rng, 6)) {
            case 0: g.bytes[at] = static_cast<char>(rng()); break;
            case 1: g.bytes.insert(at, 1, static_cast<char>(rng())); break;
            case 2: g.bytes.erase(at, 1 + below(rng, 4)); break;
            case 3: g.bytes.insert(at, "\r\n"); break;
            case 4: g.bytes.insert(at, "%00"); break;
            default: g.bytes.insert(at, g.bytes.substr(at, below(rng, 32))); break;
        }
    }
    g.what = "mutated GET: " + shortText(g.bytes, 80);
    g.pathTrick = true;
    return g;
}

Garbage longLine(const GarbageTarget& t, std::mt19937_64& rng) {
    static const std::array<std::size_t, 5> lengths = {2100, 8300, 70000, 300000, kMiB};
    const std::size_t n = pick(rng, lengths);
    const std::string h = "Host: " + t.host() + "\r\n";
    Garbage g;
    switch (below(rng, 7)) {
        case 0:
            g.bytes = get(t, "/api/sessions/" + repeat("A", n));
            g.what = "a path of " + std::to_string(n) + " bytes";
            break;
        case 1:
            // Over 2 KiB of URL on a real route: refused, whatever the route.
            g.bytes = get(t, "/api/sessions?" + repeat("a=b&", n / 4));
            g.what = "a query of " + std::to_string(n) + " bytes";
            g.mustRefuse = true;
            break;
        case 2:
            g.bytes = get(t, "/api/sessions", "X-Long: " + repeat("v", n) + "\r\n");
            g.what = "a header value of " + std::to_string(n) + " bytes";
            break;
        case 3:
            g.bytes = get(t, "/api/sessions", repeat("N", n) + ": v\r\n");
            g.what = "a header name of " + std::to_string(n) + " bytes";
            break;
        case 4:
            g.bytes = repeat("G", n) + " /api/sessions HTTP/1.1\r\n" + h + "\r\n";
            g.what = "a method of " + std::to_string(n) + " bytes";
            break;
        case 5:
            g.bytes = "GET /api/sessions HTTP/1.1\r\nHost: " + repeat("h", n) + "\r\n\r\n";
            g.what = "a Host of " + std::to_string(n) + " bytes";
            g.mustRefuse = true;
            break;
        default:
            g.bytes = "GET /" + repeat("x", n);  // a line that never ends
            g.what = "a request line of " + std::to_string(n) + " bytes without an end";
            break;
    }
    return g;
}

Garbage manyHeaders(const GarbageTarget& t, std::mt19937_64& rng) {
    std::string headers;
    const uint64_t variant = below(rng, 3);
    for (int i = 0; i < 10000; ++i) {
        if (variant == 0)
            headers +=
                "X-Garbage-" + std::to_string(i) + ": " + std::to_string(rng() % 1000) + "\r\n";
        else if (variant == 1)
            headers += "X-Same: v\r\n";
        else
            headers += "Cookie: c" + std::to_string(i) + "=1\r\n";
    }
    Garbage g;
    if (below(rng, 2)) {
        g.bytes = get(t, "/api/sessions", headers);
    } else {
        g.bytes = post(t, "/api/sessions/" + t.sessionId + "/skip", "{\"zzz\":1}", headers);
        g.mustRefuse = true;
    }
    g.what = "10,000 headers (variant " + std::to_string(variant) + ")";
    return g;
}

Garbage hugeClaimedBody(const GarbageTarget& t, std::mt19937_64& rng) {
    static const std::array<const char*, 5> claims = {
        "1073741824", "1000000000", "18446744073709551615", "99999999999999999999999", "65537"};
    const std::vector<std::string> paths = actionPaths(t);
    const std::string claim = pick(rng, claims);
    const std::string& path = pick(rng, paths);
    Garbage g;
    g.bytes = "POST " + path + " HTTP/1.1\r\nHost: " + t.host() +
              "\r\nContent-Type: application/json\r\nContent-Length: " + claim + "\r\n" +
              (below(rng, 2) ? "Expect: 100-continue\r\n" : "") + "\r\n";
    // Only part of the claimed length comes (all of it for the 64 KiB + 1).
    const std::size_t sent =
        claim == std::string("65537") ? 65537 : 16 * 1024 + below(rng, 256 * 1024);
    std::string body = "{\"zzz\":\"" + repeat("a", sent);
    body.resize(sent);
    g.bytes += body;
    g.what = "POST " + path + " claiming a body of " + claim + " bytes, " + std::to_string(sent) +
             " sent";
    g.mustRefuse = true;
    return g;
}

Garbage megabyteBody(const GarbageTarget& t, std::mt19937_64& rng) {
    const std::vector<std::string> paths = actionPaths(t);
    const std::string& path = pick(rng, paths);
    std::string body = "{\"zzz\":\"" + repeat("a", kMiB) + "\"}";
    body.resize(kMiB - 2);
    body += "\"}";
    Garbage g;
    g.bytes = post(t, path, body);
    g.what = "POST " + path + " with a body of 1 MiB";
    g.mustRefuse = true;
    return g;
}

Garbage chunked(const GarbageTarget& t, std::mt19937_64& rng) {
    const std::vector<std::string> paths = actionPaths(t);
    const std::string& path = pick(rng, paths);
    std::string te = "Transfer-Encoding: chunked\r\n";
    std::string body;
    std::string variant;
    switch (below(rng, 12)) {
        case 0:
            variant = "a size not in hex";
            body = "zz\r\n{\"zzz\":1}\r\n0\r\n\r\n";
            break;
        case 1:
            variant = "a size of 2^64 - 1";
            body = "FFFFFFFFFFFFFFFF\r\n{\"zzz\":" + repeat("1", 1000);
            break;
        case 2:
            variant = "a size of 2^68";
            body = "100000000000000000\r\n{\"zzz\":1}\r\n0\r\n\r\n";
            break;
        case 3:
            variant = "a negative size";
            body = "-9\r\n{\"zzz\":1}\r\n0\r\n\r\n";
            break;
        case 4:
            variant = "no CRLF after the data";
            body = "9\r\n{\"zzz\":1}0\r\n\r\n";
            break;
        case 5:
            variant = "extension garbage";
            body = "9;;;=;\"\r\n{\"zzz\":1}\r\n0;x=\"\r\n\r\n";
            break;
        case 6:
            variant = "200 KiB in one-byte chunks";
            body = repeat("1\r\n[\r\n", 200 * 1024) + "0\r\n\r\n";
            break;
        case 7:
            variant = "a chunk of 1 MiB";
            body = "100000\r\n" + repeat("[", kMiB) + "\r\n0\r\n\r\n";
            break;
        case 8:
            variant = "Content-Length beside chunked";
            te += "Content-Length: 4\r\n";
            body = "9\r\n{\"zzz\":1}\r\n0\r\n\r\n";
            break;
        case 9:
            variant = "a coding list";
            te = std::string(pick(
                rng,
                std::array<const char*, 4>{
                    "Transfer-Encoding: gzip, chunked\r\n",
                    "Transfer-Encoding: chunked, identity\r\n", "Transfer-Encoding: xchunked\r\n",
                    "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n"}));
            body = "9\r\n{\"zzz\":1}\r\n0\r\n\r\n";
            break;
        case 10:
            variant = "bad JSON in proper chunks";
            body = "4\r\n{\"co\r\n5\r\nunt\":\r\n3\r\n\"x\"\r\n1\r\n}\r\n0\r\n\r\n";
            break;
        default:
            variant = "cut after the size line";
            body = "40\r\n{\"zz";
            break;
    }
    Garbage g;
    g.bytes = "POST " + path + " HTTP/1.1\r\nHost: " + t.host() +
              "\r\nContent-Type: application/json\r\n" + te + "\r\n" + body;
    g.what = "POST " + path + " chunked, " + variant;
    g.mustRefuse = true;
    return g;
}

Garbage badJson(const GarbageTarget& t, std::mt19937_64& rng) {
    const std::vector<std::string> paths = actionPaths(t);
    const std::string& path = pick(rng, paths);
    const std::string& body = pick(rng, badBodies());
    static const std::array<const char*, 5> types = {
        "", "Content-Type: text/plain\r\n", "Content-Type: application/json; charset=utf-16\r\n",
        "Content-Type: multipart/form-data; boundary=x\r\n",
        "Content-Type: application/x-www-form-urlencoded\r\n"};
    Garbage g;
    // post() names JSON; a second Content-Type makes the head odd as well.
    g.bytes = post(t, path, body, pick(rng, types));
    g.what = "POST " + path + " body " + shortText(body, 60);
    g.mustRefuse = true;
    return g;
}

Garbage trickPath(const GarbageTarget& t, std::mt19937_64& rng) {
    const std::string s = "/api/sessions/" + t.sessionId;
    const std::vector<std::string> paths = {
        "/api/sessions/%00",
        s + "%00",
        s + "%00/orders",
        "/%00",
        "/api/%00/sessions",
        "/../../../../etc/passwd",
        "/api/../../etc/passwd",
        "/api/sessions/../../../etc/passwd",
        "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
        "/api/sessions/%2e%2e%2f%2e%2e%2f%2e%2e%2fetc%2fpasswd",
        "/..%2f..%2f..%2f..%2fetc%2fpasswd",
        "/..%252f..%252f..%252fetc%252fpasswd",
        "/api/sessions/..%5c..%5c..%5cetc%5cpasswd",
        "/static/../../../etc/passwd",
        "//etc/passwd",
        "/./././api/sessions",
        "/api/./sessions/../sessions",
        "/api/sessions/%C0%AE%C0%AE%C0%AF%C0%AE%C0%AE%C0%AFetc%C0%AFpasswd",
        "/api/sessions/%E0%80%AE%E0%80%AE/%E0%80%AE%E0%80%AE/etc/passwd",
        "/api/sessions/%F0%80%80%AE",
        "/api/sessions/%C0%80",
        "/api/sessions/%FF%FE",
        "/api/sessions/%ED%A0%80",
        "/api/sessions/%",
        "/api/sessions/%%",
        "/api/sessions/%zz",
        "/api/sessions/%4",
        "/api/sessions/%%34%31",
        "/api/sessions/%u0041",
        "/api/sessions/%2500",
        "/api/sessions/" + repeat("%41", 600),
        "/api/sessions/" + repeat("%25", 700),
        "/api/sessions/" + repeat("%C0%AE", 300),
        s + "/messages?limit=-1",
        s + "/messages?limit=99999999999999999999",
        s + "/messages?limit=abc",
        s + "/messages?limit=1000000000",
        s + "/messages?limit=",
        s + "/messages?limit=1&limit=2&limit=%00",
        s + "/messages?type=%00&direction=sideways",
        s + "/messages?=&&&==&%",
        s + "/orders?all=%00",
        s + "/orders/%00",
        s + "/orders/../../../../etc/passwd",
        s + "/orders/" + repeat("Q", 1500),
        "/api/openapi.json/../../../etc/passwd",
        "/api/openapi.json%00.html",
        "/api/sessions#frag",
        "/api/sessions?#",
        "/index.html",
        "/favicon.ico",
        "/api",
        "/api/",
        "/API/SESSIONS",
        "/api/sessions/QUARN_CLIENT/orders/Q-O-1/fill",  // a GET to a POST route
    };
    static const std::array<const char*, 4> methods = {"GET", "GET", "HEAD", "DELETE"};
    Garbage g;
    const std::string& path = pick(rng, paths);
    const std::string method = pick(rng, methods);
    g.bytes =
        method + " " + path + " HTTP/1.1\r\nHost: " + t.host() + "\r\nConnection: close\r\n\r\n";
    g.what = method + " " + shortText(path, 80);
    g.pathTrick = true;
    return g;
}

Garbage foreignHost(const GarbageTarget& t, std::mt19937_64& rng) {
    const std::string p = std::to_string(t.port);
    const std::vector<std::string> hosts = {"evil.example",
                                            "evil.example:" + p,
                                            "127.0.0.1:" + p + ".evil.example",
                                            "127.0.0.1:" + p + "@evil.example",
                                            "127.0.0.1:1",
                                            "127.0.0.1:" + p + "0",
                                            "127.0.0.2:" + p,
                                            "localhost.evil.example:" + p,
                                            "[::2]:" + p,
                                            "",
                                            "127.0.0.1:" + p + " x",
                                            "127.0.0.1:" + p + ", evil.example"};
    const std::vector<std::string> origins = {"http://evil.example",
                                              "null",
                                              "http://127.0.0.1:" + p + ".evil.example",
                                              "https://127.0.0.1:" + p,
                                              "http://127.0.0.1:1",
                                              "http://evil.example:" + p,
                                              "file://",
                                              "http://127.0.0.1:" + p + "@evil.example"};
    std::string head;
    std::string what;
    const uint64_t variant = below(rng, 3);
    if (variant == 0) {
        const std::string& host = pick(rng, hosts);
        head = "Host: " + host + "\r\n";
        what = "Host \"" + host + "\"";
    } else if (variant == 1) {
        const std::string& origin = pick(rng, origins);
        head = "Host: " + t.host() + "\r\nOrigin: " + origin + "\r\n";
        what = "Origin \"" + origin + "\"";
    } else {
        what = "no Host";
    }
    // A POST with a proper body acts (a Heartbeat, harmless to the session)
    // unless the guard refuses it, which it must.
    Garbage g;
    const std::string version = variant == 2 && below(rng, 2) ? "HTTP/1.0" : "HTTP/1.1";
    if (below(rng, 2)) {
        g.bytes = "GET /api/sessions " + version + "\r\n" + head + "Connection: close\r\n\r\n";
        g.what = "GET /api/sessions with " + what;
    } else {
        g.bytes = "POST /api/sessions/" + t.sessionId + "/heartbeat " + version + "\r\n" + head +
                  "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
        g.what = "POST heartbeat with " + what;
    }
    g.mustRefuse = true;
    return g;
}

Garbage pipelined(const GarbageTarget& t, std::mt19937_64& rng) {
    Garbage g;
    const uint64_t n = 10 + below(rng, 200);
    for (uint64_t i = 0; i < n; ++i) {
        g.bytes += "GET /api/sessions HTTP/1.1\r\nHost: " + t.host() + "\r\n\r\n";
        if (below(rng, 20) == 0)
            g.bytes += post(t, "/api/sessions/" + t.sessionId + "/skip", "{\"zzz\":1}");
    }
    g.bytes += randomBytes(rng, below(rng, 64), false);
    g.what = std::to_string(n) + " pipelined requests, no reply read";
    g.end = below(rng, 2) ? Garbage::End::Reset : Garbage::End::Close;
    return g;
}

Garbage dropMidRequest(const GarbageTarget& t, std::mt19937_64& rng) {
    Garbage g;
    const std::vector<std::string> paths = actionPaths(t);
    switch (below(rng, 3)) {
        case 0: g.bytes = properGet(t, rng); break;
        case 1: g.bytes = post(t, pick(rng, paths), pick(rng, badBodies())); break;
        default:
            g.bytes = post(t, pick(rng, paths), "{\"zzz\":\"" + repeat("a", 60000) + "\"}");
            break;
    }
    g.bytes.resize(below(rng, g.bytes.size()));
    g.what = "a request cut after " + std::to_string(g.bytes.size()) + " bytes";
    g.end = below(rng, 2) ? Garbage::End::Reset : Garbage::End::Close;
    return g;
}

}  // namespace

const char* garbageKindName(GarbageKind k) {
    switch (k) {
        case GarbageKind::RandomBytes: return "random-bytes";
        case GarbageKind::BadRequestLine: return "bad-request-line";
        case GarbageKind::Mutated: return "mutated";
        case GarbageKind::LongLine: return "long-line";
        case GarbageKind::ManyHeaders: return "many-headers";
        case GarbageKind::HugeClaimedBody: return "huge-claimed-body";
        case GarbageKind::MegabyteBody: return "megabyte-body";
        case GarbageKind::Chunked: return "chunked";
        case GarbageKind::BadJson: return "bad-json";
        case GarbageKind::TrickPath: return "trick-path";
        case GarbageKind::ForeignHost: return "foreign-host";
        case GarbageKind::Pipelined: return "pipelined";
        case GarbageKind::DropMidRequest: return "dropped-mid-request";
        case GarbageKind::kCount: break;
    }
    return "?";
}

Garbage makeGarbage(const GarbageTarget& t, std::mt19937_64& rng) {
    // Weights per kind, in the order of GarbageKind.
    static const std::array<unsigned, static_cast<std::size_t>(GarbageKind::kCount)> weights = {
        10, 10, 8, 5, 2, 4, 1, 8, 25, 12, 8, 3, 8};
    unsigned total = 0;
    for (unsigned w : weights) total += w;
    uint64_t r = below(rng, total);
    std::size_t k = 0;
    while (r >= weights[k]) r -= weights[k++];
    return makeGarbage(t, static_cast<GarbageKind>(k), rng);
}

Garbage makeGarbage(const GarbageTarget& t, GarbageKind kind, std::mt19937_64& rng) {
    Garbage g;
    switch (kind) {
        case GarbageKind::RandomBytes: g = randomGarbage(t, rng); break;
        case GarbageKind::BadRequestLine: g = badRequestLine(t, rng); break;
        case GarbageKind::Mutated: g = mutated(t, rng); break;
        case GarbageKind::LongLine: g = longLine(t, rng); break;
        case GarbageKind::ManyHeaders: g = manyHeaders(t, rng); break;
        case GarbageKind::HugeClaimedBody: g = hugeClaimedBody(t, rng); break;
        case GarbageKind::MegabyteBody: g = megabyteBody(t, rng); break;
        case GarbageKind::Chunked: g = chunked(t, rng); break;
        case GarbageKind::BadJson: g = badJson(t, rng); break;
        case GarbageKind::TrickPath: g = trickPath(t, rng); break;
        case GarbageKind::ForeignHost: g = foreignHost(t, rng); break;
        case GarbageKind::Pipelined: g = pipelined(t, rng); break;
        case GarbageKind::DropMidRequest:
        case GarbageKind::kCount: g = dropMidRequest(t, rng); break;
    }
    g.kind = kind == GarbageKind::kCount ? GarbageKind::DropMidRequest : kind;
    return g;
}

std::string properRequest(const GarbageTarget& t, std::string_view method, std::string_view path,
                          std::string_view body) {
    std::string r = std::string(method) + " " + std::string(path) +
                    " HTTP/1.1\r\nHost: " + t.host() + "\r\nConnection: close\r\n";
    if (!body.empty() || method == "POST")
        r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n";
    r += "\r\n";
    r.append(body);
    return r;
}

std::string shortText(std::string_view bytes, std::size_t keep) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < keep; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (bytes.size() > keep) out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}
