/*
 * Copies a session's state at one moment into a value that owns its strings and numbers. Monotonic
 * times become wall times through the two readings of one clock pair, which must belong to the
 * same instant.
 */
#include "control/snapshot.hpp"

namespace {

// The wall time of a monotonic reading `monoMs`, by its distance from `now`.
timespec wallOf(int64_t monoMs, const SessionClock& now) {
    const int64_t back = now.monoMs - monoMs;  // ms before now
    int64_t ns = int64_t{now.wall.tv_sec} * 1000000000 + now.wall.tv_nsec - back * 1000000;
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1 ns
    // gives 0 s and -1 ns, turned here into -1 s and 999999999 ns.
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1000000000;
        --t.tv_sec;
    }
    return t;
}

}  // namespace

SessionSnapshot snapshotOf(const SessionAccess& a) {
    SessionSnapshot s;
    s.id = a.name;
    s.serverCompID = a.cfg.ServerID;
    s.clientCompID = a.cfg.ClientID;
    s.peer = a.peer;
    s.nextSeqIn = a.store.nums.nextIn;
    s.nextSeqOut = a.store.nums.nextOut;
    s.refuseNextLogon = a.store.refuseNextLogon;
    if (a.store.venue) s.liveOrders = a.store.venue->liveCount();
    if (a.machine) {
        const SessionStatus st = a.machine->status();
        s.loggedOn = st.loggedOn;
        s.heartBtInt = st.heartBtIntSecs;
        s.heartbeats = !st.heartbeatsOff;
        s.testRequestPending = st.testRequestPending;
        // A reading of 0 or less leaves the time empty.
        if (st.lastInMono > 0) s.lastReceived = wallOf(st.lastInMono, a.now);
        if (st.lastOutMono > 0) s.lastSent = wallOf(st.lastOutMono, a.now);
    }
    return s;
}
