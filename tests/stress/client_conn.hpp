// One client connection of the stress run, over loopback. Each connection
// comes from its own source address in 127.0.0.0/8 (127.1.0.1, 127.1.0.2,
// ...), so its peer text in the server's audit log and console names it alone
// for the whole run, however many connections come and go. Every wait is
// bounded by a deadline.
#pragma once

#include "conn_log.hpp"

#include <chrono>
#include <netinet/in.h>
#include <string>
#include <string_view>

using Clock = std::chrono::steady_clock;

struct Target {
    sockaddr_in addr{};  // the server
    std::string serverId, clientId;
};

class ClientConn {
public:
    ClientConn(ConnRegistry& registry, const Target& target, Kind kind);
    ~ClientConn();  // closes normally if still open
    ClientConn(const ClientConn&) = delete;
    ClientConn& operator=(const ClientConn&) = delete;

    // Connects from a fresh source address; a small receive buffer when
    // rcvbuf > 0. Registers the connection on success.
    bool connect(Clock::time_point deadline, int rcvbuf = 0);

    // Writes all of `bytes` (waiting for room up to the deadline); the bytes
    // the kernel took are noted as written. False on error or timeout.
    bool send(std::string_view bytes, Clock::time_point deadline);

    // Writes what fits now without waiting; returns the count taken, -1 on error.
    long sendSome(std::string_view bytes);

    // Reads until the connection has received `total` replies in all, or the
    // deadline; hands each new reply to onReply. Returns the replies so far.
    template <class F>
    std::size_t readReplies(std::size_t total, Clock::time_point deadline, F&& onReply);

    // Shuts down the sending side and reads until the server closes. Marks the
    // connection drained when it did; false on timeout.
    bool drain(Clock::time_point deadline);

    // Reads until the server closes the connection of its own accord (the
    // client's side stays open). Marks the connection drained when it did;
    // false on timeout.
    bool awaitServerClose(Clock::time_point deadline);

    // Closes with SO_LINGER 0: the peer gets a reset, unsent bytes are dropped.
    void reset();

    // Closes normally.
    void close();

    bool isOpen() const { return fd_ >= 0; }
    ConnLog& log() { return *log_; }
    const Target& target() const { return target_; }

    // The errno of the last failed read or write, 0 if none.
    int lastError() const { return lastError_; }

private:
    // Waits for input and reads it into readBuf_; false at the deadline, on
    // end of stream (closed set) or on an error (closed set, lastError_ kept).
    bool readOnce(Clock::time_point deadline, bool& closed);

    ConnRegistry& registry_;
    Target target_;
    Kind kind_;
    ConnLog* log_ = nullptr;
    int fd_ = -1;
    int lastError_ = 0;
    std::string readBuf_;
};

template <class F>
std::size_t ClientConn::readReplies(std::size_t total, Clock::time_point deadline, F&& onReply) {
    while (log_ && log_->replies.size() < total) {
        bool closed = false;
        if (!readOnce(deadline, closed)) break;
        noteRead(*log_, readBuf_, onReply);
    }
    return log_ ? log_->replies.size() : 0;
}
