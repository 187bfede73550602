// In-dialog transactions the adapter answers itself: UPDATE, OPTIONS and MESSAGE inside a call.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

#include "Qel_app.h"
#include "Qel_sdp.h"
#include "Qel_utils.h"
#include "s_debug.h"
#include "sip2main.h"

namespace {

AppCallTransc *recordOf(RvSipAppTranscHandle h) { return static_cast<AppCallTransc *>(h); }

bool takenMethod(const char *method)
{
    return strcasecmp(method, "UPDATE") == 0 || strcasecmp(method, "OPTIONS") == 0 ||
           strcasecmp(method, "MESSAGE") == 0;
}

// What an UPDATE's SDP changes in the call: negotiated into a copy, committed with the 200.
struct Media {
    uint8_t originAddr[4];
    int32_t dtmfPayloadType;
    int32_t remoteRtpPort;
    char remoteConnAddr[128];
    int16_t negoPayloadType;
    char negoCodecName[64];
    int16_t remotePayloadTypes[8];
    char remoteCodecNames[8][64];
    uint32_t hBody;
    HPAGE hBodyPage;
};

// Between the call's record and a Media copy: the same field names on both sides.
template <class From, class To> void copyMedia(const From &from, To &to)
{
    memcpy(to.originAddr, from.originAddr, sizeof to.originAddr);
    to.dtmfPayloadType = from.dtmfPayloadType;
    to.remoteRtpPort = from.remoteRtpPort;
    memcpy(to.remoteConnAddr, from.remoteConnAddr, sizeof to.remoteConnAddr);
    to.negoPayloadType = from.negoPayloadType;
    memcpy(to.negoCodecName, from.negoCodecName, sizeof to.negoCodecName);
    memcpy(to.remotePayloadTypes, from.remotePayloadTypes, sizeof to.remotePayloadTypes);
    memcpy(to.remoteCodecNames, from.remoteCodecNames, sizeof to.remoteCodecNames);
    to.hBody = from.hBody;
    to.hBodyPage = from.hBodyPage;
}

// An UPDATE: its SDP negotiated on a scratch copy of the call; the call takes the result (and the
// UPDATE's body) only when the 200 goes out. Every UPDATE that cannot be taken is answered: 415 with
// Accept when its body is not SDP, 400 when its SDP cannot be read, 488 when it has none or offers
// nothing the telephone can use.
void handleUpdate(AppCallTransc *t, AppCallLeg *call)
{
    RvSipMsgHandle hMsg = 0;
    // Without the received request there is nothing to negotiate, so the UPDATE is refused with
    // 488 rather than left unanswered.
    if (RvSipTransactionGetReceivedMsg(t->hTransc, &hMsg) != RV_OK || !hMsg) {
        AppPrintf("RvSipTransactionGetReceivedMsg() in AppCallTranscHandleUpdateMethod() - error !\n");
        AppCallTransRespond(t, 488);
        return;
    }
    // This check comes before the scratch copy is made. A bodyless UPDATE therefore costs no
    // allocation, and it gets the same 488 as an SDP that offers nothing usable.
    if (RvSipMsgGetBodyLength(hMsg) <= 0) {
        AppPrintf("RvSipMsgGetBodyObject() in AppCallTranscHandleUpdateMethod() - error !\n");
        AppCallTransRespond(t, 488);
        return;
    }
    // The scratch is a member-wise copy of the call, so negotiation starts from the call's current
    // media, strings and state. The unique_ptr deletes it on every return, but it never frees the
    // scratch's body; each early return frees that body itself.
    const std::unique_ptr<AppCallLeg> scratch(new (std::nothrow) AppCallLeg(*call));
    if (!scratch) {
        AppCallTransRespond(t, 500);
        return;
    }
    // The copy still holds the call's own body handles. Clearing them means every AppBodyFreePage
    // on the scratch frees only the UPDATE's copy and never the body the call keeps.
    scratch->hBody = 0;
    scratch->hBodyPage = 0;
    if (AppBodyCopyFromMsg(&scratch->hBody, &scratch->hBodyPage, hMsg) != RV_OK) {
        AppPrintf("\n RvSipBodyCopy() in %s error !", "AppCallTranscHandleUpdateMethod");
        AppCallTransRespond(t, 500);
        return;
    }
    // The Accept header is added to the outbound message before the 415 is sent, so the response
    // tells the peer that only application/sdp is taken.
    if (!AppBodyIsSdp(scratch->hBody, scratch->hBodyPage)) {
        AppBodyFreePage(&scratch->hBody, &scratch->hBodyPage);
        RvSipMsgHandle hOut = 0;
        if (RvSipTransactionGetOutboundMsg(t->hTransc, &hOut) == RV_OK && hOut)
            MsgAddSingleHeaderToMsg(hOut, "Accept", "application/sdp", 0, 0);
        AppCallTransRespond(t, 415);
        return;
    }
    const int rv = AppCallUpdateRemoteChannelForRtp(scratch.get());
    // Two failures are folded together here. A nonzero status means the SDP failed to read; status
    // 0 with negoPayloadType still -1 means it read but no offered codec was chosen. Only
    // RV_ERROR_ILLEGAL_SYNTAX becomes 400; every other case becomes 488.
    if (rv != 0 || scratch->negoPayloadType == -1) {
        if (rv != 0)
            S_DBG(S_DBG_MOD_SIP, 4, "AppCallTranscHandleUpdateMethod() - error !");
        AppBodyFreePage(&scratch->hBody, &scratch->hBodyPage);
        AppCallTransRespond(t, rv == RV_ERROR_ILLEGAL_SYNTAX ? 400 : 488);
        return;
    }
    // before keeps the call's current media and body handles. after keeps the scratch's. Only
    // these fields pass into the call, and every other field of the call stays as it was.
    Media before;
    copyMedia(*call, before);
    Media after;
    copyMedia(*scratch, after);
    copyMedia(after, *call);
    // The call already carries the new media and body when the 200 is sent. If sending fails, the
    // old fields are put back and the UPDATE's body is freed, so the call never owns a body it did
    // not answer for.
    if (AppCallTransRespond(t, 200) != RV_OK) {
        MgrLogLine(0, "%d 0x%x AppCallTransRespond() failed in AppCallTransHandleStateReqRecvd() (rv=%d)", t->id,
                   t->hTransc, APP_FAILURE);
        copyMedia(before, *call);
        AppBodyFreePage(&after.hBody, &after.hBodyPage);
        return;
    }
    // After a sent 200 the call owns the UPDATE's body. The old body, whose handles live only in
    // before, is freed here.
    AppBodyFreePage(&before.hBody, &before.hBodyPage);
}

void handleReqRcvd(AppCallTransc *t, AppCallLeg *call)
{
    // The buffer starts empty, so a method name that is not written into it matches none of the
    // branches below and the request gets no answer here.
    char method[51] = {};
    RvUint32 len = 0;
    RvSipTransactionGetMethodStr(t->hTransc, method, sizeof method, &len);
    if (strcasecmp(method, "MESSAGE") == 0) {
        RvSipMsgHandle hMsg = 0;
        if (RvSipTransactionGetReceivedMsg(t->hTransc, &hMsg) != RV_OK || !hMsg) {
            AppPrintf("RvSipTransactionGetReceivedMsg() - error !");
            return;
        }
        // A nonzero result of AppMsgReadTexts is sent as the response code itself. The parsed
        // texts stay in the record until the caller destructs it.
        const int code = AppMsgReadTexts(hMsg, &t->texts);
        if (code != 0) {
            AppCallTransRespond(t, static_cast<int16_t>(code));
            return;
        }
        const AppMsgTexts &m = t->texts;
        // The message is reported on the call's slot before the 200 goes out.
        SIP2CALL_SMS_RECV_IND(static_cast<int>(call->slotIndex), 1, m.kind, m.fromUser, m.contentType, m.boundary,
                              m.subject, m.transferEncoding, m.textBody);
        AppCallTransRespond(t, 200);
    } else if (strcasecmp(method, "OPTIONS") == 0) {
        RvSipMsgHandle hMsg = 0;
        if (RvSipTransactionGetOutboundMsg(t->hTransc, &hMsg) != RV_OK || !hMsg) {
            AppPrintf("RvSipTransactionGetOutboundMsg() - error !");
            return;
        }
        // The answer content is put on the outbound message first, so the 200 that follows carries
        // it.
        AppOptionsAnswerContent(hMsg);
        AppCallTransRespond(t, 200);
    } else if (strcasecmp(method, "UPDATE") == 0) {
        handleUpdate(t, call);
    }
}

} // namespace

// The record is returned with no kit transaction yet when hTransc is 0, which is how
// AppCallTransCreate uses it. A null result means the allocation failed. Direction 1 is logged as
// outgoing, anything else as incoming.
AppCallTransc *AppCallTransConstruct(RvSipTranscHandle hTransc, AppCallLeg *call, uint32_t direction)
{
    AppCallTransc *t = AppCallTransAlloc();
    if (!t) {
        MgrLogLine(0, "malloc() failed in AppCallTransConstruct()");
        return nullptr;
    }
    t->direction = direction;
    t->hTransc = hTransc;
    t->id = AppGetNextId(g_pAppMgr);
    t->pCall = call;
    MgrLogLine(0, "%d 0x%x Call-leg Transaction created (App:0x%x) (%s) created", t->id, t->hTransc,
               AppHandleWord(t), direction == 1 ? "Out" : "In");
    return t;
}

// Frees the record's body and then the record itself. The kit's transaction is not touched; the
// caller must end or answer it.
void AppCallTransDestruct(AppCallTransc *t)
{
    MgrLogLine(0, "%d 0x%x Call-leg transaction will be terminated (App:0x%x)", t->id, t->hTransc, AppHandleWord(t));
    AppBodyFreePage(&t->hBody, &t->hBodyPage);
    AppCallTransFree(t);
}

RvStatus AppCallTransRespond(AppCallTransc *t, int16_t code)
{
    // A record with no call passes a zero call-leg handle to the kit. The code is passed on as an
    // unsigned 16-bit status.
    const RvStatus rv = RvSipCallLegTranscResponse(t->pCall ? t->pCall->hCallLeg : 0, t->hTransc,
                                                   static_cast<RvUint16>(code));
    if (rv != RV_OK)
        MgrLogLine(0, "%d 0x%x RvSipCallLegTranscResponse() failed in AppCallTransRespond() (rv=%d)", t->id,
                   t->hTransc, rv);
    return rv;
}

void AppCallLegTranscCreatedEv(RvSipCallLegHandle, RvSipAppCallLegHandle hAppCallLeg, RvSipTranscHandle hTransc,
                               RvSipAppTranscHandle *phAppTransc, RvBool *bAppHandleTransc)
{
    char method[APP_HDR_LEN] = {};
    RvUint32 len = 0;
    // If the method name cannot be read it stays empty, which takenMethod rejects.
    const RvStatus rv = RvSipTransactionGetMethodStr(hTransc, method, sizeof method, &len);
    if (rv != RV_OK) {
        MgrLogLine(0, "RvSipTransactionGetMethodStr() failed in AppCallLegTranscCreatedEv() (rv=%d)", rv);
        method[0] = '\0';
    }
    *phAppTransc = nullptr;
    *bAppHandleTransc = RV_FALSE;
    AppCallLeg *call = static_cast<AppCallLeg *>(hAppCallLeg);
    // Both outputs are already cleared, so on this path the kit handles the transaction itself,
    // with no record. The same happens for any method other than UPDATE, OPTIONS or MESSAGE.
    if (!call || !takenMethod(method))
        return;
    *bAppHandleTransc = RV_TRUE; // without a record it is refused in its request-received state
    // Direction 0 marks an incoming transaction.
    AppCallTransc *t = AppCallTransConstruct(hTransc, call, 0);
    if (!t) {
        MgrLogLine(0, "AppCallTransConstruct() failed in AppCallLegTranscCreatedEv() (rv=%d)", APP_OUT_OF_RES);
        return;
    }
    snprintf(t->method, sizeof t->method, "%s", method);
    // The state stays 0 until the first state event for this transaction arrives.
    t->eState = 0;
    *phAppTransc = t;
}

void AppCallLegTranscStateChangedEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg,
                                    RvSipTranscHandle hTransc, RvSipAppTranscHandle hAppTransc,
                                    RvSipCallLegTranscState eState, RvSipTransactionStateChangeReason)
{
    AppCallTransc *t = recordOf(hAppTransc);
    if (!t) {
        // A refused transaction holds no slot: its end frees nothing.
        if (eState == RVSIP_CALL_LEG_TRANSC_STATE_SERVER_GEN_REQUEST_RCVD)
            RvSipCallLegTranscResponse(hCallLeg, hTransc, 480);
        return;
    }
    if (!t->inUse || t->hTransc != hTransc)
        return; // answered earlier: its slot was freed then and may hold another transaction now
    // The state is stored before it is handled, so the record shows the latest state while it is
    // still held.
    t->eState = eState;
    if (eState == RVSIP_CALL_LEG_TRANSC_STATE_SERVER_GEN_REQUEST_RCVD) {
        // Freed once answered, not when the kit ends the transaction (32 s later over UDP).
        AppCallLeg *call = static_cast<AppCallLeg *>(hAppCallLeg);
        if (call)
            handleReqRcvd(t, call);
        // The record is freed whether or not the response went out. The later TERMINATED event
        // then finds inUse clear and returns early.
        AppCallTransDestruct(t);
    } else if (eState == RVSIP_CALL_LEG_TRANSC_STATE_TERMINATED) {
        // Only records that were not freed at request-received reach this point, such as outgoing
        // transactions.
        AppCallTransDestruct(t);
    }
}

// ---- Outgoing in-dialog transactions: operations that the system's roads do not call ----

namespace {
// Returns rv unchanged, so callers can log and test a kit status in one expression. Both names are
// there only for the trace line.
RvStatus traced(const AppCallTransc *t, RvStatus rv, const char *kitOp, const char *op)
{
    if (rv != RV_OK)
        MgrLogLine(0, "%d 0x%x %s() failed in %s() (rv=%d)", t->id, t->hTransc, kitOp, op, rv);
    return rv;
}

// Gives up an outgoing transaction that could not be sent: the kit's transaction is ended (its end
// frees the record) and the record is freed if it is still held, so that neither the kit's nor the
// adapter's one slot stays taken for the rest of the call.
void giveUp(AppCallTransc *t)
{
    // The id is saved because ending the kit's transaction can raise its TERMINATED event, and
    // that frees the record. inUse together with an unchanged id shows the record was not freed,
    // or freed and reused, meanwhile.
    const uint32_t id = t->id;
    if (t->hTransc && t->pCall)
        RvSipCallLegTranscTerminate(t->pCall->hCallLeg, t->hTransc);
    if (t->inUse && t->id == id)
        AppCallTransDestruct(t);
}
} // namespace

RvStatus AppCallTransCreate(AppCallLeg *call, AppCallTransc **out)
{
    *out = nullptr;
    // The record is built before the kit's transaction because the kit takes the record as its
    // application handle. A kit failure frees the record, and *out stays null.
    AppCallTransc *t = AppCallTransConstruct(0, call, 1);
    if (!t) {
        MgrLogLine(0, "AppCallTransConstruct() failed in AppCallTransCreate() (rv=%d)", APP_OUT_OF_RES);
        return APP_OUT_OF_RES;
    }
    const RvStatus rv = RvSipCallLegTranscCreate(call->hCallLeg, t, &t->hTransc);
    if (traced(t, rv, "RvSipCallLegTranscCreate", "AppCallTransCreate") != RV_OK) {
        AppCallTransDestruct(t);
        return rv;
    }
    t->eState = 0;
    *out = t;
    return RV_OK;
}

RvStatus AppCallTransRequest(AppCallTransc *t, const char *method)
{
    // The method is copied into the record, truncated to its size, and a null method becomes
    // empty. The kit writes into a local handle, so the record's own hTransc is not changed by the
    // call.
    snprintf(t->method, sizeof t->method, "%s", method ? method : "");
    RvSipTranscHandle hTransc = t->hTransc;
    return traced(t, RvSipCallLegTranscRequest(t->pCall ? t->pCall->hCallLeg : 0, t->method, &hTransc),
                  "RvSipCallLegTranscRequest", "AppCallTransRequest");
}

RvStatus AppCallTransTerminate(AppCallTransc *t)
{
    // Ending the transaction leads to its TERMINATED event, and AppCallLegTranscStateChangedEv
    // frees the record there.
    return traced(t, RvSipCallLegTranscTerminate(t->pCall ? t->pCall->hCallLeg : 0, t->hTransc),
                  "RvSipCallLegTranscTerminate", "AppCallTransTerminate");
}

RvStatus AppCallTranscSetBody(AppCallTransc *t)
{
    RvStatus rv;
    // An empty body is constructed only when the record holds no page yet. A record that already
    // has one keeps it.
    if (!t->hBodyPage && (rv = AppBodyConstruct(&t->hBody, &t->hBodyPage)) != RV_OK)
        return rv;
    RvSipMsgHandle hMsg = 0;
    rv = RvSipTransactionGetOutboundMsg(t->hTransc, &hMsg);
    if (traced(t, rv, "RvSipTransactionGetOutboundMsg", "AppCallTranscSetBody") != RV_OK)
        return rv;
    if (t->hBody == 0)
        return RV_OK; // an empty body adds nothing to the message
    return traced(t, AppBodySetOnMsg(t->hBody, t->hBodyPage, hMsg), "RvSipMsgSetBodyObject", "AppCallTranscSetBody");
}

RvStatus AppCallGeneralRefresh(AppCallLeg *call, int32_t sessionExpires, int32_t minSE,
                               RvSipSessionTimerRefresherPreference refresher, AppCallTransc **out)
{
    RvStatus rv = AppCallTransCreate(call, out);
    if (rv != RV_OK)
        return rv;
    AppCallTransc *t = *out;
    // The record is named UPDATE so traces and state handling match the refresh, which the kit
    // sends as UPDATE.
    snprintf(t->method, sizeof t->method, "UPDATE");
    RvSipTranscHandle hTransc = t->hTransc;
    rv = RvSipCallLegTranscSessionTimerGeneralRefresh(call->hCallLeg, "UPDATE", sessionExpires, minSE, refresher,
                                                      &hTransc);
    // On failure the transaction is given up and *out is cleared, so the caller never holds a
    // freed record. The kit's status is still returned.
    if (traced(t, rv, "RvSipCallLegTranscSessionTimerGeneralRefresh", "AppCallGeneralRefresh") != RV_OK) {
        giveUp(t);
        *out = nullptr;
    }
    return rv;
}

RvStatus AppCallTransRequestOrGiveUp(AppCallTransc *t, const char *method)
{
    const RvStatus rv = AppCallTransRequest(t, method);
    // Only a failed request gives the transaction up. A sent one stays held until its TERMINATED
    // event.
    if (rv != RV_OK)
        giveUp(t);
    return rv;
}
