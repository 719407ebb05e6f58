// A blocking TCP connection to a FIX server with bounded waits: connect with a
// timeout, whole writes that never raise SIGPIPE, reads that wait with poll.
#pragma once

#include <string>
#include <string_view>

namespace cfix {

// Splits "HOST:PORT" or "[IPV6]:PORT" at its last colon. False, with the
// reason in `why`, when there is no port or the brackets do not close.
bool splitHostPort(std::string_view address, std::string& host, std::string& port,
                   std::string& why);

// A server's listen address ("HOST:PORT" as its task file gives it) as the
// address to connect to it at: a wildcard or empty host (every local address)
// is reached at the loopback address. False, with the reason in `why`, when
// the address does not split.
bool connectAddressFor(std::string_view listenAddr, std::string& address, std::string& why);

enum class ReadResult { Data, Timeout, Closed, Error };

class Connection {
public:
    Connection() = default;
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Resolves `host` and connects to the first address that answers within
    // timeoutMs (TCP_NODELAY on). Empty on success, else the step, the
    // address and the system's reason: "connect 127.0.0.1:9876: Connection refused".
    std::string open(const std::string& host, const std::string& port, int timeoutMs);

    // Writes all of `bytes`; false when the connection failed (errno kept).
    bool sendAll(std::string_view bytes);

    // Waits up to timeoutMs for input and appends what one read gives to `into`.
    ReadResult readSome(std::string& into, int timeoutMs);

    // "127.0.0.1:40210" or "[::1]:40210": this end of the connection.
    std::string localAddr() const;

    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // The errno of the last failure.
    int lastError() const { return lastError_; }
    void close();

private:
    int fd_ = -1;
    int lastError_ = 0;
};

}  // namespace cfix
