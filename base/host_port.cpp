/*
 * Cuts an address at its last colon and checks the brackets around it; the first rule broken ends
 * the work with its reason.
 */
#include "base/host_port.hpp"

bool splitHostPort(std::string_view addr, std::string& host, std::string& port, std::string& why) {
    auto fail = [&](const char* reason) {
        why = reason;
        return false;
    };
    const std::size_t colon = addr.rfind(':');
    if (colon == std::string_view::npos) return fail("missing port in address");
    // Where the search for stray brackets starts. In "[::1]:80" the ']' is at 4, so j = 1 and k =
    // 5 step over the matched pair.
    std::size_t j = 0, k = 0;
    if (!addr.empty() && addr[0] == '[') {
        const std::size_t close = addr.find(']');
        if (close == std::string_view::npos) return fail("missing ']' in address");
        if (close + 1 == addr.size()) return fail("missing port in address");
        if (close + 1 != colon) {
            if (addr[close + 1] == ':') return fail("too many colons in address");
            return fail("missing port in address");
        }
        host = addr.substr(1, close - 1);
        j = 1;
        k = close + 1;
    } else {
        // `host` is written before the last checks, so a false return may leave it changed; `port`
        // is set only on success.
        host = addr.substr(0, colon);
        if (host.find(':') != std::string::npos) return fail("too many colons in address");
    }
    if (addr.find('[', j) != std::string_view::npos) return fail("unexpected '[' in address");
    if (addr.find(']', k) != std::string_view::npos) return fail("unexpected ']' in address");
    port = addr.substr(colon + 1);
    return true;
}
