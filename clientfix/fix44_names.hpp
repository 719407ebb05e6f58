// FIX 4.4 names of fields and of enumerated values: the lookups of
// fix_names.hpp in FIX 4.4, for readers of FIX 4.4 alone.
#pragma once

#include "clientfix/fix_names.hpp"

#include <string_view>

namespace cfix {

// The FIX 4.4 name of `tag` ("ClOrdID" for 11), or empty when FIX 4.4 defines
// no field with that number.
inline std::string_view fieldName(int tag) { return fieldName(Version::Fix44, tag); }

// The meaning of `value` in field `tag` ("Filled" for 39=2, "ExecutionReport"
// for 35=8), or empty when FIX 4.4 defines none. ExecType 1 and 2 are named as
// the FIX 4.2 values they are.
inline std::string_view valueName(int tag, std::string_view value) {
    return valueName(Version::Fix44, tag, value);
}

// True when FIX 4.4 names any value of field `tag` (Side, OrdStatus), false
// for fields of free values (ClOrdID, Price).
inline bool hasValueNames(int tag) { return hasValueNames(Version::Fix44, tag); }

}  // namespace cfix
