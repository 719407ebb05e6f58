// FIX 4.4 names of fields and of enumerated values, for showing messages to
// people: 35 is MsgType, 35=8 is ExecutionReport, 39=2 is Filled.
#pragma once

#include <string_view>

namespace cfix {

// The FIX 4.4 name of `tag` ("ClOrdID" for 11), or empty when FIX 4.4 defines
// no field with that number.
std::string_view fieldName(int tag);

// The meaning of `value` in field `tag` ("Filled" for 39=2, "ExecutionReport"
// for 35=8), or empty when FIX 4.4 defines none. ExecType 1 and 2 are named as
// the FIX 4.2 values they are.
std::string_view valueName(int tag, std::string_view value);

// True when FIX 4.4 names any value of field `tag` (Side, OrdStatus), false
// for fields of free values (ClOrdID, Price): a caller showing many messages
// can skip valueName for those.
bool hasValueNames(int tag);

// Tag number of a field's decimal text ("35" -> 35), or -1 when `text` is not
// a plain decimal number of at most nine digits.
int tagNumber(std::string_view text);

}  // namespace cfix
