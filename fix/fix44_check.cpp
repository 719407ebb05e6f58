// Placeholder until the generated dictionary lands: accepts every message.
#include "fix/fix44_check.hpp"

std::string_view rejectReasonName(RejectReason) { return "other"; }
std::string_view garbleName(Garble) { return ""; }
Garble checkFraming(std::string_view, std::string*) { return Garble::None; }
void checkFields(std::string_view, std::vector<DictFinding>&, bool) {}
std::string_view dictFieldName(int) { return ""; }
std::string_view dictMsgTypeName(std::string_view) { return ""; }
bool isAppMsgType(std::string_view t) {
    return !(t == "0" || t == "1" || t == "2" || t == "3" || t == "4" || t == "5" || t == "A");
}
