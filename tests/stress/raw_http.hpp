// Plain HTTP/1.1 over a raw loopback socket, for the control port's stress
// run: no HTTP library on this side, so that whatever bytes are wanted can be
// sent, and the replies are read as they come. Every wait is bounded by a
// deadline.
#pragma once

#include "client_conn.hpp"

#include <cstddef>
#include <string>
#include <string_view>

// What came back for a request.
struct HttpReply {
    int status = -1;         // the status code; -1 when no reply head came
    bool malformed = false;  // bytes came that do not begin "HTTP/1.x NNN"
    std::string head;        // status line and headers, up to the blank line
    std::string body;        // as much of the body as was read
    // How long it took: readReply from its call until the head was in,
    // httpExchange from connecting until the body was read.
    double ms = -1;
};

// The value of header `name` (any case) in a reply head, or empty.
std::string_view headerValue(std::string_view head, std::string_view name);

class RawConn {
public:
    RawConn() = default;
    ~RawConn() { close(); }
    RawConn(const RawConn&) = delete;
    RawConn& operator=(const RawConn&) = delete;

    // Connects to 127.0.0.1:port from a fresh source address of 127.2.0.0/16
    // (so that a run's many short connections never use up the ephemeral
    // ports of one address); a small receive buffer when rcvbuf > 0.
    bool connect(int port, Clock::time_point deadline, int rcvbuf = 0);

    enum class Sent { All, PeerGone, Timeout };
    // Writes all of `bytes`, waiting for room up to the deadline. PeerGone
    // when the server closed or reset the connection first.
    Sent send(std::string_view bytes, Clock::time_point deadline);

    // Reads until a reply head is in, then up to maxBody bytes of its body (by
    // Content-Length, to the end of a chunked body, or until the server
    // closes), all before the deadline.
    HttpReply readReply(Clock::time_point deadline, std::size_t maxBody);

    // Reads at most `max` bytes (dropped) before the deadline: the count, 0
    // when none came, -1 when the server has closed.
    long readSome(std::size_t max, Clock::time_point deadline);

    // True when the server has closed its side (reads give end of stream or
    // an error) within `waitMs`; the bytes read meanwhile are dropped.
    bool serverClosed(int waitMs);

    // Closes with SO_LINGER 0: the server gets a reset.
    void reset();
    void close();
    bool isOpen() const { return fd_ >= 0; }

private:
    // One read into in_; false on end of stream, error or deadline (closed_
    // set for the first two).
    bool readMore(Clock::time_point deadline);

    int fd_ = -1;
    bool closed_ = false;
    std::string in_;
};

// One whole exchange on a new connection: connect, send, read the reply with
// up to maxBody bytes of body, close. status -1 when anything failed.
HttpReply httpExchange(int port, std::string_view request, Clock::time_point deadline,
                       std::size_t maxBody);
