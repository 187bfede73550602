// The call-leg record and the thin operations on its kit call leg.
#include <cstdio>
#include <cstring>

#include "Qel_app.h"
#include "Qel_sdp.h"
#include "Qel_utils.h"

namespace {
const char *dirText(uint32_t direction) { return direction == 1 ? "Out" : "In"; }

RvStatus traced(const AppCallLeg *call, RvStatus rv, const char *kitOp, const char *op)
{
    if (rv != RV_OK)
        MgrLogLine(0, "%d 0x%x %s() failed in %s() (rv=%d)", call->id, call->hCallLeg, kitOp, op, rv);
    return rv;
}

// Copies a kit text of length len into buf of *size bytes; -1006 when it does not fit with its NUL
// (limit: the largest length that fits).
RvStatus copyOut(const char *text, uint32_t len, uint32_t limit, char *buf, uint32_t *size)
{
    if (len > limit)
        return RV_ERROR_INSUFFICIENT_BUFFER;
    memcpy(buf, text, len);
    buf[len] = '\0';
    *size = len + 1;
    return RV_OK;
}
} // namespace

AppCallLeg *AppCallConstruct(RvSipCallLegHandle hCallLeg, uint32_t direction)
{
    AppCallLeg *call = AppCallAlloc();
    if (!call) {
        MgrLogLine(0, "malloc() failed in AppCallConstruct()");
        return nullptr;
    }
    call->direction = direction;
    call->hCallLeg = hCallLeg;
    call->id = AppGetNextId(g_pAppMgr);
    call->dtmfPayloadType = 97;
    MgrLogLine(0, "%d 0x%x Call-leg created (App:0x%x) (%s) created", call->id, call->hCallLeg,
               AppHandleWord(call), dirText(direction));
    return call;
}

void AppCallDestruct(AppCallLeg *call)
{
    if (!call)
        return;
    MgrLogLine(0, "%d 0x%x Call-leg will be terminated (App:0x%x)", call->id, call->hCallLeg, AppHandleWord(call));
    AppBodyFreePage(&call->hBody, &call->hBodyPage);
    AppCallFree(AppCallNoOp(call));
}

RvStatus AppCallCreate(AppCallLeg **out)
{
    *out = nullptr;
    AppCallLeg *call = AppCallConstruct(0, 1);
    if (!call) {
        MgrLogLine(0, "AppCallCreate() failed in AppCallCreate() (rv=%d)", APP_OUT_OF_RES);
        return APP_OUT_OF_RES;
    }
    const RvStatus rv = RvSipCallLegMgrCreateCallLeg(g_pAppMgr->hCallLegMgr, call, &call->hCallLeg);
    if (rv != RV_OK) {
        MgrLogLine(0, "%d RvSipCallLegMgrCreateCallLeg() failed in AppCallCreate() (rv=%d)", call->id, rv);
        AppCallDestruct(call);
        return rv;
    }
    call->eState = 0;
    call->eReferState = 0;
    *out = call;
    return RV_OK;
}

RvStatus AppCallAccept(AppCallLeg *call)
{
    call->bodySent = 0;
    const RvStatus rv = RvSipCallLegAccept(call->hCallLeg);
    if (rv != RV_OK)
        MgrLogLine(0, "%d RvSipCallLegAccept() failed in AppCallAccept() (rv=%d)", call->id, rv);
    return rv;
}

RvStatus AppCallSendProvisionalResponse(AppCallLeg *call, int bIsReliable, int16_t code)
{
    if (bIsReliable)
        return traced(call, RvSipCallLegProvisionalResponseReliable(call->hCallLeg, code),
                      "RvSipCallLegProvisionalResponseReliable", "AppCallSendProvisionalResponse");
    return traced(call, RvSipCallLegProvisionalResponse(call->hCallLeg, code), "RvSipCallLegProvisionalResponse",
                  "AppCallSendProvisionalResponse");
}

RvStatus AppCallReferNotify(AppCallLeg *call, int16_t code, int32_t cseqStep)
{
    return traced(call, RvSipCallLegReferNotify(call->hCallLeg, code, cseqStep), "RvSipCallLegReferNotify",
                  "AppCallReferNotify");
}

RvStatus AppCallSetContactHeader(AppCallLeg *call, int bIsLocal, const char *text)
{
    if (!text || !text[0])
        return RV_OK;
    if (bIsLocal != 0 && bIsLocal != 1)
        return RV_ERROR_ILLEGAL_ACTION;
    RvSipAddressHandle addr = 0;
    RvStatus rv = RvSipCallLegGetNewAddressHandle(
        call->hCallLeg, AppIsSipUrl(text) ? RVSIP_ADDRTYPE_URL : RVSIP_ADDRTYPE_ABS_URI, &addr);
    if (traced(call, rv, "RvSipCallLegGetNewAddressHandle", "AppCallSetContactHeader") != RV_OK)
        return rv;
    rv = RvSipAddrParse(addr, text);
    if (traced(call, rv, "RvSipAddrParse", "AppCallSetContactHeader") != RV_OK)
        return rv;
    if (bIsLocal)
        return traced(call, RvSipCallLegSetLocalContactAddress(call->hCallLeg, addr),
                      "RvSipCallLegSetLocalContactAddress", "AppCallSetContactHeader");
    return traced(call, RvSipCallLegSetRemoteContactAddress(call->hCallLeg, addr),
                  "RvSipCallLegSetRemoteContactAddress", "AppCallSetContactHeader");
}

RvStatus AppCallGetPartyHeader(AppCallLeg *call, int bIsTo, char *buf, uint32_t *size)
{
    RvSipPartyHeaderHandle hdr = 0;
    RvStatus rv;
    if (bIsTo == 1)
        rv = RvSipCallLegGetToHeader(call->hCallLeg, &hdr);
    else if (bIsTo == 0)
        rv = RvSipCallLegGetFromHeader(call->hCallLeg, &hdr);
    else {
        MgrLogLine(0, "%d 0x%x bIsTo is not true or false. in AppCallGetPartyHeader() (rv=%d)", call->id,
                   call->hCallLeg, RV_ERROR_ILLEGAL_ACTION);
        return RV_ERROR_ILLEGAL_ACTION;
    }
    if (traced(call, rv, bIsTo ? "RvSipCallLegGetToHeader" : "RvSipCallLegGetFromHeader", "AppCallGetPartyHeader"))
        return rv;
    char text[APP_HDR_LEN * 2];
    RvUint32 len = 0;
    rv = AppPartyHeaderText(hdr, text, sizeof text, &len);
    if (traced(call, rv, "RvSipPartyHeaderEncode", "AppCallGetPartyHeader") != RV_OK)
        return rv;
    rv = copyOut(text, len, *size - 1, buf, size);
    if (traced(call, rv, "RPOOL_CopyToExternal", "AppCallGetPartyHeader") != RV_OK)
        return rv;
    if (char *tag = strstr(buf, ";tag"))
        *tag = '\0';
    return RV_OK;
}

RvStatus AppCallGetContactHeader(AppCallLeg *call, int bIsLocal, char *buf, uint32_t *size)
{
    if (bIsLocal != 0 && bIsLocal != 1)
        return RV_ERROR_ILLEGAL_ACTION;
    RvSipAddressHandle addr = 0;
    if (bIsLocal)
        RvSipCallLegGetLocalContactAddress(call->hCallLeg, &addr);
    else
        RvSipCallLegGetRemoteContactAddress(call->hCallLeg, &addr);
    if (!addr)
        return RV_OK;
    char text[APP_HDR_LEN * 2];
    RvUint32 len = 0;
    RvStatus rv = RvSipAddrEncode(addr, text, sizeof text, &len);
    if (traced(call, rv, "RvSipAddrEncode", "AppCallGetContactHeader") != RV_OK)
        return rv;
    len = static_cast<RvUint32>(strlen(text));
    rv = copyOut(text, len, *size - 2, buf, size);
    return traced(call, rv, "RPOOL_CopyToExternal", "AppCallGetContactHeader");
}

RvStatus AppCallSetGuiTabsInfo(AppCallLeg *call)
{
    RvStatus last = RV_OK;
    struct Copy {
        RvStatus (*get)(AppCallLeg *, int, char *, uint32_t *);
        int flag;
        char *field;
    } const copies[] = {{AppCallGetPartyHeader, 1, call->strTo},
                        {AppCallGetPartyHeader, 0, call->strFrom},
                        {AppCallGetContactHeader, 1, call->strLocalContact},
                        {AppCallGetContactHeader, 0, call->strRemoteContact}};
    for (const Copy &c : copies) {
        uint32_t size = APP_HDR_LEN;
        const RvStatus rv = c.get(call, c.flag, c.field, &size);
        if (rv != RV_OK) {
            MgrLogLine(0, "%d 0x%x copy failed in AppCallSetGuiTabsInfo() (rv=%d)", call->id, call->hCallLeg, rv);
            last = rv;
        }
    }
    return last;
}

AppCallLeg *AppCallNoOp(AppCallLeg *call) { return call; }

RvStatus AppCallReject(AppCallLeg *call, int16_t code)
{
    return traced(call, RvSipCallLegReject(call->hCallLeg, code), "RvSipCallLegReject", "AppCallReject");
}

RvStatus AppCallDisconnect(AppCallLeg *call)
{
    return traced(call, RvSipCallLegDisconnect(call->hCallLeg), "RvSipCallLegDisconnect", "AppCallDisconnect");
}

RvStatus AppCallTerminate(AppCallLeg *call)
{
    return traced(call, RvSipCallLegTerminate(call->hCallLeg), "RvSipCallLegTerminate", "AppCallTerminate");
}

RvStatus AppCallCancel(AppCallLeg *call)
{
    return traced(call, RvSipCallLegCancel(call->hCallLeg), "RvSipCallLegCancel", "AppCallCancel");
}

RvStatus AppCallConnect(AppCallLeg *call)
{
    call->bodySent = 0;
    return traced(call, RvSipCallLegConnect(call->hCallLeg), "RvSipCallLegConnect", "AppCallConnect");
}

RvStatus AppCallModify(AppCallLeg *call)
{
    call->bodySent = 0;
    return traced(call, RvSipCallLegModify(call->hCallLeg), "RvSipCallLegModify", "AppCallModify");
}

RvStatus AppCallHold(AppCallLeg *call)
{
    call->hold = 1;
    return AppCallModify(call);
}

RvStatus AppCallResume(AppCallLeg *call)
{
    call->hold = 0;
    return AppCallModify(call);
}
