// The call-leg record and the thin operations on its kit call leg.
#include <cstdio>
#include <cstring>

#include "Qel_app.h"
#include "Qel_sdp.h"
#include "Qel_utils.h"

namespace {
// Log text: direction 1 is Out, any other value In.
const char *dirText(uint32_t direction) { return direction == 1 ? "Out" : "In"; }

// Logs a failed kit call and returns rv unchanged, so callers can test and return it in one step;
// success logs nothing.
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
    // With a 128-byte buffer and a limit of 127, a 127-byte text fits with its NUL and *size
    // becomes 128. A 128-byte text is refused, and buf and *size stay untouched.
    if (len > limit)
        return RV_ERROR_INSUFFICIENT_BUFFER;
    memcpy(buf, text, len);
    buf[len] = '\0';
    *size = len + 1;
    return RV_OK;
}
} // namespace

// Allocates and fills a record: the direction, the kit leg (0 until AppCallCreate gets one), a
// fresh id from the manager, and a DTMF payload type of 97. It returns null when allocation fails.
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

// Frees the record's body page, then the record itself; null is ignored.
void AppCallDestruct(AppCallLeg *call)
{
    if (!call)
        return;
    MgrLogLine(0, "%d 0x%x Call-leg will be terminated (App:0x%x)", call->id, call->hCallLeg, AppHandleWord(call));
    // The body page is freed first, since it is reached through the record.
    AppBodyFreePage(&call->hBody, &call->hBodyPage);
    AppCallFree(AppCallNoOp(call));
}

// Creates an outgoing call. The record, with direction 1, comes first, then the kit leg with the
// record as its application handle, so the leg's events find the record. On a kit failure the
// record is freed and *out stays null.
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
    // Both states start at 0 for the new leg, before any kit event sets them.
    call->eState = 0;
    call->eReferState = 0;
    *out = call;
    return RV_OK;
}

RvStatus AppCallAccept(AppCallLeg *call)
{
    // Cleared before accepting, so AppCallLegMsgToSendEv builds and attaches SDP to the 200 this
    // sends.
    call->bodySent = 0;
    const RvStatus rv = RvSipCallLegAccept(call->hCallLeg);
    if (rv != RV_OK)
        MgrLogLine(0, "%d RvSipCallLegAccept() failed in AppCallAccept() (rv=%d)", call->id, rv);
    return rv;
}

RvStatus AppCallSendProvisionalResponse(AppCallLeg *call, int bIsReliable, int16_t code)
{
    // bIsReliable chooses a reliable provisional response, which the far end acknowledges with
    // PRACK, or a plain one; postSetup uses the plain one for 100.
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

// Parses text into a new address of the leg and sets it as the local (1) or remote (0) contact.
// Empty or null text changes nothing and returns RV_OK; any other flag value is refused.
RvStatus AppCallSetContactHeader(AppCallLeg *call, int bIsLocal, const char *text)
{
    if (!text || !text[0])
        return RV_OK;
    if (bIsLocal != 0 && bIsLocal != 1)
        return RV_ERROR_ILLEGAL_ACTION;
    RvSipAddressHandle addr = 0;
    // A SIP URL text is parsed as a URL; anything else is parsed as an absolute URI.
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

// Copies the leg's To (1) or From (0) header text into buf with any ;tag part cut off. *size
// becomes the copied length plus one, counted before the tag is cut.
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
    // traced returns rv, which is non-zero on failure, so this is the same test as != RV_OK.
    if (traced(call, rv, bIsTo ? "RvSipCallLegGetToHeader" : "RvSipCallLegGetFromHeader", "AppCallGetPartyHeader"))
        return rv;
    char text[APP_HDR_LEN * 2];
    RvUint32 len = 0;
    rv = AppPartyHeaderText(hdr, text, sizeof text, &len);
    if (traced(call, rv, "RvSipPartyHeaderEncode", "AppCallGetPartyHeader") != RV_OK)
        return rv;
    // *size - 1 leaves room for the NUL in a buffer of *size bytes.
    rv = copyOut(text, len, *size - 1, buf, size);
    if (traced(call, rv, "RPOOL_CopyToExternal", "AppCallGetPartyHeader") != RV_OK)
        return rv;
    // Everything from ;tag on is dropped, so <sip:a@h>;tag=1x gives <sip:a@h>.
    if (char *tag = strstr(buf, ";tag"))
        *tag = '\0';
    return RV_OK;
}

// Copies the leg's local (1) or remote (0) contact address. A leg with no such address leaves buf
// and *size untouched and returns RV_OK.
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
    // The length is taken again from the encoded text with strlen.
    len = static_cast<RvUint32>(strlen(text));
    // The limit is *size - 2, one byte tighter than for party headers: a 128-byte buffer takes at
    // most 126 bytes of text.
    rv = copyOut(text, len, *size - 2, buf, size);
    return traced(call, rv, "RPOOL_CopyToExternal", "AppCallGetContactHeader");
}

// Refreshes the record's four display fields from the leg: To, From, local contact and remote
// contact, each copied with a size of APP_HDR_LEN. A failed copy is logged and does not stop the
// rest. The last failure's status is returned, or RV_OK when all succeed.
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

// Returns its argument unchanged; AppCallDestruct frees the record through it.
AppCallLeg *AppCallNoOp(AppCallLeg *call) { return call; }

// Each wrapper here calls one kit operation on the leg and logs it if it fails.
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
    // Cleared, so the INVITE that connect sends gets local SDP built and attached.
    call->bodySent = 0;
    return traced(call, RvSipCallLegConnect(call->hCallLeg), "RvSipCallLegConnect", "AppCallConnect");
}

RvStatus AppCallModify(AppCallLeg *call)
{
    // Cleared, so the re-INVITE's offer carries freshly built SDP. Hold and Resume set the hold
    // flag before calling this.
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

// ---- Operations that the system's roads do not call ----

namespace {
// Action names for the enum helpers, ended by a row with a null name and value -1.
const AppEnumRow kCallActionTable[] = {{"call", 0}, {"refer", 1}, {"bye", 2}, {nullptr, -1}};

// The value of the tag parameter of an encoded party header into tag, "0" when it has none.
void partyTag(const char *text, char *tag, size_t size)
{
    // The text 0 stays when there is no ;tag= or its value is empty.
    snprintf(tag, size, "0");
    const char *p = strstr(text, ";tag=");
    if (!p)
        return;
    p += 5;
    // The value ends at the next parameter, an angle bracket, a blank or a line end, so
    // ;tag=ab12;x gives ab12.
    const size_t n = strcspn(p, ";> \t\r\n");
    if (n > 0)
        snprintf(tag, size, "%.*s", static_cast<int>(n), p);
}
} // namespace

int32_t AppCallActionFromString(const char *name) { return AppEnumFromString(name, kCallActionTable); }

const char *AppCallActionToString(int32_t value) { return AppEnumToString(value, kCallActionTable); }

RvStatus AppCallReferReject(AppCallLeg *call, int16_t code)
{
    return traced(call, RvSipCallLegReferReject(call->hCallLeg, static_cast<RvUint16>(code)), "RvSipCallLegReferReject",
                  "AppCallReferReject");
}

RvStatus AppCallReferEnd(AppCallLeg *call)
{
    return traced(call, RvSipCallLegReferEnd(call->hCallLeg), "RvSipCallLegReferEnd", "AppCallReferEnd");
}

RvStatus AppCallReferCancel(AppCallLeg *call)
{
    return traced(call, RvSipCallLegReferCancel(call->hCallLeg), "RvSipCallLegReferCancel", "AppCallReferCancel");
}

RvStatus AppCallAuthenticate(AppCallLeg *call)
{
    return traced(call, RvSipCallLegAuthenticate(call->hCallLeg), "RvSipCallLegAuthenticate", "AppCallAuthenticate");
}

RvStatus AppCallAck(AppCallLeg *call)
{
    return traced(call, RvSipCallLegAck(call->hCallLeg), "RvSipCallLegAck", "AppCallAck");
}

// With a transaction, the preference is set on that transaction; without one, on the call leg.
RvStatus AppCallSetSetionTimerParams(AppCallLeg *call, AppCallTransc *transc, int32_t sessionExpires, int32_t minSE,
                                     RvSipSessionTimerRefresherPreference refresher)
{
    if (transc)
        return traced(call,
                      RvSipCallLegTranscSessionTimerSetPreferenceParams(call->hCallLeg, transc->hTransc, sessionExpires,
                                                                        minSE, refresher),
                      "RvSipCallLegTranscSessionTimerSetPreferenceParams", "AppCallSetSetionTimerParams");
    return traced(call, RvSipCallLegSessionTimerSetPreferenceParams(call->hCallLeg, sessionExpires, minSE, refresher),
                  "RvSipCallLegSessionTimerSetPreferenceParams", "AppCallSetSetionTimerParams");
}

RvStatus AppCallSetSetionTimerAlarm(AppCallLeg *call, int32_t alertTime)
{
    return traced(call, RvSipCallLegSessionTimerSetAlertTime(call->hCallLeg, alertTime),
                  "RvSipCallLegSessionTimerSetAlertTime", "AppCallSetSetionTimerAlarm");
}

// Like AppCallSetContactHeader, for To (1) and From (0). Empty text is a no-op and other flag
// values are refused; bIsTo is also passed to the parser as the header kind.
RvStatus AppCallSetPartyHeader(AppCallLeg *call, int bIsTo, const char *text)
{
    if (!text || !text[0])
        return RV_OK;
    if (bIsTo != 0 && bIsTo != 1)
        return RV_ERROR_ILLEGAL_ACTION;
    RvSipPartyHeaderHandle hdr = 0;
    RvStatus rv = RvSipCallLegGetNewPartyHeaderHandle(call->hCallLeg, &hdr);
    if (traced(call, rv, "RvSipCallLegGetNewPartyHeaderHandle", "AppCallSetPartyHeader") != RV_OK)
        return rv;
    rv = RvSipPartyHeaderParse(hdr, bIsTo, text);
    if (traced(call, rv, "RvSipPartyHeaderParse", "AppCallSetPartyHeader") != RV_OK)
        return rv;
    if (bIsTo)
        return traced(call, RvSipCallLegSetToHeader(call->hCallLeg, hdr), "RvSipCallLegSetToHeader",
                      "AppCallSetPartyHeader");
    return traced(call, RvSipCallLegSetFromHeader(call->hCallLeg, hdr), "RvSipCallLegSetFromHeader",
                  "AppCallSetPartyHeader");
}

// With a Refer-To header, the Replaces is built inside it and left there. Without one, it is built
// on the leg and set as the leg's Replaces header. Null text parses as empty.
RvStatus AppCallSetReplacesHeader(AppCallLeg *call, RvSipReferToHeaderHandle hReferTo, const char *text)
{
    RvSipReplacesHeaderHandle hReplaces = 0;
    RvStatus rv;
    if (hReferTo) {
        rv = RvSipReplacesHeaderConstructInReferToHeader(hReferTo, &hReplaces);
        if (traced(call, rv, "RvSipReplacesHeaderConstructInReferToHeader", "AppCallSetReplacesHeader") != RV_OK)
            return rv;
    } else {
        rv = RvSipCallLegGetNewReplacesHeaderHandle(call->hCallLeg, &hReplaces);
        if (traced(call, rv, "RvSipCallLegGetNewReplacesHeaderHandle", "AppCallSetReplacesHeader") != RV_OK)
            return rv;
    }
    rv = RvSipReplacesHeaderParse(hReplaces, text ? text : "");
    // In the Refer-To case the parse status is returned, whether it passed or not.
    if (traced(call, rv, "RvSipReplacesHeaderParse", "AppCallSetReplacesHeader") != RV_OK || hReferTo)
        return rv;
    return traced(call, RvSipCallLegSetReplacesHeader(call->hCallLeg, hReplaces), "RvSipCallLegSetReplacesHeader",
                  "AppCallSetReplacesHeader");
}

// New Refer-To and Referred-By headers are built only while the leg is in REFER_IDLE; in any other
// refer state both handles go to RvSipCallLegRefer as 0.
RvStatus AppCallRefer(AppCallLeg *call, const char *referTo, const char *referredBy, const char *replaces)
{
    RvSipCallLegReferState state = RVSIP_CALL_LEG_REFER_STATE_UNDEFINED;
    RvStatus rv = RvSipCallLegReferGetCurrentState(call->hCallLeg, &state);
    if (traced(call, rv, "RvSipCallLegReferGetCurrentState", "AppCallRefer") != RV_OK)
        return rv;
    RvSipReferToHeaderHandle hReferTo = 0;
    RvSipReferredByHeaderHandle hReferredBy = 0;
    if (state == RVSIP_CALL_LEG_REFER_STATE_REFER_IDLE) {
        rv = RvSipCallLegGetNewReferToHeaderHandle(call->hCallLeg, &hReferTo);
        if (traced(call, rv, "RvSipCallLegGetNewReferToHeaderHandle", "AppCallRefer") != RV_OK)
            return rv;
        rv = RvSipReferToHeaderParse(hReferTo, referTo ? referTo : "");
        if (traced(call, rv, "RvSipReferToHeaderParse", "AppCallRefer") != RV_OK)
            return rv;
        // Referred-By is skipped for empty text and for the text -unknown-.
        if (referredBy && referredBy[0] && strcmp(referredBy, "-unknown-") != 0) {
            rv = RvSipCallLegGetNewReferredByHeaderHandle(call->hCallLeg, &hReferredBy);
            if (traced(call, rv, "RvSipCallLegGetNewReferredByHeaderHandle", "AppCallRefer") != RV_OK)
                return rv;
            rv = RvSipReferredByHeaderParse(hReferredBy, referredBy);
            if (traced(call, rv, "RvSipReferredByHeaderParse", "AppCallRefer") != RV_OK)
                return rv;
        }
        // hReferTo is passed, so the Replaces goes into the Refer-To header rather than onto the
        // leg.
        if (replaces && replaces[0] && (rv = AppCallSetReplacesHeader(call, hReferTo, replaces)) != RV_OK)
            return rv;
    }
    return traced(call, RvSipCallLegRefer(call->hCallLeg, hReferTo, hReferredBy), "RvSipCallLegRefer", "AppCallRefer");
}

// Reads the leg's Call-ID and its To and From tags and composes a Replaces text from them. It
// returns the first kit failure, else RV_OK; a missing tag becomes 0.
RvStatus AppCallBuidReplacesHeaderForCall(AppCallLeg *call)
{
    char callId[APP_HDR_LEN] = {};
    RvUint32 len = 0;
    RvStatus rv = RvSipCallLegGetCallId(call->hCallLeg, callId, sizeof callId, &len);
    if (traced(call, rv, "RvSipCallLegGetCallId", "AppCallBuidReplacesHeaderForCall") != RV_OK)
        return rv;
    char tags[2][APP_TEXT_LEN];
    for (int i = 0; i < 2; ++i) {
        RvSipPartyHeaderHandle hdr = 0;
        // Pass 0 reads To and pass 1 reads From.
        rv = i == 0 ? RvSipCallLegGetToHeader(call->hCallLeg, &hdr) : RvSipCallLegGetFromHeader(call->hCallLeg, &hdr);
        char text[APP_HDR_LEN * 2] = {};
        if (rv == RV_OK)
            rv = AppPartyHeaderText(hdr, text, sizeof text, nullptr);
        if (traced(call, rv, i == 0 ? "RvSipCallLegGetToHeader" : "RvSipCallLegGetFromHeader",
                   "AppCallBuidReplacesHeaderForCall") != RV_OK)
            return rv;
        partyTag(text, tags[i], sizeof tags[i]);
    }
    // The far end's dialog names the tags the other way round for a call it made.
    const char *toTag = call->direction == 1 ? tags[0] : tags[1];
    const char *fromTag = call->direction == 1 ? tags[1] : tags[0];
    char replaces[APP_HDR_LEN * 2];
    // For an outgoing call with To tag a1 and From tag b2 this gives REPLACES:
    // id;to-tag=a1;from-tag=b2. For an incoming call the two tags swap.
    snprintf(replaces, sizeof replaces, "REPLACES: %s;to-tag=%s;from-tag=%s", callId, toTag, fromTag);
    return RV_OK;
}

RvStatus AppCallSetLocalAddress(AppCallLeg *call, RvSipTransport transport, RvSipTransportAddressType addrType,
                                const char *address, uint16_t port)
{
    return traced(call, RvSipCallLegSetLocalAddress(call->hCallLeg, addrType, transport, address, port),
                  "RvSipCallLegSetLocalAddress", "AppCallSetLocalAddress");
}

RvStatus AppCallGetLocalAddress(AppCallLeg *call, RvSipTransport transport, RvSipTransportAddressType addrType,
                                char *address, uint16_t *port)
{
    const RvStatus rv = RvSipCallLegGetLocalAddress(call->hCallLeg, addrType, transport, address, port);
    // RV_ERROR_NOT_FOUND means the leg has no local address of that kind; it is returned without a
    // log line.
    if (rv == RV_ERROR_NOT_FOUND)
        return rv;
    return traced(call, rv, "RvSipCallLegGetLocalAddress", "AppCallGetLocalAddress");
}

// Answers with 401 and a digest challenge, on the given transaction or with transaction handle 0
// when transc is null.
RvStatus AppCallAuthSrvRespondUnauth(AppCallLeg *call, AppCallTransc *transc)
{
    // The challenge's texts: the manager record holds none of its own, so the kit's defaults go out.
    const RvStatus rv = RvSipCallLegRespondUnauthenticatedDigest(call->hCallLeg, transc ? transc->hTransc : 0, 401,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr, RV_FALSE);
    if (rv != RV_OK)
        MgrLogLine(0, "AppCallAuthSrvRespondUnauth() failed to respond Unauthenticated");
    return rv;
}
