// Fuzz target: what arrives on the task's input queue, the MMI's requests and internal call events from
// any sender, through the dispatcher, the converters and the call state machine: one step of the call
// thread per message, over real private queues, as voipd serves them after its start message.
// Input: one mode byte, then messages separated by "\n%%\n" (each cut to 2048 bytes). A message with
// the start message's id is taken as the start message is (its values into the SIP configuration).
// Mode bits: 0 the INVITE cannot be sent, 1 the 200 cannot be sent, 2 calls go through the proxy,
// 3 the call record starts in the voice state with a waiting call.
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "interim_media.h"
#include "interim_process.h"
#include "interim_sip.h"
#include "porting.h"
#include "sipcfg.h"
#include "sipfsm.h"
#include "sipipc.h"

namespace {

uint8_t g_mode;
int g_inQ = -1;
int g_mmiQ = -1;

struct QueueMsg {
    long type;
    uint8_t data[SIP_MSG_MAX];
};

void removeQueues()
{
    msgctl(g_inQ, IPC_RMID, nullptr);
    msgctl(g_mmiQ, IPC_RMID, nullptr);
}

size_t waiting(int qid)
{
    msqid_ds ds{};
    return msgctl(qid, IPC_STAT, &ds) == 0 ? ds.msg_qnum : 0;
}

void drain(int qid)
{
    QueueMsg m;
    while (msgrcv(qid, &m, sizeof m.data, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
    }
}

}  // namespace

// The SIP adapter: the kit's own targets fuzz it; here it answers as the mode byte says.
int SIP_InviteSend(const char *, const char *, uint16_t, int) { return (g_mode & 1) ? -1 : 0; }
int SIP_Alerting(int) { return 0; }
int SIP_Answer(int) { return (g_mode & 2) ? -1 : 0; }
int SIP_Release(int) { return 0; }
int SIP_CallKill(int) { return 0; }
int SIP_MessageSend(const char *, const char *, const char *, uint16_t, const char *, const char *, const char *,
                    const char *, const char *, const char *) { return 0; }
int SIP_McidSend(int, const char *, uint16_t) { return 0; }
int SIP_MessageReject(int) { return 0; }
int SIP_RegStop(void) { return 0; }
int SIP_RegReStart(int) { return 0; }
int SIP_ChangeTelNumber(const char *) { return 0; }
int Reg_manualAction(uint32_t) { return 0; }
// The adapter's bring-up and stack turn, which start-up names (start-up itself is not run here).
int SIP_Init(const char *, uint32_t, const char *, uint32_t, const char *, uint32_t, const char *, uint32_t, int32_t,
             int32_t, int32_t, int32_t, const char *, const char *, const char *, const char *, const char *,
             uint32_t, const char *, const char *, const char *, const char *, const char *, uint8_t, const char *,
             const char *, const char *, const char *) { return -1; }
int SIP_Destruct(void) { return 0; }
int SIP_StackTick(void) { return 0; }
int SIP_RunTask(int (*)(void)) { return 0; }
int g_stackLogLevel;
int g_regDatePrintInterval;
int64_t g_regDatePrintLast;
int64_t g_regDatePrintNext;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_private_root();
    g_inQ = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    g_mmiQ = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    if (g_inQ < 0 || g_mmiQ < 0) {
        perror("fuzz_mmi: msgget");
        abort();
    }
    atexit(removeQueues);
    g_sipQid[SIP_Q_IN] = g_inQ;
    g_sipQid[SIP_Q_TO_MMI] = g_mmiQ;
    // The call thread's records as start-up leaves them.
    SipInfo_clear(&g_SipInfo);
    g_pSipInfo = &g_SipInfo;
    g_pCallInfo[0] = &g_CallInfo;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    g_mode = data[0];
    drain(g_inQ);
    drain(g_mmiQ);
    sip_main_getconf();
    CallInfo_clear(&g_CallInfo);
    g_pSipInfo->use_proxy.store((g_mode & 4) ? 1 : 0);
    if (g_mode & 8) {
        g_CallInfo.state.store(SIP_ST_VOICE);
        g_CallInfo.callId = 1;
        g_CallInfo.callWaiting = 1;
    }
    gStartMusicFlag.store(0);
    gKeyToneFlag.store(0);
    g_callTestModel.store(0);
    regFlag.store(1);

    FuzzMessages msgs(data + 1, size - 1);
    const uint8_t *msg;
    size_t len;
    while (msgs.next(msg, len)) {
        if (len > SIP_MSG_MAX)
            len = SIP_MSG_MAX;
        uint32_t id = 0;
        std::memcpy(&id, msg, len < sizeof id ? len : sizeof id);
        if (id == MMI_SIPMAIN_START) {
            MmiSip_sipStart_msg_Type start{};
            std::memcpy(&start, msg, len < sizeof start ? len : sizeof start);
            mmiTosipconf(&start);
            ept_initConfig(start.ringType, start.ringVolume, start.keyType, start.keyVolume, start.callVolume,
                           start.vibratorMode, start.bindingDeviceID, start.headsetLevel, start.speakerVolume,
                           start.pktPeriodFlag, start.sidetoneLevel);
            continue;
        }
        QueueMsg m;
        m.type = 1;
        std::memcpy(m.data, msg, len);
        if (msgsnd(g_inQ, &m, len, IPC_NOWAIT) != 0)
            continue;
        // The message, and the events the state machine posts to itself on its way.
        for (int steps = 0; steps < 8 && waiting(g_inQ) > 0; steps++)
            call_main();
        drain(g_mmiQ);
    }
    return 0;
}
