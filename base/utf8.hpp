// UTF-8 text as peers, task files and users send it: the length of a valid
// sequence, and Unicode white space.
#pragma once

#include <cstddef>
#include <string_view>

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there does
// not begin one (overlong forms, surrogates and code points past U+10FFFF
// are not valid).
std::size_t utf8Length(std::string_view s, std::size_t i);

// Length of the white-space character that begins `s`, or 0: ASCII white
// space and the Unicode spaces that a copied line or ID may carry (U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
// U+FEFF is not white space.
std::size_t spaceAtStart(std::string_view s);
