// Process-wide switches that start-up (sip_main_init) sets and other modules read: the telephone-event
// payload type of the SDP bodies, whether a BYE carries the statistics body, and how numbers are
// escaped in URIs; the adapter's trace switches, which the debug console's STACK command also sets, are
// declared in Qel_trace.h. Defined in task_switches.cpp.
#pragma once
#include <cstdint>

#include "Qel_trace.h"
extern int g_dtmfPayloadType;
extern int g_noQosReport;
extern int g_telEscapeMode;
