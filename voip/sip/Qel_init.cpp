// Bring-up of the SIP adapter: its configuration, the stack with its manager handles, the adapter's
// pool "APP_POOL", the event-handler records, the first register client and the SDP library; the
// five fixed object slots and their take and release operations; release of a failed bring-up.
// The records are set up at start-up, before the call and stack threads exist; the stack is built
// later in the stack thread, under the kit lock, so that every operation of another thread finds the
// records whole and the stack either up or not yet there.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Qel_app.h"
#include "Qel_seli.h"
#include "Qel_trace.h"
#include "s_debug.h"
#include "sip2main.h"
#include "sipmain.h"

// Trace filter handed to the stack as its default log filters when SIP_Init_MakeStack builds it;
// it must be set before the stack is built to take effect there.
TraceSwitch g_stackLogLevel;

namespace {

// The adapter's records are static storage; SIP_InitConfig zeroes them and points the g_p* globals
// at them, so they exist whether or not the stack is ever built.
AppCfg s_cfg;
AppMgr s_mgr;
AppRegClient s_reg;
AppCallLeg s_call;
// AppTranscAlloc uses only indexes 0 (outgoing) and 1 (incoming) of this array;
// AppTranscGetByIndex accepts any index below APP_TRANSC_SLOTS.
AppTransc s_transc[APP_TRANSC_SLOTS];
AppCallTransc s_callTransc;

// Filled with the kit's defaults by RvSipStackInitCfg, then partly overridden; it is read again
// after construction to size the adapter's pool.
RvSipStackCfg s_stackCfg;

// The stack may be used: set once the bring-up built it, cleared by SIP_Destruct.
std::atomic<bool> s_stackUp{false};
// Set once the bring-up is complete (records, slots and register client made): the other threads'
// entry points read the adapter's records only after they see it.
std::atomic<bool> s_adapterReady{false};

// Copies a text cut to its field; an absent text leaves the field as it is.
void copyText(char *dst, size_t size, const char *src)
{
    // A null source or a zero-sized field changes nothing, so a caller's absent argument keeps the
    // zeroed or default value.
    if (!src || size == 0)
        return;
    // At most size-1 characters are copied, so the field is always terminated: with size 16 and a
    // 20-character source, 15 characters are copied and dst[15] becomes the terminator.
    const size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Default registrar and proxy port, used by SIP_InitConfig whenever the caller passes port 0.
int32_t defaultPort()
{
    if (gSystemModel == 1)
        return 5060;
    S_DBG(S_DBG_MOD_SIP, 3, "gSystemModel = %d\n", gSystemModel.load());
    return gSystemModel == SIP_SYSTEM_MODEL_YRB ? 5060 : 5080;
}

RvBool kitAuthGate(void)
{
    // The kit's own Authorization goes into REGISTER except on the "Quorvane-YRB" system.
    return gSystemModel != SIP_SYSTEM_MODEL_YRB ? RV_TRUE : RV_FALSE;
}

} // namespace

AppCfg *g_pCfg;
AppMgr *g_pAppMgr;
AppRegClient *g_pAppReg;
AppCallLeg *g_pAppCall;
AppTransc *g_pAppTransc;
AppCallTransc *g_pAppCallTransc;

// Set to 1 only by AppAuthStore when all four texts are non-empty; readers decide from it alone
// whether the stored Authorization is used.
std::atomic<uint8_t> auth_flag{0};
char g_authUserName[APP_AUTH_LEN];
char g_authRealm[APP_AUTH_LEN];
char g_authNonce[APP_AUTH_LEN];
char g_authResponse[APP_AUTH_LEN];

bool AppStackUp(void) { return s_stackUp.load(); }
// Acquire load pairing with the release store at the end of SIP_InitStack: a thread that sees true
// also sees the records and register client that were written before it.
bool AppReady(void) { return s_adapterReady.load(std::memory_order_acquire); }

// Each text is cut to APP_AUTH_LEN-1 characters by snprintf, and a null argument stores an empty
// text, which then forces auth_flag to 0.
void AppAuthStore(const char *user, const char *realm, const char *nonce, const char *response)
{
    snprintf(g_authUserName, sizeof g_authUserName, "%s", user ? user : "");
    snprintf(g_authRealm, sizeof g_authRealm, "%s", realm ? realm : "");
    snprintf(g_authNonce, sizeof g_authNonce, "%s", nonce ? nonce : "");
    snprintf(g_authResponse, sizeof g_authResponse, "%s", response ? response : "");
    // An incomplete Authorization is never sent.
    auth_flag = (g_authUserName[0] && g_authRealm[0] && g_authNonce[0] && g_authResponse[0]) ? 1 : 0;
}

// The flag is cleared first; realm, nonce and response are wiped, while the user name is kept.
void AppAuthClear(void)
{
    auth_flag = 0;
    memset(g_authRealm, 0, sizeof g_authRealm);
    memset(g_authNonce, 0, sizeof g_authNonce);
    memset(g_authResponse, 0, sizeof g_authResponse);
}

// Pre-increment, so ids start at 1 after a zeroed manager; a null manager yields 0. SIP_Destruct
// keeps nextId, so ids go on rising across a stack rebuild.
uint32_t AppGetNextId(AppMgr *mgr) { return mgr ? ++mgr->nextId : 0; }

// Convenience entry that does both phases at once; the configuration phase cannot fail, so the
// result is that of SIP_InitStack (0, or -1 on a failed bring-up step).
int SIP_Init(const char *registrarAddr, uint32_t registrarPort, const char *proxyAddr, uint32_t proxyPort,
             const char *myIpAddr, uint32_t sipPort, const char *mediaIpAddr, uint32_t rtpPort,
             int32_t codec0, int32_t codec1, int32_t codec2, int32_t codec3,
             const char *codecName0, const char *codecName1, const char *codecName2, const char *codecName3,
             const char *myTelNumber, uint32_t defaultExpire, const char *authName, const char *password,
             const char *hwVersion, const char *fwVersion, const char *swVersion, uint8_t authFlag,
             const char *authUser, const char *authRealm, const char *authNonce, const char *authResponse)
{
    SIP_InitConfig(registrarAddr, registrarPort, proxyAddr, proxyPort, myIpAddr, sipPort, mediaIpAddr, rtpPort,
                   codec0, codec1, codec2, codec3, codecName0, codecName1, codecName2, codecName3, myTelNumber,
                   defaultExpire, authName, password, hwVersion, fwVersion, swVersion, authFlag, authUser,
                   authRealm, authNonce, authResponse);
    return SIP_InitStack();
}

void SIP_InitConfig(const char *registrarAddr, uint32_t registrarPort, const char *proxyAddr, uint32_t proxyPort,
                    const char *myIpAddr, uint32_t sipPort, const char *mediaIpAddr, uint32_t rtpPort,
                    int32_t codec0, int32_t codec1, int32_t codec2, int32_t codec3,
                    const char *codecName0, const char *codecName1, const char *codecName2,
                    const char *codecName3, const char *myTelNumber, uint32_t defaultExpire,
                    const char *authName, const char *password, const char *hwVersion, const char *fwVersion,
                    const char *swVersion, uint8_t authFlag, const char *authUser, const char *authRealm,
                    const char *authNonce, const char *authResponse)
{
    // Every record is zeroed before use, so fields the caller does not supply start at zero, and
    // any earlier slot or registration state is discarded.
    g_pAppMgr = &s_mgr;
    memset(&s_mgr, 0, sizeof s_mgr);
    g_pCfg = &s_cfg;
    memset(&s_cfg, 0, sizeof s_cfg);
    memset(&s_call, 0, sizeof s_call);
    memset(&s_reg, 0, sizeof s_reg);
    memset(s_transc, 0, sizeof s_transc);
    memset(&s_callTransc, 0, sizeof s_callTransc);
    g_pAppCall = &s_call;
    g_pAppReg = &s_reg;
    g_pAppTransc = s_transc;
    g_pAppCallTransc = &s_callTransc;

    // Defaults first; each later non-zero port or non-null text overrides its default.
    AppCfg *cfg = g_pCfg;
    cfg->reg_use = 1;
    cfg->registrar_port = defaultPort();
    cfg->proxy_use = 0;
    cfg->proxy_port = defaultPort();
    cfg->default_expire = static_cast<int32_t>(defaultExpire);
    cfg->sip_port = 5060;
    cfg->rtp_port = 8004;

    copyText(cfg->proxy_addr, sizeof cfg->proxy_addr, proxyAddr);
    copyText(cfg->registrar_addr, sizeof cfg->registrar_addr, registrarAddr);
    copyText(cfg->my_ip_addr, sizeof cfg->my_ip_addr, myIpAddr);
    copyText(cfg->media_ip_addr, sizeof cfg->media_ip_addr, mediaIpAddr);
    // A port of 0 means "use the default": for example proxyPort 0 keeps defaultPort(), while 5070
    // replaces it.
    if (proxyPort)
        cfg->proxy_port = static_cast<int32_t>(proxyPort);
    if (registrarPort)
        cfg->registrar_port = static_cast<int32_t>(registrarPort);

    // On this system model the caller's SIP and RTP ports are ignored and fixed values are used.
    if (gSystemModel == SIP_SYSTEM_MODEL_YRB) {
        cfg->sip_port = 5060;
        cfg->rtp_port = 9000;
    } else {
        if (sipPort)
            cfg->sip_port = static_cast<int32_t>(sipPort);
        if (rtpPort)
            cfg->rtp_port = static_cast<int32_t>(rtpPort);
    }

    const int32_t pts[APP_CODEC_MAX] = {codec0, codec1, codec2, codec3};
    const char *names[APP_CODEC_MAX] = {codecName0, codecName1, codecName2, codecName3};
    for (int i = 0; i < APP_CODEC_MAX; ++i) {
        // A zero payload type leaves the field as zeroed above; names are copied independently, so
        // a slot can get a name with payload type 0.
        if (pts[i])
            cfg->codec_pt[i] = pts[i];
        copyText(cfg->codec_name[i], sizeof cfg->codec_name[i], names[i]);
    }
    copyText(cfg->my_tel_number, sizeof cfg->my_tel_number, myTelNumber);
    copyText(cfg->auth_name, sizeof cfg->auth_name, authName);
    copyText(cfg->password, sizeof cfg->password, password);
    copyText(cfg->hw_version, sizeof cfg->hw_version, hwVersion);
    copyText(cfg->fw_version, sizeof cfg->fw_version, fwVersion);
    copyText(cfg->sw_version, sizeof cfg->sw_version, swVersion);

    // Only an authFlag of exactly 1 loads the given credentials; any other value just turns the
    // flag off without touching the stored texts.
    if (authFlag == 1) {
        AppAuthStore(authUser, authRealm, authNonce, authResponse);
    } else {
        auth_flag = 0;
    }
}

// Builds the stack and its records in a fixed order: stack, manager handles, pool, event handlers,
// then the register client and SDP. A failing step returns -1 with the stack flags unchanged,
// leaving cleanup to SIP_Destruct.
int SIP_InitStack(void)
{
    // Outside SIP mode nothing is built and success is returned, so AppReady stays false.
    if (s_registrationMode != SIP_MODE)
        return 0;
    if (!g_pCfg)
        return -1;
    RvSipStackResolveHost(g_pCfg->registrar_addr); // a name is looked up before the kit lock is taken
    // Held until return; every later step runs under the kit lock, so no other thread's kit call
    // can interleave with a half-built stack.
    AppKitLock lock;
    const AppCfg *cfg = g_pCfg;
    if (SIP_Init_MakeStack() != 0)
        return -1;
    SIP_Init_GetHandles();
    if (SIP_Init_MakePool() != 0)
        return -1;
    if (SIP_Init_MakeCallBack() < 0)
        return -1;
    // Marked up before the register client is made, since SIP_Init_MakeRegClient works on the
    // stack just built.
    s_stackUp = true;
    if (cfg->reg_use) {
        if (SIP_Init_MakeRegClient() != 0)
            return -1;
        g_regNeverRegistered = 1;
        AppRegRefusalReset();
    }
    SDP_Init();
    // Published last, after the register client and SDP, so readers that pass AppReady find every
    // record in place.
    s_adapterReady.store(true, std::memory_order_release);
    return 0;
}

namespace {
void kitLogLine(const char *line) { S_DBG(S_DBG_MOD_SIP, 4, "%s", line); }
} // namespace

// Overrides only the limits and addresses listed below; everything else keeps the kit's defaults.
int SIP_Init_MakeStack(void)
{
    RvSipStackSetLogSink(kitLogLine); // the kit's own error lines reach the log service, never stdout
    RvSipStackInitCfg(sizeof s_stackCfg, &s_stackCfg);
    s_stackCfg.maxCallLegs = 10;
    s_stackCfg.maxTransactions = 30;
    s_stackCfg.maxRegClients = 10;
    s_stackCfg.generalLingerTimer = 1000;
    copyText(s_stackCfg.localUdpAddress, sizeof s_stackCfg.localUdpAddress, g_pCfg->my_ip_addr);
    copyText(s_stackCfg.localTcpAddress, sizeof s_stackCfg.localTcpAddress, g_pCfg->my_ip_addr);
    s_stackCfg.localUdpPort = g_pCfg->sip_port;
    s_stackCfg.localTcpPort = g_pCfg->sip_port;
    s_stackCfg.defaultLogFilters = g_stackLogLevel;

    if (RvSipStackConstruct(sizeof s_stackCfg, &s_stackCfg, &g_pAppMgr->hStack) != RV_OK) {
        S_DBG(S_DBG_MOD_SIP, 0, "RvSipStackConstruct() failed in AppInit");
        g_pAppMgr->hStack = 0;
        return -1;
    }
    S_DBG(S_DBG_MOD_SIP, 3, "<SIP>RvSipStackConstruct func is Called... ^^)v");
    // The pool size is taken from the stack's configuration with floors of 50 pages and 512 bytes:
    // 30 pages of 256 bytes become 50 pages of 512, while 100 pages of 1024 are kept.
    g_pAppMgr->poolNumOfPages = s_stackCfg.generalPoolNumofPages < 50 ? 50 : s_stackCfg.generalPoolNumofPages;
    g_pAppMgr->poolPageSize = s_stackCfg.generalPoolPageSize < 512 ? 512 : s_stackCfg.generalPoolPageSize;
    return 0;
}

int SIP_Init_GetHandles(void)
{
    AppMgr *m = g_pAppMgr;
    // Needs the hStack set by SIP_Init_MakeStack; the handles stored here are what the pool and
    // event-handler steps use.
    RvSipStackGetRegClientMgrHandle(m->hStack, &m->hRegClientMgr);
    RvSipStackGetCallLegMgrHandle(m->hStack, &m->hCallLegMgr);
    RvSipStackGetTransactionMgrHandle(m->hStack, &m->hTranscMgr);
    RvSipStackGetTransportMgrHandle(m->hStack, &m->hTransportMgr);
    RvSipStackGetMsgMgrHandle(m->hStack, &m->hMsgMgr);
    RvSipStackGetLogHandle(m->hStack, &m->hLog);
    RvSipStackGetSelectEngineHandle(m->hStack, &m->hSelect);
    RvSipStackGetAuthenticatorHandle(m->hStack, &m->hAuthenticator);
    RvSipStackGetSubsMgrHandle(m->hStack, &m->hSubsMgr);
    return 0;
}

int SIP_Init_MakePool(void)
{
    // Sized from the figures kept by SIP_Init_MakeStack, so this must run after it and after
    // GetHandles has supplied hLog.
    g_pAppMgr->hPool = RPOOL_Construct(g_pAppMgr->poolPageSize, g_pAppMgr->poolNumOfPages, g_pAppMgr->hLog, 1,
                                       "APP_POOL");
    if (!g_pAppMgr->hPool) {
        S_DBG(S_DBG_MOD_SIP, 1, "RPOOL_Construct() failed in AppInit()");
        return -1;
    }
    return 0;
}

// Registers the adapter's handlers with each manager in turn and stops at the first failure,
// returning the kit's status; handlers already set stay set.
int SIP_Init_MakeCallBack(void)
{
    AppMgr *m = g_pAppMgr;
    RvSipCallLegEvHandlers call{};
    call.pfnCallLegCreatedEvHandler = AppCallLegCreatedEv;
    call.pfnStateChangedEvHandler = AppCallLegStateChangedEv;
    call.pfnMsgToSendEvHandler = AppCallLegMsgToSendEv;
    call.pfnMsgReceivedEvHandler = AppCallLegMsgReceivedEv;
    call.pfnModifyStateChangedEvHandler = AppCallLegModifyStateChangedEv;
    call.pfnReferStateChangedEvHandler = AppCallLegReferStateChangedEv;
    call.pfnReferNotifyEvHandler = AppCallLegReferNotifyEv;
    call.pfnTranscCreatedEvHandler = AppCallLegTranscCreatedEv;
    call.pfnTranscStateChangedEvHandler = AppCallLegTranscStateChangedEv;
    RvStatus rv = RvSipCallLegMgrSetEvHandlers(m->hCallLegMgr, &call, sizeof call);
    if (rv != RV_OK) {
        S_DBG(S_DBG_MOD_SIP, 1, "RvSipCallLegMgrSetEvHandlers() failed in MgrRegisterCallBacks() (rv=%d)", rv);
        return rv;
    }
    RvSipRegClientEvHandlers reg{};
    reg.pfnStateChangedEvHandler = AppRegClientStateChangedEv;
    reg.pfnMsgToSendEvHandler = AppRegClientMsgToSendEv;
    reg.pfnMsgReceivedEvHandler = AppRegClientMsgReceivedEv;
    rv = RvSipRegClientMgrSetEvHandlers(m->hRegClientMgr, &reg, sizeof reg);
    // The authorization gate is installed only if the register handlers were accepted, and a
    // failure of either is reported together.
    if (rv == RV_OK)
        rv = RvSipRegClientMgrSetAuthGate(m->hRegClientMgr, kitAuthGate);
    if (rv != RV_OK) {
        S_DBG(S_DBG_MOD_SIP, 1, "RvSipRegClientMgrSetEvHandlers() failed in MgrRegisterCallBacks() (rv=%d)", rv);
        return rv;
    }
    RvSipTransactionEvHandlers transc{};
    transc.pfnEvTransactionCreated = AppTransactionCreatedEv;
    transc.pfnEvStateChanged = AppTransactionStateChangedEv;
    transc.pfnEvMsgToSend = AppTransactionMsgToSendEv;
    transc.pfnEvMsgReceived = AppTransactionMsgReceivedEv;
    // The transaction manager receives the adapter's manager record as context along with its
    // handlers.
    rv = RvSipTransactionMgrSetEvHandlers(m->hTranscMgr, m, &transc, sizeof transc);
    if (rv != RV_OK) {
        S_DBG(S_DBG_MOD_SIP, 1, "RvSipTransactionMgrSetEvHandlers() failed in MgrRegisterCallBacks() (rv=%d)", rv);
        return rv;
    }
    RvSipAuthenticatorEvHandlers auth{};
    auth.pfnSharedSecretAuthenticationHandler = AppAuthenticatorSharedSecretEv;
    auth.pfnMD5AuthenticationHandler = AppAuthenticatorMD5Ev;
    rv = RvSipAuthenticationSetEventHandlers(m->hAuthenticator, &auth, sizeof auth);
    if (rv != RV_OK) {
        S_DBG(S_DBG_MOD_SIP, 1, "RvSipAuthenticationSetEventHandlers() failed in MgrRegisterCallBacks() (rv=%d)", rv);
        return rv;
    }
    return 0;
}

int SDP_Init(void)
{
    if (rvSdpMgrConstruct() != RV_OK) {
        S_DBG(S_DBG_MOD_SIP, 1, "SDP_Init() - Fail !");
        return -1;
    }
    // Recorded so that SDP_Destruct tears the library down only if it was built.
    g_pAppMgr->sdpBuilt = true;
    S_DBG(S_DBG_MOD_SIP, 3, "SDP_Init() - Success !");
    return 0;
}

// Idempotent: a second call, or a call before SDP_Init, does nothing.
int SDP_Destruct(void)
{
    if (g_pAppMgr && g_pAppMgr->sdpBuilt) {
        rvSdpMgrDestruct();
        g_pAppMgr->sdpBuilt = false;
    }
    return 0;
}

// Takes the kit lock first, so no kit callback or locked operation runs while the stack is torn
// down; the flags drop before anything is freed.
int SIP_Destruct(void)
{
    AppKitLock lock;
    // No adapter operation may reach the stack from here on.
    s_stackUp = false;
    s_adapterReady = false;
    // Before SIP_InitConfig has run there are no records, so there is nothing to free.
    if (!g_pAppMgr)
        return 0;
    SDP_Destruct();
    AppMgr *m = g_pAppMgr;
    if (m->hPool) {
        RPOOL_Destruct(m->hPool);
        m->hPool = 0;
    }
    // The pool is freed before the stack whose log handle it was built with.
    if (m->hStack)
        RvSipStackDestruct(m->hStack);
    // Forget every handle of the destroyed stack.
    const uint32_t nextId = m->nextId;
    // Wiping the manager clears hStack, hPool, every kit handle and sdpBuilt, so a later bring-up
    // starts from nothing; only the id counter survives.
    memset(m, 0, sizeof *m);
    m->nextId = nextId;
    // The register client's kit handle belonged to the destroyed stack and is cleared with it.
    if (g_pAppReg)
        g_pAppReg->hRegClient = 0;
    return 0;
}

// All four payload types are stored as given, but names are set only for leading entries up to the
// first -1, and an unknown type leaves its name as it was: (0, 18, -1, 8) names slots 0 and 1 PCMU
// and G729 and leaves the names of slots 2 and 3 untouched.
int AppCfgSetCodecs(int32_t pt0, int32_t pt1, int32_t pt2, int32_t pt3)
{
    const int32_t pts[APP_CODEC_MAX] = {pt0, pt1, pt2, pt3};
    for (int i = 0; i < APP_CODEC_MAX; ++i) {
        g_pCfg->codec_pt[i] = pts[i];
    }
    for (int i = 0; i < APP_CODEC_MAX && pts[i] != -1; ++i) {
        const char *name = nullptr;
        switch (pts[i]) {
        case 0: name = "PCMU"; break;
        case 4: name = "G723"; break;
        case 8: name = "PCMA"; break;
        case 18: name = "G729"; break;
        case 102: name = "G.729a"; break;
        default: break;
        }
        if (name)
            snprintf(g_pCfg->codec_name[i], sizeof g_pCfg->codec_name[i], "%s", name);
    }
    return 0;
}

// ---- fixed object slots ----
// A dial (call thread) and an incoming INVITE (stack thread) can race for the one call-leg slot: every
// slot is taken, freed and looked up under this lock.
// A call keeps the stack thread awake (its 0.5 s wait) from the taking of its slot to its freeing,
// whichever way it goes: its retransmissions must not wait for a 30 s turn. A registration's 200
// that comes meanwhile lets the thread sleep only once the call has ended.
namespace {
// Guards every slot's inUse flag and the sleep request below; taken only for short sections with
// no kit call inside.
std::mutex s_slotLock;
using SlotGuard = std::lock_guard<std::mutex>;
// Set when a registration asks the stack thread to sleep while a call is in progress; AppCallFree
// turns it into regFlag = 1 once that call ends.
bool s_sleepAfterCall = false;
} // namespace

AppCallLeg *AppCallAlloc(void)
{
    {
        SlotGuard lock(s_slotLock);
        // One call at a time: a second caller gets null until AppCallFree clears the slot.
        if (!g_pAppCall || g_pAppCall->inUse)
            return nullptr;
        memset(g_pAppCall, 0, sizeof *g_pAppCall);
        g_pAppCall->slotIndex = 0;
        g_pAppCall->inUse = 1;
        g_pAppCall->negoPayloadType = -1;
        // Keeps the stack thread on its short wait for the life of the call, and drops any sleep
        // request left over from an earlier call.
        regFlag = 0;
        s_sleepAfterCall = false;
    }
    // Called after the lock is released, so the wake-up never runs under the slot lock.
    seli_Wake(); // a dial's INVITE must not wait for the end of a 30 s select to be resent
    return g_pAppCall;
}

// Wiping the record also clears inUse, freeing the slot. The sleep request is honoured only when
// the adapter's own call slot is freed, but is always dropped.
int AppCallFree(AppCallLeg *call)
{
    SlotGuard lock(s_slotLock);
    if (call)
        memset(call, 0, sizeof *call);
    if (call == g_pAppCall && s_sleepAfterCall)
        regFlag = 1;
    s_sleepAfterCall = false;
    return 0;
}

// During a call the request is deferred to AppCallFree; otherwise the stack thread may sleep at
// once.
void AppRegSleep(void)
{
    SlotGuard lock(s_slotLock);
    if (g_pAppCall && g_pAppCall->inUse)
        s_sleepAfterCall = true;
    else
        regFlag = 1;
}

// Only index 0 exists, and a slot that is not in use reads as absent.
AppCallLeg *AppCallGetByIndex(int index)
{
    SlotGuard lock(s_slotLock);
    return (index == 0 && g_pAppCall && g_pAppCall->inUse) ? g_pAppCall : nullptr;
}

// Wipes the register-client record without the slot lock and returns it ready for reuse; null
// before SIP_InitConfig.
AppRegClient *AppRegClear(void)
{
    if (!g_pAppReg)
        return nullptr;
    memset(g_pAppReg, 0, sizeof *g_pAppReg);
    return g_pAppReg;
}

// Marks both the given record and the global one terminated, logging the state before and after.
int REG_Free(AppRegClient *reg)
{
    S_DBG(S_DBG_MOD_SIP, 1, "<REG>Pre Register State : %02d (g_pAppReg->eState : %02x)", reg->eState,
          g_pAppReg ? g_pAppReg->eState : 0);
    reg->eState = RVSIP_REG_CLIENT_STATE_TERMINATED;
    if (g_pAppReg)
        g_pAppReg->eState = RVSIP_REG_CLIENT_STATE_TERMINATED;
    S_DBG(S_DBG_MOD_SIP, 1, "<REG>New Register State : %02d (g_pAppReg->eState : %02x)", reg->eState,
          g_pAppReg ? g_pAppReg->eState : 0);
    return 0;
}

// Outgoing and incoming transactions each have one fixed slot, so at most one of each is live; a
// busy slot returns null.
AppTransc *AppTranscAlloc(int outgoing)
{
    SlotGuard lock(s_slotLock);
    if (!g_pAppTransc)
        return nullptr;
    const int slot = outgoing ? 0 : 1;
    AppTransc *t = &g_pAppTransc[slot];
    if (t->inUse)
        return nullptr;
    memset(t, 0, sizeof *t);
    t->slotIndex = slot;
    t->inUse = 1;
    return t;
}

// Only the flag is cleared; the contents stay until the next AppTranscAlloc of that slot wipes
// them.
int AppTranscFree(AppTransc *t)
{
    SlotGuard lock(s_slotLock);
    if (t)
        t->inUse = 0;
    return 0;
}

// Any out-of-range or free index yields null, so callers need no bounds check of their own.
AppTransc *AppTranscGetByIndex(int index)
{
    SlotGuard lock(s_slotLock);
    if (!g_pAppTransc || index < 0 || index >= APP_TRANSC_SLOTS || !g_pAppTransc[index].inUse)
        return nullptr;
    return &g_pAppTransc[index];
}

// Single slot: a second caller gets null until AppCallTransFree.
AppCallTransc *AppCallTransAlloc(void)
{
    SlotGuard lock(s_slotLock);
    if (!g_pAppCallTransc || g_pAppCallTransc->inUse)
        return nullptr;
    memset(g_pAppCallTransc, 0, sizeof *g_pAppCallTransc);
    g_pAppCallTransc->inUse = 1;
    return g_pAppCallTransc;
}

// As with AppTranscFree, the record's contents are left for the next allocation to wipe.
int AppCallTransFree(AppCallTransc *t)
{
    SlotGuard lock(s_slotLock);
    if (t)
        t->inUse = 0;
    return 0;
}
