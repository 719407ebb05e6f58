/*
 * Keeps one process-wide count behind logMutex, so that changes from concurrent sessions are not
 * lost.
 */
#include "server/session_count.hpp"

#include "server/shared_state.hpp"

namespace {

int64_t active = 0;  // guarded by logMutex

}  // namespace

void changeActive(int64_t delta) {
    std::lock_guard<std::mutex> lock(logMutex);
    active += delta;
}

int64_t activeCount() {
    std::lock_guard<std::mutex> lock(logMutex);
    return active;
}
