// A FIX client's test written against the server's control port: the engine
// trades while the test drives the venue's side over HTTP (QF_CONTROL_PORT in
// the environment names the port), as a client's own test suite would.
#pragma once

namespace judge {

class Run;

// An order filled 30 then the rest by hand, a cancel held pending and then
// refused, a gap of skipped numbers the engine recovers.
void controlled(Run& r);

}  // namespace judge
