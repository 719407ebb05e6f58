// The well-behaved FIX session kept beside the control port's garbage: it logs
// on in session mode (Logon with ResetSeqNumFlag, so both sides number from
// 1), sends a TestRequest every 100 ms and wants each answered by its
// Heartbeat within 2 s. Every inbound MsgSeqNum must be the next one and
// nothing but Heartbeats may come: a Logout, a TestRequest, a gap or a
// SequenceReset would mean the control port acted on the session for garbage.
#pragma once

#include "client_conn.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct SessionWatch {
    const Target* target = nullptr;
    ConnRegistry* registry = nullptr;
    Clock::time_point endBy;  // the watch logs out by then even if not asked to

    // Set by the watch as it goes; read by others after `done`.
    std::atomic<bool> loggedOn{false};
    std::atomic<bool> done{false};  // the watch ended (stopped, or a failure)
    std::atomic<uint64_t> requests{0};
    std::atomic<uint64_t> answered{0};
    std::atomic<uint64_t> plainHeartbeats{0};  // Heartbeats that answer nothing
    std::atomic<double> slowestMs{0};
    bool loggedOut = false;  // the Logout at the end was answered and the server closed

    // The first failure, empty when none.
    std::string failure() const;
    void fail(const std::string& why);

    std::atomic<bool> stop{false};  // asks the watch to log out and end

private:
    mutable std::mutex mu_;
    std::string failure_;
};

// Runs the watch until `stop` (then logs out) or its first failure; every wait
// is bounded.
void runSessionWatch(SessionWatch& w);
