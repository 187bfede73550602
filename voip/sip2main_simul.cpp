// Test hooks that post call requests on the task's own input queue, the endpoint-event poster and the
// disconnect-all converter. No road of the system calls them.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "porting.h"
#include "s_debug.h"
#include "sip2main.h"

namespace {

void trace(const char *name)
{
    if (g_sipPrintfTrace)
        std::printf("%s\n", name);
}

// Builds a zeroed event so that every field not set here reaches the queue as zero. The len
// argument decides how much of it is posted: SIP_EV_HDR_SIZE (20) still covers the word at byte
// 16, and 84 covers exactly the 64 text bytes at 20.
int post(int channel, int evId, int reason, int32_t word, const char *text, int len)
{
    SipCall_ev_msg_type ev{};
    ev.magic = SIP_EV_MAGIC;
    ev.channel = channel;
    ev.ev_id = evId;
    ev.reason = reason;
    ev.body.req.word = word;
    if (text != nullptr)
        copyField(ev.body.req.text, text);
    // The send's result is not checked; the hooks return 0 either way.
    SIP_Q_SEND(g_sipQid[SIP_Q_IN].load(), &ev, len);
    return 0;
}

}  // namespace

int simul_PHONE2CALL_SETUP_REQ(const char *tel)
{
    trace(__func__);
    // A null number is posted as an empty string. The full 1108-byte event is sent.
    return post(0, EV_P2C_SETUP_REQ, 1, 0, tel != nullptr ? tel : "", SIP_EV_SIMUL_SETUP_SIZE);
}

int simul_PHONE2CALL_ANSWER_REQ(int callId)
{
    trace(__func__);
    return post(0, EV_P2C_ANSWER_REQ, 0, callId, nullptr, SIP_EV_HDR_SIZE);
}

int simul_PHONE2CALL_DISCONNECT_REQ(int callId)
{
    trace(__func__);
    return post(0, EV_P2C_DISCONNECT_REQ, 0, callId, nullptr, SIP_EV_HDR_SIZE);
}

int simul_PHONE2CALL_SMS_RECV_RSP(void)
{
    trace(__func__);
    return post(0, EV_P2C_SMS_RECV_RSP, 0, 0, nullptr, SIP_EV_HDR_SIZE);
}

int simul_PHONE2CALL_MCID_REQ(void)
{
    trace(__func__);
    return post(0, EV_P2C_MCID_REQ, 0, 0, nullptr, SIP_EV_HDR_SIZE);
}

int simulPHONE2CALL_DTMF_SEND_REQ(const char *digits)
{
    trace(__func__);
    return post(0, EV_P2C_DTMFSEND_REQ, 0, 0, digits != nullptr ? digits : "", SIP_EV_DTMF_SEND_SIZE);
}

int simul_PHONE2CALL_SETUP_RSP(void)
{
    trace(__func__);
    // Posts two raw 88-byte MMI requests, not internal events. Only the id word at byte 0 is set.
    // The setup response goes out before the answer request.
    for (const uint32_t id : {MMI_CALLSETUP_RSP, MMI_CALLANSWER_REQ}) {
        uint8_t req[88] = {};
        std::memcpy(req, &id, sizeof id);
        SIP_Q_SEND(g_sipQid[SIP_Q_IN].load(), req, sizeof req);
    }
    return 0;
}

int DSP2CALL_EVENT_IND(int channel, int evId, int reason)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Channel : %d", channel);
    // The reason is passed through unchanged. The event carries no body beyond the zero word at
    // 16.
    return post(channel, evId, reason, 0, nullptr, SIP_EV_HDR_SIZE);
}

// The converted request is ignored. Only magic, channel and id are written, so the reason and body
// keep whatever ev already held.
int PHONE2CALL_ALL_DISCONNECT(SipCall_ev_msg_type *ev, const Appi_msg_type *)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    ev->magic = SIP_EV_MAGIC;
    ev->channel = 0;
    ev->ev_id = EV_P2C_ALL_DISCONNECT;
    return EV_P2C_ALL_DISCONNECT;
}
