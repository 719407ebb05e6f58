#include "control/control_server.hpp"

#include "base/console.hpp"
#include "base/escape.hpp"
#include "base/sys_error.hpp"
#include "control/auth.hpp"
#include "control/handlers.hpp"
#include "control/peer_socket.hpp"
#include "control/request.hpp"
#include "control/views.hpp"
#include "server/control_events.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <httplib.h>

namespace {

// Worker threads: the event streams hold one each while they last, the rest
// answer one request at a time.
constexpr std::size_t controlThreads = 24;
// A connection that is no event stream and has lasted this long is cut: the
// read timeout counts from each byte, so a client sending a byte a second
// would hold its worker for ever. A request takes milliseconds; a client
// that keeps its connection this long without pause reconnects.
constexpr auto maxConnectionAge = std::chrono::seconds(30);
constexpr auto watchEvery = std::chrono::seconds(2);
constexpr int maxEventStreams = 4;
constexpr time_t ioTimeoutSecs = 5;
constexpr time_t keepAliveSecs = 2;
constexpr int streamWaitMs = 1000;  // a stream's wait for events, between checks
constexpr auto keepAliveEvery = std::chrono::seconds(15);
constexpr std::size_t streamBatch = 256;

struct ControlPort {
    AuthPolicy policy;
    int boundPort = 0;
    std::atomic<int> streams{0};
    std::mutex streamPeersMutex;
    std::set<std::string> streamPeers;  // "addr port" of the event streams, never cut
    httplib::Server http;
};

ControlPort* port = nullptr;  // made once by startControl, never freed: it serves for good

std::string peerOf(const httplib::Request& req) {
    return hostPort(req.remote_addr, req.remote_port);
}

// The one value of a header, and how many times it came.
void header(const httplib::Request& req, const char* name, std::size_t& count, std::string& value) {
    count = req.get_header_value_count(name);
    value = count ? req.get_header_value(name) : std::string();
}

RequestHeaders headersOf(const httplib::Request& req) {
    RequestHeaders h;
    header(req, "Authorization", h.authorizationCount, h.authorization);
    header(req, "Host", h.hostCount, h.host);
    header(req, "Origin", h.originCount, h.origin);
    h.localAddr = req.local_addr;
    h.localPort = req.local_port;
    return h;
}

void reply(httplib::Response& res, const ControlReply& r) {
    res.status = r.status;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(r.body, r.contentType);
}

void replyError(httplib::Response& res, int status, std::string_view message) {
    reply(res, ControlReply{status, errorBody(message), "application/json"});
}

// One console line and one event of the stream for a POST.
void tellAction(std::string_view session, const std::string& text) {
    std::string line = "\x1b[33m[CONTROL]\x1b[0m ";
    appendEscaped(line, text);
    line += '\n';
    writeConsole(line);
    ControlEvent e;
    e.kind = ControlEventKind::Action;
    e.session = session;
    e.text = text;
    publishControlEvent(std::move(e));
}

// --- the event stream ------------------------------------------------------------

struct Stream {
    uint64_t last = 0;  // the number of the last event looked at
    std::string session;
    unsigned types = eventAllTypes;
    std::chrono::steady_clock::time_point lastWrite = std::chrono::steady_clock::now();
    bool greeted = false;
    int fd = -1;  // the connection, to see a reader leave (-1: only a failed write tells)
};

unsigned typeBit(const ControlEvent& e) {
    switch (e.kind) {
        case ControlEventKind::MessageIn:
        case ControlEventKind::MessageOut: return eventMessages;
        case ControlEventKind::Order: return eventOrders;
        case ControlEventKind::Session: return eventSessions;
        case ControlEventKind::Action: return eventActions;
    }
    return 0;
}

void appendEvent(std::string& out, uint64_t id, std::string_view type, const std::string& data) {
    out += "id: ";
    out += std::to_string(id);
    out += "\nevent: ";
    out += type;
    out += "\ndata: ";
    out += data;  // JSON text: no newline in it
    out += "\n\n";
}

// One round of a stream: the events that came (waiting a while for some), or
// a keep-alive comment when nothing was written for a while. False ends it
// (the reader is gone).
bool streamRound(Stream& s, httplib::DataSink& sink) {
    if (peerClosed(s.fd)) return false;
    std::string out;
    if (!s.greeted) {
        s.greeted = true;
        out = ": quorvane control events\nretry: 2000\n\n";
    }
    uint64_t lost = 0;
    const std::vector<ControlEventRef> events =
        controlEventsAfter(s.last, streamBatch, out.empty() ? streamWaitMs : 0, lost);
    if (lost) {
        s.last += lost;
        appendEvent(out, s.last, "lost", jsonText(Json{{"lost", lost}}));
    }
    for (const ControlEventRef& ref : events) {
        const ControlEvent& e = *ref;
        s.last = e.seq;
        if (!(typeBit(e) & s.types)) continue;
        if (!s.session.empty() && e.session != s.session) continue;
        appendEvent(out, e.seq, eventTypeName(e), jsonText(eventJson(e)));
    }
    const auto now = std::chrono::steady_clock::now();
    if (out.empty() && now - s.lastWrite >= keepAliveEvery) out = ": keep-alive\n\n";
    if (out.empty()) return true;
    s.lastWrite = now;
    return sink.write(out.data(), out.size());
}

void serveEvents(const httplib::Request& req, httplib::Response& res, const ControlRequest& r) {
    if (port->streams.fetch_add(1) >= maxEventStreams) {
        --port->streams;
        replyError(res, 503,
                   "events: at most " + std::to_string(maxEventStreams) +
                       " event streams at once; close one first");
        return;
    }
    auto s = std::make_shared<Stream>();
    s->session = r.eventSession;
    s->types = r.eventTypes;
    s->fd = findConnectionFd(req.local_port, req.remote_addr, req.remote_port);
    const std::string peerKey = req.remote_addr + " " + std::to_string(req.remote_port);
    {
        std::lock_guard<std::mutex> lock(port->streamPeersMutex);
        port->streamPeers.insert(peerKey);
    }
    if (r.since) {
        s->last = *r.since;
    } else if (req.has_header("Last-Event-ID")) {
        // A browser reconnecting says where it stopped.
        const std::string v = req.get_header_value("Last-Event-ID");
        uint64_t n = 0;
        const auto parsedId = std::from_chars(v.data(), v.data() + v.size(), n);
        s->last = parsedId.ec == std::errc() && parsedId.ptr == v.data() + v.size() && !v.empty()
                      ? n
                      : lastControlEventSeq();
    } else {
        s->last = lastControlEventSeq();
    }
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    if (req.method == "HEAD") {
        --port->streams;
        res.set_content("", "text/event-stream");
        return;
    }
    res.set_chunked_content_provider(
        "text/event-stream",
        [s](std::size_t /*offset*/, httplib::DataSink& sink) {
            try {
                return streamRound(*s, sink);
            } catch (const std::exception&) {
                return false;
            }
        },
        [peerKey](bool /*success*/) {
            {
                std::lock_guard<std::mutex> lock(port->streamPeersMutex);
                port->streamPeers.erase(peerKey);
            }
            --port->streams;
        });
}

// Cuts, every watchEvery, the connections older than maxConnectionAge that
// are no event stream (seen on the port's own sockets, first seen when the
// watch first met them).
[[noreturn]] void watchConnections() {
    std::map<std::string, std::chrono::steady_clock::time_point> firstSeen;
    for (;;) {
        std::this_thread::sleep_for(watchEvery);
        const auto now = std::chrono::steady_clock::now();
        std::map<std::string, std::chrono::steady_clock::time_point> seen;
        for (const ConnectionEnds& c : connectionsOn(port->boundPort)) {
            const std::string key = c.peerAddr + " " + std::to_string(c.peerPort);
            const auto it = firstSeen.find(key);
            const auto since = it == firstSeen.end() ? now : it->second;
            seen.emplace(key, since);
            if (now - since < maxConnectionAge) continue;
            bool stream = false;
            {
                std::lock_guard<std::mutex> lock(port->streamPeersMutex);
                stream = port->streamPeers.count(key) != 0;
            }
            if (!stream) cutConnection(port->boundPort, c);
        }
        firstSeen.swap(seen);
    }
}

// --- requests ------------------------------------------------------------------

void handle(const httplib::Request& req, httplib::Response& res) {
    const std::string_view target = req.target;
    const std::size_t q = target.find('?');
    const std::string_view path = target.substr(0, q);
    const std::string_view query = q == std::string_view::npos ? "" : target.substr(q + 1);
    ControlRequest r;
    RequestError err;
    const bool parsed = parseControlRequest(req.method, path, query, req.body, r, err);

    // The page itself holds nothing of the sessions; it asks for the token.
    const bool tokenNeeded = !(parsed && r.route == Route::Page);
    const AuthVerdict v = checkRequest(port->policy, headersOf(req), tokenNeeded);
    if (v.status != 0) {
        replyError(res, v.status, v.message);
        if (v.status == 401) res.set_header("WWW-Authenticate", "Bearer");
        return;
    }
    if (!parsed) {
        replyError(res, err.status, err.message);
        if (!err.allow.empty()) res.set_header("Allow", err.allow);
        if (req.method == "POST") {
            std::string what = "POST ";
            what += path.substr(0, 200);
            tellAction(r.session, what + " by " + peerOf(req) + ": refused (" +
                                      std::to_string(err.status) + "): " + err.message);
        }
        return;
    }
    switch (r.route) {
        case Route::Events: serveEvents(req, res, r); return;
        case Route::OrderAction:
        case Route::SessionAction:
        case Route::RefuseLogon: {
            const ActionOutcome o = performAction(r, peerOf(req));
            reply(res, o.reply);
            tellAction(r.session, o.line);
            return;
        }
        default: break;
    }
    reply(res, answerRead(r));
    if (r.route == Route::Page) {
        // The page runs its own inline script only, and in no other site's frame.
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; script-src 'unsafe-inline'; style-src "
                       "'unsafe-inline'; img-src 'self' data:; frame-ancestors 'none'");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Referrer-Policy", "no-referrer");
    }
}

void guarded(const httplib::Request& req, httplib::Response& res) {
    try {
        handle(req, res);
    } catch (const std::exception& e) {
        replyError(res, 500, std::string("internal error: ") + e.what());
    }
}

// A POST without Content-Length (and not chunked) has no body; the library
// would wait for one until the connection ends, so it is answered here, before
// the library reads bodies.
httplib::Server::HandlerResponse bodiless(const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS" ||
        req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
        return httplib::Server::HandlerResponse::Unhandled;
    guarded(req, res);
    return httplib::Server::HandlerResponse::Handled;
}

// httplib's own refusals (a request it could not read, a body too large)
// get a JSON body too.
void fillError(const httplib::Request& /*req*/, httplib::Response& res) {
    if (!res.body.empty()) return;
    std::string message;
    switch (res.status) {
        case 400: message = "request: not a well-formed HTTP request"; break;
        case 404: message = "no route"; break;
        case 413:
            message = "body: larger than " + std::to_string(maxControlBodyBytes / 1024) + " KiB";
            break;
        case 414: message = "path: too long"; break;
        default: message = "request: refused"; break;
    }
    replyError(res, res.status, message);
}

}  // namespace

bool startControl(const ControlSettings& settings, const Config& /*cfg*/, std::string& error) {
    if (port) {
        error = "the control port is already open";
        return false;
    }
    const bool loopback = isLoopbackHost(settings.host);
    std::string token;
    if (!loopback || settings.requireToken) {
        token = newControlToken(error);
        if (token.empty()) return false;
        if (!writeTokenFile(controlTokenFileName, token, error)) return false;
    }
    int portNumber = 0;
    try {
        portNumber = std::stoi(settings.port);
    } catch (const std::exception&) {
        error = "'" + settings.port + "' is no port";
        return false;
    }

    auto p = std::make_unique<ControlPort>();
    httplib::Server& http = p->http;
    http.new_task_queue = [] { return new httplib::ThreadPool(controlThreads); };
    http.set_read_timeout(ioTimeoutSecs, 0);
    http.set_write_timeout(ioTimeoutSecs, 0);
    http.set_keep_alive_timeout(keepAliveSecs);
    http.set_payload_max_length(maxControlBodyBytes);
    http.set_tcp_nodelay(true);
    const char* any = R"([\s\S]*)";
    http.Get(any, guarded);
    http.Post(any, guarded);
    http.Put(any, guarded);
    http.Patch(any, guarded);
    http.Delete(any, guarded);
    http.Options(any, guarded);
    http.set_pre_routing_handler(bodiless);
    http.set_error_handler(fillError);

    errno = 0;
    int bound = 0;
    if (portNumber == 0) {
        bound = http.bind_to_any_port(settings.host);
    } else if (http.bind_to_port(settings.host, portNumber)) {
        bound = portNumber;
    } else {
        bound = -1;
    }
    if (bound <= 0) {
        const int e = errno;
        error = "cannot listen on " + hostPort(settings.host, portNumber);
        if (e != 0) error += ": " + sysErrorText(e);
        return false;
    }
    p->policy = authPolicy(settings.host, bound, token);
    p->boundPort = bound;
    port = p.release();
    try {
        std::thread([] { port->http.listen_after_bind(); }).detach();
        std::thread(watchConnections).detach();
    } catch (const std::exception&) {
        error = "no thread for the control port";
        return false;
    }
    std::string line = "Control: http://";
    appendEscaped(line, hostPort(settings.host, bound));
    line += '/';
    line += token.empty() ? " (loopback, no token)"
                          : " (token in " + std::string(controlTokenFileName) + ")";
    line += '\n';
    writeConsole(line);
    return true;
}
