// Register clients: REGISTER building and sending, responses to states, credentials, termination.
#include "kit_stack.h"

#include <arpa/inet.h>
#include <cstring>
#include <osipparser2/osip_port.h>

namespace sipkit {

namespace {

// A registration client holds everything each REGISTER is built from and the transactions it has
// started. cseq is incremented before each send, so the first request carries 1 unless makeClient
// took a higher number over from the stack's lastBinding.
struct RegClient : KitObject {
    uint32_t stack = 0;
    RvSipAppRegClientHandle app = nullptr;
    RvSipRegClientState state = RVSIP_REG_CLIENT_STATE_IDLE;
    bool terminated = false;
    std::string from, to;  // header values
    std::string registrar; // Request-URI
    std::string callId;
    std::string fromTag;
    std::vector<std::string> contacts;
    std::string expires;   // Expires value; empty: none
    int32_t cseq = 0;
    std::string outHost;
    int outPort = 0;
    std::string localAddr;
    int localPort = 0;
    bool callIdSet = false;  // set by the application: kept as it is
    Challenge challenge;
    int retries423 = 0;  // REGISTERs sent again with a raised expiry after 423 (RFC 3261 10.2.8)
    int trId = -1;  // the transaction whose answer the client waits for
    std::vector<int> trIds;  // every transaction of the client still in the transaction layer
    std::vector<uint32_t> scratch;  // stand-alone objects handed out, not yet set
};

// Caps the stand-alone addresses and headers a client keeps handed out; keepScratch frees the
// oldest one once 8 are held.
constexpr size_t kMaxScratch = 8;

// A client handle that resolves, terminated or not.
RegClient* anyClient(RvSipRegClientHandle h) { return lookup<RegClient>(h, Kind::RegClient); }

// A client the application may act on; status: why not.
RegClient* liveClient(RvSipRegClientHandle h, RvStatus& status) {
    RegClient* c = anyClient(h);
    if (!c) {
        status = RV_ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if (c->terminated) {
        status = RV_ERROR_OBJECT_TERMINATED;
        return nullptr;
    }
    status = RV_OK;
    return c;
}

Stack* stackOf(RegClient& c) { return lookup<Stack>(c.stack, Kind::Stack); }

// The state is stored before the handler runs. The handler may terminate the client, so callers
// that go on afterwards look the handle up again instead of trusting c.
void reportState(RegClient& c, RvSipRegClientState state, RvSipRegClientStateChangeReason reason) {
    c.state = state;
    Stack* s = stackOf(c);
    if (s && s->regEv.pfnStateChangedEvHandler)
        s->regEv.pfnStateChangedEvHandler(c.handle, c.app, state, reason);
}

// A zero handle passes through as 0 without being stored. Adding a ninth handle frees the oldest,
// so that earlier handle stops resolving.
uint32_t keepScratch(RegClient& c, uint32_t h) {
    if (!h) return 0;
    if (c.scratch.size() >= kMaxScratch) {
        handleFree(c.scratch.front());
        c.scratch.erase(c.scratch.begin());
    }
    c.scratch.push_back(h);
    return h;
}

// Frees h only when this client handed it out; any other handle is left alone.
void consumeScratch(RegClient& c, uint32_t h) {
    for (auto it = c.scratch.begin(); it != c.scratch.end(); ++it)
        if (*it == h) {
            c.scratch.erase(it);
            handleFree(h);
            return;
        }
}

// Returns the header only if it is stand-alone (attached to no message), of the given type, and
// among this client's handed-out objects.
HeaderObj* scratchHeader(RegClient& c, uint32_t h, RvSipHeaderType type) {
    HeaderObj* o = lookup<HeaderObj>(h, Kind::Header);
    if (!o || o->msg || o->hdr->type != type) return nullptr;
    for (uint32_t x : c.scratch)
        if (x == h) return o;
    return nullptr;
}

// Only the text after the last '>' is searched (the whole value when there is none),
// case-insensitively. So "<sip:a@b;tag=x>" has no tag here, because a tag inside the URI does not
// count.
bool hasTag(const std::string& partyValue) {
    std::string v = partyValue;
    size_t gt = v.rfind('>');
    std::string params = gt == std::string::npos ? v : v.substr(gt);
    for (auto& ch : params) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    return params.find(";tag=") != std::string::npos;
}

// The send step of every REGISTER: the client's Contacts and Expires, the kit's own credentials
// from a kept challenge (unless the gate says no), then the application's message-to-send handler.
RvStatus RegClientTranscEvMsgToSend(Stack& s, RegClient& c, Message& m, uint32_t hMsg) {
    // Contacts are added in the order the application supplied them.
    for (auto& ct : c.contacts) messageAddHeader(m, RVSIP_HEADERTYPE_CONTACT, "Contact", ct, false);
    if (!c.expires.empty()) messageAddHeader(m, RVSIP_HEADERTYPE_EXPIRES, "Expires", c.expires, false);
    // Credentials are added only when a 401 or 407 left a usable challenge; an authGate that is
    // set can veto them.
    if (c.challenge.valid && (!s.authGate || s.authGate())) {
        std::string value;
        if (authBuildCredentials(s, c.challenge, "REGISTER", c.registrar, RVSIP_COMMON_STACK_OBJECT_TYPE_REG_CLIENT,
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(c.handle)), value))
            messageAddHeader(m, RVSIP_HEADERTYPE_AUTHORIZATION,
                             c.challenge.proxy ? "Proxy-Authorization" : "Authorization", value, false);
    }
    // A non-OK status from the handler makes sendRegister discard the message without sending it.
    if (s.regEv.pfnMsgToSendEvHandler) return s.regEv.pfnMsgToSendEvHandler(c.handle, c.app, hMsg);
    return RV_OK;
}

// Where REGISTER goes: the outbound address, else the registrar's host and port.
bool destinationOf(const RegClient& c, std::string& host, int& port) {
    // An outbound address wins; otherwise the registrar URI's host is used. A missing port gives
    // 5060, and so does an out-of-range one, so a registrar port of 0 becomes 5060.
    host = c.outHost;
    port = c.outPort;
    if (host.empty()) {
        osip_uri_t* u = nullptr;
        if (osip_uri_init(&u) != 0) return false;
        if (osip_uri_parse(u, c.registrar.c_str()) != 0 || !u->host) {
            osip_uri_free(u);
            return false;
        }
        host = u->host;
        port = u->port ? atoi(u->port) : 5060;
        osip_uri_free(u);
    }
    if (port <= 0 || port > 65535) port = 5060;
    return true;
}

// Reads the destination under the lock so the name can be resolved afterwards without it. The
// result is empty for an unknown or terminated client, or for a registrar that does not parse.
std::string destinationHost(RvSipRegClientHandle h) {
    KitGuard g;
    RegClient* c = anyClient(h);
    std::string host;
    int port = 0;
    if (c && !c->terminated) destinationOf(*c, host, port);
    return host;
}

// Dropped from the client's wait: its transaction sends and resends nothing more.
void endTransaction(Stack& s, RegClient& c) {
    // trId is cleared before the transaction is dropped, so clientOfTransaction no longer matches
    // any later event from it.
    int id = c.trId;
    c.trId = -1;
    dropTransaction(s, id);
}

// Accepts only 1 to 10 digits that fit in 32 bits. "3600" gives 3600 with ok true, while "-1", ""
// and "4294967296" give 0 with ok false.
uint32_t parseSeconds(const std::string& v, bool& ok) {
    std::string t = trim(v);
    ok = !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string::npos &&
         std::stoull(t) <= 0xFFFFFFFFull;
    return ok ? static_cast<uint32_t>(std::stoull(t)) : 0;
}

// Checks the client, resolves the destination from the cache, builds the request, lets the
// application's send handler adjust it, encodes it, and starts a client transaction. A registrar
// and a From are both required.
RvStatus sendRegister(RegClient& c) {
    Stack* s = stackOf(c);
    if (!s || !s->osip) return RV_ERROR_UNKNOWN;
    if (c.registrar.empty() || c.from.empty()) return RV_ERROR_ILLEGAL_ACTION;
    std::string host;
    int port = 0;
    if (!destinationOf(c, host, port)) return RV_ERROR_ILLEGAL_SYNTAX;
    std::string ip;
    if (!resolveCached(*s, host, ip)) {
        // A name that does not resolve (yet) is this request's transport failure, not the caller's.
        uint32_t hClient = c.handle;
        reportState(c, RVSIP_REG_CLIENT_STATE_REGISTERING, RVSIP_REG_CLIENT_REASON_USER_REQUEST);
        // The REGISTERING handler may have terminated the client, so the handle is looked up again
        // before FAILED is reported.
        RegClient* again = anyClient(hClient);
        if (again && !again->terminated)
            reportState(*again, RVSIP_REG_CLIENT_STATE_FAILED, RVSIP_REG_CLIENT_REASON_NETWORK_ERROR);
        return RV_OK;
    }

    // Without a configured local address, the transport picks the address it would use to reach
    // the resolved ip.
    std::string local = c.localAddr.empty() ? transportLocalAddress(s->transport, ip.c_str(), port) : c.localAddr;
    int localPort = c.localPort ? c.localPort : transportPort(s->transport);
    Message* m = nullptr;
    uint32_t hMsg = messageCreate(&m, c.handle);
    if (!hMsg) return RV_ERROR_OUTOFRESOURCES;
    m->request = true;
    m->method = "REGISTER";
    m->uri = c.registrar;
    messageAddHeader(*m, RVSIP_HEADERTYPE_VIA, "Via", newVia(local, localPort), false);
    messageAddHeader(*m, RVSIP_HEADERTYPE_OTHER, "Max-Forwards", "70", false);
    // The client's own From tag is appended unless the From value already carries one.
    messageAddHeader(*m, RVSIP_HEADERTYPE_FROM, "From", hasTag(c.from) ? c.from : c.from + ";tag=" + c.fromTag, false);
    // Without a To, the To header repeats From, as a registration for oneself.
    messageAddHeader(*m, RVSIP_HEADERTYPE_TO, "To", c.to.empty() ? c.from : c.to, false);
    messageAddHeader(*m, RVSIP_HEADERTYPE_OTHER, "Call-ID", c.callId, false);
    ++c.cseq;
    // Records registrar, Call-ID, tag and CSeq on the stack so a later client made for the same
    // registrar continues this binding.
    s->lastBinding = {c.registrar, c.callId, c.fromTag, c.cseq};
    messageAddHeader(*m, RVSIP_HEADERTYPE_CSEQ, "CSeq", std::to_string(c.cseq) + " REGISTER", false);

    uint32_t hClient = c.handle;
    RvStatus rv = RegClientTranscEvMsgToSend(*s, c, *m, hMsg);
    // The send handler may have terminated the client; the message is then freed and nothing is
    // sent.
    RegClient* again = anyClient(hClient);
    if (!again || again->terminated) {
        handleFree(hMsg);
        return RV_ERROR_OBJECT_TERMINATED;
    }
    if (rv != RV_OK) {
        handleFree(hMsg);
        return rv;
    }
    // Only the encoded text goes to the transaction, so the message object is freed right away.
    std::string text = messageEncode(*m);
    handleFree(hMsg);

    RvStatus started = RV_OK;
    osip_transaction_t* tr = startClientTransaction(*s, text, false, ip, port, hClient, started);
    // When no transaction starts, started holds the status and the client's state is left
    // unchanged.
    if (!tr) return started;
    again->trId = tr->transactionid;
    again->trIds.push_back(tr->transactionid);
    if (again->trIds.size() > 8) again->trIds.erase(again->trIds.begin());  // long ended by now
    // REGISTERING is reported only after trId is set and before runTransaction.
    reportState(*again, RVSIP_REG_CLIENT_STATE_REGISTERING, RVSIP_REG_CLIENT_REASON_USER_REQUEST);
    runTransaction(*s, tr);
    return RV_OK;
}

// Maps the transaction's instance value back to a client handle. Answers to a terminated client,
// or to a transaction that is no longer the one awaited, find nothing.
RegClient* clientOfTransaction(osip_transaction_t* tr) {
    auto h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(osip_transaction_get_your_instance(tr)));
    RegClient* c = anyClient(h);
    if (!c || c->terminated || c->trId != tr->transactionid) return nullptr;
    return c;
}

}  // namespace

// Parses the answer into a message object, hands it to the application, then re-checks the client
// and maps final codes to a state. A 423 may trigger a new REGISTER instead.
void regClientOnResponse(Stack&, osip_transaction_t* tr, osip_message_t* sip) {
    KitGuard g;
    RegClient* c = clientOfTransaction(tr);
    if (!c || !sip) return;
    Stack* s = stackOf(*c);
    if (!s) return;
    Message* m = nullptr;
    uint32_t hMsg = messageCreate(&m, c->handle);
    bool parsed = hMsg && messageFromOsip(sip, *m);  // oSIP's parse of the datagram, read in place
    if (!parsed) {
        // A final answer the kit cannot read still ends the request.
        handleFree(hMsg);
        if (sip->status_code >= 200) {
            endTransaction(*s, *c);
            reportState(*c, RVSIP_REG_CLIENT_STATE_FAILED, RVSIP_REG_CLIENT_REASON_RESPONSE_REQUEST_FAILURE_RECVD);
        }
        return;
    }
    int code = m->status;
    Challenge ch;
    // The challenge and Min-Expires are read before the handler runs, because the message is freed
    // right after it.
    bool challenged = (code == 401 || code == 407) && authKeepChallenge(*m, ch);
    bool minExpiresOk = false;
    uint32_t minExpires = 0;
    // Only a 423 is searched, and the first Min-Expires header found is used.
    if (code == 423)
        for (auto& h : m->headers)
            if (iequals(h.name, "Min-Expires")) {
                minExpires = parseSeconds(h.value, minExpiresOk);
                break;
            }
    uint32_t hClient = c->handle;
    if (s->regEv.pfnMsgReceivedEvHandler) s->regEv.pfnMsgReceivedEvHandler(hClient, c->app, hMsg);
    handleFree(hMsg);
    c = anyClient(hClient);
    if (!c || c->terminated || c->trId != tr->transactionid) return;  // ended or moved on meanwhile
    // Provisional answers reach only the message handler; the client keeps waiting on the same
    // transaction.
    if (code < 200) return;
    // Clearing trId makes any further answer on this transaction be ignored.
    c->trId = -1;
    if (code == 423) {
        // Interval too brief: the same client registers again with the registrar's minimum.
        bool ok = false;
        uint32_t asked = parseSeconds(c->expires, ok);
        // Asks again only for a valid Min-Expires above the current expiry (or when the current
        // one is unusable), at most twice per client. For example, "60" with Min-Expires 3600 is
        // resent as "3600". If the resend fails, the 423 is reported as FAILED.
        if (minExpiresOk && (!ok || minExpires > asked) && c->retries423 < 2) {
            ++c->retries423;
            c->expires = std::to_string(minExpires);
            if (sendRegister(*c) == RV_OK) return;
            c = anyClient(hClient);
            if (!c || c->terminated) return;
        }
    }
    RvSipRegClientState next;
    RvSipRegClientStateChangeReason reason;
    if (code < 300) {
        next = RVSIP_REG_CLIENT_STATE_REGISTERED;
        reason = RVSIP_REG_CLIENT_REASON_RESPONSE_SUCCESSFUL_RECVD;
    } else if (code == 401 || code == 407) {
        next = RVSIP_REG_CLIENT_STATE_UNAUTHENTICATED;
        reason = RVSIP_REG_CLIENT_REASON_RESPONSE_UNAUTHENTICATED_RECVD;
        // A 401 or 407 without a usable challenge clears the one kept before, so
        // RvSipRegClientAuthenticate then refuses.
        c->challenge = challenged ? ch : Challenge{};
    } else if (code < 400) {
        next = RVSIP_REG_CLIENT_STATE_REDIRECTED;
        reason = RVSIP_REG_CLIENT_REASON_RESPONSE_REDIRECTION_RECVD;
    } else {
        next = RVSIP_REG_CLIENT_STATE_FAILED;
        // 4xx becomes a request failure, 5xx a server failure, and 600 or above a global failure.
        reason = code < 500   ? RVSIP_REG_CLIENT_REASON_RESPONSE_REQUEST_FAILURE_RECVD
                 : code < 600 ? RVSIP_REG_CLIENT_REASON_RESPONSE_SERVER_FAILURE_RECVD
                              : RVSIP_REG_CLIENT_REASON_RESPONSE_GLOBAL_FAILURE_RECVD;
    }
    reportState(*c, next, reason);
}

// Called for a failed transaction rather than an answer. The cached resolution of the destination
// is dropped so the next REGISTER resolves it afresh.
void regClientOnFailure(Stack& s, osip_transaction_t* tr, RvSipRegClientStateChangeReason reason) {
    KitGuard g;
    RegClient* c = clientOfTransaction(tr);
    if (!c) return;
    c->trId = -1;
    std::string host;
    int port = 0;
    if (destinationOf(*c, host, port)) forgetResolution(s, host);  // resolved again next time
    reportState(*c, RVSIP_REG_CLIENT_STATE_FAILED, reason);
}

}  // namespace sipkit

using namespace sipkit;

namespace {
RvStatus makeClient(RvSipRegClientHandle h, const char* from, const char* to, const char* registrar,
                    const char* contact);
}  // namespace

RvStatus RvSipRegClientMgrCreateRegClient(RvSipRegClientMgrHandle hMgr, RvSipAppRegClientHandle hApp,
                                          RvSipRegClientHandle* hRegClient) {
    KitGuard g;
    if (!hRegClient) return RV_ERROR_NULLPTR;
    *hRegClient = 0;
    Stack* s = stackOfManager(hMgr, MgrKind::RegClient);
    if (!s) return badHandle();
    if (s->regClients >= s->cfg.maxRegClients) return RV_ERROR_OUTOFRESOURCES;
    auto c = std::make_unique<RegClient>();
    c->stack = s->handle;
    c->app = hApp;
    std::string own = s->cfg.localUdpAddress;
    c->callId = randomHex(24) + "@" + (own.empty() || own == "0.0.0.0" ? "sipkit" : own);
    c->fromTag = randomHex(12);
    uint32_t h = handleAlloc(std::move(c), Kind::RegClient, s->managers[static_cast<int>(MgrKind::RegClient)]);
    if (!h) return RV_ERROR_OUTOFRESOURCES;
    ++s->regClients;
    *hRegClient = h;
    return RV_OK;
}

// Works in three steps: the client is set up under the lock, the destination is resolved with the
// lock released, then the client is checked again because it may have been terminated in between.
RvStatus RvSipRegClientMake(RvSipRegClientHandle h, const char* from, const char* to, const char* registrar,
                            const char* contact) {
    RvStatus rv = makeClient(h, from, to, registrar, contact);
    if (rv != RV_OK) return rv;
    resolveOutsideLock(destinationHost(h));
    KitGuard g;
    RegClient* c = liveClient(h, rv);
    if (!c) return rv;
    return sendRegister(*c);
}

namespace {
// Only an IDLE client can be made, and From and registrar are required. Header names such as
// "From:" or "f:" are stripped before parsing, and To and Contact are optional. The registrar goes
// through a temporary address so the stored Request-URI is its normalized text.
RvStatus makeClient(RvSipRegClientHandle h, const char* from, const char* to, const char* registrar,
                    const char* contact) {
    KitGuard g;
    RvStatus rv;
    RegClient* c = liveClient(h, rv);
    if (!c) return rv;
    if (c->state != RVSIP_REG_CLIENT_STATE_IDLE) return RV_ERROR_ILLEGAL_ACTION;
    if (!from || !registrar) return RV_ERROR_NULLPTR;
    std::string f, t, ct;
    if (!parseHeaderValue(RVSIP_HEADERTYPE_FROM, stripHeaderName(from, {"From", "f"}), f)) return RV_ERROR_ILLEGAL_SYNTAX;
    if (to && *to && !parseHeaderValue(RVSIP_HEADERTYPE_TO, stripHeaderName(to, {"To", "t"}), t))
        return RV_ERROR_ILLEGAL_SYNTAX;
    if (contact && *contact &&
        !parseHeaderValue(RVSIP_HEADERTYPE_CONTACT, stripHeaderName(contact, {"Contact", "m"}), ct))
        return RV_ERROR_ILLEGAL_SYNTAX;
    uint32_t ha = addressCreateStandalone(RVSIP_ADDRTYPE_URL, h);
    if (!ha) return RV_ERROR_OUTOFRESOURCES;
    rv = RvSipAddrParse(ha, registrar);
    std::string reg;
    addressText(ha, reg);
    handleFree(ha);
    if (rv != RV_OK) return rv;
    c->from = f;
    c->to = t;
    c->registrar = reg;
    if (!ct.empty()) c->contacts.push_back(ct);
    Stack* s = stackOf(*c);
    // Unless the application set a Call-ID, a client for the same registrar takes over the last
    // Call-ID, tag and CSeq. If the last CSeq was 5, its first REGISTER carries 6.
    if (s && !c->callIdSet && s->lastBinding.registrar == reg && !s->lastBinding.callId.empty()) {
        c->callId = s->lastBinding.callId;
        c->fromTag = s->lastBinding.fromTag;
        c->cseq = s->lastBinding.cseq;
    }
    return RV_OK;
}
}  // namespace

// Refused while a REGISTER is still waiting for its final answer.
RvStatus RvSipRegClientRegister(RvSipRegClientHandle h) {
    resolveOutsideLock(destinationHost(h));
    KitGuard g;
    RvStatus rv;
    RegClient* c = liveClient(h, rv);
    if (!c) return rv;
    if (c->state == RVSIP_REG_CLIENT_STATE_REGISTERING) return RV_ERROR_ILLEGAL_ACTION;
    return sendRegister(*c);
}

// Allowed only after a 401 or 407 left a usable challenge; the credentials themselves are added in
// RegClientTranscEvMsgToSend.
RvStatus RvSipRegClientAuthenticate(RvSipRegClientHandle h) {
    resolveOutsideLock(destinationHost(h));
    KitGuard g;
    RvStatus rv;
    RegClient* c = liveClient(h, rv);
    if (!c) return rv;
    if (c->state != RVSIP_REG_CLIENT_STATE_UNAUTHENTICATED || !c->challenge.valid) return RV_ERROR_ILLEGAL_ACTION;
    return sendRegister(*c);
}

// Marks the client terminated first, so lookups made during the callback see it ended. It drops
// every transaction of the client and reports TERMINATED while the handle still resolves, then
// frees the handle.
RvStatus RvSipRegClientTerminate(RvSipRegClientHandle h) {
    KitGuard g;
    RvStatus rv;
    RegClient* c = liveClient(h, rv);
    if (!c) return rv;
    c->terminated = true;
    if (Stack* s = stackOf(*c)) {
        // A late answer finds no client, and nothing more of it is sent; its ended transactions,
        // which only absorb retransmitted answers, go too.
        endTransaction(*s, *c);
        for (int id : c->trIds) dropTransaction(*s, id);
        c->trIds.clear();
        // The stack's client count is decremented only when the stack still resolves.
        --s->regClients;
    }
    c->state = RVSIP_REG_CLIENT_STATE_TERMINATED;
    if (Stack* s = stackOf(*c))
        if (s->regEv.pfnStateChangedEvHandler)
            s->regEv.pfnStateChangedEvHandler(h, c->app, RVSIP_REG_CLIENT_STATE_TERMINATED,
                                              RVSIP_REG_CLIENT_REASON_USER_REQUEST);
    handleFree(h);
    return RV_OK;
}

RvStatus RvSipRegClientDetachFromMgr(RvSipRegClientHandle h) {
    KitGuard g;
    RvStatus rv;
    RegClient* c = liveClient(h, rv);
    if (!c) return rv;
    // Changes nothing; it succeeds only while the client is IDLE.
    return c->state == RVSIP_REG_CLIENT_STATE_IDLE ? RV_OK : RV_ERROR_ILLEGAL_ACTION;
}

RvStatus RvSipRegClientGetCurrentState(RvSipRegClientHandle h, RvSipRegClientState* state) {
    KitGuard g;
    if (!state) return RV_ERROR_NULLPTR;
    // Uses anyClient, so a client marked terminated whose handle still resolves can still be read.
    RegClient* c = anyClient(h);
    if (!c) return badHandle();
    *state = c->state;
    return RV_OK;
}

RvStatus RvSipRegClientGetCSeqStep(RvSipRegClientHandle h, RvInt32* cseqStep) {
    KitGuard g;
    if (!cseqStep) return RV_ERROR_NULLPTR;
    RegClient* c = anyClient(h);
    if (!c) return badHandle();
    *cseqStep = c->cseq;
    return RV_OK;
}

// Only in IDLE, and the value must be non-empty and free of whitespace. callIdSet keeps makeClient
// from replacing it with a reused Call-ID.
RvStatus RvSipRegClientSetCallId(RvSipRegClientHandle h, const char* callId) {
    KitGuard g;
    RvStatus rv;
    RegClient* c = liveClient(h, rv);
    if (!c) return rv;
    if (!callId) return RV_ERROR_NULLPTR;
    if (c->state != RVSIP_REG_CLIENT_STATE_IDLE) return RV_ERROR_ILLEGAL_ACTION;
    std::string id = callId;
    if (id.empty() || id.find_first_of(" \t\r\n") != std::string::npos) return RV_ERROR_ILLEGAL_SYNTAX;
    c->callId = id;
    c->callIdSet = true;
    return RV_OK;
}

RvStatus RvSipRegClientGetNewAddressHandle(RvSipRegClientHandle h, RvSipAddressType type, RvSipAddressHandle* hAddr) {
    KitGuard g;
    if (!hAddr) return RV_ERROR_NULLPTR;
    *hAddr = 0;
    RvStatus rv;
    RegClient* c = liveClient(h, rv);
    if (!c) return rv;
    if (type != RVSIP_ADDRTYPE_URL && type != RVSIP_ADDRTYPE_ABS_URI) return RV_ERROR_BADPARAM;
    *hAddr = keepScratch(*c, addressCreateStandalone(type, h));
    return *hAddr ? RV_OK : RV_ERROR_OUTOFRESOURCES;
}

namespace {
RvStatus newHeader(RvSipRegClientHandle h, RvSipHeaderType type, RvSipHeaderHandle* out) {
    KitGuard g;
    if (!out) return RV_ERROR_NULLPTR;
    *out = 0;
    RvStatus rv;
    RegClient* c = liveClient(h, rv);
    if (!c) return rv;
    *out = keepScratch(*c, headerCreateStandalone(type, h, nullptr));
    return *out ? RV_OK : RV_ERROR_OUTOFRESOURCES;
}

// Takes a stand-alone header the client handed out; its value moves into the client.
RvStatus takeHeader(RvSipRegClientHandle h, uint32_t hHeader, RvSipHeaderType type,
                    std::initializer_list<RvSipHeaderType> alsoTypes, std::string& value) {
    RvStatus rv;
    RegClient* c = liveClient(h, rv);
    if (!c) return rv;
    HeaderObj* o = lookup<HeaderObj>(hHeader, Kind::Header);
    if (!o || o->msg) return badHandle();
    bool ok = o->hdr->type == type;
    for (auto t : alsoTypes) ok = ok || o->hdr->type == t;
    if (!ok) return RV_ERROR_BADPARAM;
    if (o->hdr->value.empty()) return RV_ERROR_BADPARAM;
    value = o->hdr->value;
    if (scratchHeader(*c, hHeader, o->hdr->type)) consumeScratch(*c, hHeader);
    return RV_OK;
}
}  // namespace

RvStatus RvSipRegClientGetNewExpiresHeaderHandle(RvSipRegClientHandle h, RvSipExpiresHeaderHandle* hExpires) {
    return newHeader(h, RVSIP_HEADERTYPE_EXPIRES, hExpires);
}
RvStatus RvSipRegClientGetNewPartyHeaderHandle(RvSipRegClientHandle h, RvSipPartyHeaderHandle* hParty) {
    // Party headers are created as To; RvSipRegClientSetFromHeader accepts a To header as well as
    // a From header.
    return newHeader(h, RVSIP_HEADERTYPE_TO, hParty);
}
RvStatus RvSipRegClientGetNewContactHeaderHandle(RvSipRegClientHandle h, RvSipContactHeaderHandle* hContact) {
    return newHeader(h, RVSIP_HEADERTYPE_CONTACT, hContact);
}

RvStatus RvSipRegClientSetRegistrar(RvSipRegClientHandle h, RvSipAddressHandle hAddr) {
    KitGuard g;
    RvStatus rv;
    RegClient* c = liveClient(h, rv);
    if (!c) return rv;
    std::string uri;
    // An address that cannot be turned into text counts as a bad handle; the address is freed only
    // if it was this client's own.
    if (!addressText(hAddr, uri)) return badHandle();
    if (uri.empty()) return RV_ERROR_BADPARAM;
    c->registrar = uri;
    consumeScratch(*c, hAddr);
    return RV_OK;
}

RvStatus RvSipRegClientSetExpiresHeader(RvSipRegClientHandle h, RvSipExpiresHeaderHandle hExpires) {
    KitGuard g;
    std::string v;
    RvStatus rv = takeHeader(h, hExpires, RVSIP_HEADERTYPE_EXPIRES, {}, v);
    // takeHeader succeeded on a live client under the same lock, so anyClient cannot return null
    // here.
    if (rv == RV_OK) anyClient(h)->expires = v;
    return rv;
}

RvStatus RvSipRegClientSetToHeader(RvSipRegClientHandle h, RvSipPartyHeaderHandle hParty) {
    KitGuard g;
    std::string v;
    RvStatus rv = takeHeader(h, hParty, RVSIP_HEADERTYPE_TO, {RVSIP_HEADERTYPE_FROM}, v);
    if (rv == RV_OK) anyClient(h)->to = v;
    return rv;
}

RvStatus RvSipRegClientSetFromHeader(RvSipRegClientHandle h, RvSipPartyHeaderHandle hParty) {
    KitGuard g;
    std::string v;
    RvStatus rv = takeHeader(h, hParty, RVSIP_HEADERTYPE_FROM, {RVSIP_HEADERTYPE_TO}, v);
    if (rv == RV_OK) anyClient(h)->from = v;
    return rv;
}

RvStatus RvSipRegClientSetContactHeader(RvSipRegClientHandle h, RvSipContactHeaderHandle hContact) {
    KitGuard g;
    std::string v;
    RvStatus rv = takeHeader(h, hContact, RVSIP_HEADERTYPE_CONTACT, {}, v);
    if (rv == RV_OK) anyClient(h)->contacts.push_back(v);
    return rv;
}

// Removes the first Contact whose value equals the header's; the header object itself is not
// freed.
RvStatus RvSipRegClientRemoveContactHeader(RvSipRegClientHandle h, RvSipContactHeaderHandle hContact) {
    KitGuard g;
    RvStatus rv;
    RegClient* c = liveClient(h, rv);
    if (!c) return rv;
    HeaderObj* o = lookup<HeaderObj>(hContact, Kind::Header);
    if (!o || o->hdr->type != RVSIP_HEADERTYPE_CONTACT) return badHandle();
    for (auto it = c->contacts.begin(); it != c->contacts.end(); ++it)
        if (*it == o->hdr->value) {
            c->contacts.erase(it);
            return RV_OK;
        }
    return RV_ERROR_NOT_FOUND;
}

RvStatus RvSipRegClientSetOutboundAddress(RvSipRegClientHandle h, const char* ipAddress, RvUint16 port) {
    KitGuard g;
    RvStatus rv;
    RegClient* c = liveClient(h, rv);
    if (!c) return rv;
    if (!ipAddress) return RV_ERROR_NULLPTR;
    std::string ip = ipAddress;
    size_t colon = ip.find(':');
    if (colon != std::string::npos && ip.find(':', colon + 1) == std::string::npos) {
        // "address:port" form
        if (port == 0) port = static_cast<RvUint16>(atoi(ip.c_str() + colon + 1));
        ip = ip.substr(0, colon);
    }
    in_addr a{};
    if (inet_pton(AF_INET, ip.c_str(), &a) != 1) return RV_ERROR_BADPARAM;  // IPv4 only
    c->outHost = ip;
    // A port of 0 means 5060.
    c->outPort = port ? port : 5060;
    return RV_OK;
}

RvStatus RvSipRegClientSetOutboundHostName(RvSipRegClientHandle h, const char* hostName, RvUint16 port) {
    KitGuard g;
    RvStatus rv;
    RegClient* c = liveClient(h, rv);
    if (!c) return rv;
    if (!hostName) return RV_ERROR_NULLPTR;
    std::string host = trim(hostName);
    // Whitespace, ';', '<' and '>' are refused because the name ends up inside header text.
    if (host.empty() || host.find_first_of(" \t\r\n;<>") != std::string::npos) return RV_ERROR_BADPARAM;
    c->outHost = host;
    c->outPort = port ? port : 5060;
    return RV_OK;
}

RvStatus RvSipRegClientSetOutboundTransport(RvSipRegClientHandle h, RvSipTransport transport) {
    KitGuard g;
    RvStatus rv;
    if (!liveClient(h, rv)) return rv;
    switch (transport) {
    case RVSIP_TRANSPORT_UDP: return RV_OK;
    case RVSIP_TRANSPORT_TCP:
    case RVSIP_TRANSPORT_SCTP:
    case RVSIP_TRANSPORT_TLS: return RV_ERROR_NOTSUPPORTED;  // SIP goes over UDP only
    default: return RV_ERROR_BADPARAM;
    }
}

RvStatus RvSipRegClientGetLocalAddress(RvSipRegClientHandle h, RvSipTransportAddressType addrType,
                                       RvSipTransport transport, char* address, RvUint16* port) {
    KitGuard g;
    RvStatus rv;
    RegClient* c = liveClient(h, rv);
    if (!c) return rv;
    if (!address || !port) return RV_ERROR_NULLPTR;
    // Only an IP address on UDP exists, so any other combination reports not found.
    if (addrType != RVSIP_TRANSPORT_ADDRESS_TYPE_IP || transport != RVSIP_TRANSPORT_UDP) return RV_ERROR_NOT_FOUND;
    Stack* s = stackOf(*c);
    if (!s) return RV_ERROR_UNKNOWN;
    std::string a = c->localAddr.empty() ? std::string(s->cfg.localUdpAddress) : c->localAddr;
    // At most 47 characters plus a NUL are written, so the caller's buffer must hold 48 bytes.
    snprintf(address, 48, "%s", a.c_str());
    *port = static_cast<RvUint16>(c->localPort ? c->localPort : transportPort(s->transport));
    return RV_OK;
}

RvStatus RvSipRegClientSetLocalAddress(RvSipRegClientHandle h, RvSipTransportAddressType addrType,
                                       RvSipTransport transport, const char* address, RvUint16 port) {
    KitGuard g;
    RvStatus rv;
    RegClient* c = liveClient(h, rv);
    if (!c) return rv;
    if (!address) return RV_ERROR_NULLPTR;
    // Accepts IPv4 only. A port of 0 is stored as is and later means the transport's own port.
    if (addrType != RVSIP_TRANSPORT_ADDRESS_TYPE_IP || transport != RVSIP_TRANSPORT_UDP) return RV_ERROR_BADPARAM;
    in_addr a{};
    if (inet_pton(AF_INET, address, &a) != 1) return RV_ERROR_BADPARAM;
    c->localAddr = address;
    c->localPort = port;
    return RV_OK;
}
