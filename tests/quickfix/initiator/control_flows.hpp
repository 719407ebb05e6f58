// The scenarios in which the venue's control port acts on the engine's
// orders: a person or a test at the control page, not the venue's timers,
// decides what the engine gets.
#pragma once

namespace judge {

class Run;

// One GTC order on QV-MANUAL, resting in PendingNew until the control port
// acts; passes once the engine got a fill of 30 of it (within 90 s).
void pageFill(Run& r);

}  // namespace judge
