// Checking a framed reply the way a FIX engine would before trusting it: its
// layout, BodyLength, CheckSum and the CompIDs it names.
#pragma once

#include "clientfix/version.hpp"

#include <string>
#include <string_view>

namespace cfix {

enum class Fault {
    None,
    Layout,      // does not begin "8=<BeginString>|9=<digits>|35=" or end "10=ddd|"
    BodyLength,  // BodyLength does not count exactly the bytes between it and "10="
    CheckSum,    // CheckSum is not the byte sum modulo 256 of the bytes before "10="
    CompIDs,     // 49 is not the server's CompID or 56 not ours
};

struct ReplyCheck {
    Fault fault = Fault::None;
    std::string_view msgType;  // value of the first body field (35), when the layout holds
};

// Checks one framed message from a server whose CompID is `serverID`, sent to
// `clientID` in a session of version `v`: a message of another BeginString
// is a Layout fault. Allocates nothing: cheap enough for every reply of a
// load run.
ReplyCheck checkReply(std::string_view msg, std::string_view serverID, std::string_view clientID,
                      Version v = defaultVersion);

// What is wrong with `msg`, in words for people ("CheckSum is 123 but the
// bytes before it sum to 045"); empty when checkReply finds nothing.
std::string describeFault(std::string_view msg, std::string_view serverID,
                          std::string_view clientID, Version v = defaultVersion);

}  // namespace cfix
