// The scenarios qf_initiator runs, one per run, each with the session
// settings it needs and the message types it brings about on purpose.
#pragma once

#include <cstddef>

namespace judge {

class Run;

struct Scenario {
    const char* name;
    bool reset;
    int heartBtInt;
    const char* allowedIn;  // "2": ResendRequest, "4": SequenceReset
    const char* allowedOut;
    const char* allowedEvent;
    void (*run)(Run&);
    const char* what;
    const char* beginString = "FIX.4.4";  // the session's version
    bool refused = false;                 // the server is to refuse the Logon
};

// The table of scenarios, and its length.
extern const Scenario scenarios[];
extern const std::size_t scenarioCount;

}  // namespace judge
