// Internal call events: the senders that post them on the input queue, the converters that turn an MMI
// call request into one, the name tables; and the messages to the MMI.
#include "sip2main.h"

#include <cstdio>
#include <cstring>

#include "Qel_app.h"
#include "porting.h"
#include "s_debug.h"
#include "sipfsm.h"

// Atomic, so other threads see the change. CALL2PHONE_DISCONNECT_CNF sets it back to 0 before
// asking for a registration refresh.
std::atomic<uint8_t> regFlag{0};
// When nonzero, the DTMF converter also prints a trace line with printf, beside its S_DBG output.
int g_sipPrintfTrace = 0;

namespace {

const char *orEmpty(const char *s)
{
    // Keeps the %s arguments of the S_DBG calls away from null pointers.
    return s != nullptr ? s : "";
}

void initEvent(SipCall_ev_msg_type *ev, int channel, int evId, int reason)
{
    // The magic in the first field is what SIP_MSG_Analyze checks to tell an already-built
    // internal event from a raw MMI primitive.
    ev->magic = SIP_EV_MAGIC;
    ev->channel = channel;
    ev->ev_id = evId;
    ev->reason = reason;
}

// Posts the first `len` bytes of an event on the task's own input queue.
int postEvent(const SipCall_ev_msg_type *ev, int len)
{
    // Only len bytes are queued, so each sender passes the size of the part of the body it filled.
    // The result of SIP_Q_SEND is not passed on, and 0 is returned in every case.
    SIP_Q_SEND(g_sipQid[SIP_Q_IN].load(), ev, len);
    return 0;
}

int sendToMmi(const void *msg, int len)
{
    // Unlike postEvent, this returns what SIP_Q_SEND returns.
    return SIP_Q_SEND(g_sipQid[SIP_Q_TO_MMI].load(), msg, len);
}

}  // namespace

// ---- Senders of internal call events ----

int SIP2CALL_SETUP_IND(int channel, const char *tel, const char *alertInfo, int date, const char *displayName)
{
    // Zero-initialising makes every field not set below, and the tail of each copied string, zero
    // before the bytes are queued.
    SipCall_ev_msg_type ev{};
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Tel=%s   Alert-Info=%s   Date=%d   Displayname=%s)", orEmpty(tel),
          orEmpty(alertInfo), date, orEmpty(displayName));
    initEvent(&ev, channel, EV_S2C_SETUP_IND, 0);
    copyField(ev.body.setupInd.number, tel);
    copyField(ev.body.setupInd.displayName, displayName);
    // alertInfo and date are only logged and never put into the event; the size sent covers the
    // setup body.
    return postEvent(&ev, SIP_EV_SETUP_IND_SIZE);
}

int SIP2CALL_ALERT_IND(int channel, int reason)
{
    SipCall_ev_msg_type ev{};
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Reason : %d", reason);
    initEvent(&ev, channel, EV_S2C_ALERT_IND, reason);
    // Only the header is queued, since the alert reason travels in the header's reason field.
    return postEvent(&ev, SIP_EV_HDR_SIZE);
}

int SIP2CALL_ANSWER_IND(int channel, const char *tel, int16_t payloadType)
{
    SipCall_ev_msg_type ev{};
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    initEvent(&ev, channel, EV_S2C_ANSWER_IND, 0);
    copyField(ev.body.answerInd.number, tel);
    ev.body.answerInd.payloadType = payloadType;
    return postEvent(&ev, SIP_EV_ANSWER_IND_SIZE);
}

int SIP2CALL_UPDATE_IND(int channel, const rtpStart *media)
{
    SipCall_ev_msg_type ev{};
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    if (media != nullptr)
        std::memcpy(&ev, media, sizeof(*media));
    // This call must come after the copy, so that the magic, channel, event id and reason replace
    // whatever the copy put in the header fields.
    initEvent(&ev, channel, EV_S2C_UPDATE_IND, 0);
    // The queued length is sizeof(rtpStart), which matches the bytes copied in.
    return postEvent(&ev, static_cast<int>(sizeof(rtpStart)));
}

int SIP2CALL_COMPLETION_IND(int channel, int reason)
{
    SipCall_ev_msg_type ev{};
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    initEvent(&ev, channel, EV_S2C_COMPLETION_IND, reason);
    return postEvent(&ev, SIP_EV_HDR_SIZE);
}

int SIP2CALL_RELEASE_OK_IND(int channel)
{
    SipCall_ev_msg_type ev{};
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    initEvent(&ev, channel, EV_S2C_RELEASE_OK_IND, 0);
    return postEvent(&ev, SIP_EV_HDR_SIZE);
}

int SIP2CALL_ANSWER_OK_IND(int channel)
{
    SipCall_ev_msg_type ev{};
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    initEvent(&ev, channel, EV_S2C_ANSWER_OK_IND, 0);
    return postEvent(&ev, SIP_EV_HDR_SIZE);
}

int SIP2CALL_REFER_IND(int channel)
{
    SipCall_ev_msg_type ev{};
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    initEvent(&ev, channel, EV_S2C_REFER_IND, 0);
    return postEvent(&ev, SIP_EV_HDR_SIZE);
}

int SIP2CALL_SMS_RECV_IND(int channel, int reason, const char *kind, const char *fromUser, const char *contentType,
                          const char *boundary, const char *subject, const char *transferEncoding, const char *body)
{
    SipCall_ev_msg_type ev{};
    initEvent(&ev, channel, EV_S2C_SMS_RECV_IND, reason);
    // A null or empty kind leaves the field zeroed.
    if (kind != nullptr && kind[0] != '\0')
        copyField(ev.body.smsRecv.kind, kind);
    copyField(ev.body.smsRecv.fromUser, fromUser);
    copyField(ev.body.smsRecv.contentType, contentType);
    copyField(ev.body.smsRecv.boundary, boundary);
    copyField(ev.body.smsRecv.subject, subject);
    copyField(ev.body.smsRecv.transferEncoding, transferEncoding);
    copyField(ev.body.smsRecv.body, body);
    return postEvent(&ev, SIP_EV_SMS_RECV_SIZE);
}

int SIP2CALL_REGISTER_OK_IND(int, const char *tel, const char *user, const char *realm, const char *nonce,
                             const char *response, uint32_t expires)
{
    SipCall_ev_msg_type ev{};
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Send SIP2CALL Register OK IND.. ^^)v");
    // The channel parameter is unnamed and unused; registration events always carry channel 0 and
    // reason 0.
    initEvent(&ev, 0, EV_S2C_REGISTER_OK_IND, 0);
    copyField(ev.body.regOk.number, tel);
    copyField(ev.body.regOk.user, user);
    copyField(ev.body.regOk.realm, realm);
    copyField(ev.body.regOk.nonce, nonce);
    copyField(ev.body.regOk.response, response);
    ev.body.regOk.expires = expires;
    return postEvent(&ev, SIP_EV_REG_OK_SIZE);
}

int SIP2CALL_REGISTER_ERR_IND(int reason)
{
    SipCall_ev_msg_type ev{};
    // The reason is logged in hex with two digits, e.g. 0x1f as "1f". It is also carried in the
    // header's reason field.
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>SIP2CALL Register Error Ind Msg... '_')/  (Reason : %02x)", reason);
    initEvent(&ev, 0, EV_S2C_REGISTER_ERR_IND, reason);
    return postEvent(&ev, SIP_EV_HDR_SIZE);
}

// ---- Converters of MMI call requests ----

namespace {

int convStart(SipCall_ev_msg_type *ev, int evId)
{
    // This keeps whatever reason the event already held. It sets channel 0 and the given id, and
    // returns the id so a caller can return it directly.
    initEvent(ev, 0, evId, ev->reason);
    return evId;
}

}  // namespace

int PHONE2CALL_APPI_CALL_MO_SETUP_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *conv)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    convStart(ev, EV_P2C_SETUP_REQ);
    // This line is placed after convStart, so it overrides the reason that convStart kept.
    ev->reason = 1;  // with an SDP offer
    // At most APPI_DIAL_MAX characters are taken from the dialled number.
    copyPrintable(ev->body.req.text, conv->dialNumber, APPI_DIAL_MAX);
    return EV_P2C_SETUP_REQ;
}

int PHONE2CALL_APPI_CALL_ANSWER_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *conv)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    convStart(ev, EV_P2C_ANSWER_REQ);
    ev->body.req.word = conv->param[0];
    return EV_P2C_ANSWER_REQ;
}

int PHONE2CALL_APPI_CALL_SETUP_RSP(SipCall_ev_msg_type *ev, const Appi_msg_type *conv)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    convStart(ev, EV_P2C_SETUP_RSP);
    ev->body.req.word = conv->param[0];
    return EV_P2C_SETUP_RSP;
}

int PHONE2CALL_APPI_CALL_SETUP_RJT(SipCall_ev_msg_type *ev, const Appi_msg_type *conv)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    convStart(ev, EV_P2C_SETUP_RJT);
    // The rejection takes the third parameter byte, where the answer, hold and disconnect
    // converters take the first.
    ev->body.req.word = conv->param[2];
    return EV_P2C_SETUP_RJT;
}

int PHONE2CALL_APPI_CALL_DISCONNECT_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *conv)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    convStart(ev, EV_P2C_DISCONNECT_REQ);
    ev->body.req.word = conv->param[0];
    return EV_P2C_DISCONNECT_REQ;
}

int PHONE2CALL_APPI_CALL_COMPLETION_RSP(SipCall_ev_msg_type *ev, const Appi_msg_type *conv)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    // Completion responses and rejections become event id -1, which marks the request as having no
    // internal event. The parameter is still stored in word.
    convStart(ev, -1);
    ev->body.req.word = conv->param[0];
    return -1;
}

int PHONE2CALL_APPI_CALL_COMPLETION_RJT(SipCall_ev_msg_type *ev, const Appi_msg_type *conv)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    convStart(ev, -1);
    ev->body.req.word = conv->param[2];
    return -1;
}

int PHONE2CALL_APPI_CALL_DTMF_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *conv)
{
    const uint8_t type = conv->param[0];
    const char digit = static_cast<char>(conv->param[1]);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    if (g_sipPrintfTrace)
        std::printf("\n<VoIP> --> recv : APPI_CALL_DTMF_REQ(dight=%c,type=%d)", digit, type);
    // A type of 0 yields no event: the id is -1 and the text is left as it was.
    if (type == 0)
        return convStart(ev, -1);
    convStart(ev, EV_P2C_DTMFSEND_REQ);
    // For any other type, the single digit becomes a one-character text.
    ev->body.req.text[0] = digit;
    ev->body.req.text[1] = '\0';
    return EV_P2C_DTMFSEND_REQ;
}

int PHONE2CALL_APPI_CALL_DTMF_SEND_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *conv)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    convStart(ev, EV_P2C_DTMFSEND_REQ);
    // The parameter bytes are read as text, bounded by the size of the request text buffer.
    copyText(ev->body.req.text, sizeof(ev->body.req.text), reinterpret_cast<const char *>(conv->param),
             sizeof(ev->body.req.text));
    return EV_P2C_DTMFSEND_REQ;
}

int PHONE2CALL_APPI_CALL_HOLD_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *conv)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    convStart(ev, EV_P2C_HOLD_REQ);
    ev->body.req.word = conv->param[0];
    return EV_P2C_HOLD_REQ;
}

int PHONE2CALL_APPI_CALL_RETRIEVE_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *conv)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    convStart(ev, EV_P2C_RETRIEVE_REQ);
    ev->body.req.word = conv->param[0];
    return EV_P2C_RETRIEVE_REQ;
}

int PHONE2CALL_CAPI_SIP_REGISTRATION_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    // Registration and deregistration need no data from the primitive, so word is cleared.
    convStart(ev, EV_P2C_REGISTER_REQ);
    ev->body.req.word = 0;
    return EV_P2C_REGISTER_REQ;
}

int PHONE2CALL_CAPI_SIP_DEREGISTRATION_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    convStart(ev, EV_P2C_UNREGISTER_REQ);
    ev->body.req.word = 0;
    return EV_P2C_UNREGISTER_REQ;
}

int SIP_MSG_Analyze(SipCall_ev_msg_type *ev, const Appi_msg_type *conv)
{
    uint32_t first;
    // memcpy reads the first four bytes without assuming the input is aligned for a uint32_t.
    std::memcpy(&first, conv, sizeof(first));
    if (first == SIP_EV_MAGIC) {
        // When ev and conv are separate buffers, SIP_MSG_MAX bytes are copied. memmove also allows
        // the two buffers to overlap. When they are the same buffer, the event is already in
        // place.
        if (static_cast<const void *>(ev) != static_cast<const void *>(conv))
            std::memmove(ev, conv, SIP_MSG_MAX);
        return ev->ev_id;
    }

    // Every converter builds the event in ev and returns its id, and that id is the result of this
    // function.
    switch (conv->primCode) {
    case APPI_CALL_MO_SETUP_REQ:
        return PHONE2CALL_APPI_CALL_MO_SETUP_REQ(ev, conv);
    case APPI_CALL_ANSWER_REQ:
        return PHONE2CALL_APPI_CALL_ANSWER_REQ(ev, conv);
    case APPI_CALL_SETUP_RSP:
        return PHONE2CALL_APPI_CALL_SETUP_RSP(ev, conv);
    case APPI_CALL_SETUP_RJT:
        return PHONE2CALL_APPI_CALL_SETUP_RJT(ev, conv);
    case APPI_CALL_DISCONNECT_REQ:
        return PHONE2CALL_APPI_CALL_DISCONNECT_REQ(ev, conv);
    case APPI_CALL_COMPLETION_RSP:
        return PHONE2CALL_APPI_CALL_COMPLETION_RSP(ev, conv);
    case APPI_CALL_COMPLETION_RJT:
        return PHONE2CALL_APPI_CALL_COMPLETION_RJT(ev, conv);
    case APPI_CALL_DTMF_REQ:
        return PHONE2CALL_APPI_CALL_DTMF_REQ(ev, conv);
    case APPI_CALL_DTMF_SEND_REQ:
        return PHONE2CALL_APPI_CALL_DTMF_SEND_REQ(ev, conv);
    case APPI_CALL_HOLD_REQ:
        return PHONE2CALL_APPI_CALL_HOLD_REQ(ev, conv);
    case APPI_CALL_RETRIEVE_REQ:
        return PHONE2CALL_APPI_CALL_RETRIEVE_REQ(ev, conv);
    case CAPI_SIP_REGISTRATION_REQ:
        return PHONE2CALL_CAPI_SIP_REGISTRATION_REQ(ev, conv);
    case CAPI_SIP_DEREGISTRATION_REQ:
        return PHONE2CALL_CAPI_SIP_DEREGISTRATION_REQ(ev, conv);
    default:
        S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>UNKNOWN EVENT !");
        // Unknown primitives leave ev's body untouched but mark it with id -1, so SIP_MSG_GetEvId
        // also reports -1.
        ev->ev_id = -1;
        return -1;
    }
}

int SIP_MSG_GetEvId(const SipCall_ev_msg_type *ev)
{
    return ev->ev_id;
}

int SIP_MSG_GetChannel(const SipCall_ev_msg_type *ev)
{
    return ev->channel;
}

// ---- Name tables ----

const char *SIP_EvName(int evId)
{
    // The name is for log output only; ids outside the list give "UNKNOWN EVENT".
    switch (evId) {
    case EV_S2C_SETUP_IND: return "EV_S2C_SETUP_IND";
    case EV_S2C_ALERT_IND: return "EV_S2C_ALERT_IND";
    case EV_S2C_ANSWER_IND: return "EV_S2C_ANSWER_IND";
    case EV_S2C_UPDATE_IND: return "EV_S2C_UPDATE_IND";
    case EV_S2C_COMPLETION_IND: return "EV_S2C_COMPLETION_IND";
    case EV_S2C_RELEASE_OK_IND: return "EV_S2C_RELEASE_OK_IND";
    case EV_S2C_ANSWER_OK_IND: return "EV_S2C_ANSWER_OK_IND";
    case EV_S2C_REFER_IND: return "EV_S2C_REFER_IND";
    case EV_P2C_SETUP_REQ: return "EV_P2C_SETUP_REQ";
    case EV_P2C_ANSWER_REQ: return "EV_P2C_ANSWER_REQ";
    case EV_P2C_DISCONNECT_REQ: return "EV_P2C_DISCONNECT_REQ";
    case EV_P2C_SETUP_RSP: return "EV_P2C_SETUP_RSP";
    case EV_P2C_SETUP_RJT: return "EV_P2C_SETUP_RJT";
    case EV_S2C_SMS_RECV_IND: return "EV_S2C_SMS_RECV_IND";
    case EV_S2C_REGISTER_OK_IND: return "EV_S2C_REGISTER_OK_IND";
    case EV_S2C_REGISTER_ERR_IND: return "EV_S2C_REGISTER_ERR_IND";
    case EV_P2C_SMS_SEND_REQ: return "EV_P2C_SMS_SEND_REQ";
    case EV_P2C_REGISTER_REQ: return "EV_P2C_REGISTER_REQ";
    case EV_P2C_UNREGISTER_REQ: return "EV_P2C_UNREGISTER_REQ";
    case EV_P2C_DTMF_REQ: return "EV_P2C_DTMF_REQ";
    case EV_P2C_DTMFSEND_REQ: return "EV_P2C_DTMFSEND_REQ";
    case EV_P2C_SMS_RECV_RSP: return "EV_P2C_SMS_RECV_RSP";
    case EV_P2C_MMS_SEND_REQ: return "EV_P2C_MMS_SEND_REQ";
    case EV_P2C_HOLD_REQ: return "EV_P2C_HOLD_REQ";
    case EV_P2C_RETRIEVE_REQ: return "EV_P2C_RETRIEVE_REQ";
    case EV_P2C_MCID_REQ: return "EV_P2C_MCID_REQ";
    case EV_P2C_MMS_RECV_RSP: return "EV_P2C_MMS_RECV_RSP";
    case EV_P2C_ALL_DISCONNECT: return "EV_P2C_ALL_DISCONNECT";
    default: return "UNKNOWN EVENT";
    }
}

const char *SIP_PrimName(int primCode)
{
    // Codes without a row give "UNKNOWN MESSAGE".
    switch (primCode) {
    case 0x1000: return "MAPI_MMSCTR_SIP_MSG_RECV_REQ";
    case 0x1001: return "MAPI_MMSCTR_SIP_MSG_SEND_REQ";
    case 0x1E70: return "CAPI_SIP_REGISTRATION_REQ";
    case 0x1E71: return "CAPI_SIP_REGISTRATION_CNF";
    case 0x1E72: return "CAPI_SIP_REGISTRATION_ERR";
    case 0x1E74: return "CAPI_SIP_DEREGISTRATION_REQ";
    case 0x3400: return "CAPI_SMS_TRANSMIT_REQ";
    case 0x3401: return "CAPI_SMS_TRANSMIT_CNF";
    case 0x340B: return "CAPI_SMS_RECEIVE_IND";
    case 0x340C: return "CAPI_SMS_RECEIVE_RSP";
    case 0x5E00: return "APPI_CALL_ANSWER_REQ";
    case 0x5E01: return "APPI_CALL_ANSWER_CNF";
    case 0x5E24: return "APPI_CALL_COMPLETION_RSP";
    case 0x5E25: return "APPI_CALL_COMPLETION_RJT";
    case 0x5E38: return "APPI_CALL_DISCONNECT_REQ";
    case 0x5E39: return "APPI_CALL_DISCONNECT_CNF";
    case 0x5E40: return "APPI_CALL_DTMF_REQ";
    case 0x5E48: return "APPI_CALL_DTMF_SEND_REQ";
    case 0x5E60: return "APPI_CALL_HOLD_REQ";
    case 0x5E61: return "APPI_CALL_HOLD_CNF";
    case 0x5E6B: return "APPI_CALL_MO_ALERT_IND";
    case 0x5E7B: return "APPI_CALL_MO_CONNECT_IND";
    case 0x5E83: return "APPI_CALL_MO_PROCEED_IND";
    case 0x5E88: return "APPI_CALL_MO_SETUP_REQ";
    case 0x5E89: return "APPI_CALL_MO_SETUP_CNF";
    case 0x5E8A: return "APPI_CALL_MO_SETUP_ERR";
    case 0x5EA8: return "APPI_CALL_RETRIEVE_REQ";
    case 0x5EA9: return "APPI_CALL_RETRIEVE_CNF";
    case 0x5EC3: return "APPI_CALL_SETUP_IND";
    case 0x5EC4: return "APPI_CALL_SETUP_RSP";
    case 0x5EC5: return "APPI_CALL_SETUP_RJT";
    case 0x5EDB: return "APPI_CALL_USER_ALERT_IND";
    case 0x5EF3: return "APPI_CALL_ASYNC_DISCONNECT_IND";
    default: return "UNKNOWN MESSAGE";
    }
}

int SIP_StatusToCause(int status)
{
    // This maps a SIP response status to a cause number. Some statuses share a cause: 403, 480 and
    // 603 all give 21. Any status not listed gives 38, e.g. 486 gives 17 but 487 gives 38.
    switch (status) {
    case 301: return 22;
    case 403: return 21;
    case 404: return 1;
    case 410: return 22;
    case 480: return 21;
    case 486: return 17;
    case 488: return 65;
    case 500: return 111;
    case 501: return 29;
    case 502: return 27;
    case 503: return 34;
    case 504: return 102;
    case 603: return 21;
    default: return 38;
    }
}

// ---- Messages to the MMI ----

namespace {

int sendCallMsg(uint32_t id, uint32_t arg)
{
    // The message is zeroed, so the number and name fields are empty for these simple messages.
    SipMmi_ipc_msg_type msg{};
    msg.msgId = id;
    msg.u.arg = arg;
    return sendToMmi(&msg, sizeof(msg));
}

}  // namespace

int CALL2PHONE_SETUP_IND(int callId, const char *tel, const char *displayName)
{
    SipMmi_ipc_msg_type msg{};
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>CallId : %d", callId);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Tel Number : %s", orEmpty(tel));
    msg.msgId = SIPMMI_SETUP_IND;
    msg.u.arg = static_cast<uint32_t>(callId);
    copyField(msg.telNumber, tel);
    copyField(msg.displayName, displayName);
    return sendToMmi(&msg, sizeof(msg));
}

int CALL2PHONE_USER_ALERT_IND(int callId)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>CallId : %d", callId);
    // The callId is only logged. The message carries SIPMMI_ALERT_IND with argument 0, exactly as
    // CALL2PHONE_ALERT_IND sends.
    return sendCallMsg(SIPMMI_ALERT_IND, 0);
}

int CALL2PHONE_ALERT_IND(int callId)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>CallId : %d", callId);
    return sendCallMsg(SIPMMI_ALERT_IND, 0);
}

// The 20-byte confirmations of a call in primitive form (answer, hold, retrieve).
static int sendCallCnf(uint16_t primCode, int callId)
{
    // The length, version and family fields are fixed. The call id is narrowed to 8 bits, so a
    // callId of 300 is sent as 44.
    Appi_answerCnf_type msg{};
    msg.length = sizeof(msg);
    msg.version = 1;
    msg.family = 0x2F;
    msg.primCode = primCode;
    msg.callId = static_cast<uint8_t>(callId);
    return sendToMmi(&msg, sizeof(msg));
}

int CALL2PHONE_ANSWER_CNF(int callId)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>CallId : %d", callId);
    return sendCallCnf(APPI_CALL_ANSWER_CNF, callId);
}

// Hold and retrieve confirmations: no road of the system sends them.
int CALL2PHONE_HOLD_CNF(int callId)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>CallId : %d", callId);
    // 0x5E61 is the code that SIP_PrimName lists as APPI_CALL_HOLD_CNF.
    return sendCallCnf(0x5E61, callId);
}

int CALL2PHONE_RETRIEVE_CNF(int callId)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>CallId : %d", callId);
    // 0x5EA9 is the code that SIP_PrimName lists as APPI_CALL_RETRIEVE_CNF.
    return sendCallCnf(0x5EA9, callId);
}

int CALL2PHONE_ANSWER_IND(int callId, const char *, int16_t payloadType)
{
    SipMmi_ipc_msg_type msg{};
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>CallId : %d", callId);
    msg.msgId = SIPMMI_ANSWER_IND;
    // Only the low byte of the payload type is sent, so 0x0112 is sent as 18. The callId is only
    // logged.
    msg.u.codecValue = static_cast<uint8_t>(payloadType & 0xFF);
    S_DBG(S_DBG_MOD_SIP, 4, "CALL2PHONE_ANSWER_IND : callConnectedInd.rtpMsg.codecValue = %d, codecValue = %d",
          msg.u.codecValue, payloadType);
    return sendToMmi(&msg, sizeof(msg));
}

int CALL2PHONE_SETUP_CNF(int callId, const char *)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    // Unlike the alert messages, this one carries the call id in arg.
    return sendCallMsg(SIPMMI_SETUP_CNF, static_cast<uint32_t>(callId));
}

int CALL2PHONE_SETUP_ERR(const char *)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    return sendCallMsg(SIPMMI_SETUP_ERR, 0);
}

int CALL2PHONE_DISCONNECT_CNF(int)
{
    // The order matters: the flag is cleared and the registration refresh is requested before the
    // MMI hears of the disconnect.
    regFlag.store(0);
    S_DBG(S_DBG_MOD_SIP, 4, "<VoIP>Send Reg Request at End of Call ^^)v");
    SIP_RegRefreshAfterCall();
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Call Disconnected Conf Send and etp_rtpStop Func is Called");
    return sendCallMsg(SIPMMI_DISCONNECT_CNF, 0);
}

int CALL2PHONE_COMPLETE_IND(int callId, int status)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>CallId : %d", callId);
    // The argument carries the status, not the call id.
    return sendCallMsg(SIPMMI_COMPLETE_IND, static_cast<uint32_t>(status));
}

int CALL2PHONE_REG_OK_IND(const char *tel, const char *user, const char *realm, const char *nonce,
                          const char *response, uint32_t expires)
{
    SipMmi_RegInd_msg_Type msg{};
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>CALL2PHONE Registraion OK Ind");
    msg.msgId = SIPMMI_REG_IND;
    // A result of 1 marks success. CALL2PHONE_REG_ERR_IND puts its reason into this same field.
    msg.result = 1;
    copyField(msg.telNumber, tel);
    msg.expires = expires;
    copyField(msg.authUser, user);
    copyField(msg.authRealm, realm);
    copyField(msg.authNonce, nonce);
    copyField(msg.authResponse, response);
    return sendToMmi(&msg, sizeof(msg));
}

int CALL2PHONE_REG_ERR_IND(int reason)
{
    SipMmi_RegInd_msg_Type msg{};
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    msg.msgId = SIPMMI_REG_IND;
    // The error reason itself is the result, and the number and authentication fields stay zeroed.
    msg.result = static_cast<uint32_t>(reason);
    return sendToMmi(&msg, sizeof(msg));
}

int CALL2PHONE_SM_END_IND(void)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>CALL2PHONE Start Music End Ind");
    // This sends only the message id, with argument 0.
    return sendCallMsg(SIPMMI_SM_END_IND, 0);
}
