// A client of one session for end-to-end tests: its CompIDs, its version and
// its numbers, composing through the client-side library.
#pragma once

#include "clientfix/compose.hpp"
#include "support/fix_client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

// A client of one session: its CompIDs, its numbers.
class Peer {
public:
    Peer(int port, std::string sender, std::string target,
         cfix::Version version = cfix::Version::Fix44)
        : c_("127.0.0.1", port),
          sender_(std::move(sender)),
          target_(std::move(target)),
          version_(version) {}

    void send(std::string_view fields, bool reset = false) {
        cfix::Header h;
        h.sender = sender_;
        h.target = target_;
        h.seqNum = seq_++;
        h.resetSeqNum = reset;
        h.version = version_;
        c_.send(cfix::compose(cfix::barsToSoh(fields), h));
    }

    Fields read(int timeoutMs = 5000) {
        const auto m = c_.readMessage(timeoutMs);
        if (!m) return {};
        EXPECT_EQ(framingError(*m), "") << *m;
        return splitFields(*m);
    }

    // Logs on; the server's Logon (or what came instead).
    Fields logOn(bool reset) {
        send(version_ == cfix::Version::Fix50Sp2 ? "35=A|98=0|108=30|1137=9" : "35=A|98=0|108=30",
             reset);
        return read();
    }

    void setSeq(unsigned s) { seq_ = s; }
    unsigned seq() const { return seq_; }
    bool waitClosed() { return c_.waitClosed(); }

private:
    FixClient c_;
    std::string sender_, target_;
    cfix::Version version_;
    unsigned seq_ = 1;
};
