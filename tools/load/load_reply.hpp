// The check of every reply a load run receives, in the version of its
// session: the layout "8=<BeginString>|9=<digits>|35=...|10=ddd|", BodyLength,
// CheckSum and the CompIDs, as cfix::checkReply does for FIX 4.4.
#pragma once

#include "clientfix/reply_check.hpp"

#include <string_view>

// Checks one framed message of a session with BeginString `beginString`
// from `serverID` to `clientID`. Allocates nothing.
cfix::ReplyCheck checkLoadReply(std::string_view msg, std::string_view beginString,
                                std::string_view serverID, std::string_view clientID);
