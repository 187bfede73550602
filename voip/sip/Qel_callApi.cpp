// The adapter's call and message operations that the call state machine calls: place, answer, end
// and kill a call, send out-of-dialog MESSAGE requests (hold, resume, malicious-call identification).
#include <cctype>
#include <cstdio>
#include <cstring>

#include "Qel_app.h"
#include "Qel_utils.h"
#include "rtpsock.h"
#include "s_debug.h"
#include "task_switches.h"

void AppEscapeNumber(const char *number, char *out, int size)
{
    static const char kHex[] = "0123456789ABCDEF";
    // Characters that cannot end the user part or open a parameter, a header or a new address; every
    // other one ("#" too, which a SIP user part cannot hold) is percent-encoded in every mode.
    static const char kKept[] = "-_.!~*'()&=+$";
    if (!out || size <= 0)
        return;
    int n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(number ? number : ""); *p; ++p) {
        const bool escape = g_telEscapeMode == 2 || !(isalnum(*p) || strchr(kKept, *p) != nullptr);
        if (n + (escape ? 3 : 1) >= size)
            break;
        if (escape) {
            out[n++] = '%';
            out[n++] = kHex[*p >> 4];
            out[n++] = kHex[*p & 0x0F];
        } else {
            out[n++] = static_cast<char>(*p);
        }
    }
    out[n] = '\0';
}

namespace {

bool given(const char *text) { return text && text[0] != '\0'; }

// Ends a kit call leg whose record the failing operation gives up: the kit reports it Terminated
// at once, with no call event for a call the state machine never saw go out; the slot is freed.
void endQuietly(AppCallLeg *call)
{
    const uint32_t id = call->id;
    call->quietEnd = 1;
    RvSipCallLegTerminate(call->hCallLeg);
    if (call->inUse && call->id == id)
        AppCallDestruct(call);
}

} // namespace

int SIP_InviteSend(const char *peerTel, const char *host, uint16_t port, int sdpOffer)
{
    if (given(host))
        RvSipStackResolveHost(host); // a name is looked up before the kit lock is taken
    AppKitLock lock;
    if (!AppStackUp() || !g_pCfg)
        return -1;
    const AppCfg &cfg = *g_pCfg;
    char peer[APP_TEXT_LEN * 3];
    AppEscapeNumber(peerTel, peer, sizeof peer);
    char from[APP_HDR_LEN], to[APP_HDR_LEN], contact[APP_HDR_LEN];
    if (cfg.proxy_use) {
        snprintf(from, sizeof from, "From:<sip:%s@%s>", cfg.my_tel_number, cfg.proxy_addr);
        snprintf(to, sizeof to, "To:<sip:%s@%s;user=phone>", peer, cfg.proxy_addr);
    } else {
        if (cfg.sip_port == 5060)
            snprintf(from, sizeof from, "From:<sip:%s@%s:5060>", cfg.my_tel_number, cfg.my_ip_addr);
        else
            snprintf(from, sizeof from, "From:<sip:%s@%s:%d>", cfg.my_tel_number, cfg.my_ip_addr, (int)cfg.sip_port);
        snprintf(to, sizeof to, "To:<sip:%s@%s:%d>", peer, host ? host : "", (int)port);
    }
    snprintf(contact, sizeof contact, "sip:%s@%s:%d", cfg.my_tel_number, cfg.my_ip_addr, (int)cfg.sip_port);

    AppCallLeg *call = nullptr;
    if (AppCallCreate(&call) != RV_OK || !call) {
        AppPrintf("AppCallCreate() - error !");
        return -1;
    }
    call->destPort = port != 0 ? port : 5060;
    snprintf(call->destHost, sizeof call->destHost, "%s", host ? host : "");
    snprintf(call->peerNumber, sizeof call->peerNumber, "%s", peerTel ? peerTel : "");

    if (AppCallSetContactHeader(call, 1, contact) != RV_OK)
        S_DBG(S_DBG_MOD_SIP, 1, "<SIP>SIP_Invite:AppCallSetContactHeader() - error !");
    else if (sdpOffer && AppCallAddSdpToInvite(call->hCallLeg, 1) != 0)
        S_DBG(S_DBG_MOD_SIP, 1, "<SIP>SIP_Invite:RvSipCallLegMgrCreateCallLeg() - error !");
    else {
        // The offer goes out on the INVITE: the ACK of the 200 carries no second description.
        call->bodySent = sdpOffer ? 1 : 0;
        const RvStatus rv = RvSipCallLegMake(call->hCallLeg, from, to);
        if (rv == RV_OK)
            return static_cast<int>(call->slotIndex);
        S_DBG(S_DBG_MOD_SIP, 1, "<SIP>SIP_Invite:RvSipCallLegMake() - error ! (retVal : %d)", rv);
    }
    endQuietly(call);
    return -1;
}

int SIP_Alerting(int channel)
{
    AppKitLock lock;
    AppCallLeg *call = AppCallGetByIndex(channel);
    if (!call)
        return -1;
    AppCallSendProvisionalResponse(call, 0, 180);
    return 0;
}

int SIP_Answer(int channel)
{
    AppKitLock lock;
    AppCallLeg *call = AppCallGetByIndex(channel);
    if (!call)
        return -1;
    if (call->negoPayloadType == -1 && AppCallAddSdpToInvite(call->hCallLeg, 1) != 0) {
        AppPrintf("SIP_Invite:RvSipCallLegMgrCreateCallLeg() - error !");
        // The caller gets a final answer before the leg ends.
        RvSipCallLegReject(call->hCallLeg, 500);
        endQuietly(call);
        return -1;
    }
    if (AppCallAccept(call) != RV_OK) {
        RvSipCallLegReject(call->hCallLeg, 500);
        endQuietly(call);
        return -1;
    }
    return 0;
}

int SIP_Release(int channel)
{
    AppKitLock lock;
    AppCallLeg *call = AppCallGetByIndex(channel);
    if (!call)
        return -1;
    switch (call->eState) {
    case RVSIP_CALL_LEG_STATE_INVITING:
        RvSipCallLegCancel(call->hCallLeg);
        break;
    case RVSIP_CALL_LEG_STATE_OFFERING:
        RvSipCallLegReject(call->hCallLeg, 480);
        break;
    default:
        RvSipCallLegDisconnect(call->hCallLeg);
        break;
    }
    return 0;
}

int SIP_CallKill(int channel)
{
    AppKitLock lock;
    AppCallLeg *call = AppCallGetByIndex(channel);
    if (!call) {
        S_DBG(S_DBG_MOD_SIP, 1, "<VoIP> pAppCallLeg == NULL");
        return -1;
    }
    // The far end is told first: CANCEL while the own INVITE is pending, 480 to an INVITE not yet
    // answered, BYE in a call (once the ACK came); the leg then ends as after a hang-up and its record
    // goes with the Terminated report. A leg that is already ending (the hang-up's BYE or CANCEL
    // under way), or one the kit cannot end that way, is ended at once.
    switch (call->eState) {
    case RVSIP_CALL_LEG_STATE_CANCELLING:
    case RVSIP_CALL_LEG_STATE_DISCONNECTING:
        RvSipCallLegTerminate(call->hCallLeg);
        break;
    default:
        if (RvSipCallLegDisconnect(call->hCallLeg) != RV_OK && call->inUse)
            RvSipCallLegTerminate(call->hCallLeg);
        break;
    }
    return 0;
}

int SIP_MessageSend(const char *kind, const char *peerTel, const char *host, uint16_t port, const char *inReplyTo,
                    const char *contentType, const char *transferEncoding, const char *boundary,
                    const char *subject, const char *body)
{
    if (given(host))
        RvSipStackResolveHost(host);
    AppKitLock lock;
    if (!AppStackUp() || !g_pCfg)
        return -1;
    const AppCfg &cfg = *g_pCfg;
    AppTransc *t = nullptr;
    if (AppTranscCreate(&t) != RV_OK || !t) {
        AppPrintf("AppTransclCreate() - error !");
        return -1;
    }
    char peer[APP_TEXT_LEN * 3] = "";
    if (given(peerTel))
        AppEscapeNumber(peerTel, peer, sizeof peer);
    snprintf(t->method, sizeof t->method, "MESSAGE");
    snprintf(t->texts.kind, sizeof t->texts.kind, "%s", kind ? kind : "");

    // The destination the state machine passes (its proxy); without one, the configured proxy or the
    // number directory.
    const char *dest = host;
    int destPort = port;
    if (!given(dest)) {
        if (cfg.proxy_use) {
            dest = cfg.proxy_addr;
            destPort = cfg.proxy_port & 0xFFFF;
        } else {
            dest = get_ip_from_tel(peerTel ? peerTel : "");
            destPort = 0;
            if (!dest) {
                AppPrintf("\n<VoIP> peer_tel = %s, peer_ipaddr = 0", peerTel ? peerTel : "");
                AppTranscDestruct(t);
                return -1;
            }
        }
    }

    if (kind && strcmp(kind, "sms") == 0) {
        if (!given(peerTel) || !cfg.proxy_use) {
            AppTranscDestruct(t);
            return -1;
        }
        snprintf(t->strRequestUri, sizeof t->strRequestUri, "tel:%s", peer);
        snprintf(t->strTo, sizeof t->strTo, "To:<tel:%s>", peer);
        snprintf(t->strFrom, sizeof t->strFrom, "From:<tel:%s>", cfg.my_tel_number);
    } else {
        const bool plainPort = destPort == 0 || destPort == 5060;
        if (given(peerTel) && plainPort) {
            snprintf(t->strRequestUri, sizeof t->strRequestUri, "sip:%s@%s", peer, dest);
            snprintf(t->strTo, sizeof t->strTo, "To:<sip:%s@%s>", peer, dest);
        } else if (given(peerTel)) {
            snprintf(t->strRequestUri, sizeof t->strRequestUri, "sip:%s@%s:%d", peer, dest, destPort);
            snprintf(t->strTo, sizeof t->strTo, "To:<sip:%s@%s:%d>", peer, dest, destPort);
        } else if (plainPort) {
            snprintf(t->strRequestUri, sizeof t->strRequestUri, "sip:%s", dest);
            snprintf(t->strTo, sizeof t->strTo, "To:<sip:%s>", dest);
        } else {
            snprintf(t->strRequestUri, sizeof t->strRequestUri, "sip:%s:%d", dest, destPort);
            snprintf(t->strTo, sizeof t->strTo, "To:<sip:%s:%d>", dest, destPort);
        }
        snprintf(t->strFrom, sizeof t->strFrom, "From:<sip:%s@%s:%d>", cfg.my_tel_number, cfg.my_ip_addr,
                 (int)cfg.sip_port);
    }

    RvSipMsgHandle msg = 0;
    bool ok = false;
    if (RvSipTransactionGetOutboundMsg(t->hTransc, &msg) != RV_OK || !msg) {
        AppPrintf("RvSipTransactionGetOutboundMsg() - error !");
    } else if (given(inReplyTo) && AppMsgSetOtherHeader(msg, "In-Reply-To", inReplyTo) != RV_OK) {
        AppPrintf("AppMsgPushOtherHeader() - error !");
    } else if (given(contentType) && AppMsgSetContentType(msg, contentType) != RV_OK) {
        AppPrintf("RvSipMsgSetContentTypeHeader() - error !");
    } else if (given(transferEncoding) &&
               AppMsgSetOtherHeader(msg, "Content-Transfer-Encoding", transferEncoding) != RV_OK) {
        AppPrintf("AppMsgPushOtherHeader() - error !");
    } else if (given(subject) && AppMsgSetOtherHeader(msg, "Subject", subject) != RV_OK) {
        AppPrintf("AppMsgPushOtherHeader() - error !");
    } else if (given(body) && RvSipMsgSetBody(msg, body) != RV_OK) {
        AppPrintf(" RvSipMsgSetBody() - error !");
    } else {
        if (given(boundary))
            AppMsgSetBoundary(msg, boundary);
        ok = RvSipTransactionMake(t->hTransc, t->strFrom, t->strTo, t->strRequestUri, -1, "MESSAGE") == RV_OK;
        if (!ok)
            AppPrintf("RvSipTransactionMake() - error !");
    }
    if (!ok) {
        AppTranscDestruct(t);
        return -1;
    }
    return 0;
}

int SIP_McidSend(int channel, const char *host, uint16_t port)
{
    AppKitLock lock;
    AppCallLeg *call = AppCallGetByIndex(channel);
    if (!call)
        return -1;
    char callId[256] = {};
    RvUint32 len = 0;
    RvSipCallLegGetCallId(call->hCallLeg, callId, sizeof callId, &len);
    SIP_MessageSend("mcid", "*39#", host, port, callId, "text/plain", nullptr, nullptr, "MCID Invoke",
                    "<Malicious call>");
    return 0;
}

int SIP_MessageReject(int slot)
{
    AppKitLock lock;
    AppTransc *t = AppTranscGetByIndex(slot);
    if (!t)
        return -1;
    return RvSipTransactionRespond(t->hTransc, 500, nullptr);
}
