// Names of fields and of enumerated values in each FIX version, for showing
// messages to people: 35 is MsgType, 35=8 is ExecutionReport, 39=2 is
// Filled; FIX 4.2's 20 is ExecTransType, FIX 5.0 SP2's 1137 is
// DefaultApplVerID. The tables are generated from dictionaries/ by
// gen_fix_names.py when the library is built.
#pragma once

#include "clientfix/version.hpp"

#include <string_view>

namespace cfix {

// The name of `tag` in version `v` ("ClOrdID" for 11), or empty when `v`
// defines no field with that number.
std::string_view fieldName(Version v, int tag);

// The meaning of `value` in field `tag` in version `v` ("Filled" for 39=2,
// "ExecutionReport" for 35=8), or empty when `v` defines none. ExecType 1 and
// 2, gone after FIX 4.3, are named in later versions as the FIX 4.2 values
// they are.
std::string_view valueName(Version v, int tag, std::string_view value);

// True when version `v` names any value of field `tag` (Side, OrdStatus),
// false for fields of free values (ClOrdID, Price): a caller showing many
// messages can skip valueName for those.
bool hasValueNames(Version v, int tag);

// Tag number of a field's decimal text ("35" -> 35), or -1 when `text` is not
// a plain decimal number of at most nine digits.
int tagNumber(std::string_view text);

}  // namespace cfix
