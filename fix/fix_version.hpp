// The FIX versions session mode speaks, and their names. FIX 5.0 SP2 runs
// over the FIXT 1.1 session layer: its BeginString is "FIXT.1.1" and its
// Logon names the application version in DefaultApplVerID (1137).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class FixVersion : std::uint8_t { Fix42, Fix43, Fix44, Fix50Sp2 };

inline constexpr FixVersion allFixVersions[] = {FixVersion::Fix42, FixVersion::Fix43,
                                                FixVersion::Fix44, FixVersion::Fix50Sp2};

// BeginString (8) of a session of `v`: "FIX.4.2", "FIX.4.3", "FIX.4.4", "FIXT.1.1".
std::string_view beginStringOf(FixVersion v);

// The version's own name, as a task file pins it and texts show it:
// "FIX.4.2", "FIX.4.3", "FIX.4.4", "FIX.5.0SP2".
std::string_view versionName(FixVersion v);

// The version of a BeginString; "FIXT.1.1" is FIX 5.0 SP2. None for any other.
std::optional<FixVersion> versionOfBeginString(std::string_view beginString);

// The version a person names: its versionName or BeginString, or the short
// forms "4.2", "FIX42", "5.0SP2", "FIX50SP2" (any case). None when unknown.
std::optional<FixVersion> parseVersionName(std::string_view name);

// DefaultApplVerID (1137) of FIX 5.0 SP2.
inline constexpr std::string_view fix50Sp2ApplVerId = "9";

// The BeginStrings served, for a refusal's text: "FIX.4.2, FIX.4.3, FIX.4.4, FIXT.1.1".
std::string_view servedBeginStrings();
