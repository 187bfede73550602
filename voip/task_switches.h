// Switches of the debug console module that the VoIP task's start-up sets; they stay here until that
// module lands and takes them out of these two files.
#pragma once
#include <cstdint>

// Switches that start-up sets (the adapter's trace switches are in Qel_trace.h).
#include "Qel_trace.h"
extern int g_dtmfPayloadType;
extern int g_noQosReport;
extern int g_telEscapeMode;
