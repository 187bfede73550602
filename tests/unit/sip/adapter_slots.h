// The adapter's fixed object slots and the globals that point at them, as the tests of its call-leg and
// transaction code provide them in place of the stack bring-up; each test reaches the records directly.
#pragma once
#include "Qel_app.h"
#include "Qel_trace.h"
#include "task_switches.h"

namespace slots {
extern AppCallLeg call;
extern AppTransc transc[APP_TRANSC_SLOTS];
extern AppCallTransc callTransc;
// Empties the slots and points the adapter's globals at them, at `cfg` (the fuzz road's settings with
// PCMU as the one codec) and at `mgr` (empty).
void reset(AppCfg &cfg, AppMgr &mgr);
} // namespace slots
