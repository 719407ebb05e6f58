/*
 * Converts between FixVersion and the texts that name it. beginStringOf holds the wire names, and
 * versionName and versionOfBeginString build on it, while parseVersionName takes looser spellings.
 */
#include "fix/fix_version.hpp"

#include <cctype>
#include <string>

std::string_view beginStringOf(FixVersion v) {
    switch (v) {
        case FixVersion::Fix42: return "FIX.4.2";
        case FixVersion::Fix43: return "FIX.4.3";
        case FixVersion::Fix44: return "FIX.4.4";
        case FixVersion::Fix50Sp2: return "FIXT.1.1";
    }
    return "FIX.4.4";
}

std::string_view versionName(FixVersion v) {
    return v == FixVersion::Fix50Sp2 ? std::string_view("FIX.5.0SP2") : beginStringOf(v);
}

// Matches exactly, case included, so "FIX.5.0SP2" gives nothing here although parseVersionName
// takes it.
std::optional<FixVersion> versionOfBeginString(std::string_view beginString) {
    for (FixVersion v : allFixVersions)
        if (beginString == beginStringOf(v)) return v;
    return std::nullopt;
}

std::optional<FixVersion> parseVersionName(std::string_view name) {
    // Upper case, without dots, without a leading "FIX": "42", "50SP2", "T11".
    std::string key;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char c : name)
        if (c != '.') key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "fix.5.0sp2" has become "FIX50SP2" and now "50SP2"; "FIXT.1.1" ends as "T11".
    if (key.rfind("FIX", 0) == 0) key.erase(0, 3);
    if (key == "42") return FixVersion::Fix42;
    if (key == "43") return FixVersion::Fix43;
    if (key == "44") return FixVersion::Fix44;
    if (key == "50SP2" || key == "T11") return FixVersion::Fix50Sp2;
    return std::nullopt;
}

// Written out by hand, so it must change along with beginStringOf.
std::string_view servedBeginStrings() { return "FIX.4.2, FIX.4.3, FIX.4.4, FIXT.1.1"; }
