// Stack construction and configuration, manager handles and handler records.
#include "kit_stack.h"

#include <arpa/inet.h>
#include <cstring>

namespace sipkit {

namespace {

// Set only after its handle exists and cleared on every construction failure, so a later construct
// finds no stack.
Stack* g_stack = nullptr;  // the one stack; guarded by the kit lock

// Tears down in the reverse order of construction: first the transaction layer, then the transport
// registered on the engine, then the engine, then the pool. The fail path calls it at any stage,
// so the engine and pool are checked for null first.
void teardown(Stack* s) {
    osipDetach(*s);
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

// The handle must be a Manager of the requested kind. A call-leg manager handle given to a
// reg-client call yields nullptr.
Manager* managerOf(uint32_t h, MgrKind which) {
    Manager* m = lookup<Manager>(h, Kind::Manager);
    return (m && m->which == which) ? m : nullptr;
}

// Looks up the stack through the handle the manager stored. The result is nullptr once that stack
// handle is freed.
Stack* stackOfManager(uint32_t h, MgrKind which) {
    Manager* m = managerOf(h, which);
    if (!m) return nullptr;
    return lookup<Stack>(m->stack, Kind::Stack);
}

}  // namespace sipkit

using namespace sipkit;

// cfgSize must equal the struct size exactly. Pool page counts of 0 ask RvSipStackConstruct to
// compute them from the object counts.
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
    // The check runs after the out-handle is zeroed, so a second call returns
    // RV_ERROR_ILLEGAL_ACTION with *hStack at 0.
    if (g_stack) return RV_ERROR_ILLEGAL_ACTION;  // one stack per process
    // What this kit offers: the application drives it (no threads), UDP only, and the transaction
    // layer's timer caps are those of RFC 3261.
    if (cfg->numberOfProcessingThreads != 0 || cfg->tcpEnabled != 0) return RV_ERROR_BADPARAM;
    // T2 must be exactly 4000, and negative object counts or linger time are refused before
    // anything is allocated.
    if (cfg->retransmissionT1 <= 0 || cfg->retransmissionT2 != 4000 || cfg->retransmissionT4 <= 0 ||
        cfg->generalLingerTimer < 0 || cfg->maxRegClients < 0 || cfg->maxCallLegs < 0 || cfg->maxTransactions < 0)
        return RV_ERROR_BADPARAM;
    if (cfg->localUdpPort < 0 || cfg->localUdpPort > 65535) return RV_ERROR_BADPARAM;
    // Writes into the caller's struct so the address is terminated even if the caller filled the
    // whole array.
    cfg->localUdpAddress[sizeof cfg->localUdpAddress - 1] = '\0';
    if (cfg->generalPoolPageSize <= 0) cfg->generalPoolPageSize = 1024;
    if (cfg->generalPoolNumofPages <= 0)
        cfg->generalPoolNumofPages = 2 * cfg->maxTransactions + 4 * cfg->maxCallLegs + 2 * cfg->maxRegClients + 8;
    if (cfg->messagePoolPageSize <= 0) cfg->messagePoolPageSize = 1024;
    if (cfg->messagePoolNumofPages <= 0) cfg->messagePoolNumofPages = cfg->generalPoolNumofPages;

    auto owned = std::make_unique<Stack>();
    Stack* s = owned.get();
    s->cfg = *cfg;
    // The handle table takes ownership of the Stack. From here on, failures must go through fail
    // so the handle is freed and g_stack cleared.
    uint32_t hs = handleAlloc(std::move(owned), Kind::Stack, 0);
    if (!hs) return RV_ERROR_OUTOFRESOURCES;
    g_stack = s;
    // Undoes everything built so far and leaves the module free for another RvSipStackConstruct.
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
    // Received datagrams go to stackReceive. The second callback admits a datagram only while
    // kHandlesPerDatagram handles remain free in the handle table.
    s->transport = transportOpen(s->engine, cfg->localUdpAddress, cfg->localUdpPort, bound, port,
                                 [s](const char* b, size_t n, const sockaddr_in& f) { stackReceive(*s, b, n, f); },
                                 [] { return handleInUse() + kHandlesPerDatagram <= kHandleSlots; });
    if (!s->transport) return fail(RV_ERROR_NETWORK_PROBLEM);
    if (!osipAttach(*s)) return fail(RV_ERROR_OUTOFRESOURCES);
    for (int k = 0; k < static_cast<int>(MgrKind::Count); ++k) {
        auto m = std::make_unique<Manager>();
        m->which = static_cast<MgrKind>(k);
        m->stack = hs;
        // Each manager handle is allocated with the stack handle as its parent, and the manager
        // keeps hs for stackOfManager.
        s->managers[k] = handleAlloc(std::move(m), Kind::Manager, hs);
        if (!s->managers[k]) return fail(RV_ERROR_OUTOFRESOURCES);
    }
    // The pump is set before binding, and the module is marked up last. Only then does
    // RvSelectGetThreadEngine succeed, and only for this thread.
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
// *out is zeroed first, so a bad stack handle leaves the caller with 0.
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
    // Zeroes the whole record, then copies min(size, sizeof(Rec)) bytes. Example: a caller's
    // 8-byte record fills the first 8 bytes and leaves the rest zero; a larger size copies only
    // sizeof(Rec).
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
    // The context changes only when the handlers were accepted.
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
    // Stored as given; a null gate is accepted.
    s->authGate = gate;
    return RV_OK;
}

// ---- SDP library manager -------------------------------------------------------------------------
namespace {
// Only set and cleared under the kit lock.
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
