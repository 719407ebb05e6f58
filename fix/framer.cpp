/*
 * Joins a field's first three bytes across a chunk boundary: tail "1" and head "0=123" make "10=".
 */
#include "fix/framer.hpp"

bool fieldIsChecksum(std::string_view tail, std::string_view head) {
    char first[3];
    std::size_t k = 0;
    for (std::size_t i = 0; i < tail.size() && k < 3; ++i) first[k++] = tail[i];
    for (std::size_t i = 0; i < head.size() && k < 3; ++i) first[k++] = head[i];
    return isChecksumField(std::string_view(first, k));
}
