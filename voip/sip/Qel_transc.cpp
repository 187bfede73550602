// Stand-alone transactions: the telephone's own out-of-dialog MESSAGE (slot 0) and a received
// MESSAGE, SERVICE or OPTIONS (slot 1), their operations and the kit's transaction events.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Qel_app.h"
#include "Qel_utils.h"
#include "s_debug.h"
#include "sip2main.h"
#include "sipipc.h"

namespace {

// The kit hands back, as the application handle, the record that AppTransactionCreatedEv or
// AppTranscCreate gave it.
AppTransc *recordOf(RvSipAppTranscHandle h) { return static_cast<AppTransc *>(h); }

// Returns rv unchanged and writes a log line naming the kit call and the adapter operation only
// when rv is a failure, so a caller can wrap a kit call and test its result in one expression.
RvStatus traced(const AppTransc *t, RvStatus rv, const char *kitOp, const char *op)
{
    if (rv != RV_OK)
        MgrLogLine(0, "%d 0x%x %s() failed in %s() (rv=%d)", t->id, t->hTransc, kitOp, op, rv);
    return rv;
}

// Fills out with the user part of the From header's address; on every failure path out is left as
// an empty text.
void fromUserOf(RvSipMsgHandle hMsg, char *out, uint32_t size)
{
    // Emptied first, so each early return below leaves no stale user behind.
    out[0] = '\0';
    const RvSipPartyHeaderHandle hFrom = RvSipMsgGetFromHeader(hMsg);
    if (!hFrom) {
        AppPrintf("RvSipMsgGetHeaderByType(RVSIP_HEADERTYPE_FROM) error !\n");
        return;
    }
    const RvSipAddressHandle addr = RvSipPartyHeaderGetAddrSpec(hFrom);
    if (!addr) {
        AppPrintf("RvSipPartyHeaderGetAddrSpec(hFrom) error !\n");
        return;
    }
    RvUint32 len = 0;
    if (RvSipAddrUrlGetUser(addr, out, size - 2, &len) != RV_OK) { // 30 bytes: at most 29 characters
        char shown[32];
        // The text the kit left after the failed read is copied into a 32-byte area for the log
        // line, and only then is out emptied.
        copyPrintable(shown, out, static_cast<int>(sizeof shown) - 1);
        AppPrintf("RvSipAddrUrlGetUser(hFromAddr,%s) error !\n", shown);
        out[0] = '\0';
    }
}

// A missing header becomes the text "Not Found" and any other failure an empty text, so the field
// always holds something printable after the call.
void otherHeader(RvSipMsgHandle hMsg, const char *name, char *out, uint32_t size)
{
    uint32_t n = size;
    const RvStatus rv = AppMsgGetOtherHeaderValue(hMsg, name, out, &n);
    if (rv == RV_ERROR_NOT_FOUND)
        snprintf(out, size, "Not Found");
    else if (rv != RV_OK)
        out[0] = '\0';
}

// The Content-Type, boundary, Subject and Content-Transfer-Encoding of a message with a body.
bool readHeaders(RvSipMsgHandle hMsg, AppMsgTexts *m)
{
    // A message with no body is refused before any header is read. m->contentType must already be
    // filled, because the boundary is taken from it.
    if (RvSipMsgGetBodyLength(hMsg) <= 0) {
        AppPrintf("RvSipGetBodyObject() error !\n");
        return false;
    }
    AppContentTypeGetBoundary(m->contentType, m->boundary, sizeof m->boundary);
    otherHeader(hMsg, "Subject", m->subject, sizeof m->subject);
    otherHeader(hMsg, "Content-Transfer-Encoding", m->transferEncoding, sizeof m->transferEncoding);
    return true;
}

bool readBody(RvSipMsgHandle hMsg, AppMsgTexts *m)
{
    RvUint32 len = 0;
    // A read that succeeds but yields an empty text also counts as a failure. textBody is emptied
    // on either kind of failure.
    if (RvSipMsgGetBody(hMsg, m->textBody, sizeof m->textBody, &len) != RV_OK || m->textBody[0] == '\0') {
        m->textBody[0] = '\0';
        AppPrintf("RvSipGetBody() error !\n");
        return false;
    }
    return true;
}

// Handles a received request. The method and the party, CSeq and URI fields are read first, then
// the method chooses the answer. Each path sends exactly one response, and the caller frees the
// slot afterwards.
void handleReqRcvd(AppTransc *t)
{
    AppTranscGetMethod(t, t->method, sizeof t->method);
    AppTranscHandleStateProceeding(t);
    if (strcasecmp(t->method, "MESSAGE") == 0 || strcasecmp(t->method, "SERVICE") == 0) {
        RvSipMsgHandle hMsg = 0;
        if (RvSipTransactionGetReceivedMsg(t->hTransc, &hMsg) != RV_OK || !hMsg) {
            S_DBG(S_DBG_MOD_SIP, 4, "RvSipTransactionGetReceivedMsg() - error !");
            return;
        }
        // A nonzero result is a status code (400) that becomes the response; in that case no
        // indication goes to the call thread.
        const int code = AppMsgReadTexts(hMsg, &t->texts);
        if (code != 0) {
            RvSipTransactionRespond(t->hTransc, static_cast<RvUint16>(code), nullptr);
            return;
        }
        const AppMsgTexts &m = t->texts;
        // Response code 0 in the indication marks a received message, as opposed to the result of
        // the telephone's own MESSAGE.
        SIP2CALL_SMS_RECV_IND(t->slotIndex, 0, m.kind, m.fromUser, m.contentType, m.boundary, m.subject,
                              m.transferEncoding, m.textBody);
        // Answered once handed on, so the sender stops and the slot is freed.
        RvSipTransactionRespond(t->hTransc, 200, nullptr);
    } else if (strcasecmp(t->method, "OPTIONS") == 0) {
        RvSipMsgHandle hMsg = 0;
        // For OPTIONS, the headers and the SDP capability body go into the outbound message, which
        // the respond call then sends.
        if (RvSipTransactionGetOutboundMsg(t->hTransc, &hMsg) != RV_OK || !hMsg) {
            AppPrintf("RvSipTransactionGetOutboundMsg() - error !");
            return;
        }
        AppOptionsAnswerContent(hMsg);
        // Busy while a call exists.
        RvSipTransactionRespond(t->hTransc, AppCallGetByIndex(0) ? 486 : 200, nullptr);
    } else {
        // Reached when the method read from the transaction is none of MESSAGE, SERVICE and
        // OPTIONS.
        S_DBG(S_DBG_MOD_SIP, 4, "error !");
        RvSipTransactionRespond(t->hTransc, 501, nullptr);
    }
}

// Called on the final response to the telephone's own request. The texts are cleared first, so a
// response other than 200, or a failed read, leaves them empty.
void handleMessageResponse(AppTransc *t)
{
    AppTranscGetMethod(t, t->method, sizeof t->method);
    RvSipMsgHandle hMsg = 0;
    if (strcasecmp(t->method, "MESSAGE") == 0 && RvSipTransactionGetReceivedMsg(t->hTransc, &hMsg) == RV_OK &&
        hMsg && RvSipMsgGetMsgType(hMsg) == RVSIP_MSG_RESPONSE) {
        AppMsgTexts &m = t->texts;
        m.contentType[0] = m.boundary[0] = m.subject[0] = m.transferEncoding[0] = m.textBody[0] = '\0';
        t->responseCode = static_cast<uint16_t>(RvSipMsgGetStatusCode(hMsg));
        // The chain stops at the first failure; the sender's user is read only once the content
        // type, headers and body have all been read.
        if (t->responseCode == 200 && AppMsgGetContentType(hMsg, m.contentType, sizeof m.contentType) == RV_OK &&
            readHeaders(hMsg, &m) && readBody(hMsg, &m))
            fromUserOf(hMsg, m.fromUser, sizeof m.fromUser);
    }
    // This also reads the transaction's response code again and overwrites t->responseCode, and it
    // refreshes the CSeq step and the request URI.
    AppTranscHandleStateProceeding(t);
}

// The result of an own MESSAGE for the call thread: the last response code (0 when none came).
void postOwnMessageResult(const AppTransc *t)
{
    // Only own (direction 1) MESSAGE transactions report here; received messages were already
    // posted in handleReqRcvd.
    if (t->direction != 1 || strcasecmp(t->method, "MESSAGE") != 0)
        return;
    const AppMsgTexts &m = t->texts;
    SIP2CALL_SMS_RECV_IND(t->slotIndex, t->responseCode, m.kind, m.fromUser, m.contentType, m.boundary, m.subject,
                          m.transferEncoding, m.textBody);
}

} // namespace

// Gives 0 when the content type, headers and body are all read, and 400 otherwise. kind is always
// emptied, and the sender's user is read last, only on success.
int AppMsgReadTexts(RvSipMsgHandle hMsg, AppMsgTexts *m)
{
    m->kind[0] = '\0';
    if (AppMsgGetContentType(hMsg, m->contentType, sizeof m->contentType) != RV_OK) {
        m->contentType[0] = '\0';
        AppPrintf("Content Type error !");
        return 400;
    }
    if (!readHeaders(hMsg, m) || !readBody(hMsg, m))
        return 400;
    fromUserOf(hMsg, m->fromUser, sizeof m->fromUser);
    return 0;
}

void AppOptionsAnswerContent(RvSipMsgHandle hMsg)
{
    // The third field goes as the last argument of MsgAddSingleHeaderToMsg; only Allow has it set
    // to 1.
    static const struct {
        const char *name, *value;
        int verbatim;
    } kHeaders[] = {{"Allow", "INVITE, ACK, CANCEL, OPTIONS, BYE", 1},
                    {"Accept", "application/sdp", 0},
                    {"Accept-Encoding", "gzip", 0},
                    {"Accept-Language", "en", 0}};
    // A failing header is logged but stops neither the other headers nor the SDP body.
    for (const auto &h : kHeaders)
        if (MsgAddSingleHeaderToMsg(hMsg, h.name, h.value, 0, h.verbatim) != RV_OK)
            AppPrintf("MsgAddSingleHeaderToMsg() in AppTranscHandleStateReqRcvd() - error !\n");
    if (AppBuildSdpMessage(hMsg) != 0)
        AppPrintf("AppBuildSdpMessage() in AppTranscHandleStateReqRcvd() - error !\n");
}

AppTransc *AppTranscConstruct(RvSipTranscHandle hTransc, uint32_t direction)
{
    // The allocator gets 1 for an own transaction (direction 1) and 0 for any other direction
    // value. A null record means it had none to give.
    AppTransc *t = AppTranscAlloc(direction == 1 ? 1 : 0);
    if (!t) {
        MgrLogLine(0, "malloc() failed in AppTranscConstruct()");
        return nullptr;
    }
    t->direction = direction;
    t->hTransc = hTransc;
    // The id only tags the log lines of this transaction.
    t->id = static_cast<int32_t>(AppGetNextId(g_pAppMgr));
    return t;
}

void AppTranscDestruct(AppTransc *t)
{
    // The body page is released before the record, so a record freed early (on answer) leaves no
    // page behind.
    MgrLogLine(0, "%d 0x%x Transaction will be terminated (App:0x%x)", t->id, t->hTransc, AppHandleWord(t));
    AppBodyFreePage(&t->hBody, &t->hBodyPage);
    AppTranscFree(t);
}

RvStatus AppTranscCreate(AppTransc **out)
{
    *out = nullptr;
    // The record comes first, because the kit transaction is created with it as the application
    // handle. If the kit fails, the record is released again.
    AppTransc *t = AppTranscConstruct(0, 1);
    if (!t) {
        MgrLogLine(0, "AppCallCreate() failed in AppTranscCreate() (rv=%d)", APP_OUT_OF_RES);
        return APP_OUT_OF_RES;
    }
    const RvStatus rv = RvSipTranscMgrCreateTransaction(g_pAppMgr->hTranscMgr, t, &t->hTransc);
    if (rv != RV_OK) {
        MgrLogLine(0, "%d RvSipTranscMgrCreateTransaction() failed in AppTranscCreate() (rv=%d)", t->id, rv);
        AppTranscDestruct(t);
        return rv;
    }
    t->eState = 0;
    *out = t;
    return RV_OK;
}

RvStatus AppTranscGetPartyHeader(AppTransc *t, int bIsTo, char *buf, uint32_t size)
{
    RvSipPartyHeaderHandle hdr = 0;
    RvStatus rv;
    // bIsTo must be exactly 1 (To) or 0 (From); any other value is refused before any kit call.
    if (bIsTo == 1)
        rv = RvSipTransactionGetToHeader(t->hTransc, &hdr);
    else if (bIsTo == 0)
        rv = RvSipTransactionGetFromHeader(t->hTransc, &hdr);
    else {
        MgrLogLine(0, "%d 0x%x bIsTo is not true or false. in AppTranscGetPartyHeader() (rv=%d)", t->id, t->hTransc,
                   RV_ERROR_ILLEGAL_ACTION);
        return RV_ERROR_ILLEGAL_ACTION;
    }
    if (traced(t, rv, bIsTo ? "RvSipTransactionGetToHeader" : "RvSipTransactionGetFromHeader",
               "AppTranscGetPartyHeader") != RV_OK)
        return rv;
    rv = traced(t, AppPartyHeaderText(hdr, buf, size, nullptr), "RvSipPartyHeaderEncode", "AppTranscGetPartyHeader");
    // The tag is cut from the encoded header, so the stored fields hold the party without it; for
    // example "<sip:a@b>;tag=12" becomes "<sip:a@b>".
    if (rv == RV_OK)
        if (char *tag = strstr(buf, ";tag"))
            *tag = '\0';
    return rv;
}

RvStatus AppTranscGetReqUri(AppTransc *t, char *buf, uint32_t size)
{
    RvSipAddressHandle uri = 0;
    RvStatus rv = traced(t, RvSipTransactionGetRequestUri(t->hTransc, &uri), "RvSipTransactionGetRequestUri",
                         "AppTranscGetReqUri");
    if (rv != RV_OK)
        return rv;
    RvUint32 len = 0;
    rv = RvSipAddrEncode(uri, buf, size, &len);
    // A URI too long for buf is not an error: buf gets a fixed notice and the call succeeds.
    if (rv == RV_ERROR_INSUFFICIENT_BUFFER) {
        snprintf(buf, size, "request uri is too long");
        return RV_OK;
    }
    return traced(t, rv, "RvSipAddrEncode", "AppTranscGetReqUri");
}

RvStatus AppTranscGetMethod(AppTransc *t, char *buf, uint32_t size)
{
    RvUint32 len = 0;
    return traced(t, RvSipTransactionGetMethodStr(t->hTransc, buf, size, &len), "RvSipTransactionGetMethodStr",
                  "AppTranscGetMethod");
}

// To and From are read only while still empty, so they keep their first value. The response code,
// CSeq step and request URI are refreshed on every call. Each step runs even after an earlier one
// fails, and the result is the status of the last failing step, or RV_OK.
RvStatus AppTranscHandleStateProceeding(AppTransc *t)
{
    RvStatus last = RV_OK, rv;
    if (!t->strTo[0] && (rv = AppTranscGetPartyHeader(t, 1, t->strTo, sizeof t->strTo)) != RV_OK)
        last = rv;
    if (!t->strFrom[0] && (rv = AppTranscGetPartyHeader(t, 0, t->strFrom, sizeof t->strFrom)) != RV_OK)
        last = rv;
    RvUint16 code = 0;
    if ((rv = RvSipTransactionGetResponseCode(t->hTransc, &code)) == RV_OK)
        t->responseCode = code;
    else
        last = rv;
    if ((rv = RvSipTransactionGetCSeqStep(t->hTransc, &t->cseqStep)) != RV_OK)
        last = rv;
    if ((rv = AppTranscGetReqUri(t, t->strRequestUri, sizeof t->strRequestUri)) != RV_OK)
        last = rv;
    return last;
}

// The kit's callback for a new transaction. Only received requests for MESSAGE, SERVICE or OPTIONS
// are taken; everything else is left with bAppHandleTransc false and no record.
void AppTransactionCreatedEv(RvSipTranscHandle hTransc, void *, RvSipAppTranscHandle *phAppTransc,
                             RvBool *bAppHandleTransc)
{
    *phAppTransc = nullptr;
    *bAppHandleTransc = RV_FALSE;
    RvSipMsgHandle hMsg = 0;
    if (RvSipTransactionGetReceivedMsg(hTransc, &hMsg) != RV_OK || !hMsg) {
        S_DBG(S_DBG_MOD_SIP, 4, "RvSipTransactionGetReceivedMsg() - error !");
        return;
    }
    char method[21] = {};
    // A request is kept only when AppMsgCSeqMethod returns 6 for it.
    if (RvSipMsgGetMsgType(hMsg) != RVSIP_MSG_REQUEST || AppMsgCSeqMethod(hMsg, method, sizeof method) != 6)
        return;
    if (strcasecmp(method, "MESSAGE") != 0 && strcasecmp(method, "SERVICE") != 0 && strcasecmp(method, "OPTIONS") != 0)
        return;
    *bAppHandleTransc = RV_TRUE;
    // The transaction is already claimed at this point. If no record is free, the null handle
    // makes AppTransactionStateChangedEv answer the request with 480.
    AppTransc *t = AppTranscConstruct(hTransc, 0);
    if (!t) {
        MgrLogLine(0, "AppTranscConstruct() failed !");
        return;
    }
    RvSipTransactionState state = RVSIP_TRANSC_STATE_IDLE;
    // When the state query fails, the recorded state stays IDLE.
    RvSipTransactionGetCurrentState(hTransc, &state);
    t->eState = static_cast<uint32_t>(state);
    *phAppTransc = t;
}

void AppTransactionStateChangedEv(RvSipTranscHandle hTransc, RvSipAppTranscHandle hAppTransc, RvInt32 eState,
                                  RvInt32)
{
    AppTransc *t = recordOf(hAppTransc);
    if (!t) {
        // A claimed request that got no record is answered 480, so the sender is not left waiting.
        if (eState == RVSIP_TRANSC_STATE_SERVER_GEN_REQUEST_RCVD)
            RvSipTransactionRespond(hTransc, 480, nullptr);
        return;
    }
    if (!t->inUse || t->hTransc != hTransc)
        return; // answered earlier: its slot was freed then and may hold another transaction now
    t->eState = static_cast<uint32_t>(eState);
    switch (eState) {
    case RVSIP_TRANSC_STATE_SERVER_GEN_REQUEST_RCVD:
        // Once answered (or left unanswered for good) the slot has nothing more to keep: it is freed
        // at once rather than when the kit ends the transaction (32 s later over UDP), so the next
        // request is taken.
        handleReqRcvd(t);
        AppTranscDestruct(t);
        break;
    case RVSIP_TRANSC_STATE_CLIENT_GEN_REQUEST_SENT:
        // The telephone's own request was sent: its method and fields are captured for the later
        // response.
        AppTranscGetMethod(t, t->method, sizeof t->method);
        AppTranscHandleStateProceeding(t);
        break;
    case RVSIP_TRANSC_STATE_CLIENT_GEN_FINAL_RESPONSE_RCVD:
        handleMessageResponse(t);
        // The answer is all the own request waits for: its result goes on and the slot is freed now,
        // not when the kit ends the transaction (5 s later over UDP), so that the next MESSAGE (a
        // retrieve or MCID right after a hold) finds it free.
        postOwnMessageResult(t);
        AppTranscDestruct(t);
        break;
    case RVSIP_TRANSC_STATE_TERMINATED:
        S_DBG(S_DBG_MOD_SIP, 4, " (RVSIP_TRANSC_STATE_TERMINATED)");
        // A record still in use here never had its final response handled, because that case frees
        // the record at once. For own MESSAGE transactions the result is posted before the slot is
        // released.
        postOwnMessageResult(t);
        AppTranscDestruct(t);
        break;
    default:
        break;
    }
}

// Nothing is changed on outgoing messages; RV_OK lets the kit send them.
RvStatus AppTransactionMsgToSendEv(RvSipTranscHandle, RvSipAppTranscHandle, RvSipMsgHandle) { return RV_OK; }

RvStatus AppTransactionMsgReceivedEv(RvSipTranscHandle, RvSipAppTranscHandle hAppTransc, RvSipMsgHandle hMsg)
{
    // Messages without a record or without a body are passed over without error.
    AppTransc *t = recordOf(hAppTransc);
    if (!t || RvSipMsgGetBodyLength(hMsg) <= 0)
        return RV_OK;
    const RvStatus rv = AppBodyCopyFromMsg(&t->hBody, &t->hBodyPage, hMsg);
    if (rv != RV_OK)
        MgrLogLine(0, "%d 0x%x RvSipBodyCopy() failed in AppTransactionMsgReceivedEv() (rv=%d)", t->id, t->hTransc,
                   rv);
    return rv;
}

// ---- Operations on a stand-alone transaction that nothing calls ----

namespace {
// A new address of the transaction parsed from a text (SIP URL or absolute URI).
RvStatus newAddress(AppTransc *t, const char *text, RvSipAddressHandle *addr, const char *op)
{
    *addr = 0;
    // The address type follows the text: a SIP URL when AppIsSipUrl says so, an absolute URI
    // otherwise.
    RvStatus rv = RvSipTransactionGetNewAddressHandle(
        t->hTransc, AppIsSipUrl(text) ? RVSIP_ADDRTYPE_URL : RVSIP_ADDRTYPE_ABS_URI, addr);
    if (traced(t, rv, "RvSipTransactionGetNewAddressHandle", op) != RV_OK)
        return rv;
    return traced(t, RvSipAddrParse(*addr, text), "RvSipAddrParse", op);
}
} // namespace

RvStatus AppTranscTerminate(AppTransc *t)
{
    return traced(t, RvSipTransactionTerminate(t->hTransc), "RvSipTransactionTerminate", "AppTranscTerminate");
}

RvStatus AppTranscRequest(AppTransc *t, const char *method, const char *requestUri)
{
    // A null URI is treated as an empty text. Any failure to get or parse the address stops the
    // call before the request is sent.
    const char *uri = requestUri ? requestUri : "";
    RvSipAddressHandle addr = 0;
    const RvStatus rv = newAddress(t, uri, &addr, "AppTranscRequest");
    if (rv != RV_OK)
        return rv;
    return traced(t, RvSipTransactionRequest(t->hTransc, method, uri), "RvSipTransactionRequest", "AppTranscRequest");
}

RvStatus AppTranscSetCallId(AppTransc *t, const char *callId)
{
    // A null or empty Call-ID is a no-op that succeeds. The copy in strCallId is made only after
    // the kit has accepted the value.
    if (!callId || !callId[0])
        return RV_OK;
    const RvStatus rv =
        traced(t, RvSipTransactionSetCallId(t->hTransc, callId), "RvSipTransactionSetCallId", "AppTranscSetCallId");
    if (rv == RV_OK)
        snprintf(t->strCallId, sizeof t->strCallId, "%s", callId);
    return rv;
}

RvStatus AppTranscSetPartyHeader(AppTransc *t, int bIsTo, const char *text)
{
    // Empty text is a no-op that succeeds, and bIsTo must be 0 or 1. The party header is parsed
    // into a new handle before it is set, and the stored copy is cut to APP_HDR_LEN bytes.
    if (!text || !text[0])
        return RV_OK;
    if (bIsTo != 0 && bIsTo != 1)
        return RV_ERROR_ILLEGAL_ACTION;
    RvSipPartyHeaderHandle hdr = 0;
    RvStatus rv = RvSipTransactionGetNewPartyHeaderHandle(t->hTransc, &hdr);
    if (traced(t, rv, "RvSipTransactionGetNewPartyHeaderHandle", "AppTranscSetPartyHeader") != RV_OK)
        return rv;
    rv = RvSipPartyHeaderParse(hdr, bIsTo, text);
    if (traced(t, rv, "RvSipPartyHeaderParse", "AppTranscSetPartyHeader") != RV_OK)
        return rv;
    if (bIsTo)
        rv = traced(t, RvSipTransactionSetToHeader(t->hTransc, hdr), "RvSipTransactionSetToHeader",
                    "AppTranscSetPartyHeader");
    else
        rv = traced(t, RvSipTransactionSetFromHeader(t->hTransc, hdr), "RvSipTransactionSetFromHeader",
                    "AppTranscSetPartyHeader");
    if (rv == RV_OK) {
        char *field = bIsTo ? t->strTo : t->strFrom;
        snprintf(field, APP_HDR_LEN, "%s", text);
    }
    return rv;
}

RvStatus AppTranscRespond(AppTransc *t, uint16_t code)
{
    // responseCode follows only responses the kit accepted.
    const RvStatus rv =
        traced(t, RvSipTransactionRespond(t->hTransc, code, nullptr), "RvSipTransactionRespond", "AppTranscRespond");
    if (rv == RV_OK)
        t->responseCode = code;
    return rv;
}

RvStatus AppTranscRespondReliable(AppTransc *t, uint16_t code)
{
    // As in AppTranscRespond, the code is recorded only after the kit accepts the reliable
    // response.
    const RvStatus rv = traced(t, RvSipTransactionRespondReliable(t->hTransc, code, nullptr),
                               "RvSipTransactionRespondReliable", "AppTranscRespondReliable");
    if (rv == RV_OK)
        t->responseCode = code;
    return rv;
}

RvStatus AppTranscCancel(AppTransc *t)
{
    return traced(t, RvSipTransactionCancel(t->hTransc), "RvSipTransactionCancel", "AppTranscCancel");
}

RvStatus AppTranscSetOutboundProxy(AppTransc *t, const char *address, const char *port, const char *transport)
{
    // A port text beyond the 16-bit range names no port: none is given then.
    uint16_t portNum = 0;
    // A non-numeric port text gives port 0; for example "5060" gives 5060 and "70000" gives 0.
    if (AppIsNumber(port)) {
        const unsigned long n = strtoul(port, nullptr, 10);
        portNum = n <= 0xFFFF ? static_cast<uint16_t>(n) : 0;
    }
    const char *addr = address ? address : "";
    RvStatus rv;
    // A dotted IPv4 text, or any text with a colon, is set as an address; every other text is set
    // as a host name.
    if (AppIsIpv4Address(addr) || AppHasColon(addr))
        rv = traced(t, RvSipTransactionSetOutboundAddress(t->hTransc, addr, portNum),
                    "RvSipTransactionSetOutboundAddress", "AppTranscSetOutboundProxy");
    else
        rv = traced(t, RvSipTransactionSetOutboundHostName(t->hTransc, addr, portNum),
                    "RvSipTransactionSetOutboundHostName", "AppTranscSetOutboundProxy");
    // The transport is set only when one is given and the address step succeeded.
    if (rv != RV_OK || !transport || !transport[0])
        return rv;
    return traced(t,
                  RvSipTransactionSetOutboundTransport(t->hTransc,
                                                       static_cast<RvSipTransport>(AppTransportFromString(transport))),
                  "RvSipTransactionSetOutboundTransport", "AppTranscSetOutboundProxy");
}

RvStatus AppTranscAck(AppTransc *t, const char *requestUri)
{
    RvSipAddressHandle addr = 0;
    // Without a request URI the kit gets a null address.
    if (requestUri && requestUri[0]) {
        const RvStatus rv = newAddress(t, requestUri, &addr, "AppTranscAck");
        if (rv != RV_OK)
            return rv;
    }
    return traced(t, RvSipTransactionAck(t->hTransc, addr), "RvSipTransactionAck", "AppTranscAck");
}

RvStatus AppTranscSetLocalAddress(AppTransc *t, RvSipTransport transport, RvSipTransportAddressType addrType,
                                  const char *address, uint16_t port)
{
    return traced(t, RvSipTransactionSetLocalAddress(t->hTransc, addrType, transport, address, port),
                  "RvSipTransactionSetLocalAddress", "AppTranscSetLocalAddress");
}

RvStatus AppTranscGetLocalAddress(AppTransc *t, RvSipTransport transport, RvSipTransportAddressType addrType,
                                  char *address, uint16_t *port)
{
    const RvStatus rv = RvSipTransactionGetLocalAddress(t->hTransc, addrType, transport, address, port);
    // RV_ERROR_NOT_FOUND is passed back without a log line, while other failures are logged.
    if (rv == RV_ERROR_NOT_FOUND)
        return rv;
    return traced(t, rv, "RvSipTransactionGetLocalAddress", "AppTranscGetLocalAddress");
}

RvStatus AppTranscPesistencyEnable(AppTransc *t, int on)
{
    return traced(t, RvSipTransactionSetPersistency(t->hTransc, on ? RV_TRUE : RV_FALSE),
                  "RvSipTransactionEnablePersistecy", "AppTranscPesistencyEnable");
}

RvStatus AppTranscSetBody(AppTransc *t)
{
    RvStatus rv;
    // The body object and its page are built on the first call only. The outbound message is
    // fetched before the body is checked, so a failure there is reported even when the body is
    // empty.
    if (!t->hBodyPage && (rv = AppBodyConstruct(&t->hBody, &t->hBodyPage)) != RV_OK)
        return rv;
    RvSipMsgHandle hMsg = 0;
    rv = RvSipTransactionGetOutboundMsg(t->hTransc, &hMsg);
    if (traced(t, rv, "RvSipTransactionGetOutboundMsg", "AppTranscSetBody") != RV_OK)
        return rv;
    if (t->hBody == 0)
        return RV_OK; // an empty body adds nothing to the message
    return traced(t, AppBodySetOnMsg(t->hBody, t->hBodyPage, hMsg), "RvSipMsgSetBodyObject", "AppTranscSetBody");
}
