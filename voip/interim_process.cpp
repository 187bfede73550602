// Stand-ins for the operations and switches of modules that land later (see interim_process.h).
#include "interim_process.h"

#include <atomic>

#include "s_debug.h"

#define MISSING(what) S_DBG(S_DBG_MOD_SIP, 1, "<VoIP>%s is not available in this build", what)

int ept_init(void)
{
    // Of the media start-up only the file player is in this build: the player watch reads its state.
    MISSING("the media handler");
    poly_init();
    return -1;
}

int ept_initConfig(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, uint32_t, uint32_t,
                   uint32_t, uint32_t)
{
    MISSING("the media handler's configuration");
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
