// The process-wide switches that start-up sets (see task_switches.h).
#include "task_switches.h"

int g_dtmfPayloadType;
TraceSwitch g_sipTraceOn;
TraceSwitch g_callTraceLevel;
TraceSwitch g_regTraceLevel;
TraceSwitch g_transcTraceLevel;
int g_noQosReport;
int g_telEscapeMode;
