/*
 * Keeps a bounded, numbered run of events in memory for several readers at once. A publisher
 * appends under eventsMutex and wakes the waiters; a reader passes the last number it has seen and
 * gets what follows, with a count of what is already gone. Reading removes nothing, so readers do
 * not affect one another.
 */
#include "server/control_events.hpp"

#include "server/control_hub.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

std::mutex eventsMutex;
std::condition_variable eventsArrived;
std::deque<ControlEventRef> kept;  // the newest maxControlEvents, oldest first
uint64_t lastSeq = 0;

}  // namespace

void publishControlEvent(ControlEvent e) {
    if (!controlEnabled()) return;
    clock_gettime(CLOCK_REALTIME, &e.at);
    auto shared = std::make_shared<ControlEvent>(std::move(e));
    ControlEventRef dropped;  // the oldest, freed outside the lock
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        // Numbering and appending under one lock keeps the numbers in kept consecutive, which the
        // index arithmetic in controlEventsAfter relies on.
        shared->seq = ++lastSeq;
        if (kept.size() >= maxControlEvents) {
            dropped = std::move(kept.front());
            kept.pop_front();
        }
        kept.push_back(std::move(shared));
    }
    eventsArrived.notify_all();
}

std::vector<ControlEventRef> controlEventsAfter(uint64_t afterSeq, std::size_t max, int waitMs,
                                                uint64_t& lost) {
    std::unique_lock<std::mutex> lock(eventsMutex);
    if (waitMs > 0 && lastSeq <= afterSeq)
        eventsArrived.wait_for(lock, std::chrono::milliseconds(waitMs),
                               [&] { return lastSeq > afterSeq; });
    lost = 0;
    std::vector<ControlEventRef> out;
    if (kept.empty() || lastSeq <= afterSeq) return out;
    const uint64_t first = kept.front()->seq;
    if (afterSeq + 1 < first) lost = first - afterSeq - 1;
    // With 9 as the oldest kept, afterSeq 5 gives lost 3 (6, 7 and 8) and starts at index 0;
    // afterSeq 12 starts at index 4, which is event 13.
    std::size_t i = afterSeq + 1 <= first ? 0 : static_cast<std::size_t>(afterSeq + 1 - first);
    for (; i < kept.size() && out.size() < max; ++i) out.push_back(kept[i]);
    return out;
}

uint64_t lastControlEventSeq() {
    std::lock_guard<std::mutex> lock(eventsMutex);
    return lastSeq;
}
