#include "server/control_events.hpp"

#include "server/control_hub.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

std::mutex eventsMutex;
std::condition_variable eventsArrived;
std::deque<ControlEvent> kept;  // the newest maxControlEvents, oldest first
uint64_t lastSeq = 0;

}  // namespace

void publishControlEvent(ControlEvent e) {
    if (!controlEnabled()) return;
    clock_gettime(CLOCK_REALTIME, &e.at);
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        e.seq = ++lastSeq;
        if (kept.size() >= maxControlEvents) kept.pop_front();
        kept.push_back(std::move(e));
    }
    eventsArrived.notify_all();
}

std::vector<ControlEvent> controlEventsAfter(uint64_t afterSeq, std::size_t max, int waitMs,
                                             uint64_t& lost) {
    std::unique_lock<std::mutex> lock(eventsMutex);
    if (waitMs > 0 && lastSeq <= afterSeq)
        eventsArrived.wait_for(lock, std::chrono::milliseconds(waitMs),
                               [&] { return lastSeq > afterSeq; });
    lost = 0;
    std::vector<ControlEvent> out;
    if (kept.empty() || lastSeq <= afterSeq) return out;
    const uint64_t first = kept.front().seq;
    if (afterSeq + 1 < first) lost = first - afterSeq - 1;
    std::size_t i = afterSeq + 1 <= first ? 0 : static_cast<std::size_t>(afterSeq + 1 - first);
    for (; i < kept.size() && out.size() < max; ++i) out.push_back(kept[i]);
    return out;
}

uint64_t lastControlEventSeq() {
    std::lock_guard<std::mutex> lock(eventsMutex);
    return lastSeq;
}
