// The scenario in which the control page acts on the engine's order: a
// person or a browser test at the page, not the venue's timers, decides what
// the engine gets.
#pragma once

namespace judge {

class Run;

// One GTC order on QV-MANUAL, resting in PendingNew until the control port
// acts; passes once the engine got a fill of 30 of it (within 90 s).
void pageFill(Run& r);

}  // namespace judge
