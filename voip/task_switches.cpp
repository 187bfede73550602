// Switches of modules that land later (see interim_process.h).
#include "interim_process.h"

int g_dtmfPayloadType;
TraceSwitch g_sipTraceOn;
TraceSwitch g_callTraceLevel;
TraceSwitch g_regTraceLevel;
TraceSwitch g_transcTraceLevel;
int g_noQosReport;
int g_telEscapeMode;
