// The call record and the one-channel call state machine.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sip2main.h"

// Call states.
enum { SIP_ST_IDLE = 0, SIP_ST_SETUPIND = 1, SIP_ST_ACKWAIT = 2, SIP_ST_SETUPREQ = 3, SIP_ST_VOICE = 4, SIP_ST_MAX = 5 };

enum { SIP_CALL_TEL_SIZE = 32, SIP_CALL_NAME_SIZE = 128 };

// The call record. The call thread writes it; the media handler reads the state from other threads and
// its loopback test sets it, so the state is a whole atomic word.
struct CallInfo {
    int32_t callHandle;      // incoming: the channel; outgoing: the adapter's call slot or -1
    int32_t direction;       // 1 incoming, 2 outgoing
    std::atomic<int32_t> state;
    int32_t releaseMode;     // 2 once the MMI's hang-up was taken
    int32_t heldCallId;      // call id put aside by an answer in the voice state; 0 none
    int32_t callId;          // id given to the MMI, 1
    int32_t callWaiting;     // 1 while a second incoming call waits
    int32_t waitTransc;      // stand-alone transaction slot of the waiting call
    int32_t rtpFlag[2];      // 1 while the voice stream runs
    int32_t holdFlag;        // 1 after a hold request
    int32_t userHold;        // logged on a refused dial
    int32_t alertSent;       // 1 once the alert indication of an outgoing call went out
    char peerNumber[SIP_CALL_TEL_SIZE];
    char secondNumber[SIP_CALL_TEL_SIZE];
    char displayName[SIP_CALL_NAME_SIZE];
};

extern CallInfo g_CallInfo;
extern CallInfo *g_pCallInfo[1];

// Zeroes a call record (state idle).
void CallInfo_clear(CallInfo *rec);

// One step of the call thread: receive one message, convert it, run the state machine.
// Returns 0, or -1 when a dial was not taken.
int call_main(void);

// Next state in the low 16 bits, the handler's result in the high 16 bits; -1 for an event or state out
// of range.
int SIP_FSM_Dispatch(int ev, int state, int channel, SipCall_ev_msg_type *evMsg);
int SIP_EVENT_Dispatch(int channel, int state, SipCall_ev_msg_type *evMsg);

typedef int (*SipFsmHandler)(int channel, SipCall_ev_msg_type *evMsg);
struct SipFsmEntry {
    SipFsmHandler handler;
    int nextState;  // -1: the state stays
};
extern const SipFsmEntry g_SipFsmTable[EV_FSM_MAX][SIP_ST_MAX];

int SIP_IDLE_SETUPIND(int channel, SipCall_ev_msg_type *evMsg);
int SIP_IDLE_SETUPREQ(int channel, SipCall_ev_msg_type *evMsg);
int SIP_IDLE_REFERIND(int channel, SipCall_ev_msg_type *evMsg);
int SIP_BUSY_SETUPREQ(int channel, SipCall_ev_msg_type *evMsg);
int SIP_SETUPIND_UPDATEIND(int channel, SipCall_ev_msg_type *evMsg);
int SIP_ACKWAIT_UPDATEIND(int channel, SipCall_ev_msg_type *evMsg);
int SIP_SETUPREQ_UPDATEIND(int channel, SipCall_ev_msg_type *evMsg);
int SIP_VOICE_UPDATEIND(int channel, SipCall_ev_msg_type *evMsg);
int SIP_SETUPIND_SETUPRSP(int channel, SipCall_ev_msg_type *evMsg);
int SIP_SETUPIND_ANSWERREQ(int channel, SipCall_ev_msg_type *evMsg);
int SIP_SETUPIND_SETUPRJT(int channel, SipCall_ev_msg_type *evMsg);
int SIP_ACKWAIT_ANSWEROKIND(int channel, SipCall_ev_msg_type *evMsg);
int SIP_SETUPREQ_ALERTIND(int channel, SipCall_ev_msg_type *evMsg);
int SIP_SETUPREQ_ANSWERIND(int channel, SipCall_ev_msg_type *evMsg);
int SIP_COMPLETION_IND(int channel, SipCall_ev_msg_type *evMsg);
int SIP_RELEASEOK_IND(int channel, SipCall_ev_msg_type *evMsg);
int SIP_DISCONNREQ_CANCEL(int channel, SipCall_ev_msg_type *evMsg);
int SIP_DISCONNREQ_BYE(int channel, SipCall_ev_msg_type *evMsg);
int SIP_VOICE_SETUPRSP(int channel, SipCall_ev_msg_type *evMsg);
int SIP_VOICE_SETUPRJT(int channel, SipCall_ev_msg_type *evMsg);
int SIP_VOICE_ANSWERREQ(int channel, SipCall_ev_msg_type *evMsg);
int SIP_NO_ACTION(int channel, SipCall_ev_msg_type *evMsg);

int SIP_EVENT_S2C_REGISTGER_OK_IND(int channel, int state, SipCall_ev_msg_type *evMsg);
int SIP_EVENT_S2C_REGISTGER_ERR_IND(int channel, int state, SipCall_ev_msg_type *evMsg);
int SIP_EVENT_P2C_REGISTER_REQ(int channel, int state, SipCall_ev_msg_type *evMsg);
int SIP_EVENT_P2C_UNREGISTER_REQ(int channel, int state, SipCall_ev_msg_type *evMsg);
int SIP_EVENT_P2C_DTMF_REQ(int channel, int state, SipCall_ev_msg_type *evMsg);
int SIP_EVENT_P2C_DTMFSEND_REQ(int channel, int state, SipCall_ev_msg_type *evMsg);
int SIP_EVENT_P2C_HOLD_REQ(int channel, int state, SipCall_ev_msg_type *evMsg);
int SIP_EVENT_P2C_RETRIEVE_REQ(int channel, int state, SipCall_ev_msg_type *evMsg);
int SIP_EVENT_P2C_MCID_REQ(int channel, int state, SipCall_ev_msg_type *evMsg);

// Records a call status word (1 answered, 3 released) that nothing reads; returns -1.
int SetCallStatus(int value);
