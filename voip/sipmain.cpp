// The VoIP task's process: configuration probe, start-up, start-message wait, call thread, stack thread.
#include "sipmain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <semaphore.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "dbgmain.h"
#include "host.h"
#include "epthandler.h"
#include "polyhandler.h"
#include "sipipc_dev.h"
#include "Qel_app.h"
#include "porting.h"
#include "s_debug.h"
#include "s_os.h"
#include "sip2main.h"
#include "sipcfg.h"
#include "sipfsm.h"
#include "sipipc.h"
#include "task_switches.h"

std::atomic<uint8_t> gSystemModel{0};
uint8_t s_registrationMode = SIP_MODE;
std::atomic<int32_t> g_sipMainStarted{0};
std::atomic<int32_t> g_sipStackState{0};

namespace {

enum {
    PROBE_MAX = 16384,              // bytes of the configuration command's output that are read
    MAIN_PRIO = 72,                 // main thread, FIFO
    CALL_THREAD_PRIO = 46,          // sip_main, FIFO
    CALL_THREAD_STACK = 32768,
    STACK_THREAD_PRIO = 45,         // sip_stackMain, FIFO
    STACK_THREAD_STACK = 65536,
    TURN_PAUSE_MS = 50,             // start wait and stack thread turns
    FAILED_STACK_SLEEP_S = 10,
    MIN_ADDR_LEN = 4,               // a proxy or registrar text shorter than this counts as none
};

char s_probeText[PROBE_MAX + 1];    // all that is read, plus the terminator
pthread_t s_callThread;
pthread_t s_stackThread;
sem_t s_sipSem[2];                  // initialised at start-up; nothing waits on them
uint8_t s_startBuf[SIP_Q_MAX_DATA]; // start wait's receive buffer

// Runs a configuration query and leaves its output, as one text, in s_probeText ("" on failure).
const char *probe(const char *cmd)
{
    if (host_shell_output(cmd, s_probeText, sizeof s_probeText) < 0)
        s_probeText[0] = '\0';
    return s_probeText;
}

// Requests served before the start message.
bool isEarlyRequest(uint32_t id)
{
    return id == 0x8008 || (id >= 0x800D && id <= 0x8016) || id == 0x8018 || (id >= 0x8020 && id <= 0x802A) ||
           id == 0x802C;
}

// Early requests skipped while the call-test flag is set (ringing and side tone).
bool isCallTestSkipped(uint32_t id)
{
    return id == 0x8010 || id == 0x8011 || id == 0x8012 || id == 0x8024;
}

const char *addrOrNull(const char *text)
{
    return strlen(text) >= MIN_ADDR_LEN ? text : nullptr;
}

// The SIP settings that the stack thread starts from, taken before the call and stack threads exist:
// the proxy (and the use-proxy flag that a dial reads), the registrar, the own number of the
// "Quorvane-YRB" system; then the adapter's records are filled from them. The call thread may change
// the number as soon as it runs, and finds every record whole; the stack thread only builds the stack.
void sip_adapterConfig(void)
{
    SipInfo *cfg = g_pSipInfo;
    const char *proxy = addrOrNull(cfg->proxy_addr);
    const char *registrar = addrOrNull(cfg->registrar_addr);
    cfg->use_proxy = proxy != nullptr ? 1 : 0;
    if (gSystemModel == SIP_SYSTEM_MODEL_YRB)
        snprintf(cfg->my_tel_number, sizeof cfg->my_tel_number, "%.16s", cfg->auth_name);
    else
        S_DBG(S_DBG_MOD_SIP, 3, "<VoIP> It's not the YRB System(%d)", gSystemModel.load());
    SIP_InitConfig(registrar, cfg->registrar_port, proxy, cfg->proxy_port, cfg->my_ip_addr, cfg->sip_port,
                   cfg->my_ip_addr, cfg->rtp_port, cfg->codec_pt[0], cfg->codec_pt[1], cfg->codec_pt[2],
                   cfg->codec_pt[3], cfg->codec_name[0], cfg->codec_name[1], cfg->codec_name[2],
                   cfg->codec_name[3], cfg->my_tel_number, cfg->default_expire, cfg->auth_name,
                   cfg->auth_password, cfg->hw_version, cfg->fw_version, cfg->sw_version,
                   static_cast<uint8_t>(cfg->auth_flag), cfg->auth_user, cfg->auth_realm, cfg->auth_nonce,
                   cfg->auth_response);
}

void startThread(pthread_t *tid, int stack, int prio, void *(*body)(void *), const char *failLine)
{
    if (!s_os_pthread_create(tid, stack, S_OS_SCHED_FIFO, prio, body, nullptr)) {
        S_DBG(S_DBG_MOD_SIP, 0, "%s", failLine);
        exit(1);
    }
}

} // namespace

void sip_configProbe(void)
{
    if (strstr(probe("config get SYSTEM_MODEL"), "Quorvane-YRB") != nullptr)
        gSystemModel = SIP_SYSTEM_MODEL_YRB;
    const char *mode = probe("config get REG_MODE");
    if (strstr(mode, "SIP_MODE") != nullptr)
        s_registrationMode = SIP_MODE;
    else if (strstr(mode, "PA_MODE") != nullptr)
        s_registrationMode = PA_MODE;
    else
        s_registrationMode = SIP_MODE;
    printf("REG_MODE = %d \n", s_registrationMode);
}

int VoIPTask_Start(int, char **)
{
    printf("VoIPTask_Start \n");
    sip_dbg_init();
    if (!s_os_sched_setscheduler(static_cast<int>(getpid()), S_OS_SCHED_FIFO, MAIN_PRIO))
        S_DBG(S_DBG_MOD_SIP, 0, "s_os_sched_setscheduler() FAIL !!!");
    sip_main_init();
    sip_linkMedia();
    ept_init();
    SIP_Q_INIT(SIP_Q_KEY_INPUT, SIP_Q_COUNT);
    if (sip_waitStartMsg() == 0)
        S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Sipmain received sipmain start msg from MMI ^^)v");
    sip_adapterConfig();

    s_callThread = pthread_t();
    s_stackThread = pthread_t();
    startThread(&s_callThread, CALL_THREAD_STACK, CALL_THREAD_PRIO, sip_main,
                "<VoIP>pthread_create(sip_main) error !");
    S_DBG(S_DBG_MOD_SIP, 3, "VoIPTask_Start : s_registrationMode == SIP_MODE");
    startThread(&s_stackThread, STACK_THREAD_STACK, STACK_THREAD_PRIO, sip_stackMain,
                "<VoIP>pthread_create(sip_stackMain) error !");
    for (;;)
        sleep(60);
}

int sip_main_init(void)
{
    printf("sip_main_init \n");
    g_sipPrintfTrace = 1;
    g_dtmfPayloadType = 101;
    g_sipTraceOn = 0;
    g_callTraceLevel = 0;
    g_regTraceLevel = 0;
    g_transcTraceLevel = 0;
    g_sipQueueDump = 0;
    g_stackLogLevel = 0;
    g_regDatePrintInterval = 0;
    g_regDatePrintLast = 0;
    g_regDatePrintNext = 0;
    g_noQosReport = 0;
    g_telEscapeMode = 0;

    SipInfo_clear(&g_SipInfo);
    g_pSipInfo = &g_SipInfo;
    CallInfo_clear(&g_CallInfo);
    g_pCallInfo[0] = &g_CallInfo;
    SIP_SEM_INIT(&s_sipSem[0]);
    SIP_SEM_INIT(&s_sipSem[1]);
    sip_main_getconf();
    return 0;
}

int sip_waitStartMsg(void)
{
    bool idleCheck = true;
    for (;;) {
        int n = SIP_Q_RECV_NOWAIT(g_sipQid[SIP_Q_IN], s_startBuf, sizeof s_startBuf);
        if (n > 0) {
            uint32_t id;
            memcpy(&id, s_startBuf, sizeof id);
            if (id == MMI_SIPMAIN_START) {
                MmiSip_sipStart_msg_Type start;
                memcpy(&start, s_startBuf, sizeof start);
                mmiTosipconf(&start);
                ept_initConfig(start.ringType, start.ringVolume, start.keyType, start.keyVolume, start.callVolume,
                               start.vibratorMode, start.bindingDeviceID, start.headsetLevel, start.speakerVolume,
                               start.pktPeriodFlag, start.sidetoneLevel);
                g_sipMainStarted = 1;
                return 0;
            }
            if (isEarlyRequest(id)) {
                if (!(g_callTestModel == 1 && isCallTestSkipped(id)))
                    MMI_TO_CALL_MSG_CONVERT(s_startBuf, s_startBuf);
                idleCheck = g_callTestModel == 0;
            }
            // every other message (call requests, registration, stream stop, call events) is dropped
        }
        if (idleCheck && poly_Status() == 0) {
            gKeyToneFlag = 0;
            idleCheck = false;
            ept_muteIdleGain();
            ept_setSleepMode(0);
        }
        SIP_MSLEEP(TURN_PAUSE_MS);
    }
}

void *sip_main(void *)
{
    prctl(PR_SET_NAME, "sip_main", 0, 0, 0);
    for (;;) {
        SIP_RunTask(call_main);
        // player watch: once start or end music, or a key tone, has ended
        if (gStartMusicFlag == 1 && poly_Status() == 0) {
            CALL2PHONE_SM_END_IND();
            ept_bindDevice();
            ept_setSleepMode(0);
            gStartMusicFlag = 0;
        }
        if (gKeyToneFlag == 1 && poly_Status() == 0) {
            ept_muteIdleGain();
            ept_setSleepMode(0);
            gKeyToneFlag = 0;
        }
    }
    return nullptr;
}

void *sip_stackMain(void *)
{
    prctl(PR_SET_NAME, "sip_stackMain", 0, 0, 0);
    g_sipStackState = 0;

    bool released = false;
    for (;;) {
        switch (g_sipStackState.load()) {
        case 0:
            S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>SIP Stack Init Start... ^^)v");
            if (SIP_InitStack() == 0) {
                g_sipStackState = 1;
                S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>SIP Stack Init Success... ^^)v");
            } else {
                g_sipStackState = 2;
                S_DBG(S_DBG_MOD_SIP, 0, "<VoIP>ERROR!! SIP Stack Init Fail..  '_')/");
            }
            break;
        case 1:
            if (s_registrationMode == SIP_MODE)
                SIP_StackTick();
            break;
        case 2:
            if (!released) { // a failed bring-up is released once and never retried
                SIP_Destruct();
                released = true;
            }
            sleep(FAILED_STACK_SLEEP_S);
            break;
        default:
            g_sipStackState = 2;
            break;
        }
        SIP_MSLEEP(TURN_PAUSE_MS);
    }
    return nullptr;
}

int CallState(void)
{
    int state = g_pCallInfo[0]->state;
    S_DBG(S_DBG_MOD_SIP, 4, "g_pCallInfo[0].state : %02x", state);
    return state;
}

const char *sip_getHwVersion(void)
{
    return "HW_V0.3.1";
}

const char *sip_getSwVersion(void)
{
    return "SW_V1.0.0";
}

uint32_t sip_getVersionNumber(void)
{
    return 0x20100;
}
