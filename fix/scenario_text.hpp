// The scenario table as text: the reader of the scenario file's format and
// the built-in table, written in that format. Pure.
//
// One statement a line; "#" starts a comment (outside quotes), blank lines are
// ignored, a line holds at most 4096 bytes:
//
//   instrument SYMBOL reference=PRICE [band=LOW..HIGH]
//   max-qty QTY
//   end-of-day HH:MM                   (UTC)
//   order-types 1 2                    (OrdType values taken)
//   times-in-force 0 1 3 4 6           (TimeInForce values taken)
//   lot-decimals N                     (0..8)
//   builtin-scenarios off              (no built-in rules after the text's own)
//   rule NAME [CONDITION ...] : STEP [, STEP ...]
//
// doc/quorvane.1 (SCENARIO FILE) describes conditions and steps in full.
#pragma once

#include "fix/scenario.hpp"

#include <cstddef>
#include <string>
#include <string_view>

// Why a text could not be read: the 1-based line and what is wrong with it,
// in words, quoting the offending word (as it stands: raw bytes, to be
// escaped by whoever shows it).
struct ScenarioTextError {
    int line = 0;
    std::string what;
};

// What a successful read held, for the start-up line.
struct ScenarioTextCounts {
    std::size_t ownRules = 0;      // rules of the text itself
    bool builtinAppended = false;  // the built-in rules follow them
};

inline constexpr std::size_t maxScenarioLineBytes = 4096;
inline constexpr std::size_t maxScenarioRules = 1000;
inline constexpr std::size_t maxScenarioSteps = 64;
inline constexpr std::size_t maxScenarioInstruments = 1000;
inline constexpr std::size_t maxScenarioTextChars = 200;
inline constexpr int64_t maxScenarioDelayMs = int64_t{24} * 60 * 60 * 1000;

// Reads `text` into `out` (its rules, then the built-in rules unless the text
// says "builtin-scenarios off"; `out.source` is left to the caller). Stops at
// the first line that cannot be read: false, `err` says where and why, and
// `out` is left as it was. Any input is safe: time and memory grow with its
// size only.
bool parseScenarioText(std::string_view text, ScenarioTable& out, ScenarioTextError& err,
                       ScenarioTextCounts* counts = nullptr);

// The built-in table's text: test symbols starting with "QV-", none of them
// the start of another, so ordinary symbols fall through to the default.
std::string_view builtinScenarioText();

// The built-in table, read from builtinScenarioText(); source "built-in".
ScenarioTable builtinScenarios();
