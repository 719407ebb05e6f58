#include "server/sys_error.hpp"

#include <cstring>

std::string sysErrorText(int err) {
    char buf[256];
    // GNU strerror_r: returns the message, possibly not in buf.
    const char* msg = strerror_r(err, buf, sizeof buf);
    std::string text;
    for (const char* p = msg; *p; ++p) text.push_back(*p);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}
