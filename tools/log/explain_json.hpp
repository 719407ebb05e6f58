// --explain --json: one object per explained inbound message, the record's
// keys (json.hpp) and "outcome", "reason", "reply", "engine".
#pragma once

#include "tools/log/replies.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlog {

// The outcome's stable name: "answered", "sender-differs", "no-msgtype",
// "type-not-answered", "records-end", "no-reply", "rejected", "no-reply-due",
// "wrong-beginstring", "after-logout".
std::string_view outcomeName(Outcome o);

// {..record..,"outcome":..,"reason":..|null,"reply":{"type":..,"time":..,
// "ms":n}|null,"engine":..|null} and a line feed. `engine`: the engine hint
// or "".
void appendExplanationJson(std::string& out, const Resolution& r,
                           const std::optional<std::string>& clientId, std::string_view tasksName,
                           std::string_view engine, std::vector<Field>& scratch);

}  // namespace qlog
