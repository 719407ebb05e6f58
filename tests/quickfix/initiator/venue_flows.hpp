// The scenarios that follow orders through the venue's built-in scenario
// table (symbols QV-*): the reports each order brings, its cancels, replaces
// and status requests, a cancel racing a fill, and a resting order across a
// restart of the server.
#pragma once

namespace judge {

class Run;

// One order per built-in scenario, all at once; each one's reports in order.
void venueLifecycles(Run& r);
// Cancels and replaces of resting and partly filled orders, refused ones,
// pending ones, status requests of known and unknown orders.
void cancelReplace(Run& r);
// Cancels sent while plain orders' fills are due: either outcome, consistent.
void cancelRace(Run& r);
// A resting GTC order; the server is killed and started again (by the test);
// the order is found by a status request, then canceled.
void gtcRestart(Run& r);

}  // namespace judge
