// Switches of modules that land later (see interim_process.h).
#include "interim_process.h"

int g_dtmfPayloadType;
int g_sipTraceOn;
int g_callTraceLevel;
int g_regTraceLevel;
int g_transcTraceLevel;
int g_noQosReport;
int g_telEscapeMode;
