// Interim SIP adapter operations: each answers failure and logs that the adapter is missing.
#include "interim_sip.h"

#include "s_debug.h"

// One level-1 line under the SIP module naming the calling operation through __func__.
#define SIP_MISSING() S_DBG(S_DBG_MOD_SIP, 1, "<VoIP>%s: SIP adapter not built in", __func__)

// -1 here means no call-leg slot was taken.
int SIP_InviteSend(const char *, const char *, uint16_t, int) { SIP_MISSING(); return -1; }
int SIP_Alerting(int) { SIP_MISSING(); return -1; }
int SIP_Answer(int) { SIP_MISSING(); return -1; }
int SIP_Release(int) { SIP_MISSING(); return -1; }
int SIP_CallKill(int) { SIP_MISSING(); return -1; }
// Every text argument is ignored, null or not.
int SIP_MessageSend(const char *, const char *, const char *, uint16_t, const char *, const char *, const char *,
                    const char *, const char *, const char *) { SIP_MISSING(); return -1; }
int SIP_McidSend(int, const char *, uint16_t) { SIP_MISSING(); return -1; }
// Answers -1, never a kit status.
int SIP_MessageReject(int) { SIP_MISSING(); return -1; }
