// A minimal FIX client over a loopback TCP connection for end-to-end tests,
// and helpers that compose and take apart tag=value messages: thin adapters
// over the client-side FIX library (clientfix), which shares nothing with the
// server's own code.
#pragma once

#include "clientfix/connection.hpp"
#include "clientfix/framer.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using Fields = std::vector<std::pair<std::string, std::string>>;

// A complete client message: 8=FIX.4.4, 9=<len>, `body` (fields joined by
// SOH, each ending with SOH), 10=<checksum>. '|' in `body` stands for SOH.
std::string clientMsg(std::string_view body);
// The same with `body` taken as it is (SOH already in place, '|' kept).
std::string rawClientMsg(std::string_view body);

// Logon / heartbeat / order from `sender` as the tests send them.
std::string logonMsg(std::string_view sender = "QUARN_CLIENT");
std::string heartbeatMsg(std::string_view sender = "QUARN_CLIENT");
std::string orderMsg(std::string_view clOrdID, std::string_view symbol,
                     std::string_view sender = "QUARN_CLIENT");

// Every field of `msg` in order; the value of a field without "=" is empty.
Fields splitFields(std::string_view msg);
std::string tagsOf(const Fields& f);  // "8,9,35,..."
std::string valueOf(const Fields& f, std::string_view tag);

// Checks BodyLength and CheckSum of a whole message; empty when sound,
// else what is wrong.
std::string framingError(std::string_view msg);

class FixClient {
public:
    // Connects to host:port (IPv4 or IPv6 literal), retrying for a bounded time.
    FixClient(const std::string& host, int port);
    ~FixClient();
    FixClient(const FixClient&) = delete;
    FixClient& operator=(const FixClient&) = delete;

    bool connected() const { return conn_.isOpen(); }
    int fd() const { return conn_.fd(); }
    void send(std::string_view bytes);
    // The next whole message (up to the SOH after a "10=" field), or nothing
    // when none arrives within the bound or the peer closes.
    std::optional<std::string> readMessage(int timeoutMs = 5000);
    // True when the server closes the connection within the bound.
    bool waitClosed(int timeoutMs = 5000);
    std::string localAddr() const;  // "127.0.0.1:port" / "[::1]:port"
    void close();

private:
    cfix::Connection conn_;
    cfix::ClientFramer framer_;
};
