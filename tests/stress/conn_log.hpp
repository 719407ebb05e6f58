// What the stress client knows about every connection it made: the messages
// the server must have seen complete (from the bytes actually written), the
// replies they must get, and the replies that actually came back. The audit
// check compares the server's log against this.
#pragma once

#include "fix_text.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum class Kind : uint8_t {
    WellBehaved,
    RandomBytes,
    GarbageFirst,
    OverBound,
    TinyWrites,
    ResetMidMessage,
    ResetWhileOrderWaits,
    NeverReads,
    Flood,
    Probe,
    kCount
};
const char* kindName(Kind k);

// One complete message the server must have recorded.
struct Expected {
    uint64_t recordHash;          // hash64 of its audit text
    char reply;                   // replyTypeFor: the reply it must get, or 0
    std::string clOrdID, symbol;  // echoed by an ExecutionReport
};

struct ConnLog {
    std::string peer;  // "127.a.b.c:port", as the server prints it
    Kind kind = Kind::WellBehaved;
    // How the connection ended. Drained: the client shut down its side and read
    // until the server closed, so the server had handled every byte: the log
    // must hold exactly the expected records. Otherwise (a reset, or the peer
    // never read) the log holds a prefix of them.
    bool drained = false;
    bool serverCut = false;  // the server closed first (the gathering bound)
    std::vector<Expected> expected;
    std::vector<uint64_t> replies;  // hash64 of the audit text of each reply received
    uint64_t bytesWritten = 0;

    // Checking state, used by the audit check.
    std::size_t nextRecv = 0;
    bool awaitingSend = false;
    std::size_t sendsSeen = 0;

    // Tracking while the connection runs.
    cfix::ClientFramer written{kGatherBound};  // server-side framing of our bytes
    ReplyFramer read;                          // the server's replies
};

// The written bytes: adds an Expected for every message they complete.
void noteWritten(ConnLog& c, std::string_view bytes, std::string_view clientId);

// The read bytes: adds the hash of every reply they complete, and hands each
// reply to onReply(std::string_view) as well.
template <class F>
void noteRead(ConnLog& c, std::string_view bytes, F&& onReply) {
    c.read.feed(bytes, [&](std::string_view reply) {
        c.replies.push_back(hash64(auditText(reply)));
        onReply(reply);
    });
}

// Every connection of the run; entries are never removed or moved.
class ConnRegistry {
public:
    ConnLog& add(Kind kind);
    std::vector<ConnLog*> all();
    std::size_t size();

private:
    std::mutex mu_;
    std::vector<std::unique_ptr<ConnLog>> conns_;
};
