// Internal call events (the state machine's only input), their senders and the request converters;
// the messages to the MMI and their senders.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "porting.h"
#include "sipipc.h"

// Event ids. 0-19 go to the state table, every other value to the out-of-table dispatcher.
enum {
    EV_S2C_SETUP_IND = 0,
    EV_S2C_ALERT_IND = 1,
    EV_S2C_ANSWER_IND = 2,
    EV_S2C_UPDATE_IND = 3,
    EV_S2C_COMPLETION_IND = 4,
    EV_S2C_RELEASE_OK_IND = 5,
    EV_S2C_ANSWER_OK_IND = 6,
    EV_S2C_REFER_IND = 7,
    EV_P2C_SETUP_REQ = 10,
    EV_P2C_ANSWER_REQ = 11,
    EV_P2C_DISCONNECT_REQ = 12,
    EV_P2C_SETUP_RSP = 13,
    EV_P2C_SETUP_RJT = 14,
    EV_FSM_MAX = 20,  // ids below this are rows of the state table
    EV_S2C_SMS_RECV_IND = 20,
    EV_S2C_REGISTER_OK_IND = 21,
    EV_S2C_REGISTER_ERR_IND = 22,
    EV_P2C_SMS_SEND_REQ = 30,
    EV_P2C_REGISTER_REQ = 31,
    EV_P2C_UNREGISTER_REQ = 32,
    EV_P2C_DTMF_REQ = 33,
    EV_P2C_DTMFSEND_REQ = 34,
    EV_P2C_SMS_RECV_RSP = 35,
    EV_P2C_MMS_SEND_REQ = 36,
    EV_P2C_HOLD_REQ = 37,
    EV_P2C_RETRIEVE_REQ = 38,
    EV_P2C_MCID_REQ = 39,
    EV_P2C_MMS_RECV_RSP = 40,
    EV_P2C_ALL_DISCONNECT = 41,
};

// Sizes of the posted events.
enum {
    SIP_EV_HDR_SIZE = 20,
    SIP_EV_SETUP_IND_SIZE = 212,
    SIP_EV_ANSWER_IND_SIZE = 88,
    SIP_EV_SMS_RECV_SIZE = 1788,
    SIP_EV_REG_OK_SIZE = 488,
};

// The internal call event: a queue message on the input queue, and the call thread's event buffer.
struct SipCall_ev_msg_type {
    uint32_t magic;   // 0: 0x8765CDEF
    int32_t channel;  // 4: call-record index (0)
    int32_t ev_id;    // 8: event id; -1 when the request makes no event
    int32_t reason;   // 12: SIP status code, flag or reason
    union {           // 16: by event
        uint8_t raw[SIP_MSG_MAX - 16];
        struct {
            int32_t word;        // 16: call id byte of answer, ringing response, hang-up, hold, retrieve
            char text[64];       // 20: dialled number, DTMF digits
        } req;
        struct {
            int32_t unused;
            char number[64];        // 20
            char displayName[128];  // 84
        } setupInd;
        struct {
            int32_t unused;
            char number[64];        // 20
            int16_t payloadType;    // 84: negotiated payload type, -1 none
        } answerInd;
        struct {
            int32_t unused;
            char kind[128];         // 20
            char fromUser[128];     // 148
            char contentType[128];  // 276
            char boundary[128];     // 404
            char subject[128];      // 532
            char transferEncoding[128];  // 660
            char body[1000];        // 788
        } smsRecv;
        struct {
            int32_t unused;
            char number[64];        // 20
            char user[100];         // 84
            char realm[100];        // 184
            char nonce[100];        // 284
            char response[100];     // 384
            uint32_t expires;       // 484
        } regOk;
    } body;
};
static_assert(sizeof(SipCall_ev_msg_type) == SIP_MSG_MAX, "event buffer");
static_assert(offsetof(SipCall_ev_msg_type, reason) == 12, "event: reason");
static_assert(offsetof(SipCall_ev_msg_type, body.req.word) == 16, "event: word");
static_assert(offsetof(SipCall_ev_msg_type, body.req.text) == 20, "event: text");
static_assert(offsetof(SipCall_ev_msg_type, body.setupInd.displayName) == 84, "setup: name");
static_assert(offsetof(SipCall_ev_msg_type, body.answerInd.payloadType) == 84, "answer: payload type");
static_assert(offsetof(SipCall_ev_msg_type, body.smsRecv.body) == 788, "sms: body");
static_assert(offsetof(SipCall_ev_msg_type, body.regOk.response) == 384, "reg ok: response");
static_assert(offsetof(SipCall_ev_msg_type, body.regOk.expires) == 484, "reg ok: expiry");

// Sleep flag of the registration supervisor: 0 awake, 1 sleep. Cleared by every dial and by the
// disconnect confirmation; read by the stack thread.
extern std::atomic<uint8_t> regFlag;

// Plain-output traces of the DTMF converter and the test hooks (1 after start-up).
extern int g_sipPrintfTrace;

// Senders: build the event and post it on the input queue (g_sipQid[0]); return 0.
int SIP2CALL_SETUP_IND(int channel, const char *tel, const char *alertInfo, int date, const char *displayName);
int SIP2CALL_ALERT_IND(int channel, int reason);
int SIP2CALL_ANSWER_IND(int channel, const char *tel, int16_t payloadType);
int SIP2CALL_UPDATE_IND(int channel, const rtpStart *media);
int SIP2CALL_COMPLETION_IND(int channel, int reason);
int SIP2CALL_RELEASE_OK_IND(int channel);
int SIP2CALL_ANSWER_OK_IND(int channel);
int SIP2CALL_REFER_IND(int channel);
int SIP2CALL_SMS_RECV_IND(int channel, int reason, const char *kind, const char *fromUser, const char *contentType,
                          const char *boundary, const char *subject, const char *transferEncoding, const char *body);
int SIP2CALL_REGISTER_OK_IND(int unused, const char *tel, const char *user, const char *realm, const char *nonce,
                             const char *response, uint32_t expires);
int SIP2CALL_REGISTER_ERR_IND(int reason);

// Turns a converted request (or a copied internal event) into an event; returns its id, -1 for none.
int SIP_MSG_Analyze(SipCall_ev_msg_type *ev, const Appi_msg_type *conv);
int SIP_MSG_GetEvId(const SipCall_ev_msg_type *ev);
int SIP_MSG_GetChannel(const SipCall_ev_msg_type *ev);

int PHONE2CALL_APPI_CALL_MO_SETUP_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *conv);
int PHONE2CALL_APPI_CALL_ANSWER_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *conv);
int PHONE2CALL_APPI_CALL_SETUP_RSP(SipCall_ev_msg_type *ev, const Appi_msg_type *conv);
int PHONE2CALL_APPI_CALL_SETUP_RJT(SipCall_ev_msg_type *ev, const Appi_msg_type *conv);
int PHONE2CALL_APPI_CALL_DISCONNECT_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *conv);
int PHONE2CALL_APPI_CALL_COMPLETION_RSP(SipCall_ev_msg_type *ev, const Appi_msg_type *conv);
int PHONE2CALL_APPI_CALL_COMPLETION_RJT(SipCall_ev_msg_type *ev, const Appi_msg_type *conv);
int PHONE2CALL_APPI_CALL_DTMF_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *conv);
int PHONE2CALL_APPI_CALL_DTMF_SEND_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *conv);
int PHONE2CALL_APPI_CALL_HOLD_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *conv);
int PHONE2CALL_APPI_CALL_RETRIEVE_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *conv);
int PHONE2CALL_CAPI_SIP_REGISTRATION_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *conv);
int PHONE2CALL_CAPI_SIP_DEREGISTRATION_REQ(SipCall_ev_msg_type *ev, const Appi_msg_type *conv);

// Name tables and the SIP-status-to-cause table.
const char *SIP_EvName(int evId);
const char *SIP_PrimName(int primCode);
int SIP_StatusToCause(int status);

// Message ids to the MMI (word at byte 0).
enum : uint32_t {
    SIPMMI_SETUP_IND = 0x9001,
    SIPMMI_ALERT_IND = 0x9002,
    SIPMMI_ANSWER_IND = 0x9003,
    SIPMMI_COMPLETE_IND = 0x9004,
    SIPMMI_REG_IND = 0x9007,
    SIPMMI_SETUP_CNF = 0x9009,
    SIPMMI_SETUP_ERR = 0x900A,
    SIPMMI_DISCONNECT_CNF = 0x900B,
    SIPMMI_SM_END_IND = 0x900C,
};

// Call message to the MMI, 88 bytes. The incoming-call indication carries the call id, the caller's
// number and display name; every other message only its id and the argument at byte 12.
struct SipMmi_ipc_msg_type {
    uint32_t msgId;          // 0
    uint8_t reserved4[8];    // 4
    union {
        uint32_t arg;        // 12: call id or SIP status
        uint8_t codecValue;  // 12: answer indication: the codec byte alone
    } u;
    char telNumber[44];      // 16: incoming call: caller's number
    char displayName[28];    // 60: incoming call: display name
};
static_assert(sizeof(SipMmi_ipc_msg_type) == 88, "message to the MMI");
static_assert(offsetof(SipMmi_ipc_msg_type, u) == 12, "argument");
static_assert(offsetof(SipMmi_ipc_msg_type, telNumber) == 16, "caller's number");
static_assert(offsetof(SipMmi_ipc_msg_type, displayName) == 60, "display name");

// Registration result 0x9007, 472 bytes.
struct SipMmi_RegInd_msg_Type {
    uint32_t msgId;          // 0: 0x9007
    uint8_t reserved4[8];    // 4
    uint32_t result;         // 12: 1 registered, else the failure reason
    char telNumber[44];      // 16
    uint32_t expires;        // 60
    uint8_t reserved64[4];   // 64
    char authUser[101];      // 68
    char authRealm[101];     // 169
    char authNonce[101];     // 270
    char authResponse[101];  // 371
};
static_assert(sizeof(SipMmi_RegInd_msg_Type) == 472, "registration result");
static_assert(offsetof(SipMmi_RegInd_msg_Type, expires) == 60, "reg: expiry");
static_assert(offsetof(SipMmi_RegInd_msg_Type, authUser) == 68, "reg: user");
static_assert(offsetof(SipMmi_RegInd_msg_Type, authResponse) == 371, "reg: response");

// The answer confirmation in primitive form, as sent to the MMI.
struct Appi_answerCnf_type {
    uint16_t length;       // 0: 20
    uint16_t version;      // 2: 1
    uint16_t family;       // 4: 0x2F
    uint16_t primCode;     // 6: 0x5E01
    uint8_t reserved8[11]; // 8
    uint8_t callId;        // 19
};
static_assert(sizeof(Appi_answerCnf_type) == 20, "answer confirmation");

// Messages to the MMI (queue g_sipQid[1]). Each returns the send's result: 0 sent, -1 lost.
int CALL2PHONE_SETUP_IND(int callId, const char *tel, const char *displayName);
int CALL2PHONE_USER_ALERT_IND(int callId);
int CALL2PHONE_ALERT_IND(int callId);
int CALL2PHONE_ANSWER_CNF(int callId);
int CALL2PHONE_ANSWER_IND(int callId, const char *tel, int16_t payloadType);
int CALL2PHONE_SETUP_CNF(int callId, const char *tel);
int CALL2PHONE_SETUP_ERR(const char *text);
int CALL2PHONE_DISCONNECT_CNF(int callId);
int CALL2PHONE_COMPLETE_IND(int callId, int status);
int CALL2PHONE_REG_OK_IND(const char *tel, const char *user, const char *realm, const char *nonce,
                          const char *response, uint32_t expires);
int CALL2PHONE_REG_ERR_IND(int reason);
int CALL2PHONE_SM_END_IND(void);

// ---- Operations offered beside the roads of the system ----

// Test hooks: each posts on the task's own input queue what the MMI's request would have become, and
// prints its name on standard output while g_sipPrintfTrace is set. 0.
enum { SIP_EV_SIMUL_SETUP_SIZE = 1108, SIP_EV_DTMF_SEND_SIZE = 84 };
int simul_PHONE2CALL_SETUP_REQ(const char *tel);      // dial with an SDP offer (event 10)
int simul_PHONE2CALL_ANSWER_REQ(int callId);          // answer (11); the call id in the word at 16
int simul_PHONE2CALL_DISCONNECT_REQ(int callId);      // hang-up (12); the call id in the word at 16
int simul_PHONE2CALL_SMS_RECV_RSP(void);              // SMS receive response (35)
int simul_PHONE2CALL_MCID_REQ(void);                  // malicious-call identification (39)
int simulPHONE2CALL_DTMF_SEND_REQ(const char *digits);  // DTMF digits (34)
int simul_PHONE2CALL_SETUP_RSP(void);                 // the MMI's requests 0x8002 and 0x8003

// Posts an endpoint (DSP) event for the call thread: a header-only event with the id and reason given.
int DSP2CALL_EVENT_IND(int channel, int evId, int reason);

// Converter of the disconnect-all request: event 41, which the out-of-table dispatcher drops.
int PHONE2CALL_ALL_DISCONNECT(SipCall_ev_msg_type *ev, const Appi_msg_type *conv);

// Messages to the MMI in primitive form that no road of the system sends: total length at byte 0, 1 at
// byte 2, the family code at byte 4 and the primitive code at byte 6; every byte not named is zero.
// Each returns the send's result: 0 sent, -1 lost.
struct Appi_hdr_type {
    uint16_t length;    // 0
    uint16_t version;   // 2: 1
    uint16_t family;    // 4
    uint16_t primCode;  // 6
};
static_assert(sizeof(Appi_hdr_type) == 8, "primitive header");
enum {
    APPI_MMS_IND_SIZE = 1768,
    APPI_SMS_SEND_CNF_SIZE = 264,
    APPI_REG_CNF_SIZE = 60,
};
// 1768 bytes, family 4, code 0x1000; the four texts go to standard output only.
int CALL2PHONE_MMS_IND(const char *token, const char *mimeType, const char *boundary, const char *message);
// 264 bytes, family 41, code 0x3401: byte 8 the reference; bytes 9 and 10 zero (confirmation) or the
// error's cause bytes 69 and 38 (status 408) or 95 (any other status).
int CALL2PHONE_SMS_SEND_CNF(uint8_t reference);
int CALL2PHONE_SMS_SEND_ERR(uint8_t reference, int status);
// The incoming-call indication with an empty number and display name.
int CALL2PHONE_CALL_WAITING_IND(int callId);
// 20 bytes, family 0x2F, codes 0x5E61 and 0x5EA9; the call id at byte 19.
int CALL2PHONE_HOLD_CNF(int callId);
int CALL2PHONE_RETRIEVE_CNF(int callId);
// 60 bytes, family 0x2F, codes 0x1E71, 0x1E72 and 0x1E09.
int CALL2PHONE_REG_CNF(void);
int CALL2PHONE_REG_ERR(void);
int CALL2PHONE_REG_1E09(void);
