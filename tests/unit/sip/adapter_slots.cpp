// The adapter's slots in place of the stack bring-up's: one call leg, the two stand-alone transactions
// (0 outgoing, 1 incoming) and the one in-dialog transaction.
#include "adapter_slots.h"

#include <cstdio>

#include "sdp_fuzz.h"

// Defines the adapter's globals, plus the fixed records that its allocation calls hand out: one
// call leg, two stand-alone transactions and one in-dialog transaction. Each record is marked
// taken by its inUse flag. slots::reset must run before each test, because it empties the records
// and points the globals at them and at the caller's cfg and mgr.
AppCfg *g_pCfg;
AppMgr *g_pAppMgr;
AppCallLeg *g_pAppCall;
AppTransc *g_pAppTransc;
AppCallTransc *g_pAppCallTransc;
int g_dtmfPayloadType = 101;
int g_telEscapeMode;
TraceSwitch g_sipTraceOn;
TraceSwitch g_callTraceLevel;

namespace slots {
AppCallLeg call;
AppTransc transc[APP_TRANSC_SLOTS];
AppCallTransc callTransc;

void reset(AppCfg &cfg, AppMgr &mgr)
{
    // The codec list is PCMU at payload 0, ended by the entry whose payload is -1.
    cfg = AppSdpFuzzConfig();
    cfg.codec_pt[0] = 0;
    snprintf(cfg.codec_name[0], sizeof cfg.codec_name[0], "PCMU");
    cfg.codec_pt[1] = -1;
    mgr = AppMgr{};
    g_pCfg = &cfg;
    g_pAppMgr = &mgr;
    g_pAppCall = &call;
    g_pAppTransc = transc;
    g_pAppCallTransc = &callTransc;
    call = AppCallLeg{};
    callTransc = AppCallTransc{};
    transc[0] = transc[1] = AppTransc{};
}
} // namespace slots

void AppPrintMessage(RvSipMsgHandle) {}
bool AppStackUp(void) { return true; }
uint32_t AppGetNextId(AppMgr *mgr) { return ++mgr->nextId; }
AppCallLeg *AppCallAlloc(void)
{
    // While the leg is taken, a second alloc returns null, so a second incoming call gets no
    // record.
    if (slots::call.inUse)
        return nullptr;
    slots::call = AppCallLeg{};
    slots::call.inUse = 1;
    // negoPayloadType starts at -1, the value a leg keeps when no SDP was negotiated.
    slots::call.negoPayloadType = -1;
    return &slots::call;
}
int AppCallFree(AppCallLeg *call)
{
    *call = AppCallLeg{};
    return 0;
}
AppCallLeg *AppCallGetByIndex(int index) { return index == 0 && slots::call.inUse ? &slots::call : nullptr; }
AppTransc *AppTranscAlloc(int outgoing)
{
    // Outgoing transactions use slot 0 and incoming ones slot 1, so one of each can be live at
    // once.
    AppTransc &t = slots::transc[outgoing ? 0 : 1];
    if (t.inUse)
        return nullptr;
    t = AppTransc{};
    t.slotIndex = outgoing ? 0 : 1;
    t.inUse = 1;
    return &t;
}
int AppTranscFree(AppTransc *t)
{
    // Only inUse is cleared; the other fields stay until the next alloc resets the record.
    t->inUse = 0;
    return 0;
}
AppTransc *AppTranscGetByIndex(int i)
{
    return i >= 0 && i < APP_TRANSC_SLOTS && slots::transc[i].inUse ? &slots::transc[i] : nullptr;
}
AppCallTransc *AppCallTransAlloc(void)
{
    if (slots::callTransc.inUse)
        return nullptr;
    slots::callTransc = AppCallTransc{};
    slots::callTransc.inUse = 1;
    return &slots::callTransc;
}
int AppCallTransFree(AppCallTransc *t)
{
    t->inUse = 0;
    return 0;
}
