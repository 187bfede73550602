// The call record and the one-channel call state machine: one step of the call thread (receive, convert,
// analyse, dispatch), the state table with its handlers, and the events outside the table.
#include "sipfsm.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "host.h"
#include "Qel_app.h"
#include "epthandler.h"
#include "rtpsock.h"
#include "porting.h"
#include "s_debug.h"
#include "sipcfg.h"

CallInfo g_CallInfo;
// Only index 0 exists; every handler here reaches the record through it or through recOf.
CallInfo *g_pCallInfo[1] = {&g_CallInfo};

namespace {

// A handler result that ends the call at once: the record returns to idle whatever the table says.
constexpr int kEndCall = -2;

int s_callStatus;

// The call thread's buffers: the message as received, the converted request, the event.
alignas(8) uint8_t s_rawBuf[SIP_MSG_MAX];
// Static and reused on every step; call_main zeroes both before filling them, so no field of the
// previous message survives.
Appi_msg_type s_convBuf;
SipCall_ev_msg_type s_evBuf;

// The task has one call record; call_main drops events of any other channel before the table.
CallInfo *recOf(int)
{
    // Ignores the channel and always returns record 0.
    return g_pCallInfo[0];
}

uint16_t proxyPort()
{
    // The record keeps the port in 32 bits, but the SIP calls take 16, so the low 16 bits are
    // passed; for example, 5080 goes through unchanged.
    return static_cast<uint16_t>(g_pSipInfo->proxy_port);
}

}  // namespace

void CallInfo_clear(CallInfo *rec)
{
    // The state is read from other threads: it is cleared as a whole word, the rest byte by byte.
    static_assert(std::is_standard_layout<CallInfo>::value, "offsets of the call record");
    auto *bytes = reinterpret_cast<unsigned char *>(rec);
    const size_t stateOff = offsetof(CallInfo, state);
    const size_t afterState = stateOff + sizeof(rec->state);
    std::memset(bytes, 0, stateOff);
    std::memset(bytes + afterState, 0, sizeof(*rec) - afterState);
    // The state keeps its old value through both memsets and becomes idle only with this store.
    rec->state.store(SIP_ST_IDLE);
}

int SetCallStatus(int value)
{
    s_callStatus = value;
    // Always returns -1 whatever the value; no caller in this file uses the result.
    return -1;
}

// ---- State handlers ----

int SIP_NO_ACTION(int channel, SipCall_ev_msg_type *)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    // Returns the channel as its result. Its table entries have next state -1, so the state stays
    // and an event with no real entry is only logged.
    return channel;
}

int SIP_IDLE_SETUPIND(int channel, SipCall_ev_msg_type *ev)
{
    CallInfo *rec = recOf(channel);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    CallInfo_clear(rec);
    // An incoming call keeps the channel as its handle, direction 1 marks it incoming, and the MMI
    // always sees call id 1. The table then moves the record to SETUPIND.
    rec->callHandle = channel;
    rec->direction = 1;
    rec->callId = 1;
    copyField(rec->peerNumber, ev->body.setupInd.number, sizeof(ev->body.setupInd.number));
    copyField(rec->displayName, ev->body.setupInd.displayName, sizeof(ev->body.setupInd.displayName));
    CALL2PHONE_SETUP_IND(rec->callId, rec->peerNumber, rec->displayName);
    return channel;
}

int SIP_IDLE_SETUPREQ(int channel, SipCall_ev_msg_type *ev)
{
    CallInfo *rec = recOf(channel);
    char dialled[sizeof(ev->body.req.text)];
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    // A dial may also come as an internal event from any sender: the number goes into the INVITE's
    // URIs, so only its printable prefix is taken, as for the MMI's dial.
    copyPrintable(dialled, ev->body.req.text, static_cast<int>(sizeof(dialled)) - 1);

    // call_main always dispatches a dial as if idle, so this check on the record's own state is
    // what keeps a busy call from being overwritten. A refused dial returns -1, which makes
    // call_main return -1 and leave the state untouched.
    const int state = rec->state.load();
    if (state != SIP_ST_IDLE) {
        S_DBG(S_DBG_MOD_SIP, 1, "<VoIP>state=%d, user_hold=%d drop SETUP_REQ", state, rec->userHold);
        CALL2PHONE_SETUP_ERR(dialled);
        // With userHold 1 the current call is left alone. Otherwise it is killed, and if the kill
        // fails, the record is cleared back to idle and the shell setting marks the SIP state.
        if (rec->userHold == 1)
            return -1;
        if (SIP_CallKill(rec->callHandle) == -1) {
            CallInfo_clear(rec);
            host_shell("config set SIP_STATE PROBLEM");
            S_DBG(S_DBG_MOD_SIP, 1, "<VoIP> clear g_CallInfo");
        }
        return -1;
    }

    if (dialled[0] == '\0') {
        // Nothing to call: no INVITE to an empty user part.
        S_DBG(S_DBG_MOD_SIP, 1, "<VoIP>empty dialled number, dial refused");
        CALL2PHONE_SETUP_ERR(dialled);
        return -1;
    }

    const char *host;
    uint16_t port;
    // With use_proxy set, the INVITE goes to the proxy at its configured port; otherwise it goes
    // to the address looked up from the dialled number, at port 5060.
    if (g_pSipInfo->use_proxy.load() != 0) {
        host = g_pSipInfo->proxy_addr;
        port = proxyPort();
        S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Using Proxy_addr : %s(%d)", host, port);
    } else {
        host = get_ip_from_tel(dialled);
        port = 5060;
        S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>get_ip_from_tel : %s(%d)", host != nullptr ? host : "(null)", port);
        if (host == nullptr) {
            // No destination, no INVITE: the MMI is told the dial failed.
            CALL2PHONE_SETUP_ERR(dialled);
            return -1;
        }
    }

    const int r = SIP_InviteSend(dialled, host, port, ev->reason);

    // The record is filled even when the INVITE failed, with callHandle holding the negative
    // result. The clear leaves the state idle, so the -1 below keeps the call idle. On success,
    // result 0 lets call_main store the table's next state, SETUPREQ.
    CallInfo_clear(rec);
    rec->callHandle = r;
    rec->direction = 2;
    rec->callId = 1;
    copyField(rec->peerNumber, dialled, sizeof(dialled));

    if (r < 0) {
        // The INVITE did not go out: the dial is refused and the call stays idle.
        CALL2PHONE_SETUP_ERR(dialled);
        return -1;
    }
    CALL2PHONE_SETUP_CNF(rec->callId, rec->peerNumber);
    return 0;
}

int SIP_BUSY_SETUPREQ(int channel, SipCall_ev_msg_type *)
{
    CallInfo *rec = recOf(channel);
    // Ends the running call through the adapter and reports the dial as failed, with no number.
    SIP_CallKill(rec->callHandle);
    CALL2PHONE_SETUP_ERR(nullptr);
    return -1;
}

int SIP_IDLE_REFERIND(int, SipCall_ev_msg_type *)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    return 0;
}

int SIP_SETUPIND_UPDATEIND(int channel, SipCall_ev_msg_type *)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    return channel;
}

int SIP_ACKWAIT_UPDATEIND(int channel, SipCall_ev_msg_type *)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    return channel;
}

int SIP_SETUPREQ_UPDATEIND(int channel, SipCall_ev_msg_type *)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    return channel;
}

int SIP_VOICE_UPDATEIND(int channel, SipCall_ev_msg_type *)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    return channel;
}

int SIP_SETUPIND_SETUPRSP(int channel, SipCall_ev_msg_type *)
{
    CallInfo *rec = recOf(channel);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    // The MMI accepted the ringing: the phone is told to alert the user and the adapter to signal
    // alerting. The state stays in SETUPIND.
    CALL2PHONE_USER_ALERT_IND(rec->callId);
    SIP_Alerting(rec->callHandle);
    return channel;
}

int SIP_SETUPIND_ANSWERREQ(int channel, SipCall_ev_msg_type *)
{
    CallInfo *rec = recOf(channel);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    // The MMI gets its confirmation before the answer is sent. On success the table moves to
    // ACKWAIT. On failure, SIP_FSM_Dispatch packs kEndCall as 0xFFFE in the high half with next
    // state 0, and call_main stores idle.
    CALL2PHONE_ANSWER_CNF(rec->callId);
    if (SIP_Answer(rec->callHandle) == -1) {
        // No 200 went out and the adapter dropped the leg: no ACK will come, so the call ends here.
        S_DBG(S_DBG_MOD_SIP, 1, "<VoIP>SIP_Answer failed, call ended");
        CALL2PHONE_COMPLETE_IND(rec->callId, 500);
        rec->releaseMode = 0;
        return kEndCall;
    }
    return channel;
}

int SIP_SETUPIND_SETUPRJT(int channel, SipCall_ev_msg_type *)
{
    CallInfo *rec = recOf(channel);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    // The adapter releases the leg, and the table returns the record to idle at once.
    SIP_Release(rec->callHandle);
    return channel;
}

int SIP_ACKWAIT_ANSWEROKIND(int channel, SipCall_ev_msg_type *)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    return channel;
}

int SIP_SETUPREQ_ALERTIND(int channel, SipCall_ev_msg_type *)
{
    CallInfo *rec = recOf(channel);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    // alertSent was cleared with the record at the dial, so only the first alert of each outgoing
    // call reaches the MMI.
    if (rec->alertSent == 0) {
        rec->alertSent = 1;
        CALL2PHONE_ALERT_IND(rec->callId);
    }
    return channel;
}

int SIP_SETUPREQ_ANSWERIND(int channel, SipCall_ev_msg_type *ev)
{
    CallInfo *rec = recOf(channel);
    const int16_t pt = ev->body.answerInd.payloadType;
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    SetCallStatus(1);
    S_DBG(S_DBG_MOD_SIP, 4, "SIP_SETUPREQ_ANSWERIND   codecValue : %d", pt);
    CALL2PHONE_ANSWER_IND(rec->callId, rec->peerNumber, pt);
    // Only the low byte of the payload type reaches the media side; for example, 8 stays 8. The
    // table then moves to VOICE.
    ept_setCodec(pt & 0xFF);
    return channel;
}

int SIP_COMPLETION_IND(int channel, SipCall_ev_msg_type *ev)
{
    CallInfo *rec = recOf(channel);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d, Reason : %d", channel, ev->reason);
    const int state = rec->state.load();
    if (state == SIP_ST_IDLE) {
        S_DBG(S_DBG_MOD_SIP, 1, "<VoIP>State=%d, Drop COMPLETION_IND", state);
        return -1;
    }
    // releaseMode 2 means the MMI's hang-up was already taken. It is reset here as the call ends,
    // and the MMI gets the reason in the completion indication.
    if (rec->releaseMode == 2)
        rec->releaseMode = 0;
    CALL2PHONE_COMPLETE_IND(rec->callId, ev->reason);
    return channel;
}

int SIP_RELEASEOK_IND(int channel, SipCall_ev_msg_type *)
{
    CallInfo *rec = recOf(channel);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    // Status 3 marks the call released; the table moves every non-idle state to idle.
    SetCallStatus(3);
    CALL2PHONE_DISCONNECT_CNF(rec->callId);
    return channel;
}

int SIP_DISCONNREQ_CANCEL(int channel, SipCall_ev_msg_type *)
{
    CallInfo *rec = recOf(channel);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    // Used in every state but VOICE. The MMI is confirmed at once and releaseMode 2 records the
    // hang-up. The state stays until a completion or release-ok event moves it to idle.
    CALL2PHONE_DISCONNECT_CNF(rec->callId);
    rec->releaseMode = 2;
    SIP_Release(rec->callHandle);
    return channel;
}

int SIP_DISCONNREQ_BYE(int channel, SipCall_ev_msg_type *)
{
    CallInfo *rec = recOf(channel);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    // With no held call this is a plain hang-up: the call is released, status 3 is set and the MMI
    // is confirmed.
    if (rec->heldCallId == 0) {
        rec->releaseMode = 2;
        SIP_Release(rec->callHandle);
        SetCallStatus(3);
        CALL2PHONE_DISCONNECT_CNF(rec->callId);
        return channel;
    }
    // Hanging up the answered second call resumes the held one instead of ending the dialog.
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Change to -> EV_P2C_RETRIEVE_REQ ");
    if (SIP_MessageSend("resume", rec->peerNumber, g_pSipInfo->proxy_addr, proxyPort(), nullptr, nullptr, nullptr,
                        nullptr, "Call Resume Invoke", nullptr) != 0) {
        // The held call was not resumed: both calls stay as they were, and the MMI gets no confirmation.
        S_DBG(S_DBG_MOD_SIP, 1, "<VoIP>resume not sent, calls unchanged");
        return -1;
    }
    CALL2PHONE_DISCONNECT_CNF(rec->callId);
    // Undoes SIP_VOICE_ANSWERREQ: the held call id and number become current again, and the second
    // number is cleared. The -1 result leaves the state at VOICE, which the table keeps anyway.
    rec->callId = rec->heldCallId;
    rec->heldCallId = 0;
    std::memcpy(rec->peerNumber, rec->secondNumber, sizeof(rec->peerNumber));
    std::memset(rec->secondNumber, 0, sizeof(rec->secondNumber));
    return -1;
}

int SIP_VOICE_SETUPRSP(int channel, SipCall_ev_msg_type *)
{
    CallInfo *rec = recOf(channel);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    // In a connected call these handlers act only on a waiting second call; here the user is
    // alerted to it.
    if (rec->callWaiting != 0)
        CALL2PHONE_USER_ALERT_IND(rec->callId);
    return channel;
}

int SIP_VOICE_SETUPRJT(int channel, SipCall_ev_msg_type *)
{
    CallInfo *rec = recOf(channel);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    // The waiting call is rejected through its stand-alone transaction and the waiting mark is
    // cleared; the connected call is untouched.
    if (rec->callWaiting != 0) {
        SIP_MessageReject(rec->waitTransc);
        rec->callWaiting = 0;
    }
    return channel;
}

int SIP_VOICE_ANSWERREQ(int channel, SipCall_ev_msg_type *ev)
{
    CallInfo *rec = recOf(channel);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    // Only a waiting second call can be answered in a connected call.
    if (rec->callWaiting != 1)
        return channel;
    // The current call becomes held, and the event's word becomes the current id. The two numbers
    // swap: peer "100" and second "200" become peer "200" and second "100", which
    // SIP_DISCONNREQ_BYE swaps back.
    CALL2PHONE_ANSWER_CNF(ev->body.req.word);
    rec->heldCallId = rec->callId;
    rec->callId = ev->body.req.word;
    char tmp[SIP_CALL_TEL_SIZE];
    std::memcpy(tmp, rec->peerNumber, sizeof(tmp));
    std::memcpy(rec->peerNumber, rec->secondNumber, sizeof(tmp));
    std::memcpy(rec->secondNumber, tmp, sizeof(tmp));
    return channel;
}

// ---- The state table ----

#define NA {SIP_NO_ACTION, -1}
#define NA_ROW {NA, NA, NA, NA, NA}

// Rows are events, and columns are states in the order idle, SETUPIND, ACKWAIT, SETUPREQ, VOICE. A
// next state of -1 keeps the current one. Rows 8, 9 and 15 to 19 hold only SIP_NO_ACTION.
const SipFsmEntry g_SipFsmTable[EV_FSM_MAX][SIP_ST_MAX] = {
    /* 0 setup ind */ {{SIP_IDLE_SETUPIND, SIP_ST_SETUPIND}, NA, NA, NA, NA},
    /* 1 alert ind */ {NA, NA, NA, {SIP_SETUPREQ_ALERTIND, -1}, NA},
    /* 2 answer ind */ {NA, NA, NA, {SIP_SETUPREQ_ANSWERIND, SIP_ST_VOICE}, NA},
    /* 3 update ind */
    {NA, {SIP_SETUPIND_UPDATEIND, -1}, {SIP_ACKWAIT_UPDATEIND, -1}, {SIP_SETUPREQ_UPDATEIND, -1},
     {SIP_VOICE_UPDATEIND, -1}},
    /* 4 completion */
    {NA, {SIP_COMPLETION_IND, SIP_ST_IDLE}, {SIP_COMPLETION_IND, SIP_ST_IDLE}, {SIP_COMPLETION_IND, SIP_ST_IDLE},
     {SIP_COMPLETION_IND, SIP_ST_IDLE}},
    /* 5 release ok */
    {NA, {SIP_RELEASEOK_IND, SIP_ST_IDLE}, {SIP_RELEASEOK_IND, SIP_ST_IDLE}, {SIP_RELEASEOK_IND, SIP_ST_IDLE},
     {SIP_RELEASEOK_IND, SIP_ST_IDLE}},
    /* 6 answer ok */ {NA, NA, {SIP_ACKWAIT_ANSWEROKIND, SIP_ST_VOICE}, NA, NA},
    /* 7 refer ind */ {{SIP_IDLE_REFERIND, -1}, NA, NA, NA, NA},
    /* 8 */ NA_ROW,
    /* 9 */ NA_ROW,
    /* 10 setup req */
    {{SIP_IDLE_SETUPREQ, SIP_ST_SETUPREQ}, {SIP_BUSY_SETUPREQ, SIP_ST_SETUPREQ}, {SIP_BUSY_SETUPREQ, SIP_ST_SETUPREQ},
     {SIP_BUSY_SETUPREQ, SIP_ST_SETUPREQ}, {SIP_BUSY_SETUPREQ, SIP_ST_SETUPREQ}},
    /* 11 answer req */ {NA, {SIP_SETUPIND_ANSWERREQ, SIP_ST_ACKWAIT}, NA, NA, {SIP_VOICE_ANSWERREQ, -1}},
    /* 12 disconnect */
    {{SIP_DISCONNREQ_CANCEL, -1}, {SIP_DISCONNREQ_CANCEL, -1}, {SIP_DISCONNREQ_CANCEL, -1},
     {SIP_DISCONNREQ_CANCEL, -1}, {SIP_DISCONNREQ_BYE, -1}},
    /* 13 setup rsp */ {NA, {SIP_SETUPIND_SETUPRSP, -1}, NA, NA, {SIP_VOICE_SETUPRSP, -1}},
    /* 14 setup rjt */ {NA, {SIP_SETUPIND_SETUPRJT, SIP_ST_IDLE}, NA, NA, {SIP_VOICE_SETUPRJT, -1}},
    /* 15 */ NA_ROW,
    /* 16 */ NA_ROW,
    /* 17 */ NA_ROW,
    /* 18 */ NA_ROW,
    /* 19 */ NA_ROW,
};

#undef NA
#undef NA_ROW

int SIP_FSM_Dispatch(int ev, int state, int channel, SipCall_ev_msg_type *evMsg)
{
    // Out-of-range input returns -1, whose low half 0xFFFF is above every state, so call_main
    // stores nothing.
    if (ev < 0 || ev >= EV_FSM_MAX || state < 0 || state >= SIP_ST_MAX)
        return -1;
    const SipFsmEntry &entry = g_SipFsmTable[ev][state];
    const int result = entry.handler(channel, evMsg);
    int next = entry.nextState < 0 ? state : entry.nextState;
    if (result == kEndCall)
        next = SIP_ST_IDLE;
    // The result takes the high 16 bits and the next state the low 16. Result 0 with next 3 gives
    // 0x00000003, and result -1 with next 4 gives 0xFFFF0004.
    const uint32_t packed = (static_cast<uint32_t>(result & 0xFFFF) << 16) | static_cast<uint32_t>(next & 0xFFFF);
    return static_cast<int>(packed);
}

// ---- Events outside the table ----

int SIP_EVENT_S2C_REGISTGER_OK_IND(int, int, SipCall_ev_msg_type *ev)
{
    const auto &r = ev->body.regOk;
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>SIP2CALL Registraion OK Ind");
    // A registration result sets registered to 1 and the own number from the event. The MMI then
    // receives the stored number with the event's user, realm, nonce, response and expiry.
    g_pSipInfo->registered = 1;
    copyField(g_pSipInfo->my_tel_number, r.number, sizeof(r.number));
    if (CALL2PHONE_REG_OK_IND(g_pSipInfo->my_tel_number, r.user, r.realm, r.nonce, r.response, r.expires) == -1)
        S_DBG(S_DBG_MOD_SIP, 1, "<VoIP> CALL2PHONE_REG_OK Msg Send Error  '_')/");
    return 0;
}

int SIP_EVENT_S2C_REGISTGER_ERR_IND(int, int, SipCall_ev_msg_type *ev)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Reason : %d", ev->reason);
    // registered goes back to 0 and the MMI gets the reason; a send failure is only logged.
    g_pSipInfo->registered = 0;
    if (CALL2PHONE_REG_ERR_IND(ev->reason) == -1)
        S_DBG(S_DBG_MOD_SIP, 1, "<VoIP>CALL2PHONE_REG_ERR Msg Send Error  '_')/");
    return 0;
}

int SIP_EVENT_P2C_REGISTER_REQ(int, int, SipCall_ev_msg_type *)
{
    SIP_RegReStart(0);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Send ReRegist Request Message");
    return 0;
}

int SIP_EVENT_P2C_UNREGISTER_REQ(int, int, SipCall_ev_msg_type *)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    SIP_RegStop();
    return 0;
}

int SIP_EVENT_P2C_DTMF_REQ(int, int, SipCall_ev_msg_type *)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    return 0;
}

int SIP_EVENT_P2C_DTMFSEND_REQ(int, int, SipCall_ev_msg_type *)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    return 0;
}

int SIP_EVENT_P2C_HOLD_REQ(int, int state, SipCall_ev_msg_type *)
{
    CallInfo *rec = g_pCallInfo[0];
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    // Hold, retrieve and MCID act only in VOICE; in other states they return 0 without sending
    // anything.
    if (state != SIP_ST_VOICE)
        return 0;
    // With a waiting call, a hold request resumes the second number instead and leaves holdFlag
    // unchanged. Otherwise holdFlag is set only when the hold message went out.
    if (rec->callWaiting != 0) {
        SIP_MessageSend("resume", rec->secondNumber, g_pSipInfo->proxy_addr, proxyPort(), nullptr, nullptr, nullptr,
                        nullptr, "Call Resume Invoke", nullptr);
    } else if (SIP_MessageSend("hold", rec->peerNumber, g_pSipInfo->proxy_addr, proxyPort(), nullptr, nullptr,
                               nullptr, nullptr, "Call Hold Invoke", nullptr) == 0) {
        rec->holdFlag = 1;
    } else {
        S_DBG(S_DBG_MOD_SIP, 1, "<VoIP>hold not sent, call not held");
    }
    return 0;
}

int SIP_EVENT_P2C_RETRIEVE_REQ(int, int state, SipCall_ev_msg_type *)
{
    CallInfo *rec = g_pCallInfo[0];
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    if (state != SIP_ST_VOICE)
        return 0;
    // holdFlag is cleared only when the resume was sent, so a failed send keeps the call marked as
    // held.
    if (SIP_MessageSend("resume", rec->peerNumber, g_pSipInfo->proxy_addr, proxyPort(), nullptr, nullptr, nullptr,
                        nullptr, "Call Resume Invoke", nullptr) == 0)
        rec->holdFlag = 0;
    else
        S_DBG(S_DBG_MOD_SIP, 1, "<VoIP>resume not sent, call still held");
    return 0;
}

int SIP_EVENT_P2C_MCID_REQ(int, int state, SipCall_ev_msg_type *)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    if (state != SIP_ST_VOICE)
        return 0;
    SIP_McidSend(0, g_pSipInfo->proxy_addr, proxyPort());
    return 0;
}

int SIP_EVENT_Dispatch(int channel, int state, SipCall_ev_msg_type *evMsg)
{
    // Events outside the table are chosen by the message's event id; an unknown id returns -1.
    switch (evMsg->ev_id) {
    case EV_S2C_REGISTER_OK_IND: return SIP_EVENT_S2C_REGISTGER_OK_IND(channel, state, evMsg);
    case EV_S2C_REGISTER_ERR_IND: return SIP_EVENT_S2C_REGISTGER_ERR_IND(channel, state, evMsg);
    case EV_P2C_REGISTER_REQ: return SIP_EVENT_P2C_REGISTER_REQ(channel, state, evMsg);
    case EV_P2C_UNREGISTER_REQ: return SIP_EVENT_P2C_UNREGISTER_REQ(channel, state, evMsg);
    case EV_P2C_DTMF_REQ: return SIP_EVENT_P2C_DTMF_REQ(channel, state, evMsg);
    case EV_P2C_DTMFSEND_REQ: return SIP_EVENT_P2C_DTMFSEND_REQ(channel, state, evMsg);
    case EV_P2C_HOLD_REQ: return SIP_EVENT_P2C_HOLD_REQ(channel, state, evMsg);
    case EV_P2C_RETRIEVE_REQ: return SIP_EVENT_P2C_RETRIEVE_REQ(channel, state, evMsg);
    case EV_P2C_MCID_REQ: return SIP_EVENT_P2C_MCID_REQ(channel, state, evMsg);
    default: return -1;
    }
}

// ---- One step of the call thread ----

int call_main(void)
{
    const int qid = g_sipQid[SIP_Q_IN].load();
    int n;
    if (gStartMusicFlag.load() != 0 || gKeyToneFlag.load() != 0) {
        // The player watch must run while music or a key tone plays: poll instead of blocking.
        n = SIP_Q_RECV_NOWAIT(qid, s_rawBuf, sizeof(s_rawBuf));
        if (n <= 0) {
            // An empty poll pauses before returning 0, so polling while audio plays does not run
            // without a break.
            SIP_MSLEEP(100);
            return 0;
        }
    } else {
        // Otherwise the waiting receive is used; a result of 0 or less ends the step with no
        // change to the record.
        n = SIP_Q_RECV_WAIT(qid, s_rawBuf, sizeof(s_rawBuf));
        if (n <= 0)
            return 0;
    }

    std::memset(&s_convBuf, 0, sizeof(s_convBuf));
    const int conv = MMI_TO_CALL_MSG_CONVERT(s_rawBuf, &s_convBuf);
    // A DONE conversion ends the step with nothing analysed. NOT_SERVED is only logged, and the
    // message still goes on to analysis.
    if (conv == MMI_CONV_DONE)
        return 0;
    if (conv == MMI_CONV_NOT_SERVED)
        S_DBG(S_DBG_MOD_SIP, 1, "<VoIP>MMITOCALL Msg Convert Error");

    std::memset(&s_evBuf, 0, sizeof(s_evBuf));
    const int e = SIP_MSG_Analyze(&s_evBuf, &s_convBuf);
    CallInfo *rec = g_pCallInfo[0];

    // Analysis results outside the table's rows go to SIP_EVENT_Dispatch with the record's current
    // state.
    if (e < 0 || e >= EV_FSM_MAX) {
        SIP_EVENT_Dispatch(SIP_MSG_GetChannel(&s_evBuf), rec->state.load(), &s_evBuf);
        return 0;
    }

    if (e == EV_P2C_SETUP_REQ) {
        // A dial clears regFlag and always runs with state idle and channel 0, while
        // SIP_IDLE_SETUPREQ checks the record's real state. A nonzero result half ends the step
        // with -1 and no state change.
        regFlag.store(0);
        const uint32_t r = static_cast<uint32_t>(SIP_FSM_Dispatch(e, SIP_ST_IDLE, 0, &s_evBuf));
        if ((r >> 16) != 0)
            return -1;
        const int next = static_cast<int>(r & 0xFFFF);
        if (next <= SIP_ST_VOICE)
            rec->state.store(next);
        S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>SIP_FSM[%d]: State Changed %d->%d", 0, 0, next);
        return 0;
    }

    const int channel = SIP_MSG_GetChannel(&s_evBuf);
    if (channel != 0) {
        S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel %d has no call record: event %d dropped", channel, e);
        return 0;
    }
    const int old = rec->state.load();
    const uint32_t r = static_cast<uint32_t>(SIP_FSM_Dispatch(e, old, channel, &s_evBuf));
    const int next = static_cast<int>(r & 0xFFFF);
    // Here the result half is ignored and the next state is stored whatever the handler returned,
    // which is how kEndCall ends a call.
    if (next <= SIP_ST_VOICE)
        rec->state.store(next);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>SIP_FSM[%d]: State Changed %d->%d", channel, old, next);
    return 0;
}
