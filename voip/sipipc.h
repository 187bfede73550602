// MMI interface: the requests the MMI sends on the input queue, the converted call request, the
// stream-start record for the media handler, and the dispatcher that serves every received message.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "rtp_start.h"

// Largest message on either queue (data bytes, without the kernel's type word).
enum { SIP_MSG_MAX = 2048 };

// Request ids of the MMI (word at byte 0 of every request).
enum : uint32_t {
    MMI_MSG_FIRST = 0x8001,
    MMI_INVITE_REQ = 0x8001,
    MMI_CALLSETUP_RSP = 0x8002,
    MMI_CALLANSWER_REQ = 0x8003,
    MMI_HANGUP_REQ = 0x8004,
    MMI_HANDOVER_RELEASE_REQ = 0x8005,
    MMI_REGISTER_REQ = 0x8006,
    MMI_PHNUMBER_CH_REQ = 0x8007,
    MMI_RTPSTART_REQ = 0x8008,
    MMI_RTPSTOP_REQ = 0x8009,
    MMI_TELNUMBER_REQ = 0x800A,
    MMI_SIPMAIN_START = 0x800B,
    MMI_SIPMAIN_INFO = 0x800C,
    MMI_DEVICE_FIRST = 0x800D,
    MMI_CALLTESTMODEL_IND = 0x8021,
    MMI_MSG_LAST = 0x802C,
};

// Marks an internal call event on the input queue instead of an MMI request.
enum : uint32_t { SIP_EV_MAGIC = 0x8765CDEFu };

// Payload of the stream start 0x8008 (from byte 12). The port is most significant byte first.
struct rtpStartReq_type {
    uint8_t codecValue;      // 12: 0 PCMU, 8 PCMA, 18 G.729
    uint8_t peerAddr[4];     // 13: IPv4, first octet first
    uint8_t peerPort[2];     // 17: most significant byte first
    uint8_t reserved19[6];   // 19
    uint8_t remoteKey[30];   // 25: enciphered master key and salt
    uint8_t localKey[30];    // 55
    uint8_t srtpAlgoRemote;  // 85: 255 no SRTP
    uint8_t srtpAlgoLocal;   // 86
};
static_assert(sizeof(rtpStartReq_type) == 75, "stream-start payload");

// A request from the MMI, as received (at most 2048 bytes; the rest of the buffer is zero).
struct MmiSip_ipc_msg_type {
    uint32_t msgId;          // 0
    uint8_t reserved4[8];    // 4: not read
    union {                  // 12: payload by message id
        uint8_t raw[SIP_MSG_MAX - 12];
        char telNumber[SIP_MSG_MAX - 12];  // dial: the dialled number text
        uint32_t callId;                   // hang-up
        uint32_t value;                    // register: expiry, 0 de-registers
        rtpStartReq_type rtpStartReq;      // stream start
    } msg;
};
static_assert(sizeof(MmiSip_ipc_msg_type) == SIP_MSG_MAX, "request buffer");
static_assert(offsetof(MmiSip_ipc_msg_type, msg) == 12, "payload offset");

// The start message 0x800B: account, proxy and audio settings.
struct MmiSip_sipStart_msg_Type {
    uint32_t msgId;           // 0: 0x800B
    uint8_t reserved4[8];     // 4
    uint8_t myIpAddr[4];      // 12: first octet first
    uint8_t reserved16[26];   // 16
    char proxyAddr[30];       // 42: dotted address or host name
    uint16_t proxyPort;       // 72
    char authName[4];         // 74
    char password[4];         // 78
    uint8_t reserved82[2];    // 82
    uint32_t authFlag;        // 84: 1 when the four texts below are valid
    char authUser[101];       // 88
    char authRealm[101];      // 189
    char authNonce[101];      // 290
    char authResponse[101];   // 391
    char telNumber[104];      // 492
    uint32_t ringType;        // 596
    uint32_t ringVolume;      // 600
    uint32_t keyType;         // 604
    uint32_t keyVolume;       // 608
    uint32_t callVolume;      // 612
    uint8_t vibratorMode;     // 616
    uint8_t bindingDeviceID;  // 617
    uint8_t reserved618[10];  // 618
    uint32_t sidetoneLevel;   // 628
    uint32_t pktPeriodFlag;   // 632
    uint32_t headsetLevel;    // 636
    uint32_t speakerVolume;   // 640
};
static_assert(sizeof(MmiSip_sipStart_msg_Type) == 644, "start message");
static_assert(offsetof(MmiSip_sipStart_msg_Type, proxyAddr) == 42, "start: proxy address");
static_assert(offsetof(MmiSip_sipStart_msg_Type, proxyPort) == 72, "start: proxy port");
static_assert(offsetof(MmiSip_sipStart_msg_Type, authFlag) == 84, "start: auth flag");
static_assert(offsetof(MmiSip_sipStart_msg_Type, authResponse) == 391, "start: response");
static_assert(offsetof(MmiSip_sipStart_msg_Type, telNumber) == 492, "start: own number");
static_assert(offsetof(MmiSip_sipStart_msg_Type, ringType) == 596, "start: ring type");
static_assert(offsetof(MmiSip_sipStart_msg_Type, vibratorMode) == 616, "start: vibrator");
static_assert(offsetof(MmiSip_sipStart_msg_Type, sidetoneLevel) == 628, "start: side tone");
static_assert(offsetof(MmiSip_sipStart_msg_Type, speakerVolume) == 640, "start: speaker");

// Primitive codes of the converted call request.
enum : uint16_t {
    CAPI_SIP_REGISTRATION_REQ = 0x1E70,
    CAPI_SIP_DEREGISTRATION_REQ = 0x1E74,
    APPI_CALL_ANSWER_REQ = 0x5E00,
    APPI_CALL_ANSWER_CNF = 0x5E01,
    APPI_CALL_COMPLETION_RSP = 0x5E24,
    APPI_CALL_COMPLETION_RJT = 0x5E25,
    APPI_CALL_DISCONNECT_REQ = 0x5E38,
    APPI_CALL_DTMF_REQ = 0x5E40,
    APPI_CALL_DTMF_SEND_REQ = 0x5E48,
    APPI_CALL_HOLD_REQ = 0x5E60,
    APPI_CALL_MO_SETUP_REQ = 0x5E88,
    APPI_CALL_RETRIEVE_REQ = 0x5EA8,
    APPI_CALL_SETUP_RSP = 0x5EC4,
    APPI_CALL_SETUP_RJT = 0x5EC5,
};

enum { APPI_DIAL_MAX = 42 };  // characters of a dialled number in the converted request

// The converted call request (primitive form). The call thread zeroes its buffer before each
// dispatch, so every byte not written reads 0.
struct Appi_msg_type {
    uint16_t length;           // 0: total length
    uint16_t version;          // 2: 1
    uint16_t family;           // 4: family code
    uint16_t primCode;         // 6: primitive code
    uint8_t reserved8[4];      // 8
    uint8_t param[170];        // 12: call id (hang-up), DTMF type and digit, texts
    char dialNumber[APPI_DIAL_MAX + 1];  // 182: dialled number (dial)
    uint8_t rest[SIP_MSG_MAX - 225];
};
static_assert(sizeof(Appi_msg_type) == SIP_MSG_MAX, "converted request buffer");
static_assert(offsetof(Appi_msg_type, primCode) == 6, "primitive code");
static_assert(offsetof(Appi_msg_type, param) == 12, "call id");
static_assert(offsetof(Appi_msg_type, dialNumber) == 182, "dialled number");

// The media request that starts the voice stream (rtpStart, in rtp_start.h) has the layout of the
// update-indication call event.

// Results of the dispatcher.
enum { MMI_CONV_CALL = 0, MMI_CONV_DONE = 2, MMI_CONV_NOT_SERVED = -1 };

// 1 once the MMI's call-test-model indication (0x8021) arrived; never cleared.
extern std::atomic<int32_t> g_callTestModel;

// Serves one received message: 0 hand `converted` to the event analysis (a call request converted or an
// internal call event copied), 2 carried out at once, -1 not served. `request` and `converted` are
// 2048-byte buffers and may be the same buffer (the requests that are carried out write nothing);
// `converted` must be aligned for the records (4 bytes).
int MMI_TO_CALL_MSG_CONVERT(const void *request, void *converted);

int CONVERT_INVITE_REQ(const MmiSip_ipc_msg_type *req, Appi_msg_type *conv);
int CONVERT_SETUP_RSP(const MmiSip_ipc_msg_type *req, Appi_msg_type *conv);
int CONVERT_ANSWER_REQ(const MmiSip_ipc_msg_type *req, Appi_msg_type *conv);
int CONVERT_HANGUP_REQ(const MmiSip_ipc_msg_type *req, Appi_msg_type *conv);
int CONVERT_REGISTER_REQ(const MmiSip_ipc_msg_type *req, Appi_msg_type *conv);
int CONVERT_RTPSTART_REQ(const MmiSip_ipc_msg_type *req);
int CONVERT_RTPSTOP_REQ(void);
int CONVERT_TELNUMBER_REQ(void);

// Builds the stream-start record from a 0x8008 request and the peer number of the call record.
void sipipc_buildRtpStart(rtpStart *out, const MmiSip_ipc_msg_type *req, const char *peerTel);

// Copies at most n printable characters (0x21-0x7E) of src into dst and terminates it; dst holds n + 1.
// Returns the number copied.
int copyPrintable(char *dst, const char *src, int n);

// The request's name, or null (logged at level 1) for an id without one.
const char *sipMsgName(uint32_t id);

// Logs the sizes of the messages to the MMI and of the start message.
int ipcMsgSize(void);

// The reverse converter, which no road of the system calls (the messages to the MMI are built by their
// senders): a call primitive becomes a zeroed message to the MMI carrying its id and, for the
// disconnect and the registration, one argument word at byte 12. `msg` holds 472 bytes. Returns the
// size of the message built (88, or 472 for the registration), -1 for any other primitive.
struct SipMmi_ipc_msg_type;
struct SipMmi_RegInd_msg_Type;
enum : uint16_t {
    CAPI_SIP_REGISTRATION_IND = 0x1E33,
    APPI_CALL_MO_ALERT_IND = 0x5E6B,
    APPI_CALL_MO_CONNECT_IND = 0x5E7B,
    APPI_CALL_SETUP_IND = 0x5EC3,
    APPI_CALL_USER_ALERT_IND = 0x5EDB,
    APPI_CALL_ASYNC_DISCONNECT_IND = 0x5EF3,
};
int CALL_TO_MMI_MSG_CONVERT(const Appi_msg_type *prim, void *msg);
int CONVERT_SETUP_IND(const Appi_msg_type *prim, SipMmi_ipc_msg_type *msg);
int CONVERT_USER_ALERT_IND(const Appi_msg_type *prim, SipMmi_ipc_msg_type *msg);
int CONVERT_MO_ALERT_IND(const Appi_msg_type *prim, SipMmi_ipc_msg_type *msg);
int CONVERT_CONNECT_IND(const Appi_msg_type *prim, SipMmi_ipc_msg_type *msg);
int CONVERT_DISCONNECT_IND(const Appi_msg_type *prim, SipMmi_ipc_msg_type *msg);
int CONVERT_REGISTRATION_IND(const Appi_msg_type *prim, SipMmi_RegInd_msg_Type *msg);
