// The FIX versions the client side speaks, and their names. The client side
// keeps its own list rather than the server's, so that what the tests send
// is never shaped by the server's own code. FIX 5.0 SP2 runs over the FIXT
// 1.1 session layer: its BeginString is "FIXT.1.1" and its Logon names the
// application version in DefaultApplVerID (1137).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cfix {

enum class Version : std::uint8_t { Fix42, Fix43, Fix44, Fix50Sp2 };

inline constexpr Version allVersions[] = {Version::Fix42, Version::Fix43, Version::Fix44,
                                          Version::Fix50Sp2};

// What a client speaks unless told otherwise.
inline constexpr Version defaultVersion = Version::Fix44;

// BeginString (8): "FIX.4.2", "FIX.4.3", "FIX.4.4", "FIXT.1.1".
std::string_view beginStringOf(Version v);

// The version's own name: "FIX.4.2", "FIX.4.3", "FIX.4.4", "FIX.5.0SP2".
std::string_view versionName(Version v);

// DefaultApplVerID (1137) that a Logon of `v` carries: "9" for FIX 5.0 SP2,
// empty for the versions whose Logon has no such field.
std::string_view defaultApplVerIdOf(Version v);

// The version of a BeginString ("FIXT.1.1" is FIX 5.0 SP2); none for others.
std::optional<Version> versionOfBeginString(std::string_view beginString);

// The version a person names, in any case: its name or BeginString, or the
// short forms "4.2", "42", "FIX42", "5.0SP2", "50SP2", "FIX50SP2". None when
// unknown.
std::optional<Version> parseVersion(std::string_view name);

}  // namespace cfix
