// Fuzz target: what arrives on the task's input queue, the MMI's requests and internal call events from
// any sender, through the dispatcher, the converters and the call state machine: one step of the call
// thread per message, over real private queues, as voipd serves them after its start message, with the
// SIP side up on loopback (see sip_harness.h) and the media side on the driver simulator.
// Input: one mode byte, then messages separated by "\n%%\n" (each cut to 2048 bytes). A message with
// the start message's id is taken as the start message is (its values into the configurations).
// Mode bits: 2 calls go through the proxy, 3 the call record starts in the voice state with a waiting
// call.
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstdint>
#include <cstring>

#include "epthandler.h"
#include "fuzz_support.h"
#include "porting.h"
#include "sip_harness.h"
#include "sipcfg.h"
#include "sipfsm.h"
#include "sipipc.h"

namespace {

struct QueueMsg {
    long type;
    uint8_t data[SIP_MSG_MAX];
};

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

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    sipfuzz::startVoipd();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const int inQ = g_sipQid[SIP_Q_IN].load();
    const int mmiQ = g_sipQid[SIP_Q_TO_MMI].load();
    drain(inQ);
    drain(mmiQ);
    sip_main_getconf();
    CallInfo_clear(&g_CallInfo);
    g_pSipInfo->use_proxy.store((mode & 4) ? 1 : 0);
    if (mode & 8) {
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
        // An empty message makes no step (the call thread only waits on).
        if (len == 0)
            continue;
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
        if (msgsnd(inQ, &m, len, IPC_NOWAIT) != 0)
            continue;
        // The message, and the events the call side posts to itself on its way.
        for (int steps = 0; steps < 8 && waiting(inQ) > 0; steps++) {
            call_main();
            sipfuzz::runStack();
        }
        drain(mmiQ);
    }
    return 0;
}
