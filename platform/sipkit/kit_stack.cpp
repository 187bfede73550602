// Stack construction and configuration, manager handles, handler records and the oSIP wiring.
#include "kit_stack.h"

#include <arpa/inet.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <osipparser2/osip_parser.h>
#include <osipparser2/osip_port.h>

namespace sipkit {

namespace {

Stack* g_stack = nullptr;  // the one stack; guarded by the kit lock
RvSipKitLogSink g_logSink = nullptr;  // set once at start-up, before the stack runs
constexpr size_t kMaxResolvedNames = 4;

// oSIP's own error traces go to the application's log sink, or nowhere (never to standard output).
void osipTrace(const char* file, int line, osip_trace_level_t, const char* fmt, va_list ap) {
    RvSipKitLogSink sink = g_logSink;
    if (!sink) return;
    char text[512];
    int n = snprintf(text, sizeof text, "oSIP %s:%d: ", file ? file : "", line);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text) n = 0;
    vsnprintf(text + n, sizeof text - static_cast<size_t>(n), fmt, ap);
    sink(text);
}

void freeFinished(Stack& s) {
    for (osip_transaction_t* tr : s.finished) osip_transaction_free(tr);
    s.finished.clear();
}
// Handles a received message may need on its way to the application (message, headers, addresses).
constexpr uint32_t kHandlesPerDatagram = 64;

// ---- oSIP callbacks -------------------------------------------------------------------------------
int onSend(osip_transaction_t*, osip_message_t* msg, char* host, int port, int) {
    Stack* s = g_stack;
    if (!s || !host) return -1;
    auto w = s->wire.find(msg);
    if (w != s->wire.end()) return transportSend(s->transport, host, port, w->second.data(), w->second.size());
    char* text = nullptr;
    size_t len = 0;
    if (osip_message_to_str(msg, &text, &len) != 0) return -1;
    int rv = transportSend(s->transport, host, port, text, len);
    osip_free(text);
    return rv;
}

// Responses, timeouts and transport errors of client transactions: a stand-alone transaction's, else
// a register client's.
void onResponse(int, osip_transaction_t* tr, osip_message_t* msg) {
    if (g_stack && !transactionOnResponse(*g_stack, tr, msg)) regClientOnResponse(*g_stack, tr, msg);
}

void onTimeout(int, osip_transaction_t* tr, osip_message_t*) {
    if (g_stack && !transactionOnFailure(*g_stack, tr, true))
        regClientOnFailure(*g_stack, tr, RVSIP_REG_CLIENT_REASON_TRANSACTION_TIMEOUT);
}

void onTransportError(int, osip_transaction_t* tr, int) {
    if (g_stack && !transactionOnFailure(*g_stack, tr, false))
        regClientOnFailure(*g_stack, tr, RVSIP_REG_CLIENT_REASON_NETWORK_ERROR);
}

void onKill(int, osip_transaction_t* tr) {
    if (!g_stack) return;
    osip_remove_transaction(g_stack->osip, tr);
    forgetWire(*g_stack, tr);
    g_stack->finished.push_back(tr);
    transactionOnKilled(*g_stack, tr);
}

// A response that matches no client transaction: a 2xx to an INVITE whose transaction ended (a
// retransmission the dialog must ACK again) goes to the dialog layer; others are dropped.
void onStrayResponse(Stack& s, osip_message_t* sip) {
    if (!s.dialogHooks.onStray || sip->status_code < 200 || sip->status_code >= 300 || !sip->cseq ||
        !sip->cseq->method || strcmp(sip->cseq->method, "INVITE") != 0)
        return;
    Message* m = nullptr;
    uint32_t hMsg = messageCreate(&m, 0);
    if (hMsg && messageFromOsip(sip, *m)) s.dialogHooks.onStray(hMsg, s.dialogHooks.context);
    handleFree(hMsg);
}

// A status line is "SIP/2.0 " and three digits from 100 to 699, then a space.
bool statusLineOk(const char* buf, size_t len) {
    if (len < 13 || std::memcmp(buf, "SIP/2.0 ", 8) != 0 || buf[11] != ' ') return false;
    for (int i = 8; i < 11; ++i)
        if (buf[i] < '0' || buf[i] > '9') return false;
    return buf[8] >= '1' && buf[8] <= '6';
}

void pumpTransactions(Stack& s) {
    if (s.pumping) {
        s.pumpAgain = true;  // a callback made a new request: one more round below
        return;
    }
    s.pumping = true;
    ++s.busy;
    osip_timers_nict_execute(s.osip);
    osip_timers_ict_execute(s.osip);
    osip_timers_nist_execute(s.osip);
    osip_timers_ist_execute(s.osip);
    osip_retransmissions_execute(s.osip);  // 2xx and ACK retransmissions of the dialogs
    int rounds = 0;
    do {
        s.pumpAgain = false;
        osip_nict_execute(s.osip);
        osip_ict_execute(s.osip);
        osip_nist_execute(s.osip);
        osip_ist_execute(s.osip);
    } while (s.pumpAgain && ++rounds < 16);
    if (--s.busy == 0) freeFinished(s);
    s.pumping = false;
}

void onDatagram(Stack& s, const char* buf, size_t len, const sockaddr_in& from) {
    osip_event_t* evt = osip_parse(buf, len);
    if (!evt) return;
    if (!evt->sip) {
        osip_event_free(evt);
        return;
    }
    if (MSG_IS_RESPONSE(evt->sip)) {
        // A response whose status code is not three digits from 100 to 699, or that carries more
        // than one Via (it was not meant for this element, RFC 3261 8.1.3.3), is discarded.
        if (!statusLineOk(buf, len) || evt->sip->status_code < 100 || evt->sip->status_code > 699 ||
            osip_list_size(&evt->sip->vias) != 1) {
            osip_event_free(evt);
            return;
        }
    } else if (MSG_IS_REQUEST(evt->sip)) {
        char ip[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
        osip_message_fix_last_via_header(evt->sip, ip, ntohs(from.sin_port));
    }
    // Responses go to their client transaction; requests outside a transaction are not served
    // until call legs and stand-alone transactions exist.
    if (osip_find_transaction_and_add_event(s.osip, evt) == 0) return;  // its transaction takes it
    KitGuard g;
    if (MSG_IS_REQUEST(evt->sip)) {
        transactionOnNewRequest(s, evt);  // a new server transaction, or the dialog layer's ACK
        return;
    }
    onStrayResponse(s, evt->sip);
    osip_event_free(evt);
}

void freeAllTransactions(osip_t* osip) {
    osip_list_t* lists[] = {&osip->osip_ict_transactions, &osip->osip_ist_transactions,
                            &osip->osip_nict_transactions, &osip->osip_nist_transactions};
    for (osip_list_t* l : lists) {
        while (!osip_list_eol(l, 0)) {
            auto* tr = static_cast<osip_transaction_t*>(osip_list_get(l, 0));
            osip_remove_transaction(osip, tr);
            osip_transaction_free(tr);
        }
    }
}

void teardown(Stack* s) {
    if (s->osip) {
        freeAllTransactions(s->osip);
        freeFinished(*s);
        s->wire.clear();
        osip_release(s->osip);
        s->osip = nullptr;
    }
    transportClose(s->transport);
    s->transport = nullptr;
    if (s->engine) selectDestroy(s->engine);
    s->engine = nullptr;
    selectSetModuleUp(false);
    if (s->pool) RPOOL_Destruct(s->pool);
    s->pool = 0;
}

}  // namespace

Stack* currentStack() { return g_stack; }

void runTransaction(Stack& s, osip_transaction_t* tr) {
    ++s.busy;
    while (auto* se = static_cast<osip_event_t*>(osip_fifo_tryget(tr->transactionff))) osip_transaction_execute(tr, se);
    if (--s.busy == 0) freeFinished(s);
}

void forgetWire(Stack& s, osip_transaction_t* tr) {
    for (const osip_message_t* m : {tr->orig_request, tr->last_response, tr->ack}) s.wire.erase(m);
}

void dropTransaction(Stack& s, int transactionId) {
    if (!s.osip || transactionId < 0) return;
    osip_list_t* lists[] = {&s.osip->osip_ict_transactions, &s.osip->osip_ist_transactions,
                            &s.osip->osip_nict_transactions, &s.osip->osip_nist_transactions};
    for (osip_list_t* l : lists) {
        osip_list_iterator_t it;
        for (auto* tr = static_cast<osip_transaction_t*>(osip_list_get_first(l, &it)); tr;
             tr = static_cast<osip_transaction_t*>(osip_list_get_next(&it))) {
            if (tr->transactionid != transactionId) continue;
            osip_remove_transaction(s.osip, tr);
            forgetWire(s, tr);
            osip_transaction_set_your_instance(tr, nullptr);
            s.finished.push_back(tr);
            if (s.busy == 0) freeFinished(s);
            return;
        }
    }
}

bool resolveCached(Stack& s, const std::string& host, std::string& ip) {
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) == 1) {
        ip = host;
        return true;
    }
    auto it = s.resolved.find(host);
    if (it != s.resolved.end()) {
        ip = it->second;
        return true;
    }
    if (!resolveHost(host, ip)) return false;
    if (s.resolved.size() >= kMaxResolvedNames) s.resolved.clear();
    s.resolved[host] = ip;
    return true;
}

void resolveOutsideLock(const std::string& host) {
    if (kitLockHeld() || host.empty()) return;  // a caller up the stack holds it: resolved under it
    {
        KitGuard g;
        in_addr a{};
        if (!g_stack || inet_pton(AF_INET, host.c_str(), &a) == 1 || g_stack->resolved.count(host)) return;
    }
    std::string ip;
    if (!resolveHost(host, ip)) return;
    KitGuard g;
    if (!g_stack) return;
    if (g_stack->resolved.size() >= kMaxResolvedNames) g_stack->resolved.clear();
    g_stack->resolved[host] = ip;
}

void forgetResolution(Stack& s, const std::string& host) { s.resolved.erase(host); }

void runTransactionPump() {
    if (g_stack && g_stack->osip) pumpTransactions(*g_stack);
}

Manager* managerOf(uint32_t h, MgrKind which) {
    Manager* m = lookup<Manager>(h, Kind::Manager);
    return (m && m->which == which) ? m : nullptr;
}

Stack* stackOfManager(uint32_t h, MgrKind which) {
    Manager* m = managerOf(h, which);
    if (!m) return nullptr;
    return lookup<Stack>(m->stack, Kind::Stack);
}

}  // namespace sipkit

using namespace sipkit;

RvStatus RvSipStackInitCfg(RvInt32 cfgSize, RvSipStackCfg* cfg) {
    if (!cfg) return RV_ERROR_NULLPTR;
    if (cfgSize != static_cast<RvInt32>(sizeof(RvSipStackCfg))) return RV_ERROR_BADPARAM;
    std::memset(cfg, 0, sizeof *cfg);
    cfg->maxCallLegs = 10;
    cfg->maxTransactions = 30;
    cfg->maxRegClients = 10;
    cfg->maxSubscriptions = 0;
    cfg->generalLingerTimer = 5000;
    cfg->numberOfProcessingThreads = 0;
    cfg->retransmissionT1 = 500;
    cfg->retransmissionT2 = 4000;
    cfg->retransmissionT4 = 5000;
    cfg->generalPoolNumofPages = 0;  // chosen at construction from the object counts
    cfg->generalPoolPageSize = 1024;
    cfg->messagePoolNumofPages = 0;
    cfg->messagePoolPageSize = 1024;
    cfg->localUdpPort = 5060;
    cfg->localTcpPort = 5060;
    cfg->tcpEnabled = 0;
    cfg->defaultLogFilters = RVSIP_LOG_ERROR_FILTER | RVSIP_LOG_EXCEP_FILTER;
    return RV_OK;
}

RvStatus RvSipStackConstruct(RvInt32 cfgSize, RvSipStackCfg* cfg, RvSipStackHandle* hStack) {
    KitGuard g;
    if (!cfg || !hStack) return RV_ERROR_NULLPTR;
    *hStack = 0;
    if (cfgSize != static_cast<RvInt32>(sizeof(RvSipStackCfg))) return RV_ERROR_BADPARAM;
    if (g_stack) return RV_ERROR_ILLEGAL_ACTION;  // one stack per process
    // What this kit offers: the application drives it (no threads), UDP only, and the transaction
    // layer's timer caps are those of RFC 3261.
    if (cfg->numberOfProcessingThreads != 0 || cfg->tcpEnabled != 0) return RV_ERROR_BADPARAM;
    if (cfg->retransmissionT1 <= 0 || cfg->retransmissionT2 != 4000 || cfg->retransmissionT4 <= 0 ||
        cfg->generalLingerTimer < 0 || cfg->maxRegClients < 0 || cfg->maxCallLegs < 0 || cfg->maxTransactions < 0)
        return RV_ERROR_BADPARAM;
    if (cfg->localUdpPort < 0 || cfg->localUdpPort > 65535) return RV_ERROR_BADPARAM;
    cfg->localUdpAddress[sizeof cfg->localUdpAddress - 1] = '\0';
    if (cfg->generalPoolPageSize <= 0) cfg->generalPoolPageSize = 1024;
    if (cfg->generalPoolNumofPages <= 0)
        cfg->generalPoolNumofPages = 2 * cfg->maxTransactions + 4 * cfg->maxCallLegs + 2 * cfg->maxRegClients + 8;
    if (cfg->messagePoolPageSize <= 0) cfg->messagePoolPageSize = 1024;
    if (cfg->messagePoolNumofPages <= 0) cfg->messagePoolNumofPages = cfg->generalPoolNumofPages;

    auto owned = std::make_unique<Stack>();
    Stack* s = owned.get();
    s->cfg = *cfg;
    uint32_t hs = handleAlloc(std::move(owned), Kind::Stack, 0);
    if (!hs) return RV_ERROR_OUTOFRESOURCES;
    g_stack = s;
    auto fail = [&](RvStatus rv) {
        teardown(s);
        g_stack = nullptr;
        handleFree(hs);
        return rv;
    };
    s->pool = RPOOL_Construct(cfg->generalPoolPageSize, cfg->generalPoolNumofPages, 0, RV_TRUE, "SIPKIT_GENERAL");
    if (!s->pool) return fail(RV_ERROR_OUTOFRESOURCES);
    s->engine = selectCreate(true);
    if (!s->engine) return fail(RV_ERROR_OUTOFRESOURCES);
    std::string bound;
    int port = 0;
    s->transport = transportOpen(s->engine, cfg->localUdpAddress, cfg->localUdpPort, bound, port,
                                 [s](const char* b, size_t n, const sockaddr_in& f) { onDatagram(*s, b, n, f); },
                                 [] { return handleInUse() + kHandlesPerDatagram <= kHandleSlots; });
    if (!s->transport) return fail(RV_ERROR_NETWORK_PROBLEM);
    if (osip_init(&s->osip) != 0) return fail(RV_ERROR_OUTOFRESOURCES);
    osip_trace_initialize_func(OSIP_WARNING, osipTrace);  // fatal, bug and error lines
    osip_set_cb_send_message(s->osip, onSend);
    for (int t : {OSIP_NICT_STATUS_1XX_RECEIVED, OSIP_NICT_STATUS_2XX_RECEIVED, OSIP_NICT_STATUS_3XX_RECEIVED,
                  OSIP_NICT_STATUS_4XX_RECEIVED, OSIP_NICT_STATUS_5XX_RECEIVED, OSIP_NICT_STATUS_6XX_RECEIVED,
                  OSIP_ICT_STATUS_1XX_RECEIVED, OSIP_ICT_STATUS_2XX_RECEIVED, OSIP_ICT_STATUS_3XX_RECEIVED,
                  OSIP_ICT_STATUS_4XX_RECEIVED, OSIP_ICT_STATUS_5XX_RECEIVED, OSIP_ICT_STATUS_6XX_RECEIVED})
        osip_set_message_callback(s->osip, t, onResponse);
    osip_set_message_callback(s->osip, OSIP_NICT_STATUS_TIMEOUT, onTimeout);
    osip_set_message_callback(s->osip, OSIP_ICT_STATUS_TIMEOUT, onTimeout);
    for (int t : {OSIP_NICT_TRANSPORT_ERROR, OSIP_ICT_TRANSPORT_ERROR, OSIP_NIST_TRANSPORT_ERROR, OSIP_IST_TRANSPORT_ERROR})
        osip_set_transport_error_callback(s->osip, t, onTransportError);
    for (int t : {OSIP_ICT_KILL_TRANSACTION, OSIP_IST_KILL_TRANSACTION, OSIP_NICT_KILL_TRANSACTION,
                  OSIP_NIST_KILL_TRANSACTION})
        osip_set_kill_transaction_callback(s->osip, t, onKill);
    for (int k = 0; k < static_cast<int>(MgrKind::Count); ++k) {
        auto m = std::make_unique<Manager>();
        m->which = static_cast<MgrKind>(k);
        m->stack = hs;
        s->managers[k] = handleAlloc(std::move(m), Kind::Manager, hs);
        if (!s->managers[k]) return fail(RV_ERROR_OUTOFRESOURCES);
    }
    selectSetTransactionPump(s->engine, [s] { pumpTransactions(*s); });
    selectBindThread(s->engine);
    selectSetModuleUp(true);
    // Report back what the stack uses.
    s->cfg.localUdpPort = port;
    snprintf(s->cfg.localUdpAddress, sizeof s->cfg.localUdpAddress, "%s", bound.c_str());
    *cfg = s->cfg;
    *hStack = hs;
    return RV_OK;
}

RvStatus RvSipStackDestruct(RvSipStackHandle hStack) {
    KitGuard g;
    Stack* s = lookup<Stack>(hStack, Kind::Stack);
    if (!s) return badHandle();
    teardown(s);
    g_stack = nullptr;
    handleFree(hStack);
    return RV_OK;
}

namespace {
RvStatus getManager(RvSipStackHandle hStack, MgrKind which, uint32_t* out) {
    KitGuard g;
    if (!out) return RV_ERROR_NULLPTR;
    *out = 0;
    Stack* s = lookup<Stack>(hStack, Kind::Stack);
    if (!s) return badHandle();
    *out = s->managers[static_cast<int>(which)];
    return RV_OK;
}
}  // namespace

RvStatus RvSipStackGetRegClientMgrHandle(RvSipStackHandle s, RvSipRegClientMgrHandle* h) {
    return getManager(s, MgrKind::RegClient, h);
}
RvStatus RvSipStackGetCallLegMgrHandle(RvSipStackHandle s, RvSipCallLegMgrHandle* h) {
    return getManager(s, MgrKind::CallLeg, h);
}
RvStatus RvSipStackGetTransactionMgrHandle(RvSipStackHandle s, RvSipTranscMgrHandle* h) {
    return getManager(s, MgrKind::Transaction, h);
}
RvStatus RvSipStackGetTransportMgrHandle(RvSipStackHandle s, RvSipTransportMgrHandle* h) {
    return getManager(s, MgrKind::Transport, h);
}
RvStatus RvSipStackGetMsgMgrHandle(RvSipStackHandle s, RvSipMsgMgrHandle* h) {
    return getManager(s, MgrKind::Message, h);
}
RvStatus RvSipStackGetLogHandle(RvSipStackHandle s, RV_LOG_Handle* h) { return getManager(s, MgrKind::Log, h); }
RvStatus RvSipStackGetSelectEngineHandle(RvSipStackHandle s, RvSipSelectEngineHandle* h) {
    return getManager(s, MgrKind::SelectEngine, h);
}
RvStatus RvSipStackGetAuthenticatorHandle(RvSipStackHandle s, RvSipAuthenticatorHandle* h) {
    return getManager(s, MgrKind::Authenticator, h);
}
RvStatus RvSipStackGetSubsMgrHandle(RvSipStackHandle s, RvSipSubsMgrHandle* h) {
    return getManager(s, MgrKind::Subscription, h);
}

namespace {
// Copies a handler record: at most its own size; slots beyond size stay empty.
template <class Rec>
RvStatus copyHandlers(Rec& dst, const Rec* src, RvInt32 size) {
    if (!src) return RV_ERROR_NULLPTR;
    if (size <= 0) return RV_ERROR_BADPARAM;
    dst = Rec{};
    std::memcpy(&dst, src, std::min<size_t>(static_cast<size_t>(size), sizeof(Rec)));
    return RV_OK;
}
}  // namespace

RvStatus RvSipRegClientMgrSetEvHandlers(RvSipRegClientMgrHandle hMgr, const RvSipRegClientEvHandlers* handlers,
                                        RvInt32 size) {
    KitGuard g;
    Stack* s = stackOfManager(hMgr, MgrKind::RegClient);
    if (!s) return badHandle();
    return copyHandlers(s->regEv, handlers, size);
}

RvStatus RvSipCallLegMgrSetEvHandlers(RvSipCallLegMgrHandle hMgr, const RvSipCallLegEvHandlers* handlers,
                                      RvInt32 size) {
    KitGuard g;
    Stack* s = stackOfManager(hMgr, MgrKind::CallLeg);
    if (!s) return badHandle();
    return copyHandlers(s->callEv, handlers, size);
}

RvStatus RvSipTransactionMgrSetEvHandlers(RvSipTranscMgrHandle hMgr, void* context,
                                          const RvSipTransactionEvHandlers* handlers, RvInt32 size) {
    KitGuard g;
    Stack* s = stackOfManager(hMgr, MgrKind::Transaction);
    if (!s) return badHandle();
    RvStatus rv = copyHandlers(s->trEv, handlers, size);
    if (rv == RV_OK) s->trContext = context;
    return rv;
}

RvStatus RvSipAuthenticationSetEventHandlers(RvSipAuthenticatorHandle hAuth,
                                             const RvSipAuthenticatorEvHandlers* handlers, RvInt32 size) {
    KitGuard g;
    Stack* s = stackOfManager(hAuth, MgrKind::Authenticator);
    if (!s) return badHandle();
    return copyHandlers(s->authEv, handlers, size);
}

RvStatus RvSipRegClientMgrSetAuthGate(RvSipRegClientMgrHandle hMgr, RvSipRegClientAuthGate gate) {
    KitGuard g;
    Stack* s = stackOfManager(hMgr, MgrKind::RegClient);
    if (!s) return badHandle();
    s->authGate = gate;
    return RV_OK;
}

void RvSipStackSetLogSink(RvSipKitLogSink sink) { g_logSink = sink; }

RvStatus RvSipTransportInjectDatagram(RvSipStackHandle hStack, const char* data, RvUint32 length, const char* srcIp,
                                      RvUint16 srcPort) {
    KitGuard g;
    Stack* s = lookup<Stack>(hStack, Kind::Stack);
    if (!s || !s->osip) return badHandle();
    if (!data || !srcIp) return RV_ERROR_NULLPTR;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(srcPort);
    if (inet_pton(AF_INET, srcIp, &from.sin_addr) != 1) return RV_ERROR_BADPARAM;
    std::string copy(data, length);  // terminated, as the transport's buffer is
    onDatagram(*s, copy.c_str(), copy.size(), from);
    pumpTransactions(*s);
    return RV_OK;
}

void RvSipStackResolveHost(const char* host) {
    if (host) resolveOutsideLock(host);
}

// ---- SDP library manager -------------------------------------------------------------------------
namespace {
bool g_sdpUp = false;
}

RvStatus rvSdpMgrConstruct(void) {
    KitGuard g;
    g_sdpUp = true;
    return RV_OK;
}

void rvSdpMgrDestruct(void) {
    KitGuard g;
    g_sdpUp = false;
}
