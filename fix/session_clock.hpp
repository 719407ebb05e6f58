// The two clock readings of one step of a state machine: the wall clock for
// message times, the monotonic one (milliseconds) for timers. The machines of
// fix/ read no clock of their own; the server, or a test's fake clock, hands
// them this.
#pragma once

#include <cstdint>
#include <ctime>

struct SessionClock {
    timespec wall{};
    int64_t monoMs = 0;
};
