// Trace switches of the SIP adapter, set by the debug console's STACK command (0 after start-up).
#pragma once
#include <cstdint>

extern int g_sipTraceOn;
extern int g_callTraceLevel;
extern int g_regTraceLevel;
extern int g_transcTraceLevel;
extern int g_stackLogLevel;
extern int g_regDatePrintInterval;
extern int64_t g_regDatePrintLast;
extern int64_t g_regDatePrintNext;
