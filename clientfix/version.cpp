/*
 * Turns versions into their names and names back into versions. versionOfBeginString searches
 * allVersions through beginStringOf, so the two directions cannot disagree, but a version absent
 * from that list is never found. parseVersion has its own table of short keys, which a new version
 * must join too.
 */
#include "clientfix/version.hpp"

#include <cctype>
#include <string>

namespace cfix {

std::string_view beginStringOf(Version v) {
    switch (v) {
        case Version::Fix42: return "FIX.4.2";
        case Version::Fix43: return "FIX.4.3";
        case Version::Fix44: return "FIX.4.4";
        case Version::Fix50Sp2: return "FIXT.1.1";
    }
    return "FIX.4.4";
}

std::string_view versionName(Version v) {
    return v == Version::Fix50Sp2 ? std::string_view("FIX.5.0SP2") : beginStringOf(v);
}

std::string_view defaultApplVerIdOf(Version v) {
    return v == Version::Fix50Sp2 ? std::string_view("9") : std::string_view();
}

std::optional<Version> versionOfBeginString(std::string_view beginString) {
    for (const Version v : allVersions)
        if (beginString == beginStringOf(v)) return v;
    return std::nullopt;
}

std::optional<Version> parseVersion(std::string_view name) {
    // Upper case without dots and without a leading "FIX": "42", "50SP2", "T11".
    std::string key;
    for (const char c : name)
        if (c != '.') key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "fix5.0sp2" arrives here as "FIX50SP2" and leaves as "50SP2"; "FIXT.1.1" leaves as "T11".
    if (key.rfind("FIX", 0) == 0) key.erase(0, 3);
    if (key == "42") return Version::Fix42;
    if (key == "43") return Version::Fix43;
    if (key == "44") return Version::Fix44;
    if (key == "50SP2" || key == "T11") return Version::Fix50Sp2;
    return std::nullopt;
}

}  // namespace cfix
