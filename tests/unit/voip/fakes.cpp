// Recording stand-ins and the queue fixture.
#include "fakes.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "Qel_app.h"
#include "Qel_trace.h"
#include "epthandler.h"
#include "rtpsock.h"
#include "sipipc_dev.h"

// The one shared record of calls and canned answers; SetUp resets it before each test, so answers
// set in one test never carry into the next.
Fakes g_fakes;

namespace {

// The format attribute lets the compiler check each call's arguments against its format string, as
// it does for printf.
void record(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void record(const char *fmt, ...)
{
    // vsnprintf cuts any text longer than 511 characters and still ends it with a zero, so a long
    // SIP_MessageSend body is recorded truncated instead of overflowing the buffer.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_fakes.calls.emplace_back(buf);
}

// A null pointer is recorded as "-", so a call with no host is written
// "SIP_InviteSend(5551234,-,5060,1)" and %s is never handed null.
const char *s(const char *p)
{
    return p != nullptr ? p : "-";
}

}  // namespace

// ---- SIP adapter ----
int SIP_InviteSend(const char *peerTel, const char *host, uint16_t port, int sdpOffer)
{
    // The answer is g_fakes.inviteResult, which is zero unless a test sets it; the uint16_t port
    // is promoted and printed with %u.
    record("SIP_InviteSend(%s,%s,%u,%d)", s(peerTel), s(host), port, sdpOffer);
    return g_fakes.inviteResult;
}
// Alerting, release, MCID, message reject and the registration calls here always return 0; only
// answer, call kill, invite and message send give answers a test can set.
int SIP_Alerting(int ch) { record("SIP_Alerting(%d)", ch); return 0; }
int SIP_Answer(int ch) { record("SIP_Answer(%d)", ch); return g_fakes.answerResult; }
int SIP_Release(int ch) { record("SIP_Release(%d)", ch); return 0; }
int SIP_CallKill(int ch) { record("SIP_CallKill(%d)", ch); return g_fakes.callKillResult; }
int SIP_MessageSend(const char *kind, const char *peerTel, const char *host, uint16_t port, const char *inReplyTo,
                    const char *contentType, const char *transferEncoding, const char *boundary,
                    const char *subject, const char *body)
{
    record("SIP_MessageSend(%s,%s,%s,%u,%s,%s,%s,%s,%s,%s)", s(kind), s(peerTel), s(host), port, s(inReplyTo),
           s(contentType), s(transferEncoding), s(boundary), s(subject), s(body));
    return g_fakes.messageResult;
}
int SIP_McidSend(int ch, const char *host, uint16_t port) { record("SIP_McidSend(%d,%s,%u)", ch, s(host), port); return 0; }
int SIP_MessageReject(int slot) { record("SIP_MessageReject(%d)", slot); return 0; }
int SIP_RegStop(void) { record("SIP_RegStop()"); return 0; }
int SIP_RegReStart(int only) { record("SIP_RegReStart(%d)", only); return 0; }
int SIP_ChangeTelNumber(const char *tel) { record("SIP_ChangeTelNumber(%s)", s(tel)); return 0; }
// Counted instead of recorded, so it never appears in g_fakes.calls; SetUp does not reset this
// counter between tests.
int g_regRefreshAfterCall;
void SIP_RegRefreshAfterCall(void) { ++g_regRefreshAfterCall; }
int Reg_manualAction(uint32_t value) { record("Reg_manualAction(%u)", value); return 0; }
// Always reports the stack as down, without recording; RegState below always answers 0 and RegTest
// always -1, and neither can be set.
bool AppStackUp(void) { return false; }
int RegState(void) { record("RegState()"); return 0; }
int RegTest(void) { record("RegTest()"); return -1; }

// ---- Media handler ----
std::atomic<int32_t> gStartMusicFlag{0};
std::atomic<int32_t> gKeyToneFlag{0};
// Returns whatever a test put in g_fakes.ipFromTel, for any number; after a reset this is null.
const char *get_ip_from_tel(const char *tel) { record("get_ip_from_tel(%s)", s(tel)); return g_fakes.ipFromTel; }
int ept_setCodec(int v) { record("ept_setCodec(%d)", v); return 0; }
// Copies the whole request, so a test can inspect the RTP parameters after the call returns; r
// must not be null.
int ept_rtpStart(rtpStart *r) { record("ept_rtpStart()"); g_fakes.lastRtpStart = *r; return 0; }
int ept_rtpStop(void) { record("ept_rtpStop()"); return 0; }
int ept_init(void) { record("ept_init()"); return 0; }
// The parameters are unnamed and ignored; only the fact of the call is recorded.
int ept_initConfig(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, uint32_t, uint32_t, uint32_t,
                   uint32_t)
{
    record("ept_initConfig()");
    return 0;
}
void ept_bindDevice(void) { record("ept_bindDevice()"); }
int ept_muteIdleGain(void) { record("ept_muteIdleGain()"); return 0; }
int ept_setSleepMode(uint8_t r) { record("ept_setSleepMode(%u)", r); return 0; }
void sip_linkMedia(void) {}

// ---- Device requests ----
#define FAKE_DEVICE(name)                                                 \
    int name(const MmiSip_ipc_msg_type *req)                              \
    {                                                                     \
        record(#name "(%02x)", req->msg.raw[0]);                          \
        return g_fakes.deviceResult;                                      \
    }
// Each expansion defines a request handler that records its own name and the first raw message
// byte as two hex digits, e.g. "PLAY_KEYTONE(0a)" for a first byte of 10, and returns
// g_fakes.deviceResult; req must not be null.
FAKE_DEVICE(SET_MUTEMODE)
FAKE_DEVICE(PLAY_KEYTONE)
FAKE_DEVICE(CHANGE_KEYVOLUME)
FAKE_DEVICE(PLAY_RINGTONE)
FAKE_DEVICE(CHANGE_RINGTONETYPE)
FAKE_DEVICE(CHANGE_RINGTONEVOLUME)
FAKE_DEVICE(PLAY_PROGRESSTONE)
FAKE_DEVICE(CHANGE_ECHOMODE)
FAKE_DEVICE(CHANGE_VOICEVOLUME)
FAKE_DEVICE(CHANGE_BINDDEVICE)
FAKE_DEVICE(CHANGE_PHONEMODE)
FAKE_DEVICE(SET_EPTSLEEPMODE)
FAKE_DEVICE(SET_EPTDEEPSLEEPMODE)
FAKE_DEVICE(SET_TELNUMBER)
FAKE_DEVICE(SET_RESETALL)
FAKE_DEVICE(PHONETEST)
FAKE_DEVICE(PLAY_MOH)
FAKE_DEVICE(SEND_DTMF_REQ)
FAKE_DEVICE(LINK_STATUS_IND)
FAKE_DEVICE(SYSTEM_MODEL_IND)
FAKE_DEVICE(CHANGE_BASEVOLUME)
FAKE_DEVICE(CHANGE_RINGBASEVOLUME)
FAKE_DEVICE(CHANGE_SIDETONEVOLUME)
FAKE_DEVICE(CHANGE_PKTPERIOD)
FAKE_DEVICE(SET_EPTPARAM)
FAKE_DEVICE(SET_EPTSTATE)
FAKE_DEVICE(CHANGE_SMSVOLUME)
FAKE_DEVICE(CHANGE_TONE)
FAKE_DEVICE(SET_DEBUGFILTER)
FAKE_DEVICE(PLAY_STARTMUSIC)
FAKE_DEVICE(SET_EPT_AUS)
int ept_detachDevice(void) { record("ept_detachDevice"); return 0; }
// Unlike the others, these two records carry no parentheses, so a test must look for
// "ept_detachDevice" or "ept_deleteStream" exactly.
int ept_deleteStream(void) { record("ept_deleteStream"); return 0; }

// ---- Media operations of the debug console's commands ----
std::atomic<uint8_t> gSTFlag{0};
int ept_currentStatus(void) { record("ept_currentStatus()"); return 0; }
int ept_playRingTone(uint8_t t, uint8_t f) { record("ept_playRingTone(%u,%u)", t, f); return 0; }
int ept_playProgressTone(uint8_t t, uint8_t f) { record("ept_playProgressTone(%u,%u)", t, f); return 0; }
int ept_playDTMFTone(uint8_t t, uint8_t k) { record("ept_playDTMFTone(%u,%u)", t, k); return 0; }
int ept_displayRTPStatistics(uint8_t c) { record("ept_displayRTPStatistics(%u)", c); return 0; }
int ept_rtpLogPrint(void) { record("ept_rtpLogPrint()"); return 0; }
int ept_loopbackStart(void) { record("ept_loopbackStart()"); return 0; }
int ept_loopbackStop(void) { record("ept_loopbackStop()"); return 0; }
// This and ept_aec_cng answer with g_fakes.deviceResult, the same value as the device requests, so
// one setting makes all of them fail together.
int ept_set_device_DB(int i, int v) { record("ept_set_device_DB(%d,%d)", i, v); return g_fakes.deviceResult; }
int ept_changeDevice(uint8_t d) { record("ept_changeDevice(%u)", d); return 0; }
int ept_setDeepSleepMode(void) { record("ept_setDeepSleepMode()"); return 0; }
int ept_setEchoCancel(uint8_t f) { record("ept_setEchoCancel(%u)", f); return 0; }
// Always reports a power level of 2.
int ept_getPowerLevel(void) { record("ept_getPowerLevel()"); return 2; }
int ept_aec_cng(int o, int v) { record("ept_aec_cng(%d,%d)", o, v); return g_fakes.deviceResult; }
int ept_setSidetone(int m) { record("ept_setSidetone(%d)", m); return 0; }
int ept_CodecTest(uint8_t v) { record("ept_CodecTest(%u)", v); return 0; }
int ept_setComfortNoise(int f) { record("ept_setComfortNoise(%d)", f); return 0; }

// ---- Fixture ----

namespace {
// The layout msgsnd and msgrcv require: a long message type followed by the payload; the 4096-byte
// buffer caps every message posted or drained here.
struct QMsg {
    long type;
    uint8_t data[4096];
};
}  // namespace

// Reads a native-endian 32-bit word through memcpy, so unaligned offsets are fine; if fewer than
// four bytes remain at off it returns 0, so a short message reads as id 0, never past its end.
uint32_t word(const Bytes &b, size_t off)
{
    uint32_t w = 0;
    if (off + 4 <= b.size())
        std::memcpy(&w, b.data() + off, 4);
    return w;
}

// Empty when off is at or past the end; otherwise strnlen is bounded by both max and the bytes
// left, so a text with no terminating zero stops at the message end.
std::string text(const Bytes &b, size_t off, size_t max)
{
    if (off >= b.size())
        return {};
    const char *p = reinterpret_cast<const char *>(b.data() + off);
    return std::string(p, strnlen(p, std::min(max, b.size() - off)));
}

void CallControlTest::SetUp()
{
    // IPC_PRIVATE gives each test new queues that no other process can reach by key; mode 0600
    // limits them to the owner.
    inQ_ = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    mmiQ_ = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    // A failed ASSERT here stops the test body; TearDown still runs and removes what was created.
    ASSERT_GE(inQ_, 0);
    ASSERT_GE(mmiQ_, 0);
    // The code under test finds its queues only through g_sipQid, so both slots are pointed at
    // this test's queues.
    g_sipQid[SIP_Q_IN] = inQ_;
    g_sipQid[SIP_Q_TO_MMI] = mmiQ_;
    // Fakes and call and SIP info are cleared before the global pointers are bound to them, so
    // each test starts from an idle call on channel 0.
    g_fakes.reset();
    CallInfo_clear(&g_CallInfo);
    SipInfo_clear(&g_SipInfo);
    g_pCallInfo[0] = &g_CallInfo;
    g_pSipInfo = &g_SipInfo;
    gStartMusicFlag = 0;
    gKeyToneFlag = 0;
    regFlag = 1;
}

void CallControlTest::TearDown()
{
    // Removing a queue discards its unread messages; the slots go back to -1 so later code cannot
    // post to removed ids.
    msgctl(inQ_, IPC_RMID, nullptr);
    msgctl(mmiQ_, IPC_RMID, nullptr);
    g_sipQid[SIP_Q_IN] = -1;
    g_sipQid[SIP_Q_TO_MMI] = -1;
}

void CallControlTest::post(const void *data, size_t len)
{
    // Zero-initialised so bytes past len are zero; type 1 because msgsnd rejects types below 1,
    // and drain accepts any type.
    QMsg m{};
    m.type = 1;
    // len must not exceed the 4096 bytes of data; nothing here checks it.
    std::memcpy(m.data, data, len);
    // IPC_NOWAIT makes a full queue fail the assertion instead of blocking the test.
    ASSERT_EQ(0, msgsnd(inQ_, &m, len, IPC_NOWAIT));
}

void CallControlTest::postRequest(uint32_t id, const void *payload, size_t payloadLen, size_t total)
{
    // Bytes 4 to 11 and everything past the payload stay zero; payloadLen must fit after byte 12
    // and total within SIP_MSG_MAX.
    uint8_t buf[SIP_MSG_MAX] = {};
    std::memcpy(buf, &id, 4);
    if (payload != nullptr)
        std::memcpy(buf + 12, payload, payloadLen);
    post(buf, total);
}

void CallControlTest::postEvent(int evId, int reason, int channel, const void *body, size_t bodyLen,
                                size_t bodyOffset)
{
    uint8_t buf[SIP_MSG_MAX] = {};
    // The header is four 32-bit words: magic, channel, event id and reason; bytes 16 to 19 stay
    // zero.
    const uint32_t magic = SIP_EV_MAGIC;
    std::memcpy(buf, &magic, 4);
    std::memcpy(buf + 4, &channel, 4);
    std::memcpy(buf + 8, &evId, 4);
    std::memcpy(buf + 12, &reason, 4);
    if (body != nullptr)
        std::memcpy(buf + bodyOffset, body, bodyLen);
    // At least the 20-byte header is sent: a 10-byte body at the default offset 20 gives 30 bytes,
    // and a body ending before byte 20 still gives 20.
    post(buf, bodyOffset + bodyLen > 20 ? bodyOffset + bodyLen : 20);
}

int CallControlTest::step()
{
    return call_main();
}

namespace {
// Every message waiting on the queue, in order; the queue is left empty.
std::vector<Bytes> drain(int q)
{
    std::vector<Bytes> out;
    QMsg m;
    for (;;) {
        // Type 0 takes the oldest message of any type; with IPC_NOWAIT an empty queue, or any
        // other failure such as a removed queue, returns below zero and ends the loop.
        ssize_t n = msgrcv(q, &m, sizeof m.data, 0, IPC_NOWAIT);
        if (n < 0)
            break;
        // n is the payload length, so each entry holds exactly the bytes that were sent.
        out.emplace_back(m.data, m.data + n);
    }
    return out;
}
} // namespace

std::vector<Bytes> CallControlTest::toMmi() { return drain(mmiQ_); }

// Draining the input queue consumes what the code under test posted, so a later step() will not
// see those messages.
std::vector<Bytes> CallControlTest::posted() { return drain(inQ_); }

std::vector<uint32_t> CallControlTest::toMmiIds()
{
    std::vector<uint32_t> ids;
    for (const Bytes &b : toMmi())
        ids.push_back(b.size() == 20 ? 0x5E01u : word(b, 0));
    return ids;
}

// The SIP adapter's bring-up, stack turn and registration switches, which start-up (sipmain) names.
void SIP_InitConfig(const char *, uint32_t, const char *, uint32_t, const char *, uint32_t, const char *, uint32_t,
                    int32_t, int32_t, int32_t, int32_t, const char *, const char *, const char *, const char *,
                    const char *, uint32_t, const char *, const char *, const char *, const char *, const char *,
                    uint8_t, const char *, const char *, const char *, const char *)
{
    // Records the call only; every parameter is ignored.
    record("SIP_InitConfig()");
}
int SIP_InitStack(void)
{
    record("SIP_InitStack()");
    // Stack bring-up always fails with -1.
    return -1;
}
int SIP_Destruct(void) { return 0; }
int SIP_StackTick(void) { return 0; }
// Runs the given step once, if there is one, ignores its result and returns 0.
int SIP_RunTask(int (*step)(void))
{
    if (step)
        step();
    return 0;
}
// Zero-initialised as globals; nothing here reads or sets them.
TraceSwitch g_stackLogLevel;
int g_regDatePrintInterval;
int64_t g_regDatePrintLast;
int64_t g_regDatePrintNext;
