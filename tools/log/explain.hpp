// The words of --explain: for an inbound message, why it got no reply (or,
// with -v, which reply it got).
#pragma once

#include "tools/log/format.hpp"
#include "tools/log/replies.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlog {

// How two IDs that are not equal differ: "they differ only in case",
// "... only in white space", "... only in case and white space", or empty.
std::string_view howTheyDiffer(std::string_view a, std::string_view b);

// The reason line (indented, with a line feed) for resolution `r`; `clientId`
// from the task file named `tasksName`; `fields` the inbound message's
// fields (splitFields), already split for its listing line.
void appendReason(std::string& out, const Resolution& r, const std::optional<std::string>& clientId,
                  std::string_view tasksName, const Style& st, const std::vector<Field>& fields);

// The inbound record on one line followed by its reason line: the record as
// the tracker carried it, taken apart once.
void appendExplanation(std::string& out, const Resolution& r,
                       const std::optional<std::string>& clientId, std::string_view tasksName,
                       const Style& st, std::vector<Field>& scratch);

}  // namespace qlog
