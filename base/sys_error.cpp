#include "base/sys_error.hpp"

#include <cstring>

std::string errorText(int err) {
    char buf[256];
    // GNU strerror_r: returns the message, possibly not in buf.
    return ::strerror_r(err, buf, sizeof buf);
}

std::string sysErrorText(int err) {
    std::string text = errorText(err);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}
