// The register client: its record's wrappers over the kit's register-client calls, the three event
// handlers (state changed, message to send, message received), the granted expiry from the 200's
// Contact, and the stored Authorization of REGISTER.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Qel_app.h"
#include "Qel_trace.h"
#include "Qel_utils.h"
#include "s_debug.h"
#include "sip2main.h"
#include "sipcfg.h"
#include "sipmain.h"

std::atomic<uint8_t> g_regFailRespCount{0};
std::atomic<uint8_t> g_regNeverRegistered{0};

namespace {

// Set by a 200 that taught the own number a new value: the REGISTERED state then removes the
// placeholder's binding (Expires 0), and the answer to that ends the client, so that the supervisor
// registers the real number with a new client at its next turn.
bool s_regNumberLearned;
bool s_placeholderRemoval;

// Refusals (403, 404, ...): reported to the MMI once until a registration succeeds, and retried
// with a back-off that doubles from retry_after up to 30 minutes.
constexpr int32_t kRefusalBackoffMax = 30 * 60;
std::atomic<int32_t> s_refusalBackoff{0};
std::atomic<bool> s_refusalReported{false};

// The longest expiry the record holds (its field is signed 32-bit): larger grants are held as this.
constexpr uint32_t kExpiresMax = 0x7FFFFFFF;
int32_t heldExpiry(uint32_t seconds) { return static_cast<int32_t>(seconds > kExpiresMax ? kExpiresMax : seconds); }

// A number learned from the registrar is taken only when it is a plain telephone number.
bool plainNumber(const char *s)
{
    size_t n = 0;
    for (; s[n]; n++)
        if (!isdigit(static_cast<unsigned char>(s[n])) && !(n == 0 && s[n] == '+') && s[n] != '*' && s[n] != '#')
            return false;
    return n > 0 && n <= 31 && !(n == 1 && s[0] == '+');
}

// A de-registration and the REGISTER it may meet: the kit sends one REGISTER of a client at a time
// and refuses another while one is under way. PREPARING: asked for, its thread sets Expires 0 and
// sends it; WAITING: a REGISTER was under way, the event that ends it sends the de-registration.
// Meanwhile the answer to the REGISTER under way is not acted on (no report, no retry).
enum : uint8_t { DEREG_NONE, DEREG_PREPARING, DEREG_WAITING };
std::atomic<uint8_t> s_dereg{DEREG_NONE};
// The client sent a de-registration (its REGISTERs carry Expires 0 from then on).
std::atomic<bool> s_deregSent{false};
// Set around the send of a de-registration in the thread that sends it, so that the REGISTERING
// event of that very send (reported inside the call) marks the client.
thread_local bool t_sendingDereg;

RvStatus sendDeregistration(RvSipRegClientHandle h)
{
    t_sendingDereg = true;
    const RvStatus rv = RvSipRegClientRegister(h);
    t_sendingDereg = false;
    return rv;
}

void forgetDeregistration()
{
    s_dereg = DEREG_NONE;
    s_deregSent = false;
}

void copyText(char *dst, size_t size, const char *src)
{
    if (size == 0)
        return;
    const size_t n = src ? strnlen(src, size - 1) : 0;
    if (n)
        memmove(dst, src, n);
    dst[n] = '\0';
}

bool ownRecord(RvSipRegClientHandle hRegClient, RvSipAppRegClientHandle hApp)
{
    // Events of a client the adapter no longer owns (a given-up client, a stale application handle)
    // are ignored.
    AppRegClient *reg = reinterpret_cast<AppRegClient *>(hApp);
    return reg && reg == g_pAppReg && reg->hRegClient == hRegClient && hRegClient != 0;
}

const char *stateName(int32_t s)
{
    switch (s) {
    case RVSIP_REG_CLIENT_STATE_UNDEFINED: return "RVSIP_REG_CLIENT_STATE_UNDEFINED";
    case RVSIP_REG_CLIENT_STATE_IDLE: return "RVSIP_REG_CLIENT_STATE_IDLE";
    case RVSIP_REG_CLIENT_STATE_TERMINATED: return "RVSIP_REG_CLIENT_STATE_TERMINATED";
    case RVSIP_REG_CLIENT_STATE_REGISTERING: return "RVSIP_REG_CLIENT_STATE_REGISTERING";
    case RVSIP_REG_CLIENT_STATE_REDIRECTED: return "RVSIP_REG_CLIENT_STATE_REDIRECTED";
    case RVSIP_REG_CLIENT_STATE_UNAUTHENTICATED: return "RVSIP_REG_CLIENT_STATE_UNAUTHENTICATED";
    case RVSIP_REG_CLIENT_STATE_REGISTERED: return "RVSIP_REG_CLIENT_STATE_REGISTERED";
    case RVSIP_REG_CLIENT_STATE_FAILED: return "RVSIP_REG_CLIENT_STATE_FAILED";
    default: return "RVSIP_REG_CLIENT_STATE_UNKNOWN";
    }
}

void reportRegistered(AppRegClient *reg)
{
    SIP2CALL_REGISTER_OK_IND(0, g_pCfg->my_tel_number, g_authUserName, g_authRealm, g_authNonce, g_authResponse,
                             static_cast<uint32_t>(reg->expires));
}

// Writes `user` as the user part of the To and From addresses of the message.
void setPartyUsers(RvSipMsgHandle hMsg, const char *user)
{
    char u[APP_TEXT_LEN];
    copyText(u, sizeof u, user);
    RvSipPartyHeaderHandle parties[2] = {RvSipMsgGetToHeader(hMsg), RvSipMsgGetFromHeader(hMsg)};
    for (RvSipPartyHeaderHandle h : parties) {
        if (!h)
            continue;
        RvSipAddressHandle a = RvSipPartyHeaderGetAddrSpec(h);
        if (a)
            RvSipAddrUrlSetUser(a, u);
    }
}

// Copies the user part of the message's From address into out; 0 or a kit status.
RvStatus fromUser(RvSipMsgHandle hMsg, char *out, uint32_t size)
{
    out[0] = '\0';
    RvSipPartyHeaderHandle h = RvSipMsgGetFromHeader(hMsg);
    RvSipAddressHandle a = h ? RvSipPartyHeaderGetAddrSpec(h) : 0;
    if (!a)
        return RV_ERROR_NOT_FOUND;
    uint32_t len = 0;
    return RvSipAddrUrlGetUser(a, out, size, &len);
}

void addStoredAuthorization(RvSipMsgHandle hMsg)
{
    RvSipAuthorizationHeaderHandle hAuth = 0;
    RvStatus rv = RvSipAuthorizationHeaderConstructInMsg(hMsg, RV_FALSE, &hAuth);
    if (rv != RV_OK || !hAuth) {
        S_DBG(S_DBG_MOD_SIP, 4, "<VoIP_REG> RvSipAuthorizationHeaderConstructInMsg fail.. '_')/");
        return;
    }
    RvSipAuthorizationHeaderSetAuthScheme(hAuth, RVSIP_AUTH_SCHEME_DIGEST, nullptr);
    RvSipAuthorizationHeaderSetUserName(hAuth, g_authUserName);
    RvSipAuthorizationHeaderSetNonce(hAuth, g_authNonce);
    RvSipAuthorizationHeaderSetRealm(hAuth, g_authRealm);
    RvSipAuthorizationHeaderSetDigestUri(hAuth, RvSipMsgGetRequestUri(hMsg));
    RvSipAuthorizationHeaderSetResponse(hAuth, g_authResponse);
}

// Copies the first Authorization of the message into the stored strings.
void readBackAuthorization(RvSipMsgHandle hMsg)
{
    RvSipHeaderListElemHandle elem = 0;
    RvSipAuthorizationHeaderHandle hAuth =
        RvSipMsgGetHeaderByType(hMsg, RVSIP_HEADERTYPE_AUTHORIZATION, RVSIP_FIRST_HEADER, &elem);
    if (!hAuth)
        return;
    char user[APP_AUTH_LEN] = "", realm[APP_AUTH_LEN] = "", nonce[APP_AUTH_LEN] = "", resp[APP_AUTH_LEN] = "";
    uint32_t len = 0;
    // A response computed with qop holds a nonce count and client nonce of its own request: it is
    // never replayed, so it is not stored.
    char qop[16] = "";
    if (RvSipAuthorizationHeaderGetStrQop(hAuth, qop, sizeof qop, &len) != RV_ERROR_NOT_FOUND)
        return;
    RvSipAuthorizationHeaderGetUserName(hAuth, user, sizeof user, &len);
    RvSipAuthorizationHeaderGetNonce(hAuth, nonce, sizeof nonce, &len);
    RvSipAuthorizationHeaderGetRealm(hAuth, realm, sizeof realm, &len);
    RvSipAuthorizationHeaderGetResponse(hAuth, resp, sizeof resp, &len);
    copyText(g_authUserName, sizeof g_authUserName, user);
    copyText(g_authRealm, sizeof g_authRealm, realm);
    copyText(g_authNonce, sizeof g_authNonce, nonce);
    copyText(g_authResponse, sizeof g_authResponse, resp);
}

bool regTrace() { return g_sipTraceOn != 0 && g_regTraceLevel > 0; }

// Whether the message already carries an Authorization for the realm (the kit's own, computed for
// this very request): a second one for the same realm is never added.
bool hasAuthorizationForRealm(RvSipMsgHandle hMsg, const char *realm)
{
    RvSipHeaderListElemHandle elem = 0;
    for (RvSipHeaderHandle h = RvSipMsgGetHeaderByType(hMsg, RVSIP_HEADERTYPE_AUTHORIZATION, RVSIP_FIRST_HEADER, &elem);
         h; h = RvSipMsgGetHeaderByType(hMsg, RVSIP_HEADERTYPE_AUTHORIZATION, RVSIP_NEXT_HEADER, &elem)) {
        char r[APP_AUTH_LEN] = "";
        uint32_t len = 0;
        if (RvSipAuthorizationHeaderGetRealm(h, r, sizeof r, &len) == RV_OK && strcmp(r, realm) == 0)
            return true;
    }
    return false;
}

} // namespace

const char *AppPlaceholderNumber(void) { return sipcfg_placeholderNumber(); }

// ---- record and wrappers ----

AppRegClient *AppRegConstruct(RvSipRegClientHandle hRegClient)
{
    AppRegClient *reg = AppRegClear();
    if (!reg) {
        MgrLogLine(0, "malloc() failed in AppCallConstruct()");
        return nullptr;
    }
    forgetDeregistration(); // a new client starts without one
    s_regNumberLearned = false;
    s_placeholderRemoval = false;
    reg->hRegClient = hRegClient;
    reg->id = static_cast<int32_t>(AppGetNextId(g_pAppMgr));
    reg->eState = RVSIP_REG_CLIENT_STATE_IDLE;
    reg->expires = -1;
    MgrLogLine(1, "%d 0x%x Reg Client created (App:0x%x) created", reg->id, AppHandleWord(hRegClient),
               AppHandleWord(reg));
    return reg;
}

int AppRegDestruct(AppRegClient *reg)
{
    MgrLogLine(1, "%d 0x%x reg client will be terminated (App:0x%x)", reg->id, AppHandleWord(reg->hRegClient),
               AppHandleWord(reg));
    return REG_Free(reg);
}

void AppRegGiveUp(AppRegClient *reg)
{
    // The kit object is ended too, so that a given-up client sends nothing more; its events no longer
    // reach the record (the handle is forgotten first).
    RvSipRegClientHandle h = reg->hRegClient;
    reg->hRegClient = 0;
    reg->registered = 0; // re-registered at the supervisor's next turn, not after half the old expiry
    AppRegDestruct(reg);
    if (h && AppStackUp())
        RvSipRegClientTerminate(h);
}

RvStatus AppRegCreate(AppRegClient **out)
{
    AppRegClient *reg = AppRegConstruct(0);
    if (!reg) {
        MgrLogLine(0, "AppRegConstruct() failed in AppRegCreate() (rv=%d)", RV_ERROR_OUTOFRESOURCES);
        return RV_ERROR_OUTOFRESOURCES;
    }
    RvSipRegClientHandle h = 0;
    const RvStatus rv = RvSipRegClientMgrCreateRegClient(g_pAppMgr->hRegClientMgr,
                                                         reinterpret_cast<RvSipAppRegClientHandle>(reg), &h);
    if (rv != RV_OK) {
        MgrLogLine(0, "%d RvSipRegClientMgrCreateRegClient() failed in AppRegCreate() (rv=%d)", reg->id, rv);
        AppRegDestruct(reg);
        return rv;
    }
    reg->hRegClient = h;
    reg->eState = RVSIP_REG_CLIENT_STATE_IDLE;
    *out = reg;
    return RV_OK;
}

#define REG_FAIL(reg, call, rv)                                                                              \
    MgrLogLine(0, "%d 0x%x " call "() failed in %s() (rv=%d)", (reg)->id, AppHandleWord((reg)->hRegClient),   \
               __func__, (rv))

RvStatus AppRegRegister(AppRegClient *reg, const char *registrar)
{
    RvStatus rv;
    if (reg->eState != RVSIP_REG_CLIENT_STATE_REGISTERED) {
        char uri[APP_HDR_LEN];
        copyText(uri, sizeof uri, registrar); // the record's own text may be the argument
        copyText(reg->strRegistrar, sizeof reg->strRegistrar, uri);
        RvSipAddressHandle hAddr = 0;
        rv = RvSipRegClientGetNewAddressHandle(reg->hRegClient,
                                               AppIsSipUrl(uri) ? RVSIP_ADDRTYPE_URL : RVSIP_ADDRTYPE_ABS_URI, &hAddr);
        if (rv != RV_OK) {
            REG_FAIL(reg, "RvSipRegClientGetNewAddressHandle", rv);
            return rv;
        }
        rv = RvSipAddrParse(hAddr, uri);
        if (rv != RV_OK) {
            REG_FAIL(reg, "RvSipAddrParse", rv);
            return rv;
        }
        rv = RvSipRegClientSetRegistrar(reg->hRegClient, hAddr);
        if (rv != RV_OK) {
            REG_FAIL(reg, "RvSipRegClientSetRegistrar", rv);
            return rv;
        }
    }
    rv = RvSipRegClientRegister(reg->hRegClient);
    if (rv != RV_OK)
        REG_FAIL(reg, "RvSipRegClientRegister", rv);
    return rv;
}

void AppRegDeregisterBegin(void) { s_dereg = DEREG_PREPARING; }

RvStatus AppRegDeregister(AppRegClient *reg)
{
    const RvSipRegClientHandle h = reg->hRegClient;
    for (;;) {
        const RvStatus rv = sendDeregistration(h);
        if (rv != RV_ERROR_ILLEGAL_ACTION) {
            s_dereg = DEREG_NONE;
            if (rv != RV_OK)
                REG_FAIL(reg, "RvSipRegClientRegister", rv);
            return rv;
        }
        // A REGISTER is under way: the event that ends it sends the de-registration.
        s_dereg = DEREG_WAITING;
        RvSipRegClientState state = RVSIP_REG_CLIENT_STATE_UNDEFINED;
        if (RvSipRegClientGetCurrentState(h, &state) != RV_OK || state == RVSIP_REG_CLIENT_STATE_REGISTERING)
            return RV_OK;
        // It ended before the hand-over was seen: send it from here, unless that event took it.
        uint8_t expected = DEREG_WAITING;
        if (!s_dereg.compare_exchange_strong(expected, DEREG_PREPARING))
            return RV_OK;
    }
}

RvStatus AppRegSetExpires(AppRegClient *reg, int32_t seconds)
{
    RvSipExpiresHeaderHandle hExp = 0;
    RvStatus rv = RvSipRegClientGetNewExpiresHeaderHandle(reg->hRegClient, &hExp);
    if (rv != RV_OK) {
        REG_FAIL(reg, "RvSipRegClientGetNewExpiresHeaderHandle", rv);
        return rv;
    }
    rv = RvSipExpiresHeaderSetDeltaSeconds(hExp, static_cast<uint32_t>(seconds));
    if (rv != RV_OK) {
        REG_FAIL(reg, "RvSipExpiresHeaderSetDeltaSeconds", rv);
        return rv;
    }
    rv = RvSipRegClientSetExpiresHeader(reg->hRegClient, hExp);
    if (rv != RV_OK) {
        REG_FAIL(reg, "RvSipRegClientSetExpiresHeader", rv);
        return rv;
    }
    reg->expires = seconds;
    return RV_OK;
}

RvStatus AppRegSetOutboundProxy(AppRegClient *reg, const char *host, int32_t port, const char *transport)
{
    RvStatus rv;
    const uint16_t p = static_cast<uint16_t>(port & 0xffff);
    if (AppIsIpv4Address(host) || AppHasColon(host))
        rv = RvSipRegClientSetOutboundAddress(reg->hRegClient, host, p);
    else
        rv = RvSipRegClientSetOutboundHostName(reg->hRegClient, host, p);
    if (rv != RV_OK) {
        MgrLogLine(0, "%d 0x%x RvSipRegClientSetOutbound() failed in AppCallSetOutboundProxy() (rv=%d)", reg->id,
                   AppHandleWord(reg->hRegClient), rv);
        return rv;
    }
    if (transport) {
        rv = RvSipRegClientSetOutboundTransport(reg->hRegClient,
                                                static_cast<RvSipTransport>(AppTransportFromString(transport)));
        if (rv != RV_OK)
            MgrLogLine(0, "%d 0x%x RvSipRegClientSetOutboundTransport() failed in AppCallSetOutboundProxy() (rv=%d)",
                       reg->id, AppHandleWord(reg->hRegClient), rv);
    }
    return rv;
}

RvStatus AppRegSetCallId(AppRegClient *reg, const char *callId)
{
    if (reg->eState != RVSIP_REG_CLIENT_STATE_IDLE)
        return RV_ERROR_ILLEGAL_ACTION;
    const RvStatus rv = RvSipRegClientSetCallId(reg->hRegClient, callId);
    if (rv != RV_OK) {
        REG_FAIL(reg, "RvSipRegClientSetCallId", rv);
        return rv;
    }
    copyText(reg->strCallId, sizeof reg->strCallId, callId);
    return rv;
}

RvStatus AppRegDetachFromMgr(AppRegClient *reg)
{
    if (reg->eState != RVSIP_REG_CLIENT_STATE_IDLE)
        return RV_ERROR_ILLEGAL_ACTION;
    const RvStatus rv = RvSipRegClientDetachFromMgr(reg->hRegClient);
    if (rv != RV_OK)
        REG_FAIL(reg, "RvSipRegClientDetachFromMgr", rv);
    return rv;
}

RvStatus AppRegSetPartyHeader(AppRegClient *reg, int bIsTo, const char *text)
{
    if (bIsTo != 0 && bIsTo != 1) {
        MgrLogLine(0, "%d 0x%x bIsTo is not true or false. in AppRegSetPartyHeader() (rv=%d)", reg->id,
                   AppHandleWord(reg->hRegClient), RV_ERROR_ILLEGAL_ACTION);
        return RV_ERROR_ILLEGAL_ACTION;
    }
    RvSipPartyHeaderHandle h = 0;
    RvStatus rv = RvSipRegClientGetNewPartyHeaderHandle(reg->hRegClient, &h);
    if (rv != RV_OK) {
        REG_FAIL(reg, "RvSipRegClientGetNewPartyHeaderHandle", rv);
        return rv;
    }
    char buf[APP_HDR_LEN];
    copyText(buf, sizeof buf, text);
    rv = RvSipPartyHeaderParse(h, bIsTo ? RV_TRUE : RV_FALSE, buf);
    if (rv != RV_OK) {
        REG_FAIL(reg, "RvSipPartyHeaderParse", rv);
        return rv;
    }
    rv = bIsTo ? RvSipRegClientSetToHeader(reg->hRegClient, h) : RvSipRegClientSetFromHeader(reg->hRegClient, h);
    if (rv != RV_OK) {
        REG_FAIL(reg, "RvSipRegClientSetPartyHeader", rv);
        return rv;
    }
    copyText(bIsTo ? reg->strTo : reg->strFrom, APP_HDR_LEN, text);
    return rv;
}

RvStatus AppRegTerminate(AppRegClient *reg)
{
    const RvStatus rv = RvSipRegClientTerminate(reg->hRegClient);
    if (rv != RV_OK)
        REG_FAIL(reg, "RvSipRegClientTerminate", rv);
    return rv;
}

RvStatus AppRegAuthenticate(AppRegClient *reg)
{
    const RvStatus rv = RvSipRegClientAuthenticate(reg->hRegClient);
    if (rv != RV_OK)
        REG_FAIL(reg, "RvSipRegClientAuthenticate", rv);
    return rv;
}

RvStatus AppRegAddContact(AppRegClient *reg, const char *contact)
{
    RvSipContactHeaderHandle h = 0;
    RvStatus rv = RvSipRegClientGetNewContactHeaderHandle(reg->hRegClient, &h);
    if (rv != RV_OK) {
        REG_FAIL(reg, "RvSipRegClientGetNewContactHeaderHandle", rv);
        return rv;
    }
    char buf[APP_HDR_LEN];
    copyText(buf, sizeof buf, contact);
    rv = RvSipContactHeaderParse(h, buf);
    if (rv != RV_OK) {
        REG_FAIL(reg, "RvSipContactHeaderParse", rv);
        return rv;
    }
    rv = RvSipRegClientSetContactHeader(reg->hRegClient, h);
    if (rv != RV_OK)
        REG_FAIL(reg, "RvSipRegClientSetContactHeader", rv);
    return rv;
}

RvStatus AppRegRemoveContact(AppRegClient *reg, RvSipContactHeaderHandle hContact)
{
    const RvStatus rv = RvSipRegClientRemoveContactHeader(reg->hRegClient, hContact);
    if (rv != RV_OK)
        REG_FAIL(reg, "RvSipRegClientRemoveContactHeader", rv);
    return rv;
}

RvStatus AppRegGetLocalAddress(AppRegClient *reg, RvSipTransportAddressType addrType, RvSipTransport transport,
                               char *address, uint16_t *port)
{
    const RvStatus rv = RvSipRegClientGetLocalAddress(reg->hRegClient, addrType, transport, address, port);
    if (rv != RV_OK && rv != RV_ERROR_NOT_FOUND)
        REG_FAIL(reg, "RvSipRegClientGetLocalAddress", rv);
    return rv;
}

RvStatus AppRegSetLocalAddress(AppRegClient *reg, RvSipTransportAddressType addrType, RvSipTransport transport,
                               const char *address, int32_t port)
{
    const RvStatus rv = RvSipRegClientSetLocalAddress(reg->hRegClient, addrType, transport, address,
                                                      static_cast<uint16_t>(port & 0xffff));
    if (rv != RV_OK)
        REG_FAIL(reg, "RvSipRegClientSetLocalAddress", rv);
    return rv;
}

// ---- creation ----

int SIP_Init_MakeRegClient(void)
{
    if (!AppStackUp())
        return -1;
    AppRegClient *reg = nullptr;
    if (AppRegCreate(&reg) != RV_OK) {
        S_DBG(S_DBG_MOD_SIP, 1, "AppRegCreate() error !");
        return -1;
    }
    if (g_pAppReg != reg) // the one record: written once, read by other threads
        g_pAppReg = reg;
    const AppCfg *cfg = g_pCfg;
    if (cfg->registrar_port == 0 || cfg->registrar_port == 5060) {
        snprintf(reg->strTo, sizeof reg->strTo, "To:<sip:%s@%s>", cfg->my_tel_number, cfg->proxy_addr);
        // The Contact names the own SIP port when it is not the default, so requests reach it.
        if (cfg->sip_port == 0 || cfg->sip_port == 5060)
            snprintf(reg->strContact, sizeof reg->strContact, "Contact:<sip:%s@%s>", cfg->my_tel_number,
                     cfg->my_ip_addr);
        else
            snprintf(reg->strContact, sizeof reg->strContact, "Contact:<sip:%s@%s:%d>", cfg->my_tel_number,
                     cfg->my_ip_addr, cfg->sip_port);
    } else {
        snprintf(reg->strTo, sizeof reg->strTo, "To:<sip:%s@%s:%d>", cfg->my_tel_number, cfg->proxy_addr,
                 cfg->proxy_port);
        snprintf(reg->strContact, sizeof reg->strContact, "Contact:<sip:%s@%s:%d>", cfg->my_tel_number,
                 cfg->my_ip_addr, cfg->sip_port != 0 ? cfg->sip_port : 5060);
    }
    snprintf(reg->strFrom, sizeof reg->strFrom, "From:<sip:%s@%s>", cfg->my_tel_number, cfg->proxy_addr);
    snprintf(reg->strRegistrar, sizeof reg->strRegistrar, "sip:%s", cfg->registrar_addr);

    const int32_t expiry = cfg->default_expire != 0 ? cfg->default_expire : 150;
    reg->expires = expiry;
    reg->retry_after = 10;
    reg->registered = 0;

    if (AppRegSetExpires(reg, expiry) != RV_OK) {
        S_DBG(S_DBG_MOD_SIP, 1, "AppRegSetExpires() error !");
        return -1;
    }
    if (AppRegSetOutboundProxy(reg, cfg->registrar_addr, cfg->registrar_port, nullptr) != RV_OK) {
        S_DBG(S_DBG_MOD_SIP, 1, "AppRegSetOutboundProxy() error !");
        return -1;
    }
    if (RvSipRegClientMake(reg->hRegClient, reg->strFrom, reg->strTo, reg->strRegistrar, reg->strContact) != RV_OK) {
        S_DBG(S_DBG_MOD_SIP, 1, "RvSipRegClientMake() error !");
        return -1;
    }
    return 0;
}

// ---- event handlers ----

namespace {
// Ends the client that registered the placeholder number; the supervisor's next turn registers the
// real number with a new client (same Call-ID, next CSeq).
void endPlaceholderClient(AppRegClient *reg, RvSipRegClientHandle h)
{
    reg->registered = 0;
    RvSipRegClientTerminate(h);
    REG_ClientResetGate();
}
} // namespace

int AppRegHandleStateTerminated(AppRegClient *reg)
{
    reg->hRegClient = 0; // the kit object is gone
    forgetDeregistration();
    return AppRegDestruct(reg);
}

void AppRegClientStateChangedEv(RvSipRegClientHandle hRegClient, RvSipAppRegClientHandle hAppRegClient,
                                RvSipRegClientState eNewState, RvSipRegClientStateChangeReason eReason)
{
    (void)eReason;
    if (!ownRecord(hRegClient, hAppRegClient))
        return;
    AppRegClient *reg = reinterpret_cast<AppRegClient *>(hAppRegClient);
    const bool trace = g_regTraceLevel >= 2;
    if (trace)
        MgrLogLine(1, "<VoIP> %d 0x%x stack Reg Client changed state %s -> %s", reg->id, AppHandleWord(reg),
                   AppRegClientStateToString(reg->eState), AppRegClientStateToString(eNewState));
    reg->eState = eNewState;
    RvInt32 step = 0;
    if (RvSipRegClientGetCSeqStep(hRegClient, &step) == RV_OK)
        reg->cseqStep = static_cast<uint32_t>(step);
    if (trace)
        S_DBG(S_DBG_MOD_SIP, 4, " (%s)", stateName(eNewState));

    if (eNewState == RVSIP_REG_CLIENT_STATE_REGISTERING) {
        if (t_sendingDereg)
            s_deregSent = true;
    } else if (eNewState != RVSIP_REG_CLIENT_STATE_TERMINATED && !s_deregSent) {
        // A REGISTER ended while a de-registration was asked for: that REGISTER's outcome is not
        // acted on; the de-registration goes now, or from the thread that prepares it.
        uint8_t expected = DEREG_WAITING;
        if (s_dereg.compare_exchange_strong(expected, DEREG_NONE)) {
            const RvStatus rv = sendDeregistration(hRegClient);
            if (rv != RV_OK)
                REG_FAIL(reg, "RvSipRegClientRegister", rv);
            return;
        }
        if (expected == DEREG_PREPARING)
            return;
    }

    switch (eNewState) {
    case RVSIP_REG_CLIENT_STATE_TERMINATED:
        AppRegHandleStateTerminated(reg);
        break;
    case RVSIP_REG_CLIENT_STATE_UNAUTHENTICATED:
        if (gSystemModel != SIP_SYSTEM_MODEL_YRB)
            RvSipRegClientAuthenticate(hRegClient);
        break;
    case RVSIP_REG_CLIENT_STATE_REGISTERED:
        reg->registered = 1;
        reportRegistered(reg);
        if (s_regNumberLearned) {
            // The 200 taught the real number: the placeholder's binding is removed first; the answer
            // to that ends this client and the real number is registered by a new one.
            s_regNumberLearned = false;
            s_placeholderRemoval = true;
            if (AppRegSetExpires(reg, 0) != RV_OK || RvSipRegClientRegister(hRegClient) != RV_OK) {
                s_placeholderRemoval = false;
                endPlaceholderClient(reg, hRegClient);
            }
        }
        break;
    case RVSIP_REG_CLIENT_STATE_FAILED:
        reg->registered = 0;
        // A failed de-registration or placeholder removal is not a failed registration.
        if (!s_deregSent && !s_placeholderRemoval)
            SIP2CALL_REGISTER_ERR_IND(0);
        s_placeholderRemoval = false;
        RvSipRegClientTerminate(hRegClient);
        break;
    default:
        break;
    }
}

RvStatus AppRegClientMsgToSendEv(RvSipRegClientHandle hRegClient, RvSipAppRegClientHandle hAppRegClient,
                                 RvSipMsgHandle hMsg)
{
    if (!ownRecord(hRegClient, hAppRegClient))
        return RV_OK;
    const bool yrb = gSystemModel == SIP_SYSTEM_MODEL_YRB;
    const bool placeholder = strcmp(g_pCfg->my_tel_number, AppPlaceholderNumber()) == 0;
    if (s_placeholderRemoval) {
        // The placeholder's own binding: its To and From stay as the client has them.
    } else if (auth_flag == 1) {
        setPartyUsers(hMsg, g_pCfg->my_tel_number);
        if (!yrb && !hasAuthorizationForRealm(hMsg, g_authRealm))
            addStoredAuthorization(hMsg);
    } else if (placeholder) {
        if (!yrb)
            readBackAuthorization(hMsg);
    } else if (isdigit(static_cast<unsigned char>(g_authUserName[1])) &&
               isdigit(static_cast<unsigned char>(g_authUserName[2]))) {
        setPartyUsers(hMsg, g_pCfg->my_tel_number);
        S_DBG(S_DBG_MOD_SIP, 4, "<VoIP_REG>auth_flag = 0x0, tel_number is %s", g_pCfg->my_tel_number);
    } else if (g_regTraceLevel != 0) {
        S_DBG(S_DBG_MOD_SIP, 4, "<VoIP_REG>Do not Attach Authorization Header... '_')/");
    }
    if (regTrace()) {
        S_DBG(S_DBG_MOD_SIP, 4, "--> Send");
        AppPrintMessage(hMsg);
    }
    return RV_OK;
}

int AppRegUpdateExpiresFromContact(RvSipRegClientHandle hRegClient, AppRegClient *reg, RvSipMsgHandle hMsg)
{
    (void)hRegClient;
    RvSipHeaderListElemHandle elem = 0;
    RvSipContactHeaderHandle h = RvSipMsgGetHeaderByType(hMsg, RVSIP_HEADERTYPE_CONTACT, RVSIP_FIRST_HEADER, &elem);
    for (; h; h = RvSipMsgGetHeaderByType(hMsg, RVSIP_HEADERTYPE_CONTACT, RVSIP_NEXT_HEADER, &elem)) {
        RvSipAddressHandle a = RvSipContactHeaderGetAddrSpec(h);
        if (!a)
            continue;
        char host[127] = "";
        uint32_t len = 0;
        if (RvSipAddrUrlGetHost(a, host, sizeof host, &len) != RV_OK || strcmp(host, g_pCfg->my_ip_addr) != 0)
            continue;
        RvSipExpiresHeaderHandle hExp = 0;
        if (RvSipContactHeaderGetExpires(h, &hExp) != RV_OK || !hExp)
            return 0;
        if (RvSipExpiresHeaderGetFormat(hExp) == RVSIP_EXPIRES_FORMAT_DELTA_SECONDS) {
            uint32_t secs = 0;
            if (RvSipExpiresHeaderGetDeltaSeconds(hExp, &secs) == RV_OK)
                reg->expires = heldExpiry(secs);
        } else if (RvSipExpiresHeaderGetFormat(hExp) == RVSIP_EXPIRES_FORMAT_DATE) {
            RvSipDateHeaderHandle d = RvSipExpiresHeaderGetDateHandle(hExp);
            if (!d || RvSipDateHeaderGetMonth(d) == RVSIP_MONTH_UNDEFINED)
                return 0;
            // A SIP date is GMT.
            struct tm tm {};
            tm.tm_year = RvSipDateHeaderGetYear(d) - 1900;
            tm.tm_mon = RvSipDateHeaderGetMonth(d);
            tm.tm_mday = RvSipDateHeaderGetDay(d);
            tm.tm_hour = RvSipDateHeaderGetHour(d);
            tm.tm_min = RvSipDateHeaderGetMinute(d);
            tm.tm_sec = RvSipDateHeaderGetSecond(d);
            const time_t until = timegm(&tm);
            const time_t now = time(nullptr);
            if (until > now) {
                const uint64_t ahead = static_cast<uint64_t>(until - now);
                reg->expires = heldExpiry(ahead > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ahead));
            } else {
                printf("\n<VoIP> W - Expire Time Error !");
                fflush(stdout);
            }
        }
        return 0;
    }
    return APP_FAILURE;
}

RvStatus AppRegClientMsgReceivedEv(RvSipRegClientHandle hRegClient, RvSipAppRegClientHandle hAppRegClient,
                                   RvSipMsgHandle hMsg)
{
    if (!ownRecord(hRegClient, hAppRegClient))
        return RV_OK;
    AppRegClient *reg = reinterpret_cast<AppRegClient *>(hAppRegClient);
    if (regTrace()) {
        S_DBG(S_DBG_MOD_SIP, 4, "<-- Received");
        AppPrintMessage(hMsg);
    }
    if (RvSipMsgGetMsgType(hMsg) != RVSIP_MSG_RESPONSE)
        return RV_OK;
    const int16_t code = RvSipMsgGetStatusCode(hMsg);
    reg->lastCode = code;
    if (code < 200) // provisional: the transaction goes on
        return RV_OK;
    if (!s_deregSent && s_dereg != DEREG_NONE)
        return RV_OK; // the answer to a REGISTER that a de-registration overtook
    if (s_placeholderRemoval) {
        // The answer to the placeholder's removal, whatever it is: the real number comes next.
        s_placeholderRemoval = false;
        endPlaceholderClient(reg, hRegClient);
        return RV_OK;
    }
    if (s_deregSent && code != 200 && code != 401 && code != 407) {
        // A de-registration that fails ends the client; it is not a failed registration. (A
        // challenge to it is answered as to any REGISTER.)
        RvSipRegClientTerminate(hRegClient);
        return RV_OK;
    }

    auto giveUp = [&]() {
        if (!s_deregSent)
            SIP2CALL_REGISTER_ERR_IND(0);
        RvSipRegClientTerminate(hRegClient);
    };

    switch (code) {
    case 200: {
        g_regFailRespCount = 0;
        if (s_deregSent) {
            // The answer to a de-registration: nothing to report, the client ends here.
            RvSipRegClientTerminate(hRegClient);
            break;
        }
        AppRegUpdateExpiresFromContact(hRegClient, reg, hMsg);
        if (strcmp(g_pCfg->my_tel_number, AppPlaceholderNumber()) == 0) {
            char user[APP_TEXT_LEN];
            if (fromUser(hMsg, user, sizeof user) == RV_OK && plainNumber(user) &&
                strcmp(user, g_pCfg->my_tel_number) != 0) {
                copyText(g_pCfg->my_tel_number, sizeof g_pCfg->my_tel_number, user);
                reportRegistered(reg);
                s_regNumberLearned = true;
            }
        } else {
            g_regNeverRegistered = 0;
            // Only a complete stored Authorization is ever sent.
            if (g_authUserName[0] && g_authRealm[0] && g_authNonce[0] && g_authResponse[0])
                auth_flag = 1;
        }
        AppRegSleep();
        s_refusalBackoff = 0;
        s_refusalReported = false;
        break;
    }
    case 423: {
        // Interval too brief: the kit registers again with the registrar's Min-Expires.
        RvSipHeaderListElemHandle elem = 0;
        RvSipHeaderHandle h = RvSipMsgGetHeaderByName(hMsg, "Min-Expires", RVSIP_FIRST_HEADER, &elem);
        char value[16] = "";
        uint32_t len = 0;
        char *end = nullptr;
        if (h && RvSipOtherHeaderGetValue(h, value, sizeof value, &len) == RV_OK && isdigit((unsigned char)value[0])) {
            const unsigned long long v = strtoull(value, &end, 10);
            if (*end == '\0' && v <= UINT32_MAX)
                reg->expires = heldExpiry(static_cast<uint32_t>(v));
        }
        break;
    }
    case 401:
    case 407:
        AppAuthClear();
        if (++g_regFailRespCount == 2) {
            giveUp();
            g_regFailRespCount = 0;
        }
        break;
    case 409:
    case 500:
        AppAuthClear();
        if (++g_regFailRespCount == 1) {
            SIP2CALL_REGISTER_ERR_IND(0);
            g_regFailRespCount = 0;
        }
        RvSipRegClientTerminate(hRegClient);
        break;
    case 486:
        break;
    case 503:
        if (++g_regFailRespCount == 2) {
            giveUp();
            g_regFailRespCount = 0;
        }
        break;
    default: {
        // A refusal (403, 404, ...): reported once, and retried after a back-off that doubles.
        AppAuthClear();
        g_regFailRespCount = 0;
        if (!s_refusalReported.exchange(true))
            SIP2CALL_REGISTER_ERR_IND(0);
        const int32_t b = s_refusalBackoff;
        s_refusalBackoff = b == 0 ? reg->retry_after : (b >= kRefusalBackoffMax / 2 ? kRefusalBackoffMax : 2 * b);
        RvSipRegClientTerminate(hRegClient);
        break;
    }
    }
    return RV_OK;
}

void AppRegRefusalReset(void)
{
    s_refusalBackoff = 0;
    s_refusalReported = false;
}

int32_t AppRegRetryDelay(const AppRegClient *reg)
{
    const int32_t b = s_refusalBackoff;
    return b > reg->retry_after ? b : reg->retry_after;
}
