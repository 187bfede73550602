// The adapter's operations on an established call that the call state machine does not use: a
// request inside the call, hold and resume of the call, and the 200 to a waiting stand-alone request.
#include <cstring>

#include "Qel_app.h"
#include "Qel_utils.h"

namespace {

const char *methodOf(const char *name)
{
    static const char *const kMethods[] = {"MESSAGE", "OPTIONS", "UPDATE"};
    for (const char *m : kMethods)
        if (name && AppStrCaseCmp(name, m) == 0)
            return m;
    return nullptr;
}

} // namespace

int SIP_CallTransRequest(const char *method)
{
    AppKitLock lock;
    const char *m = methodOf(method);
    AppCallLeg *call = AppCallGetByIndex(0);
    if (!m || !call)
        return -1;
    AppCallTransc *t = nullptr;
    RvStatus rv = AppCallTransCreate(call, &t);
    if (rv != RV_OK || !t) {
        AppPrintf("\n<VoIP> AppCallTransCreate() error !");
        return rv != RV_OK ? rv : APP_FAILURE;
    }
    rv = AppCallTransRequestOrGiveUp(t, m);
    if (rv != RV_OK)
        AppPrintf("\n<VoIP> RvSipCallLegTranscCreate() error !");
    return rv;
}

int SIP_MessageAccept(int slot)
{
    AppKitLock lock;
    AppTransc *t = AppTranscGetByIndex(slot);
    if (!t)
        return -1;
    return RvSipTransactionRespond(t->hTransc, 200, nullptr);
}

int SIP_CallHold(int channel)
{
    AppKitLock lock;
    AppCallLeg *call = AppCallGetByIndex(channel);
    if (!call)
        return -1;
    return AppCallHold(call) == RV_OK ? 0 : -1;
}

int SIP_CallHoldToPort(int channel)
{
    AppKitLock lock;
    AppCallLeg *call = AppCallGetByIndex(channel);
    if (!call || !g_pCfg)
        return -1;
    // The re-INVITE's description names port 20000, where nothing listens; the configured port is
    // what every later description (the resume's too) names again.
    const int32_t port = g_pCfg->rtp_port;
    g_pCfg->rtp_port = 20000;
    const RvStatus rv = AppCallHold(call);
    g_pCfg->rtp_port = port;
    return rv == RV_OK ? 0 : -1;
}

int SIP_CallResume(int channel)
{
    AppKitLock lock;
    AppCallLeg *call = AppCallGetByIndex(channel);
    if (!call)
        return -1;
    return AppCallResume(call) == RV_OK ? 0 : -1;
}
