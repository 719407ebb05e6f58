// --explain's engine case: a client whose Logon carries MsgSeqNum (34) or
// ResetSeqNumFlag (141=Y) is a FIX engine, which rejects the default mode's
// replies (they carry no MsgSeqNum); it needs `quorvane --session`. Said once
// per connection.
#pragma once

#include "tools/log/format.hpp"

#include <string>
#include <string_view>
#include <unordered_set>

namespace qlog {

// The hint for Logon `msg` (log text), or "" when it is no engine's.
std::string engineHint(std::string_view msg);

// The connections already told, bounded: forgotten all at once when many.
class EngineHints {
public:
    // True the first time for `peer`.
    bool first(std::string_view peer);

private:
    std::unordered_set<std::string> told_;
};

// "    engine: <hint>\n"
void appendEngineHint(std::string& out, std::string_view hint, const Style& st);

}  // namespace qlog
