// The stack thread's select step with the telephone's own wait rule, and the wake-up with which
// another thread hands it a manual registration request.
#pragma once
#include "sipkit.h"

// One iteration of the kit's socket-and-timer loop: waits 0.5 s, or 30.01 s while regFlag is 1,
// whatever the kit's next timer is; then dispatches. The dispatch status, -10 without a stack,
// -14 when the calling thread has no select engine.
RvStatus SELI_Select(void);
// Wakes the stack thread's select and sets g_regManualFlag; 0, or -10 when no engine was published
// yet or the pipe is full.
RvStatus seli_Notify(void);
// Wakes the stack thread's select only (a call has begun: its next wait follows the cleared sleep
// flag); 0, or -10 when no engine was published yet.
RvStatus seli_Wake(void);
// Wait of SELI_Select in microseconds for a sleep flag value.
long SELI_WaitMicroseconds(uint8_t sleepFlag);
