// Stand-ins for the operations and switches of modules that land later (see interim_process.h).
#include "interim_process.h"

#include <atomic>

#include "s_debug.h"

#define MISSING(what) S_DBG(S_DBG_MOD_SIP, 1, "<VoIP>%s is not available in this build", what)

int sip_dbg_init(void)
{
    MISSING("the debug console module");
    return -1;
}

int ept_init(void)
{
    MISSING("the media handler");
    return -1;
}

int ept_initConfig(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, uint32_t, uint32_t,
                   uint32_t, uint32_t)
{
    MISSING("the media handler's configuration");
    return -1;
}

int poly_Status(void)
{
    static std::atomic<bool> logged{false}; // polled every 50 ms at start-up: say it once
    if (!logged.exchange(true))
        MISSING("the file player");
    return -1;
}

void ept_bindDevice(void)
{
    MISSING("the audio device binding");
}

int ept_muteIdleGain(void)
{
    MISSING("the idle gains");
    return -1;
}

int ept_setSleepMode(uint8_t)
{
    MISSING("the sleep modes");
    return -1;
}

int g_dtmfPayloadType;
int g_sipTraceOn;
int g_callTraceLevel;
int g_regTraceLevel;
int g_transcTraceLevel;
int g_noQosReport;
int g_telEscapeMode;
