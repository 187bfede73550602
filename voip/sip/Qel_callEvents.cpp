// Call-leg events: the call's record kept up to date, what every outgoing message of the call carries,
// the far end's SDP and codec, and the call events posted to the call state machine.
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

#include "Qel_app.h"
#include "Qel_sdp.h"
#include "Qel_trace.h"
#include "Qel_utils.h"
#include "s_debug.h"
#include "rtpsock.h"
#include "sip2main.h"
#include "sipipc.h"

namespace {

// Turns the application handle the kit passes back into the call record; a null handle stays null,
// and the handlers below check for that before using the record.
AppCallLeg *recordOf(RvSipAppCallLegHandle h) { return static_cast<AppCallLeg *>(h); }

// Logs a failed kit call with the record's id and kit handle, the failing call and the function it
// failed in; it returns nothing, so the caller decides what to do with rv. call must not be null.
void traceFail(const AppCallLeg *call, RvStatus rv, const char *kitOp, const char *op)
{
    MgrLogLine(0, "%d 0x%x %s() failed in %s() (rv=%d)", call->id, call->hCallLeg, kitOp, op, rv);
}

// An SDP message parsed from a body, with its own allocator: one per conversion, so the call thread
// and the stack thread never share one.
struct ParsedSdp {
    // Allocator handed to the conversion, built from the manager's pool in the constructor; usable
    // only when allocOk is set.
    RvSdpAlloc alloc{};
    // Allocated with nothrow, so a failed allocation leaves msg null and ready() false instead of
    // throwing.
    std::unique_ptr<RvSdpMsg> msg{new (std::nothrow) RvSdpMsg};
    // allocOk says the allocator must be destructed and parsed says the message must be; both
    // start false so the destructor undoes only what was done.
    bool allocOk = false, parsed = false;
    ParsedSdp()
    {
        // Without a manager there is no pool, so the allocator is not built and the object stays
        // unusable.
        allocOk = g_pAppMgr && RvSdpAllocConstruct(g_pAppMgr->hPool, &alloc) == RV_OK;
        if (!allocOk)
            MgrLogLine(0, "RvSdpAllocConstruct() failed in AppBodyConvertSipBodyToSdp() (rv=%d)", APP_FAILURE);
    }
    // Both pieces must exist before a conversion may write into them.
    bool ready() const { return allocOk && msg; }
    // Converts the body stored on the record into msg. It returns APP_FAILURE without reading the
    // body when not ready, else the conversion's status, where 0 means success.
    int parse(const AppCallLeg *call)
    {
        if (!ready())
            return APP_FAILURE;
        const int rv = AppBodyConvertSipBodyToSdp(call->hBody, call->hBodyPage, msg.get(), &alloc);
        // Only a successful conversion marks the message for rvSdpMsgDestruct; after a failed one
        // it is not destructed.
        parsed = rv == 0;
        return rv;
    }
    // Tears down in reverse order: the message before the allocator its conversion used; the
    // unique_ptr then frees the message object itself.
    ~ParsedSdp()
    {
        if (parsed)
            rvSdpMsgDestruct(msg.get());
        if (allocOk)
            RvSdpAllocDestruct(&alloc);
    }
};

// The o= address only records where the session came from: a host name (RFC 4566 allows one) is
// kept as the address 0.0.0.0; only an o= line without an address fails.
int originToAddr(const RvSdpMsg *msg, AppCallLeg *call)
{
    // A message without an o= line gives a null origin and so a null address, which fails just as
    // an empty address does.
    const RvSdpOrigin *o = rvSdpMsgGetOrigin(msg);
    const char *addr = o ? rvSdpOriginGetAddress(o) : nullptr;
    if (!addr || !addr[0]) {
        traceFail(call, APP_FAILURE, "RvSipTransportConvertStringToIp", "AppCallUpdateRemoteChannelForRtp");
        return APP_FAILURE;
    }
    if (inet_pton(AF_INET, addr, call->originAddr) != 1)
        memset(call->originAddr, 0, sizeof call->originAddr);
    return 0;
}

// The answer to an INVITE whose offer the telephone cannot take: 415 for a body that is not SDP
// (multipart included: the telephone reads no body parts), 400 for a body labelled SDP that is no SDP,
// 488 for one longer than the conversion area or without an audio RTP/AVP stream it could take; 0 for
// an offer it takes (or no offer: the telephone then offers in its 200).
int refusalOfBody(uint32_t hBody, HPAGE page)
{
    // No body means no offer, and that is taken.
    if (hBody == 0)
        return 0;
    // The type is tested first, so a body that is not SDP gets 415 without being parsed.
    if (!AppBodyIsSdp(hBody, page))
        return 415;
    // Parsed with an allocator of its own, and torn down on every return from here.
    ParsedSdp sdp;
    // When no allocator or message can be had, the offer is let through rather than refused for
    // lack of memory.
    if (!sdp.ready())
        return 0;
    // Parsed here rather than with parse() because hBody need not be the record's body;
    // reinviteRefusal passes a copy.
    const int rv = AppBodyConvertSipBodyToSdp(hBody, page, sdp.msg.get(), &sdp.alloc);
    sdp.parsed = rv == 0;
    // A body too large for the conversion area gives 488 and is tested before the general parse
    // failure that gives 400.
    if (rv == RV_ERROR_INSUFFICIENT_BUFFER)
        return 488;
    if (rv != 0)
        return 400;
    // A well-formed SDP still gets 488 when AppSdpUsableStreams counts zero; one or more usable
    // streams gives 0.
    return AppSdpUsableStreams(sdp.msg.get()) > 0 ? 0 : 488;
}

// Judges the body stored on the record.
int offerRefusal(const AppCallLeg *call) { return refusalOfBody(call->hBody, call->hBodyPage); }

// The same for the offer of a re-INVITE, read from the message before the call takes anything of it.
int reinviteRefusal(RvSipMsgHandle hMsg)
{
    uint32_t hBody = 0;
    HPAGE page = 0;
    // A message with no body, or whose body cannot be copied, counts as no offer and is taken. The
    // copy goes into its own page, so the record's body stays as it was.
    if (RvSipMsgGetBodyLength(hMsg) <= 0 || AppBodyCopyFromMsg(&hBody, &page, hMsg) != RV_OK)
        return 0;
    const int code = refusalOfBody(hBody, page);
    // The copy is freed whatever the verdict, so no page is left behind.
    AppBodyFreePage(&hBody, &page);
    return code;
}

// Refuses the peer's INVITE or re-INVITE; a 415 names the one body type taken (RFC 3261 21.4.13).
void rejectOffer(RvSipCallLegHandle hCallLeg, int code)
{
    RvSipMsgHandle hMsg = 0;
    // The Accept header is added to the leg's outbound message before the reject, and only for
    // 415.
    if (code == 415 && RvSipCallLegGetOutboundMsg(hCallLeg, &hMsg) == RV_OK && hMsg)
        MsgAddSingleHeaderToMsg(hMsg, "Accept", "application/sdp", 0, 0);
    // The code comes from refusalOfBody, so it is 400, 415 or 488 and fits the 16-bit status.
    RvSipCallLegReject(hCallLeg, static_cast<RvUint16>(code));
}

// The display name of a From header's text ("Name" <uri> or Name <uri>) into a 128-byte buffer.
void displayNameOf(const char *from, char *out, size_t size)
{
    // The result is empty for any text that has no display name.
    out[0] = '\0';
    // Everything up to the first colon is skipped; text without a colon is read from its start.
    const char *v = strchr(from, ':');
    v = v ? v + 1 : from;
    while (*v == ' ' || *v == '\t')
        v++;
    size_t n = 0;
    // Quoted form: the name is copied up to the closing quote, and the character after a backslash
    // is taken literally. For example, "A\"B" <sip:x> gives A"B. The test n + 1 < size keeps room
    // for the NUL.
    if (*v == '"') {
        for (++v; *v && *v != '"' && n + 1 < size; ++v) {
            if (*v == '\\' && v[1])
                ++v;
            out[n++] = *v;
        }
    } else {
        // Unquoted form: the name is the text before '<' with trailing blanks cut, so Bob Smith
        // <sip:b@h> gives Bob Smith. Text with no '<' gives no name.
        const char *lt = strchr(v, '<');
        if (!lt)
            return;
        while (lt > v && (lt[-1] == ' ' || lt[-1] == '\t'))
            --lt;
        for (; v < lt && n + 1 < size; ++v)
            out[n++] = *v;
    }
    // n stops at size - 1 at most, so a long name is cut rather than overflowing.
    out[n] = '\0';
}

// Handles an offer that was taken. It sends a plain 100, takes the display name from the leg's
// From header, and posts the setup indication with the peer number, Alert-Info and date stored on
// the record.
void postSetup(AppCallLeg *call)
{
    AppCallSendProvisionalResponse(call, 0, 100);
    RvSipPartyHeaderHandle hFrom = 0;
    char text[APP_HDR_LEN];
    // If the From header or its text cannot be had, displayName keeps whatever it held.
    if (RvSipCallLegGetFromHeader(call->hCallLeg, &hFrom) == RV_OK && hFrom &&
        AppPartyHeaderText(hFrom, text, sizeof text, nullptr) == RV_OK)
        displayNameOf(text, call->displayName, sizeof call->displayName);
    char shown[sizeof call->displayName];
    // Only a copy filtered by copyPrintable goes to the log; the indication gets displayName as
    // stored.
    copyPrintable(shown, call->displayName, static_cast<int>(sizeof shown) - 1);
    AppPrintf("got displayName %s\n", shown);
    SIP2CALL_SETUP_IND(static_cast<int>(call->slotIndex), call->peerNumber, call->alertInfo, call->date,
                       call->displayName);
}

// Stores what the indications report. A request gives the caller's user part; a response gives its
// status code. Both give the date and Alert-Info.
void saveValuesFromInvite(AppCallLeg *call, RvSipMsgHandle hMsg)
{
    if (RvSipMsgGetMsgType(hMsg) == RVSIP_MSG_REQUEST) {
        const RvSipPartyHeaderHandle hFrom = RvSipMsgGetFromHeader(hMsg);
        const RvSipAddressHandle addr = hFrom ? RvSipPartyHeaderGetAddrSpec(hFrom) : 0;
        // snprintf cuts the user part to the size of peerNumber.
        char user[126];
        RvUint32 len = 0;
        if (addr && RvSipAddrUrlGetUser(addr, user, sizeof user, &len) == RV_OK)
            snprintf(call->peerNumber, sizeof call->peerNumber, "%s", user);
    } else {
        // lastCode is what the TERMINATED state reports in its completion indication and what the
        // alert test in AppCallLegMsgReceivedEv reads.
        call->lastCode = RvSipMsgGetStatusCode(hMsg);
    }
    call->date = AppSaveDateHeader(call, hMsg);
    // size goes in as the buffer's capacity; its value is not read afterwards.
    uint32_t size = sizeof call->alertInfo;
    const RvStatus rv = AppMsgGetOtherHeaderValue(hMsg, "Alert-Info", call->alertInfo, &size);
    // A missing Alert-Info is stored as the text Not Found. Any other failure clears the field, so
    // no partial value remains.
    if (rv == RV_ERROR_NOT_FOUND)
        snprintf(call->alertInfo, sizeof call->alertInfo, "Not Found");
    else if (rv != RV_OK)
        call->alertInfo[0] = '\0';
}

// Makes an outgoing BYE carry the RTP quality report: a content type, a Content-Disposition with
// handling=optional so a peer that cannot read the body need not fail, and the report text as the
// body.
void addQosBody(RvSipMsgHandle hMsg)
{
    AppMsgSetContentType(hMsg, "text/qost");
    MsgAddSingleHeaderToMsg(hMsg, "Content-Disposition", "session; handling=optional", 0, 0);
    // Zeroed, so the body is an empty string if the report writes nothing.
    char report[1024] = {};
    rtp_qos_report(report, sizeof report);
    RvSipMsgSetBody(hMsg, report);
}

} // namespace

// Maps the message's method text to the number the handlers switch on, for example INVITE 0, ACK 1
// and BYE 2. Any method not in the table, such as UPDATE or MESSAGE, gives 6, and callers tell
// those apart by the text left in name.
int AppMsgCSeqMethod(RvSipMsgHandle hMsg, char *name, uint32_t size)
{
    static const struct {
        const char *name;
        int type;
    } kTypes[] = {{"INVITE", 0}, {"ACK", 1},    {"BYE", 2},    {"REGISTER", 3}, {"REFER", 4},
                  {"NOTIFY", 5}, {"PRACK", 7}, {"CANCEL", 8}, {"SUBSCRIBE", 9}};
    RvUint32 len = 0;
    // On failure name is emptied, so later string compares read a valid string and the type falls
    // to 6.
    if (RvSipMsgGetMethodStr(hMsg, name, size, &len) != RV_OK)
        name[0] = '\0';
    for (const auto &t : kTypes)
        if (strcmp(name, t.name) == 0)
            return t.type;
    return 6;
}

// Reads the far end's SDP from the record's body: the first media line's port, the session-level
// connection address, the codec negotiation, then the origin address. It returns 0 only when the
// body parsed and carries an o= line with an address.
int AppCallUpdateRemoteChannelForRtp(AppCallLeg *call)
{
    ParsedSdp sdp;
    int rv = sdp.parse(call);
    if (rv != 0) {
        traceFail(call, rv, "AppBodyConvertSipBodyToSdp", "AppCallUpdateRemoteChannelForRtp");
        return sdp.ready() ? RV_ERROR_ILLEGAL_SYNTAX : rv; // a body that is no SDP, not a lack of memory
    }
    RvSdpMsg *msg = sdp.msg.get();
    // Only the first media description is read; with none, remoteRtpPort keeps its old value.
    if (rvSdpMsgGetNumOfMediaDescr(msg) > 0)
        call->remoteRtpPort = rvSdpMediaDescrGetPort(rvSdpMsgGetMediaDescr(msg, 0));
    // The port stored above stays even when a missing origin fails the call here.
    if (!rvSdpMsgGetOrigin(msg)) {
        S_DBG(S_DBG_MOD_SIP, 4, "AppCallUpdateRemoteChannelForRtp() - pOrigin == NULL");
        return APP_FAILURE;
    }
    const RvSdpConnection *c = rvSdpMsgGetConnection(msg);
    if (c && rvSdpConnectionGetAddress(c) && rvSdpConnectionGetAddress(c)[0])
        snprintf(call->remoteConnAddr, sizeof call->remoteConnAddr, "%s", rvSdpConnectionGetAddress(c));
    // Negotiation runs before originToAddr, so its result stands even when the origin has no
    // address.
    AppCallNegotiateSdp(msg, call);
    return originToAddr(msg, call);
}

// Rewrites the record's SDP as the local side's. It parses the body, builds the local media into
// it, records the origin address and converts the message back into the record's body page. With
// no body, or a body that is not SDP, it returns 0 and changes nothing.
int AppCallBuildBodyForRtp(AppCallLeg *call)
{
    if (call->hBody == 0 || !AppBodyIsSdp(call->hBody, call->hBodyPage))
        return 0;
    ParsedSdp sdp;
    int rv = sdp.parse(call);
    if (rv != 0) {
        traceFail(call, rv, "AppBodyConvertSipBodyToSdp", "AppCallBuildBodyForRtp");
        return rv;
    }
    RvSdpMsg *msg = sdp.msg.get();
    // originAddr is read from the message after the local media was built into it.
    AppSdpBuildLocalMedia(msg, 0, call);
    if (!rvSdpMsgGetOrigin(msg))
        return APP_FAILURE;
    if ((rv = originToAddr(msg, call)) != 0)
        return rv;
    // The converted SDP is written back through the record's own body handle and page.
    rv = AppBodyConvertSdpToSipBody(msg, &call->hBody, &call->hBodyPage);
    if (rv != 0)
        traceFail(call, rv, "AppBodyConvertSdpToSipBody", "AppCallBuildBodyForRtp");
    return rv;
}

// Builds a record for a leg the kit created, with direction 0 (logged as In), and hands it back as
// the leg's application handle. On failure the handle is null, and AppCallLegStateChangedEv then
// rejects an offering leg with 486.
void AppCallLegCreatedEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle *phAppCallLeg)
{
    AppCallLeg *call = AppCallConstruct(hCallLeg, 0);
    if (!call) {
        *phAppCallLeg = nullptr;
        MgrLogLine(0, "AppCallConstruct() failed in AppCallLegCreatedEv() (rv=%d)", APP_OUT_OF_RES);
        return;
    }
    RvSipCallLegState state = RVSIP_CALL_LEG_STATE_IDLE;
    // The record starts in the leg's present state; if the query fails, IDLE stands.
    RvSipCallLegGetCurrentState(hCallLeg, &state);
    call->eState = state;
    *phAppCallLeg = call;
}

// Keeps the record's state and posts call events. An offer is refused or announced. A connection
// is reported as answer for direction 1 and as answer-ok otherwise. Termination reports lastCode,
// unless quietEnd is set, and then frees the record.
void AppCallLegStateChangedEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg,
                              RvSipCallLegState eState, RvSipCallLegStateChangeReason)
{
    AppCallLeg *call = recordOf(hAppCallLeg);
    if (!call) {
        // A leg without a record cannot be served, so an offer is turned away with 486; other
        // states are ignored.
        if (eState == RVSIP_CALL_LEG_STATE_OFFERING)
            RvSipCallLegReject(hCallLeg, 486);
        return;
    }
    // Stored first, so later message events see the new state; the re-INVITE test in
    // AppCallLegMsgReceivedEv needs CONNECTED.
    call->eState = eState;
    const int channel = static_cast<int>(call->slotIndex);
    switch (eState) {
    case RVSIP_CALL_LEG_STATE_OFFERING: {
        const int refusal = offerRefusal(call);
        if (refusal != 0) {
            // Refused as it arrives: the MMI hears nothing of this call.
            call->quietEnd = 1;
            // quietEnd is set before the reject, so the completion indication is withheld when
            // TERMINATED arrives.
            rejectOffer(hCallLeg, refusal);
            break;
        }
        postSetup(call);
        break;
    }
    case RVSIP_CALL_LEG_STATE_CONNECTED:
        if (call->direction == 1)
            SIP2CALL_ANSWER_IND(channel, call->peerNumber, call->negoPayloadType);
        else
            SIP2CALL_ANSWER_OK_IND(channel);
        break;
    case RVSIP_CALL_LEG_STATE_TERMINATED:
        if (!call->quietEnd)
            SIP2CALL_COMPLETION_IND(channel, call->lastCode);
        // Freed only after the indication has read the slot and lastCode.
        AppCallDestruct(call);
        break;
    default:
        break;
    }
}

// Adds what each outgoing message of a call must carry: local SDP on INVITE, its 200 and ACK; the
// quality report on BYE; an SDP offer or answer on UPDATE; a test text on MESSAGE. It then traces
// the message and returns RV_OK in every case.
RvStatus AppCallLegMsgToSendEv(RvSipCallLegHandle, RvSipAppCallLegHandle hAppCallLeg, RvSipMsgHandle hMsg)
{
    AppCallLeg *call = recordOf(hAppCallLeg);
    if (call) {
        char method[64];
        const int type = AppMsgCSeqMethod(hMsg, method, sizeof method);
        const bool request = RvSipMsgGetMsgType(hMsg) == RVSIP_MSG_REQUEST;
        const int code = request ? 0 : RvSipMsgGetStatusCode(hMsg);
        if (type == 0 || type == 1) {
            // bodySent is cleared by AppCallConnect, AppCallAccept and AppCallModify. It lets the
            // SDP be built and attached to one message per round: an INVITE request, its 200, or
            // an ACK. A 180 to an INVITE gets neither.
            if (((type == 0 && (request || code == 200)) || type == 1) && call->bodySent == 0)
                AppCallBuildBodyForRtp(call);
            // Attached only if the record holds SDP after the build. bodySent is set only on
            // success, so a failed attach is tried again on the next fitting message.
            if (call->bodySent == 0 && (request || code == 200) && AppBodyIsSdp(call->hBody, call->hBodyPage)) {
                const RvStatus rv = AppBodySetOnMsg(call->hBody, call->hBodyPage, hMsg);
                if (rv == RV_OK)
                    call->bodySent = 1;
                else
                    traceFail(call, rv, "RvSipMsgSetBodyObject", "AppCallSetBodyOnOutMsg");
            }
        } else if (type == 2) {
            // Any message of type 2 gets the report, with no further test.
            addQosBody(hMsg);
        } else if (type == 6 && strcasecmp(method, "UPDATE") == 0) {
            // An UPDATE request carries a fresh offer. Only its 200 carries an answer; other
            // responses to it get no SDP.
            if (request)
                AppBuildSdpMessage(hMsg);
            else if (code == 200) {
                ParsedSdp offer; // the UPDATE's, which the call took with this 200
                // If the record's body does not parse, the answer is built with a null offer.
                AppBuildSdpAnswer(hMsg, call->negoPayloadType, call->negoCodecName, call->dtmfPayloadType,
                                  offer.parse(call) == 0 ? offer.msg.get() : nullptr);
            }
        } else if (type == 6 && strcasecmp(method, "MESSAGE") == 0 && request) {
            // A MESSAGE request gets a fixed plain-text body.
            AppMsgSetContentType(hMsg, "text/plain");
            RvSipMsgSetBody(hMsg, "This is a Test");
        }
    }
    // Runs for every outgoing message, with or without a record. The arrow line also needs
    // g_sipTraceOn; the message print needs only the level.
    if (g_callTraceLevel >= 1) {
        if (g_sipTraceOn)
            S_DBG(S_DBG_MOD_SIP, 4, "--> Send");
        AppPrintMessage(hMsg);
    }
    return RV_OK;
}

// Takes from each incoming message what the call needs: INVITE values, the body of an INVITE or
// ACK, the far end's RTP channel from its SDP, and alert indications for codes 180 to 183.
RvStatus AppCallLegMsgReceivedEv(RvSipCallLegHandle, RvSipAppCallLegHandle hAppCallLeg, RvSipMsgHandle hMsg)
{
    // Unlike outgoing ones, received messages are printed only when g_sipTraceOn is also set.
    if (g_sipTraceOn && g_callTraceLevel >= 1) {
        S_DBG(S_DBG_MOD_SIP, 4, "<-- Received");
        AppPrintMessage(hMsg);
    }
    AppCallLeg *call = recordOf(hAppCallLeg);
    if (!call)
        return RV_OK;
    char method[64];
    const int type = AppMsgCSeqMethod(hMsg, method, sizeof method);
    const bool request = RvSipMsgGetMsgType(hMsg) == RVSIP_MSG_REQUEST;
    const int code = request ? 0 : RvSipMsgGetStatusCode(hMsg);
    // A re-INVITE whose offer is refused leaves the call's session as it was (RFC 3261 14.2).
    if (type == 0 && request && call->eState == RVSIP_CALL_LEG_STATE_CONNECTED && reinviteRefusal(hMsg) != 0)
        return RV_OK;
    // Runs for INVITE requests and responses alike, since the type comes from the method, so a
    // response's status code is stored too.
    if (type == 0)
        saveValuesFromInvite(call, hMsg);
    // The record's body is the call's session: the last body of an INVITE or ACK message. An UPDATE's
    // offer becomes it only with the UPDATE's 200 (Qel_callTransc); the text of a MESSAGE never does.
    const bool hasBody = (type == 0 || type == 1) && RvSipMsgGetBodyLength(hMsg) > 0;
    if (hasBody) {
        // A failed copy is only logged; the steps below go on with whatever body the record holds.
        const RvStatus rv = AppBodyCopyFromMsg(&call->hBody, &call->hBodyPage, hMsg);
        if (rv != RV_OK)
            traceFail(call, rv, "RvSipBodyCopy", "AppCallSaveValuesFromICMsg");
    }
    // The far end's SDP is applied from requests, from 183 and from any 2xx. A 180 or 4xx with SDP
    // is copied but not applied.
    if (hasBody && AppBodyIsSdp(call->hBody, call->hBodyPage) &&
        (request || code == 183 || (code >= 200 && code <= 299)))
        AppCallUpdateRemoteChannelForRtp(call);
    // lastCode is set only for INVITE messages in saveValuesFromInvite; the test reads that stored
    // value, not this message's code.
    if (!request && call->lastCode >= 180 && call->lastCode <= 183) {
        // A 183 is reported as 181 while negoPayloadType is -1, and as 183 once negotiation has
        // set a payload type.
        const int reported = call->lastCode == 183 && call->negoPayloadType == -1 ? 181 : call->lastCode;
        SIP2CALL_ALERT_IND(static_cast<int>(call->slotIndex), reported);
    }
    return RV_OK;
}

// Answers a received re-INVITE. An offer that cannot be taken is refused; otherwise hold is set
// from the stored connection address and the re-INVITE is accepted.
void AppCallLegModifyStateChangedEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg,
                                    RvSipCallLegModifyState eState, RvSipCallLegStateChangeReason)
{
    AppCallLeg *call = recordOf(hAppCallLeg);
    if (!call || eState != RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_RCVD)
        return;
    RvSipMsgHandle hMsg = 0;
    const int refusal =
        RvSipCallLegGetReceivedMsg(hCallLeg, &hMsg) == RV_OK && hMsg ? reinviteRefusal(hMsg) : 0;
    if (refusal != 0) {
        rejectOffer(hCallLeg, refusal);
        return;
    }
    call->hold = strcmp(call->remoteConnAddr, "0.0.0.0") == 0 ? 1 : 0;
    // AppCallAccept clears bodySent, so the 200 for this re-INVITE gets local SDP built and
    // attached.
    AppCallAccept(call);
}

// Records the refer state. After a REFER is sent or redirected, the party and contact texts are
// read again.
void AppCallLegReferStateChangedEv(RvSipCallLegHandle, RvSipAppCallLegHandle hAppCallLeg,
                                   RvSipCallLegReferState eState, RvSipCallLegStateChangeReason)
{
    AppCallLeg *call = recordOf(hAppCallLeg);
    if (!call)
        return;
    call->eReferState = eState;
    if (eState == RVSIP_CALL_LEG_REFER_STATE_REFER_SENT || eState == RVSIP_CALL_LEG_REFER_STATE_REFER_REDIRECTED)
        AppCallSetGuiTabsInfo(call);
}

// Sends the NOTIFY for a REFER only when the kit reports it ready, passing its response code and
// CSeq step through.
void AppCallLegReferNotifyEv(RvSipCallLegHandle, RvSipAppCallLegHandle hAppCallLeg,
                             RvSipCallLegReferNotifyEvents eNotification, RvSipCallLegStateChangeReason,
                             RvInt16 responseCode, RvInt32 cseqStep)
{
    AppCallLeg *call = recordOf(hAppCallLeg);
    if (call && eNotification == RVSIP_CALL_LEG_REFER_NOTIFY_READY)
        AppCallReferNotify(call, responseCode, cseqStep);
}

// ---- Handlers that the call-leg handler record does not carry ----

RvStatus AppCallLegSessionTimerNotificationEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg,
                                              int32_t eNotificationReason)
{
    // Only logs. A leg without a record logs id 0.
    const AppCallLeg *call = recordOf(hAppCallLeg);
    MgrLogLine(0, "%d 0x%x stack CallLeg Session Timer Notification alert %d", call ? call->id : 0, hCallLeg,
               eNotificationReason);
    return RV_OK;
}

RvStatus AppCallLegSessionTimerNegotiationFaultEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg,
                                                  int32_t eReason)
{
    const AppCallLeg *call = recordOf(hAppCallLeg);
    MgrLogLine(0, "%d 0x%x stack CallLeg Session Timer Negotiation Fault alert %d", call ? call->id : 0, hCallLeg,
               eReason);
    return RV_OK;
}

// A refresh alert needs no action.
RvStatus AppCallLegSessionTimerRefreshAlertEv(void) { return RV_OK; }

namespace {
// The party texts of the call refreshed (a call leg without a record has none).
RvStatus refreshTabs(RvSipAppCallLegHandle hAppCallLeg)
{
    // Refreshed only when the leg has a record.
    if (AppCallLeg *call = recordOf(hAppCallLeg))
        AppCallSetGuiTabsInfo(call);
    return RV_OK;
}
// Passes the record, null or not, through AppCallNoOp; the result is discarded.
RvStatus noOp(RvSipAppCallLegHandle hAppCallLeg)
{
    AppCallNoOp(recordOf(hAppCallLeg));
    return RV_OK;
}
} // namespace

// PRACK and BYE events need nothing from the record.
RvStatus AppCallLegPrackStateChangedEv(RvSipCallLegHandle, RvSipAppCallLegHandle hAppCallLeg) { return noOp(hAppCallLeg); }
RvStatus AppCallLegPrackTimerEv(RvSipCallLegHandle, RvSipAppCallLegHandle hAppCallLeg) { return noOp(hAppCallLeg); }
RvStatus AppCallLegByeCreatedEv(RvSipCallLegHandle, RvSipAppCallLegHandle hAppCallLeg) { return noOp(hAppCallLeg); }
RvStatus AppCallLegByeStateChangedEv(RvSipCallLegHandle, RvSipAppCallLegHandle hAppCallLeg) { return noOp(hAppCallLeg); }
// Redirection, a challenge and an accepted REFER each refresh the record's party and contact
// texts.
RvStatus AppCallLegRedirectedEv(RvSipCallLegHandle, RvSipAppCallLegHandle hAppCallLeg) { return refreshTabs(hAppCallLeg); }
RvStatus AppCallLegUnauthenticatedEv(RvSipCallLegHandle, RvSipAppCallLegHandle hAppCallLeg)
{
    return refreshTabs(hAppCallLeg);
}
RvStatus AppCallLegReferAcceptedEv(RvSipCallLegHandle, RvSipAppCallLegHandle hAppCallLeg)
{
    return refreshTabs(hAppCallLeg);
}
