// --explain's engine case: a client whose Logon carries MsgSeqNum (34) or
// ResetSeqNumFlag (141=Y) is a FIX engine, which rejects the default mode's
// replies (they carry no MsgSeqNum); it needs `quorvane --session`. Said once
// per connection, under the first message of it that is explained (its
// Logon when that is shown, else, say, the Logout the engine sends after
// rejecting our Logon).
#pragma once

#include "tools/log/format.hpp"

#include <string>
#include <string_view>
#include <unordered_map>

namespace qlog {

// The hint for Logon `msg` (log text), or "" when it is no engine's.
std::string engineHint(std::string_view msg);

// The connections whose Logon was an engine's, bounded: forgotten all at
// once when many.
class EngineHints {
public:
    // Every inbound message of a connection, in log order (`msg` as logged).
    void note(std::string_view peer, std::string_view msg);
    // The hint for the connection, the first time only; "" otherwise.
    std::string take(std::string_view peer);

private:
    struct Conn {
        std::string hint;
        bool told = false;
    };
    std::unordered_map<std::string, Conn> conns_;
};

// "    engine: <hint>\n"
void appendEngineHint(std::string& out, std::string_view hint, const Style& st);

}  // namespace qlog
