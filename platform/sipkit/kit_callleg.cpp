// Call legs: one dialog each, over oSIP's INVITE and non-INVITE transactions. The kit writes every
// request and response itself; the application sees each message before it goes out and after it
// came in, then the state it causes.
#include "kit_stack.h"

#include <arpa/inet.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <osipparser2/osip_parser.h>
#include <osipparser2/osip_port.h>

namespace sipkit {

namespace {

// One dialog's state, reached only through its handle. Any application handler may end the leg and
// free it, so the code looks the handle up again with legOf after every callback and stops if the
// leg is gone or already Terminated.
struct CallLeg : KitObject {
    // The stack's handle, resolved by stackOf on each use. If the stack is gone while the leg
    // remains, liveLeg returns RV_ERROR_UNKNOWN and the public calls refuse to act.
    uint32_t stack = 0;
    RvSipAppCallLegHandle app = nullptr;
    // Decides which stored party is local. localParty takes fromValue when outgoing and toValue
    // otherwise, and partyHeader and remoteParty mirror that choice.
    bool outgoing = false;
    RvSipCallLegState state = RVSIP_CALL_LEG_STATE_IDLE;
    RvSipCallLegModifyState modify = RVSIP_CALL_LEG_MODIFY_STATE_IDLE;
    // localTag is twelve random hex digits drawn in newLeg. remoteTag stays empty until the peer's
    // tag is known: the From tag of a received INVITE, or the To tag of the 2xx to the own INVITE.
    // destination and findLeg both treat an empty remoteTag as an unconfirmed dialog.
    std::string callId, localTag, remoteTag;
    std::string fromValue, toValue;  // as in the INVITE that made the dialog, without the tags added here
    std::string remoteTarget;        // Request-URI of requests in the dialog
    // Route header values, in the order they are written into requests. An outgoing leg stores the
    // 2xx's Record-Route list reversed; an incoming leg stores the INVITE's list as received. When
    // the list is not empty, the URI of its first entry is the next hop.
    std::vector<std::string> routeSet;
    std::string localContact, remoteContact;  // URIs
    // A fixed first hop set by RvSipCallLegSetOutboundAddress. destination uses it only while
    // remoteTag is empty, so it steers the INVITE and its CANCEL but not in-dialog requests.
    std::string outHost;
    int outPort = 0;
    std::string localAddr;   // own address of its Via and Contact (set by the application)
    int localPort = 0;
    uint32_t referTransc = 0;  // a received REFER not yet answered
    // Raised before each own request, INVITE, re-INVITE, BYE and application requests alike. ACK
    // and CANCEL reuse inviteCSeq instead. Example: INVITE 1, a challenged retry 2, then BYE 3.
    int32_t cseq = 0;        // own requests
    int32_t inviteCSeq = 0;  // the INVITE being answered (own or the peer's)
    // -1 until the peer sends a request. callLegOnInDialog refuses any later request whose CSeq is
    // not above the stored value.
    int32_t remoteCSeq = -1;
    // Own INVITE.
    osip_transaction_t* invTr = nullptr;
    // inviteVia and inviteUri are kept so that sendCancel can copy the INVITE's top Via and
    // Request-URI. inviteCredentials is written into the next INVITE only, then cleared.
    std::string inviteVia, inviteUri, inviteCredentials;
    // provisional records that a 1xx came for the current INVITE. cancelPending records a Cancel
    // requested before any 1xx, and cancelSent records that the CANCEL went out. All three decide
    // whether a 2xx or a 487 ends the call.
    bool provisional = false, cancelPending = false, cancelSent = false;
    // Counts automatic and application-triggered retries of the challenged INVITE;
    // authenticateInvite stops at two.
    int authTries = 0;
    Challenge challenge;
    osip_transaction_t* cancelTr = nullptr;
    osip_transaction_t* byeTr = nullptr;
    osip_transaction_t* reinvTr = nullptr;  // own re-INVITE
    // The last ACK as sent. callLegOnStray2xx resends these exact bytes to the same address for
    // each retransmitted 2xx, without calling the application's handler again.
    std::string ackText, ackIp;
    int ackPort = 0;
    // The peer's INVITE (or re-INVITE) answered by this leg.
    uint32_t invTransc = 0;
    // The peer's re-INVITE now being answered. answerInvite prefers it over invTransc, and
    // callLegOnInDialog answers a further INVITE with 491 while it is set.
    uint32_t reinvTransc = 0;
    std::string okText, okHost;  // the 2xx and where it goes (the request's Via)
    int okPort = 0;
    // okTimer is the running retransmission timer, or 0. okInterval is the current gap and
    // okElapsed is the sum of the gaps so far, which okTick compares with 64*T1.
    uint32_t okTimer = 0;
    int32_t okInterval = 0, okElapsed = 0;
    // awaitingAck is true from a sent 2xx until its ACK or the timeout. disconnectPending defers
    // the BYE of a Disconnect made in Accepted until the ACK. remoteCancel records a CANCEL of the
    // peer's on invTransc.
    bool awaitingAck = false, disconnectPending = false, remoteCancel = false;
    std::chrono::steady_clock::time_point okSentAt{};  // the 2xx to the peer's INVITE (not a re-INVITE)
    int32_t okCSeq = -1;                               // and that INVITE's CSeq
    // Capped at kMaxAppTranscs. endLeg reports each one Terminated before the leg itself ends.
    std::vector<uint32_t> appTranscs;  // in-dialog transactions the application took
    // outbound is the application's outbound message, applied by offer to every text the leg
    // sends. received holds a copy of the latest received message; it is replaced on each arrival.
    uint32_t outbound = 0;
    uint32_t received = 0;
    int lastCode = 0;
};

// A shared cap: when it is reached, a request the application would take is answered 500 and
// RvSipCallLegTranscCreate fails with RV_ERROR_OUTOFRESOURCES.
constexpr size_t kMaxAppTranscs = 8;

// Null for a freed handle or for a handle of another kind. Every re-check after a callback relies
// on this.
CallLeg* legOf(uint32_t h) { return lookup<CallLeg>(h, Kind::CallLeg); }
Stack* stackOf(CallLeg& c) { return lookup<Stack>(c.stack, Kind::Stack); }

// The oSIP transaction's your_instance pointer carries a handle cast to a pointer. Its kind is
// checked first, so a transaction owned by anything other than a call leg yields null and the
// caller passes its events on.
CallLeg* legOfTransaction(osip_transaction_t* tr) {
    if (!tr) return nullptr;
    auto h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(osip_transaction_get_your_instance(tr)));
    return handleKind(h) == Kind::CallLeg ? legOf(h) : nullptr;
}

// Live call legs, bounded by the configuration's maxCallLegs.
std::vector<uint32_t> g_legs;

// The peer's INVITEs answered 2xx by legs that have ended, for 64*T1 after the 2xx: oSIP ends the
// server transaction at the 2xx, so a retransmission of such an INVITE (a lost 2xx or ACK, forwarded
// by a proxy) would otherwise make a new call (RFC 6026: the transaction absorbs it that long).
struct AnsweredInvite {
    // Entries are keyed by stack, Call-ID, the peer's tag and the INVITE's CSeq. A default slot
    // has an epoch until, so it never matches: now is always past it.
    uint32_t stack = 0;
    std::string callId, remoteTag;
    int32_t cseq = -1;
    std::chrono::steady_clock::time_point until{};
};
// Four slots. A fifth answered INVITE overwrites the slot with the earliest until, which is an
// unused slot while any remains.
std::array<AnsweredInvite, 4> g_answered;

// Takes an oSIP-allocated string, copies it out and frees it. Null gives an empty string.
std::string takeStr(char* s) {
    std::string out = s ? s : "";
    osip_free(s);
    return out;
}

// The whole header value, parameters included. An incoming leg's fromValue therefore already
// carries the peer's tag, which is why remoteParty adds no tag for it.
std::string fromText(osip_from_t* f) {
    char* s = nullptr;
    if (!f || osip_from_to_str(f, &s) != 0) return "";
    return takeStr(s);
}

// Empty for a null URI or a failed serialization.
std::string uriText(osip_uri_t* u) {
    char* s = nullptr;
    if (!u || osip_uri_to_str(u, &s) != 0) return "";
    return takeStr(s);
}

std::string tagOf(osip_from_t* f) {
    const char* tag = osipTag(f);
    return tag ? tag : "";
}

// Empty when the message has no Call-ID. The comparisons in findLeg and callLegOnNewInvite use
// this full text, host part included.
std::string callIdOf(osip_message_t* sip) {
    char* s = nullptr;
    if (!sip->call_id || osip_call_id_to_str(sip->call_id, &s) != 0) return "";
    return takeStr(s);
}

// -1 without a CSeq. atoi turns a non-numeric number into 0.
int cseqOf(osip_message_t* sip) { return sip->cseq && sip->cseq->number ? atoi(sip->cseq->number) : -1; }

// The URI of the first Contact only, without its display name and parameters. It is empty when
// there is none, and callers then keep their current target.
std::string contactUri(osip_message_t* sip) {
    osip_contact_t* c = nullptr;
    return osip_message_get_contact(sip, 0, &c) >= 0 && c ? uriText(c->url) : "";
}

// At most eight entries, in message order. A header that fails to serialize is skipped, and the
// loop still moves on to the next index.
std::vector<std::string> recordRoutes(osip_message_t* sip) {
    std::vector<std::string> out;
    osip_record_route_t* rr = nullptr;
    for (int i = 0; osip_message_get_record_route(sip, i, &rr) >= 0 && rr && out.size() < 8; ++i) {
        char* s = nullptr;
        if (osip_record_route_to_str(rr, &s) == 0) out.push_back(takeStr(s));
    }
    return out;
}

// The URI inside a name-addr ("<sip:..>;p") or an addr-spec.
std::string uriOfValue(const std::string& v) {
    // Example: "Bob <sip:bob@h:5070>;tag=x" gives "sip:bob@h:5070". Without angle brackets,
    // "sip:bob@h;transport=udp" gives "sip:bob@h", cut at the first ';'. An unclosed '<' yields
    // everything after it.
    size_t lt = v.find('<');
    if (lt != std::string::npos) {
        size_t gt = v.find('>', lt);
        return v.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1);
    }
    return trim(v.substr(0, v.find(';')));
}

// Parses the URI with oSIP. A missing port becomes 5060, and an empty host or a port outside
// 1..65535 gives false. Example: "sip:bob@h:5070" yields host h, port 5070, while ":0" fails.
bool hostPortOf(const std::string& uri, std::string& host, int& port) {
    osip_uri_t* u = nullptr;
    if (osip_uri_init(&u) != 0) return false;
    bool ok = osip_uri_parse(u, uri.c_str()) == 0 && u->host && *u->host;
    if (ok) {
        host = u->host;
        port = u->port ? atoi(u->port) : 5060;
        if (port <= 0 || port > 65535) ok = false;
    }
    osip_uri_free(u);
    return ok;
}

// Where a response to this request goes: the top Via's received/rport, else its host and port.
void viaDestination(osip_message_t* sip, std::string& host, int& port) {
    osip_via_t* via = nullptr;
    host.clear();
    port = 5060;
    if (osip_message_get_via(sip, 0, &via) < 0 || !via) return;
    osip_generic_param_t* p = nullptr;
    host = via->host ? via->host : "";
    if (via->port) port = atoi(via->port);
    // Writable arrays, because oSIP's lookup takes a non-const char* name.
    char received[] = "received", rport[] = "rport";
    if (osip_via_param_get_byname(via, received, &p) >= 0 && p && p->gvalue) host = p->gvalue;
    p = nullptr;
    if (osip_via_param_get_byname(via, rport, &p) >= 0 && p && p->gvalue) port = atoi(p->gvalue);
}

// The local side with its own tag appended. For an incoming leg, toValue is the INVITE's To as
// received, so the tag is added after whatever that text holds.
std::string localParty(CallLeg& c) {
    return (c.outgoing ? c.fromValue : c.toValue) + ";tag=" + c.localTag;
}

// An outgoing leg appends the peer's tag once the 2xx gave one. Before that the To goes out
// without a tag, as the INVITE's did.
std::string remoteParty(CallLeg& c) {
    std::string v = c.outgoing ? c.toValue : c.fromValue;
    if (c.outgoing && !c.remoteTag.empty()) v += ";tag=" + c.remoteTag;
    return v;
}

// The own address and port of the leg's Via and Contact towards an address.
std::string ownAddress(Stack& s, CallLeg& c, const std::string& towards, int port = 5060) {
    // An address the application set wins. Otherwise the transport picks the local address it
    // would use towards the destination.
    return c.localAddr.empty() ? transportLocalAddress(s.transport, towards.c_str(), port) : c.localAddr;
}
int ownPort(Stack& s, CallLeg& c) { return c.localPort ? c.localPort : transportPort(s.transport); }

// The leg's set Contact, in angle brackets. Otherwise it is built as sip:address:port from
// ownAddress and ownPort.
std::string contactValue(Stack& s, CallLeg& c, const std::string& towards) {
    if (!c.localContact.empty()) return "<" + c.localContact + ">";
    return "<sip:" + ownAddress(s, c, towards) + ":" + std::to_string(ownPort(s, c)) + ">";
}

// The state is stored before the handler runs, so the handler sees it through
// RvSipCallLegGetCurrentState and may move on from it. Callers then compare the state again to
// learn whether it did.
void setState(Stack& s, CallLeg& c, RvSipCallLegState state, RvSipCallLegStateChangeReason reason) {
    c.state = state;
    if (s.callEv.pfnStateChangedEvHandler) s.callEv.pfnStateChangedEvHandler(c.handle, c.app, state, reason);
}

void setModify(Stack& s, CallLeg& c, RvSipCallLegModifyState m, RvSipCallLegStateChangeReason reason) {
    c.modify = m;
    if (s.callEv.pfnModifyStateChangedEvHandler) s.callEv.pfnModifyStateChangedEvHandler(c.handle, c.app, m, reason);
}

// The application sees a received message (message-received), before the state it causes.
void reportReceived(Stack& s, CallLeg& c, osip_message_t* sip) {
    // Only one received copy is kept. The previous handle is freed before the new copy is made.
    if (c.received) handleFree(c.received);
    c.received = messageCopy(sip, c.handle);
    if (c.received && s.callEv.pfnMsgReceivedEvHandler) s.callEv.pfnMsgReceivedEvHandler(c.handle, c.app, c.received);
}

// The application's outbound message and its message-to-send handler, once per message.
void offer(Stack& s, CallLeg& c, std::string& text) {
    // The outbound message is applied first. If the text parses, the handler may edit the message,
    // and the text is re-encoded only if the message handle still exists afterwards. If parsing
    // fails, the handler is not called and the text goes out with the outbound changes only.
    applyOutbound(c.outbound, text);
    if (!s.callEv.pfnMsgToSendEvHandler) return;
    Message* m = nullptr;
    uint32_t hMsg = messageCreate(&m, c.handle);
    if (hMsg && messageParse(text.data(), text.size(), *m)) {
        s.callEv.pfnMsgToSendEvHandler(c.handle, c.app, hMsg);
        if (lookup<Message>(hMsg, Kind::Message)) text = messageEncode(*m);
    }
    handleFree(hMsg);
}

// Removes the first matching handle only; newLeg adds each handle once.
void forgetLeg(uint32_t h) {
    for (auto it = g_legs.begin(); it != g_legs.end(); ++it)
        if (*it == h) {
            g_legs.erase(it);
            return;
        }
}

// The end of a call leg: Terminated last, then nothing more. The application's transactions of the
// call end first, each reported Terminated. Client transactions still running are dropped; server
// transactions finish on their own, their events no longer reach the leg.
void endLeg(Stack& s, CallLeg& leg, RvSipCallLegStateChangeReason reason) {
    // Each pass takes the first application transaction, reports it Terminated and detaches it.
    // The leg is looked up again every time, because the handler may end the leg, and then the
    // loop stops.
    uint32_t h = leg.handle;
    CallLeg* live = nullptr;
    while ((live = legOf(h)) != nullptr && live->state != RVSIP_CALL_LEG_STATE_TERMINATED && !live->appTranscs.empty()) {
        uint32_t t = live->appTranscs.front();
        live->appTranscs.erase(live->appTranscs.begin());
        if (s.callEv.pfnTranscStateChangedEvHandler)
            s.callEv.pfnTranscStateChangedEvHandler(h, live->app, t, transactionApp(t), RVSIP_CALL_LEG_TRANSC_STATE_TERMINATED,
                                                    RVSIP_TRANSC_REASON_TRANSACTION_TERMINATED);
        transactionLeaveCallLeg(s, t);
    }
    if (!live || live->state == RVSIP_CALL_LEG_STATE_TERMINATED) return;  // the application ended it meanwhile
    CallLeg& c = *live;
    if (c.okTimer) timerCancel(s.engine, c.okTimer);
    c.okTimer = 0;
    // The own client transactions are dropped and the pointers nulled. callLegOnKilled nulls them
    // too when oSIP frees one first, so no freed transaction is dropped here.
    for (osip_transaction_t** tr : {&c.invTr, &c.cancelTr, &c.byeTr, &c.reinvTr}) {
        if (*tr) dropTransaction(s, (*tr)->transactionid);
        *tr = nullptr;
    }
    forgetLeg(h);
    // Only an incoming leg that sent a 2xx to the initial INVITE is remembered. Example: with T1 =
    // 500 ms, retransmissions of that INVITE are absorbed until 32 s after the 2xx.
    if (!c.outgoing && c.okSentAt != std::chrono::steady_clock::time_point{}) {
        // The oldest entry makes room.
        AnsweredInvite* slot = &g_answered[0];
        for (auto& a : g_answered)
            if (a.until < slot->until) slot = &a;
        *slot = AnsweredInvite{s.handle, c.callId, c.remoteTag, c.okCSeq,
                               c.okSentAt + std::chrono::milliseconds(64 * s.cfg.retransmissionT1)};
    }
    // Set before the handler runs, so a call made from inside it sees Terminated;
    // RvSipCallLegTerminate, for one, returns RV_ERROR_OBJECT_TERMINATED.
    c.state = RVSIP_CALL_LEG_STATE_TERMINATED;
    // Copied out first, because the leg is freed by handleFree and only locals may be read after
    // it.
    uint32_t unanswered[3] = {c.invTransc, c.reinvTransc, c.referTransc};
    if (s.callEv.pfnStateChangedEvHandler) s.callEv.pfnStateChangedEvHandler(h, c.app, RVSIP_CALL_LEG_STATE_TERMINATED, reason);
    handleFree(h);
    // A request of the peer's left without a final answer is dropped with the leg.
    for (uint32_t t : unanswered) {
        // A transaction gets terminated only while it has no final response yet, meaning a code
        // from 0 to 199. A zero handle and a negative code are skipped.
        int code = t ? transactionResponseCode(t) : -1;
        if (code >= 0 && code < 200) RvSipTransactionTerminate(t);
    }
}

// Disconnected, then Terminated.
void finish(Stack& s, uint32_t h, RvSipCallLegStateChangeReason reason) {
    // Nothing happens for a leg that is gone or already Terminated. If the Disconnected handler
    // ends the leg itself, endLeg is not called a second time.
    CallLeg* c = legOf(h);
    if (!c || c->state == RVSIP_CALL_LEG_STATE_TERMINATED) return;
    setState(s, *c, RVSIP_CALL_LEG_STATE_DISCONNECTED, reason);
    if ((c = legOf(h)) != nullptr && c->state != RVSIP_CALL_LEG_STATE_TERMINATED) endLeg(s, *c, reason);
}

// Before the dialog is confirmed, meaning remoteTag is empty, an outbound address set by the
// application is the next hop. Otherwise the next hop is the first Route's URI, or the remote
// target when there is no route. The host is then resolved through the stack's cache into ip, and
// false is returned if parsing or resolving fails.
bool destination(Stack& s, CallLeg& c, std::string& ip, int& port) {
    std::string host;
    if (!c.outHost.empty() && c.remoteTag.empty()) {
        host = c.outHost;
        port = c.outPort;
    } else if (!hostPortOf(c.routeSet.empty() ? c.remoteTarget : uriOfValue(c.routeSet.front()), host, port)) {
        return false;
    }
    return resolveCached(s, host, ip);
}

// Requests carry no body, so Content-Length is always 0. A CANCEL's To omits the peer's tag,
// matching the INVITE it cancels. Only an INVITE gets a Contact, and Route lines follow routeSet
// order.
std::string requestText(Stack& s, CallLeg& c, const std::string& method, int32_t cseq, const std::string& via,
                        const std::string& towards, const std::string& uri) {
    std::string text = method + " " + uri + " SIP/2.0\r\n";
    text += "Via: " + via + "\r\n";
    text += "Max-Forwards: 70\r\n";
    for (auto& r : c.routeSet) text += "Route: " + r + "\r\n";
    text += "From: " + localParty(c) + "\r\n";
    text += "To: " + (method == "CANCEL" ? (c.outgoing ? c.toValue : c.fromValue) : remoteParty(c)) + "\r\n";
    text += "Call-ID: " + c.callId + "\r\n";
    text += "CSeq: " + std::to_string(cseq) + " " + method + "\r\n";
    if (method == "INVITE") text += "Contact: " + contactValue(s, c, towards) + "\r\n";
    text += "Content-Length: 0\r\n\r\n";
    return text;
}

// Sends a request of the dialog on a new client transaction; the leg may end inside (the
// application's handler), which the caller checks.
RvStatus sendRequest(Stack& s, CallLeg& c, const std::string& method, osip_transaction_t** trOut) {
    std::string ip;
    int port = 0;
    if (!destination(s, c, ip, port)) return RV_ERROR_NETWORK_PROBLEM;
    bool invite = method == "INVITE";
    std::string via = newVia(ownAddress(s, c, ip, port), ownPort(s, c));
    // The CSeq is taken before anything is sent, so it stays consumed even when the offer or the
    // transaction start fails.
    int32_t cseq = ++c.cseq;
    std::string text = requestText(s, c, method, cseq, via, ip, c.remoteTarget);
    // The INVITE's Via, Request-URI and CSeq are saved because the ACK and the CANCEL must repeat
    // them.
    if (invite) {
        c.inviteVia = via;
        c.inviteUri = c.remoteTarget;
        c.inviteCSeq = cseq;
        if (!c.inviteCredentials.empty()) {
            // The credentials go just before Content-Length, the last header requestText writes.
            // The header name follows whether the challenge came as 407 (proxy) or 401.
            text.insert(text.find("Content-Length:"),
                        std::string(c.challenge.proxy ? "Proxy-Authorization: " : "Authorization: ") +
                            c.inviteCredentials + "\r\n");
            c.inviteCredentials.clear();
        }
    }
    uint32_t h = c.handle;
    offer(s, c, text);
    // The message-to-send handler may have ended the leg, and then no transaction is started.
    CallLeg* live = legOf(h);
    if (!live || live->state == RVSIP_CALL_LEG_STATE_TERMINATED) return RV_ERROR_OBJECT_TERMINATED;
    RvStatus rv = RV_OK;
    // The transaction carries the leg's handle, which is how legOfTransaction later routes its
    // responses back here.
    osip_transaction_t* tr = startClientTransaction(s, text, invite, ip, port, h, rv);
    if (!tr) return rv;
    *trOut = tr;
    runTransaction(s, tr);
    return RV_OK;
}

// ACK for a 2xx: outside any transaction, resent for each retransmitted 2xx.
void sendAck(Stack& s, CallLeg& c) {
    std::string ip;
    int port = 0;
    if (!destination(s, c, ip, port)) return;
    std::string text = requestText(s, c, "ACK", c.inviteCSeq, newVia(ownAddress(s, c, ip, port), ownPort(s, c)), ip,
                                   c.remoteTarget);
    uint32_t h = c.handle;
    offer(s, c, text);
    CallLeg* live = legOf(h);
    if (!live) return;
    // Stored only after the application has seen the text, so a resend for a retransmitted 2xx
    // repeats the final bytes.
    live->ackText = text;
    live->ackIp = ip;
    live->ackPort = port;
    transportSend(s.transport, ip.c_str(), port, text.data(), text.size());
}

// If the BYE cannot be sent, the leg ends at once with Local Failure and never passes through
// Disconnecting. Otherwise Disconnecting holds until callLegOnResponse or callLegOnFailure
// finishes the leg.
RvStatus sendBye(Stack& s, CallLeg& c) {
    uint32_t h = c.handle;
    RvStatus rv = sendRequest(s, c, "BYE", &c.byeTr);
    CallLeg* live = legOf(h);
    if (!live) return rv;
    if (rv != RV_OK) {
        endLeg(s, *live, RVSIP_CALL_LEG_REASON_LOCAL_FAILURE);
        return rv;
    }
    setState(s, *live, RVSIP_CALL_LEG_STATE_DISCONNECTING, RVSIP_CALL_LEG_REASON_LOCAL_DISCONNECTING);
    return RV_OK;
}

// CANCEL of the own INVITE: its Request-URI, top Via, Call-ID, From, To and CSeq number.
RvStatus sendCancel(Stack& s, CallLeg& c) {
    std::string ip;
    int port = 0;
    if (!destination(s, c, ip, port)) return RV_ERROR_NETWORK_PROBLEM;
    std::string text = requestText(s, c, "CANCEL", c.inviteCSeq, c.inviteVia, ip, c.inviteUri);
    uint32_t h = c.handle;
    offer(s, c, text);
    CallLeg* live = legOf(h);
    if (!live) return RV_ERROR_OBJECT_TERMINATED;
    RvStatus rv = RV_OK;
    osip_transaction_t* tr = startClientTransaction(s, text, false, ip, port, h, rv);
    if (!tr) return rv;
    live->cancelTr = tr;
    live->cancelSent = true;
    // The deferred request is now carried out, so a later 1xx does not send a second CANCEL.
    live->cancelPending = false;
    runTransaction(s, tr);
    return RV_OK;
}

// 2xx resent at T1, 2T1, ... up to T2 until the ACK; after 64*T1 without one the call is ended
// with BYE.
void okTick(uint32_t h) {
    CallLeg* c = legOf(h);
    Stack* s = c ? stackOf(*c) : nullptr;
    if (!c || !s) return;
    // This timer has fired, so endLeg and startOkRetransmission must not cancel it again.
    c->okTimer = 0;
    if (!c->awaitingAck) return;
    c->okElapsed += c->okInterval;
    if (c->okElapsed >= 64 * s->cfg.retransmissionT1) {
        c->awaitingAck = false;
        // A re-INVITE's 2xx that got no ACK first returns the modify state to Idle. The BYE still
        // ends the whole call.
        if (c->reinvTransc) {
            c->reinvTransc = 0;
            setModify(*s, *c, RVSIP_CALL_LEG_MODIFY_STATE_IDLE, RVSIP_CALL_LEG_REASON_LOCAL_TIME_OUT);
            if (!(c = legOf(h))) return;
        }
        sendBye(*s, *c);
        return;
    }
    transportSend(s->transport, c->okHost.c_str(), c->okPort, c->okText.data(), c->okText.size());
    c->okInterval = std::min(2 * c->okInterval, s->cfg.retransmissionT2);
    c->okTimer = timerStart(s->engine, c->okInterval, [h] { okTick(h); });
}

// Any earlier retransmission timer is cancelled first, so a leg runs at most one okTick chain.
// okHost and okPort were set from the request's Via when it arrived.
void startOkRetransmission(Stack& s, CallLeg& c, const std::string& text) {
    c.okText = text;
    c.awaitingAck = true;
    c.okInterval = s.cfg.retransmissionT1;
    c.okElapsed = 0;
    uint32_t h = c.handle;
    if (c.okTimer) timerCancel(s.engine, c.okTimer);
    c.okTimer = timerStart(s.engine, c.okInterval, [h] { okTick(h); });
}

// The Call-ID and the own tag must match. The peer's tag is compared only when remoteMustMatch is
// set and the leg already knows a tag, and the first match wins.
CallLeg* findLeg(const std::string& callId, const std::string& localTag, const std::string& remoteTag,
                 bool remoteMustMatch) {
    for (uint32_t h : g_legs) {
        CallLeg* c = legOf(h);
        if (!c || c->callId != callId || c->localTag != localTag) continue;
        if (remoteMustMatch && !c->remoteTag.empty() && c->remoteTag != remoteTag) continue;
        return c;
    }
    return nullptr;
}

// Handles whose legs are gone are pruned first. The count covers every stack's legs against this
// stack's maxCallLegs, which means 10 when it is not positive.
bool legsFull(Stack& s) {
    for (auto it = g_legs.begin(); it != g_legs.end();) it = legOf(*it) ? it + 1 : g_legs.erase(it);  // stacks gone
    return g_legs.size() >= static_cast<size_t>(s.cfg.maxCallLegs > 0 ? s.cfg.maxCallLegs : 10); }

// Returns 0 and leaves *out null when the limit is reached or handle allocation fails. The new leg
// is Idle with a fresh local tag.
uint32_t newLeg(Stack& s, RvSipAppCallLegHandle app, bool outgoing, CallLeg** out) {
    *out = nullptr;
    if (legsFull(s)) return 0;
    auto c = std::make_unique<CallLeg>();
    c->stack = s.handle;
    c->app = app;
    c->outgoing = outgoing;
    c->localTag = randomHex(12);
    CallLeg* raw = c.get();
    uint32_t h = handleAlloc(std::move(c), Kind::CallLeg, s.managers[static_cast<int>(MgrKind::CallLeg)]);
    if (!h) return 0;
    g_legs.push_back(h);
    *out = raw;
    return h;
}

// The value of a Require header, empty without one.
std::string requireOf(osip_message_t* sip) {
    std::string out;
    osip_header_t* hdr = nullptr;
    for (int pos = 0; (pos = osip_message_header_get_byname(sip, "require", pos, &hdr)) >= 0 && hdr; ++pos) {
        if (!hdr->hvalue) continue;
        if (!out.empty()) out += ", ";
        out += hdr->hvalue;
    }
    return out;
}

// Answers the received REFER (a refusal) and reports the refer state Idle again.
RvStatus answerRefer(Stack& s, CallLeg& c, int code) {
    uint32_t hTransc = c.referTransc, h = c.handle;
    c.referTransc = 0;
    RvStatus rv = transactionRespondFor(s, hTransc, code, nullptr, nullptr);
    CallLeg* live = legOf(h);
    if (live && live->state != RVSIP_CALL_LEG_STATE_TERMINATED && s.callEv.pfnReferStateChangedEvHandler)
        s.callEv.pfnReferStateChangedEvHandler(h, live->app, RVSIP_CALL_LEG_REFER_STATE_REFER_IDLE,
                                               RVSIP_CALL_LEG_REASON_LOCAL_REJECT);
    return rv;
}

}  // namespace

// ---- From the transaction layer ----------------------------------------------------------------

bool callLegOnNewInvite(Stack& s, uint32_t hTransc, osip_message_t* sip) {
    if (!s.callEv.pfnCallLegCreatedEvHandler) return false;
    std::string callId = callIdOf(sip), fromTag = tagOf(sip->from);
    // A retransmission after the 2xx ended the INVITE transaction: the same dialog, resend the 2xx.
    for (uint32_t h : g_legs) {
        CallLeg* c = legOf(h);
        // Matched on Call-ID, the peer's From tag and the INVITE's CSeq. The stored 2xx is resent
        // only while no ACK has come, and the duplicate transaction is terminated either way.
        if (c && !c->outgoing && c->callId == callId && c->remoteTag == fromTag && c->inviteCSeq == cseqOf(sip)) {
            if (c->awaitingAck) transportSend(s.transport, c->okHost.c_str(), c->okPort, c->okText.data(), c->okText.size());
            RvSipTransactionTerminate(hTransc);
            return true;
        }
    }
    for (auto& a : g_answered) {
        // The entry must also be unexpired. After its until passes, the same INVITE would create a
        // new leg.
        if (a.stack == s.handle && a.cseq == cseqOf(sip) && a.callId == callId && a.remoteTag == fromTag &&
            std::chrono::steady_clock::now() < a.until) {
            RvSipTransactionTerminate(hTransc);  // absorbed: its call has ended
            return true;
        }
    }
    std::string require = requireOf(sip);
    if (!require.empty()) {
        transactionSetUnsupported(hTransc, require);
        transactionRespondFor(s, hTransc, 420, nullptr, nullptr);
        return true;
    }
    CallLeg* c = nullptr;
    uint32_t h = newLeg(s, nullptr, false, &c);
    if (!h) {
        transactionRespondFor(s, hTransc, 486, nullptr, nullptr);
        return true;
    }
    c->callId = callId;
    c->remoteTag = fromTag;
    c->fromValue = fromText(sip->from);
    c->toValue = fromText(sip->to);
    c->remoteTarget = contactUri(sip);
    c->remoteContact = c->remoteTarget;
    c->routeSet = recordRoutes(sip);
    c->inviteCSeq = c->remoteCSeq = cseqOf(sip);
    c->invTransc = hTransc;
    std::string host;
    // Responses and 2xx retransmissions go to the Via's address. A host that does not resolve is
    // used as given.
    viaDestination(sip, host, c->okPort);
    if (!resolveCached(s, host, c->okHost)) c->okHost = host;
    // The transaction is told the leg's tag, Contact and route set, which its responses to the
    // INVITE carry.
    transactionGiveToCallLeg(hTransc, h, c->localTag, contactValue(s, *c, host), c->routeSet);
    RvSipAppCallLegHandle app = nullptr;
    // The application supplies its own handle through app and may end the leg inside the handler.
    s.callEv.pfnCallLegCreatedEvHandler(h, &app);
    if (!(c = legOf(h))) return true;
    c->app = app;
    reportReceived(s, *c, sip);
    // Offering is reported after message-received, as for every message this file reports.
    if ((c = legOf(h)) != nullptr) setState(s, *c, RVSIP_CALL_LEG_STATE_OFFERING, RVSIP_CALL_LEG_REASON_REMOTE_INVITING);
    return true;
}

bool callLegOnInDialog(Stack& s, uint32_t hTransc, osip_message_t* sip) {
    // In a request the To tag is the leg's own and the From tag is the peer's. Returns false when
    // no leg matches, leaving the request to the caller.
    CallLeg* c = findLeg(callIdOf(sip), tagOf(sip->to), tagOf(sip->from), true);
    if (!c) return false;
    uint32_t h = c->handle;
    std::string method = sip->sip_method ? sip->sip_method : "";
    int cseq = cseqOf(sip);
    // Example: with remoteCSeq 5, a request with CSeq 5 or 3 gets 500 and CSeq 6 is taken. The
    // check is skipped before the first request, while remoteCSeq is still -1.
    if (cseq >= 0 && cseq <= c->remoteCSeq && c->remoteCSeq >= 0) {
        transactionRespondFor(s, hTransc, 500, "Server Internal Error", nullptr);  // out of order (RFC 3261 12.2.2)
        return true;
    }
    c->remoteCSeq = cseq;
    std::string require = requireOf(sip);
    if (!require.empty()) {
        transactionSetUnsupported(hTransc, require);
        transactionRespondFor(s, hTransc, 420, nullptr, nullptr);
        return true;
    }
    // A BYE is answered 200 and the leg goes Disconnected, then Terminated. awaitingAck is cleared
    // first so a running okTick chain sends nothing more.
    if (method == "BYE") {
        transactionGiveToCallLeg(hTransc, h, "", "", {});
        reportReceived(s, *c, sip);
        if (!(c = legOf(h))) return true;
        c->awaitingAck = false;
        transactionRespondFor(s, hTransc, 200, nullptr, nullptr);
        finish(s, h, RVSIP_CALL_LEG_REASON_REMOTE_DISCONNECTED);
        return true;
    }
    if (method == "INVITE") {
        // Busy means either side's re-INVITE is pending or a 2xx still awaits its ACK; that gets
        // 491. An INVITE outside Connected gets 500.
        bool busy = c->reinvTransc || c->awaitingAck || c->modify == RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_SENT;
        if (c->state != RVSIP_CALL_LEG_STATE_CONNECTED || busy) {
            transactionRespondFor(s, hTransc, busy ? 491 : 500, nullptr, nullptr);
            return true;
        }
        std::string host;
        viaDestination(sip, host, c->okPort);
        if (!resolveCached(s, host, c->okHost)) c->okHost = host;
        std::string target = contactUri(sip);
        // A new Contact in the re-INVITE becomes the target of later requests.
        if (!target.empty()) c->remoteTarget = c->remoteContact = target;
        transactionGiveToCallLeg(hTransc, h, "", contactValue(s, *c, host), {});
        c->reinvTransc = hTransc;
        c->inviteCSeq = cseq;
        reportReceived(s, *c, sip);
        if (!(c = legOf(h))) return true;
        // Without a modify handler no one could answer, so the re-INVITE is accepted at once with
        // 200.
        if (!s.callEv.pfnModifyStateChangedEvHandler) {
            RvSipCallLegAccept(h);
            return true;
        }
        setModify(s, *c, RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_RCVD, RVSIP_CALL_LEG_REASON_REMOTE_INVITING);
        return true;
    }
    // Only one REFER is held at a time. Another one, or any REFER when the application has no
    // refer handler, is answered 603 at once.
    if (method == "REFER") {
        // REFER subscriptions are not carried: a REFER can only be refused. The application sees it
        // in Refer Rcvd and may answer it there; unanswered, the kit declines it.
        if (!s.callEv.pfnReferStateChangedEvHandler || c->referTransc) {
            transactionRespondFor(s, hTransc, 603, nullptr, nullptr);
            return true;
        }
        transactionGiveToCallLeg(hTransc, h, "", "", {});
        c->referTransc = hTransc;
        reportReceived(s, *c, sip);
        if (!(c = legOf(h)) || c->state == RVSIP_CALL_LEG_STATE_TERMINATED) return true;
        s.callEv.pfnReferStateChangedEvHandler(h, c->app, RVSIP_CALL_LEG_REFER_STATE_REFER_RCVD,
                                               RVSIP_CALL_LEG_REASON_REMOTE_INVITING);
        // The leg is declined only if the application neither answered this REFER nor ended the
        // leg inside the handler.
        if ((c = legOf(h)) != nullptr && c->state != RVSIP_CALL_LEG_STATE_TERMINATED && c->referTransc == hTransc)
            answerRefer(s, *c, 603);
        return true;
    }
    if (c->appTranscs.size() >= kMaxAppTranscs) {
        // Answered transactions linger until their timer J: a full table is a passing shortage, not
        // a method the kit does not implement.
        transactionRespondFor(s, hTransc, 500, "Server Internal Error", nullptr);
        return true;
    }
    // The application decides through take whether it handles the request. A request it leaves is
    // answered 501.
    RvBool take = RV_FALSE;
    RvSipAppTranscHandle appT = nullptr;
    if (s.callEv.pfnTranscCreatedEvHandler) s.callEv.pfnTranscCreatedEvHandler(h, c->app, hTransc, &appT, &take);
    if (!(c = legOf(h))) return true;
    if (!take) {
        transactionRespondFor(s, hTransc, 501, nullptr, nullptr);
        return true;
    }
    transactionGiveToCallLeg(hTransc, h, "", "", {});
    transactionSetApp(hTransc, appT);
    c->appTranscs.push_back(hTransc);
    reportReceived(s, *c, sip);
    if (!(c = legOf(h))) return true;
    if (s.callEv.pfnTranscStateChangedEvHandler)
        s.callEv.pfnTranscStateChangedEvHandler(h, c->app, hTransc, appT, RVSIP_CALL_LEG_TRANSC_STATE_SERVER_GEN_REQUEST_RCVD,
                                                RVSIP_TRANSC_REASON_REQUEST_RECEIVED);
    return true;
}

// The ACK's To tag is the leg's own. Returns false when no leg matches.
bool callLegOnAck(Stack& s, osip_message_t* sip) {
    CallLeg* c = findLeg(callIdOf(sip), tagOf(sip->to), tagOf(sip->from), true);
    if (!c) return false;
    // An ACK with no 2xx awaiting, or with a CSeq other than the INVITE's, is absorbed without any
    // report.
    if (!c->awaitingAck || cseqOf(sip) != c->inviteCSeq) return true;  // a retransmitted ACK
    uint32_t h = c->handle;
    c->awaitingAck = false;
    if (c->okTimer) timerCancel(s.engine, c->okTimer);
    c->okTimer = 0;
    reportReceived(s, *c, sip);
    if (!(c = legOf(h))) return true;
    // The ACK of a 2xx to the peer's re-INVITE only returns the modify state to Idle; the call
    // state stays as it was.
    if (c->reinvTransc) {
        c->reinvTransc = 0;
        setModify(s, *c, RVSIP_CALL_LEG_MODIFY_STATE_IDLE, RVSIP_CALL_LEG_REASON_REMOTE_ACK);
        return true;
    }
    // A Disconnect called in Accepted was held back until this ACK. The BYE now goes out, and the
    // leg never reports Connected.
    if (c->disconnectPending) {
        sendBye(s, *c);
        return true;
    }
    setState(s, *c, RVSIP_CALL_LEG_STATE_CONNECTED, RVSIP_CALL_LEG_REASON_REMOTE_ACK);
    return true;
}

bool callLegOnStray2xx(Stack& s, osip_message_t* sip) {
    // In a response the From tag is the own one. The To tag is not compared, so the stored ACK is
    // resent for any 2xx of the leg's Call-ID and INVITE CSeq.
    CallLeg* c = findLeg(callIdOf(sip), tagOf(sip->from), tagOf(sip->to), false);
    if (!c) return false;
    if (!c->ackText.empty() && cseqOf(sip) == c->inviteCSeq)
        transportSend(s.transport, c->ackIp.c_str(), c->ackPort, c->ackText.data(), c->ackText.size());
    return true;
}

namespace {

// Examples: 603 gives Global Failure, 503 Server Failure, 407 Auth Needed, 486 Request Failure,
// and 302 Redirected. Any code below 400 falls to Redirected.
RvSipCallLegStateChangeReason reasonOf(int code) {
    if (code >= 600) return RVSIP_CALL_LEG_REASON_GLOBAL_FAILURE;
    if (code >= 500) return RVSIP_CALL_LEG_REASON_SERVER_FAILURE;
    if (code == 401 || code == 407) return RVSIP_CALL_LEG_REASON_AUTH_NEEDED;
    if (code >= 400) return RVSIP_CALL_LEG_REASON_REQUEST_FAILURE;
    return RVSIP_CALL_LEG_REASON_REDIRECTED;
}

// A challenge to the own INVITE: the kit answers it once with the authenticator's digest, for
// this request and the challenging realm only.
bool authenticateInvite(Stack& s, CallLeg& c) {
    if (c.authTries >= 2 || !c.challenge.valid) return false;
    std::string value;
    if (!authBuildCredentials(s, c.challenge, "INVITE", c.remoteTarget, RVSIP_COMMON_STACK_OBJECT_TYPE_CALL_LEG,
                              reinterpret_cast<void*>(static_cast<uintptr_t>(c.handle)), value))
        return false;
    ++c.authTries;
    c.inviteCredentials = value;
    c.provisional = false;
    uint32_t h = c.handle;
    // The retry is a new INVITE on a new transaction, with the next CSeq and the credentials added
    // once.
    RvStatus rv = sendRequest(s, c, "INVITE", &c.invTr);
    CallLeg* live = legOf(h);
    if (!live) return true;
    if (rv != RV_OK) {
        finish(s, h, RVSIP_CALL_LEG_REASON_LOCAL_FAILURE);
        return true;
    }
    setState(s, *live, RVSIP_CALL_LEG_STATE_INVITING, RVSIP_CALL_LEG_REASON_LOCAL_INVITING);
    return true;
}

// Routes each response to the own initial INVITE by its class: 1xx, 2xx, then any other final
// response.
void onInviteResponse(Stack& s, CallLeg& c, osip_message_t* sip) {
    uint32_t h = c.handle;
    int code = sip->status_code;
    if (code < 200) {
        reportReceived(s, c, sip);
        CallLeg* live = legOf(h);
        if (!live) return;
        // Only the first 1xx of this INVITE moves Inviting to Proceeding. Later 1xx are reported
        // as messages only.
        bool first = !live->provisional;
        live->provisional = true;
        // A Cancel requested before any 1xx goes out on this first 1xx, and the state stays
        // Cancelling.
        if (live->cancelPending) {
            sendCancel(s, *live);
            return;
        }
        if (first && live->state == RVSIP_CALL_LEG_STATE_INVITING)
            setState(s, *live, RVSIP_CALL_LEG_STATE_PROCEEDING, RVSIP_CALL_LEG_REASON_REMOTE_PROVISIONAL_RESP);
        return;
    }
    c.lastCode = code;
    if (code < 300) {
        // The 2xx fixes the dialog: the peer's tag, its Contact as target, and the Record-Route
        // list reversed into the route set.
        c.remoteTag = tagOf(sip->to);
        std::string target = contactUri(sip);
        if (!target.empty()) c.remoteTarget = c.remoteContact = target;
        std::vector<std::string> rr = recordRoutes(sip);
        c.routeSet.assign(rr.rbegin(), rr.rend());
        // Read before the handler runs, because these flags describe the call as the 2xx found it.
        bool ending = c.cancelSent || c.cancelPending || c.disconnectPending;
        reportReceived(s, c, sip);
        CallLeg* live = legOf(h);
        if (!live) return;
        if (ending) {
            // The 2xx crossed the CANCEL: acknowledged and ended with BYE, never reported connected.
            live->cancelPending = false;
            sendAck(s, *live);
            if ((live = legOf(h)) != nullptr) sendBye(s, *live);
            return;
        }
        setState(s, *live, RVSIP_CALL_LEG_STATE_REMOTE_ACCEPTED, RVSIP_CALL_LEG_REASON_REMOTE_ACCEPTED);
        // If the Remote Accepted handler sent the ACK itself with RvSipCallLegAck, which moves the
        // leg to Connected, or left that state another way, the kit sends no ACK of its own.
        if (!(live = legOf(h)) || live->state != RVSIP_CALL_LEG_STATE_REMOTE_ACCEPTED) return;
        sendAck(s, *live);
        if ((live = legOf(h)) != nullptr && live->state == RVSIP_CALL_LEG_STATE_REMOTE_ACCEPTED)
            setState(s, *live, RVSIP_CALL_LEG_STATE_CONNECTED, RVSIP_CALL_LEG_REASON_REMOTE_ACCEPTED);
        return;
    }
    c.invTr = nullptr;  // oSIP's transaction acknowledges and ends it
    bool challenged = code == 401 || code == 407;
    Message response;
    if (challenged) {
        // The challenge is stored for authenticateInvite. If the response cannot be converted or
        // the challenge cannot be kept, the challenge is marked invalid, and both automatic and
        // manual retries then fail.
        if (!messageFromOsip(sip, response) || !authKeepChallenge(response, c.challenge)) c.challenge.valid = false;
        response.sip = nullptr;  // borrowed
    }
    reportReceived(s, c, sip);
    CallLeg* live = legOf(h);
    if (!live) return;
    // A 487 after the own CANCEL gives Cancelled, then Terminated, without passing through
    // Disconnected.
    if (code == 487 && live->cancelSent) {
        setState(s, *live, RVSIP_CALL_LEG_STATE_CANCELLED, RVSIP_CALL_LEG_REASON_REQUEST_FAILURE);
        if ((live = legOf(h)) != nullptr && live->state == RVSIP_CALL_LEG_STATE_CANCELLED)
            endLeg(s, *live, RVSIP_CALL_LEG_REASON_REQUEST_FAILURE);
        return;
    }
    // 401, 407 and 3xx are reported as Unauthenticated or Redirected first. If the application
    // stays in that state, a challenge is answered automatically, unless a cancel or disconnect
    // was requested; in every other case the leg is finished with the code's reason.
    if (challenged || (code >= 300 && code < 400)) {
        RvSipCallLegState left = challenged ? RVSIP_CALL_LEG_STATE_UNAUTHENTICATED : RVSIP_CALL_LEG_STATE_REDIRECTED;
        setState(s, *live, left, reasonOf(code));
        if (!(live = legOf(h)) || live->state != left) return;  // the application went on
        if (challenged && !live->cancelPending && !live->cancelSent && !live->disconnectPending &&
            authenticateInvite(s, *live))
            return;
    }
    finish(s, h, reasonOf(code));
}

// Responses to the own re-INVITE: a 2xx is acknowledged (the ACK is resent for its retransmissions);
// the call stays as it was after any other final response.
void onReinviteResponse(Stack& s, CallLeg& c, osip_message_t* sip) {
    uint32_t h = c.handle;
    int code = sip->status_code;
    // Clearing reinvTr on a final response is what lets RvSipCallLegModify start another
    // re-INVITE.
    if (code >= 200) c.reinvTr = nullptr;
    if (code >= 200 && code < 300) {
        std::string target = contactUri(sip);
        if (!target.empty()) c.remoteTarget = c.remoteContact = target;
    }
    reportReceived(s, c, sip);
    CallLeg* live = legOf(h);
    if (!live) return;
    if (code < 200) {
        if (live->modify == RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_SENT)
            setModify(s, *live, RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_PROCEEDING, RVSIP_CALL_LEG_REASON_REMOTE_PROVISIONAL_RESP);
        return;
    }
    if (code < 300) {
        setModify(s, *live, RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_REMOTE_ACCEPTED, RVSIP_CALL_LEG_REASON_REMOTE_ACCEPTED);
        if ((live = legOf(h)) != nullptr) sendAck(s, *live);
    } else {
        setModify(s, *live, RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_RESPONSE_RCVD, reasonOf(code));
    }
    if ((live = legOf(h)) != nullptr)
        setModify(s, *live, RVSIP_CALL_LEG_MODIFY_STATE_IDLE, code < 300 ? RVSIP_CALL_LEG_REASON_REMOTE_ACCEPTED : reasonOf(code));
}

}  // namespace

// Returns true for any transaction a leg owns, even when nothing is done with the response, such
// as a 1xx to BYE or any response to CANCEL. Returns false only when the transaction belongs to no
// leg.
bool callLegOnResponse(Stack& s, osip_transaction_t* tr, osip_message_t* sip) {
    CallLeg* c = legOfTransaction(tr);
    if (!c || !sip) return c != nullptr;
    int code = sip->status_code;
    if (tr == c->invTr) {
        onInviteResponse(s, *c, sip);
    } else if (tr == c->reinvTr) {
        onReinviteResponse(s, *c, sip);
    } else if (tr == c->byeTr && code >= 200) {
        uint32_t h = c->handle;
        c->byeTr = nullptr;
        reportReceived(s, *c, sip);
        finish(s, h, RVSIP_CALL_LEG_REASON_DISCONNECTED);
    }
    return true;
}

// A failed re-INVITE passes through Msg Send Failure back to Idle, and the call continues. A
// failed INVITE or BYE finishes the leg, with a reason that depends on timeout. A failed CANCEL is
// only forgotten.
bool callLegOnFailure(Stack& s, osip_transaction_t* tr, bool timeout) {
    CallLeg* c = legOfTransaction(tr);
    if (!c) return false;
    if (tr == c->reinvTr) {
        c->reinvTr = nullptr;
        uint32_t h = c->handle;
        setModify(s, *c, RVSIP_CALL_LEG_MODIFY_STATE_MSG_SEND_FAILURE, RVSIP_CALL_LEG_REASON_LOCAL_TIME_OUT);
        if ((c = legOf(h)) != nullptr) setModify(s, *c, RVSIP_CALL_LEG_MODIFY_STATE_IDLE, RVSIP_CALL_LEG_REASON_LOCAL_TIME_OUT);
        return true;
    }
    if (tr == c->invTr || tr == c->byeTr) {
        c->invTr = tr == c->invTr ? nullptr : c->invTr;
        c->byeTr = tr == c->byeTr ? nullptr : c->byeTr;
        if (timeout)
            finish(s, c->handle, RVSIP_CALL_LEG_REASON_LOCAL_TIME_OUT);
        else
            finish(s, c->handle, RVSIP_CALL_LEG_REASON_LOCAL_FAILURE);
    } else if (tr == c->cancelTr) {
        c->cancelTr = nullptr;
    }
    return true;
}

// Nulls whichever pointer held the freed transaction, so endLeg will not drop it a second time.
void callLegOnKilled(Stack&, osip_transaction_t* tr) {
    CallLeg* c = legOfTransaction(tr);
    if (!c) return;
    if (tr == c->invTr) c->invTr = nullptr;
    if (tr == c->cancelTr) c->cancelTr = nullptr;
    if (tr == c->byeTr) c->byeTr = nullptr;
    if (tr == c->reinvTr) c->reinvTr = nullptr;
}

// Tracks the server transactions a leg holds. The peer's initial INVITE, its re-INVITE and the
// application's transactions are each handled apart.
void callLegOnTransactionState(Stack& s, uint32_t hCallLeg, uint32_t hTransc, RvSipTransactionState state) {
    CallLeg* c = legOf(hCallLeg);
    if (!c || c->state == RVSIP_CALL_LEG_STATE_TERMINATED) return;
    if (hTransc == c->invTransc) {
        // A CANCEL of the peer's is only noted here. The leg ends as Remote Canceled when that
        // INVITE's final response has been sent, and not before.
        if (state == RVSIP_TRANSC_STATE_SERVER_CANCEL_REQUEST_RCVD) {
            c->remoteCancel = true;
        } else if (state == RVSIP_TRANSC_STATE_SERVER_INVITE_FINAL_RESPONSE_SENT && c->remoteCancel) {
            endLeg(s, *c, RVSIP_CALL_LEG_REASON_REMOTE_CANCELED);
        } else if (state == RVSIP_TRANSC_STATE_TERMINATED) {
            c->invTransc = 0;
        }
        return;
    }
    // The re-INVITE's progress is driven by answerInvite and callLegOnAck, not by these states.
    if (hTransc == c->reinvTransc) return;
    for (auto it = c->appTranscs.begin(); it != c->appTranscs.end(); ++it) {
        if (*it != hTransc) continue;
        RvSipCallLegTranscState st;
        switch (state) {
        case RVSIP_TRANSC_STATE_SERVER_GEN_FINAL_RESPONSE_SENT: st = RVSIP_CALL_LEG_TRANSC_STATE_SERVER_GEN_FINAL_RESPONSE_SENT; break;
        case RVSIP_TRANSC_STATE_CLIENT_GEN_REQUEST_SENT: st = RVSIP_CALL_LEG_TRANSC_STATE_CLIENT_GEN_REQUEST_SENT; break;
        case RVSIP_TRANSC_STATE_CLIENT_GEN_PROCEEDING: st = RVSIP_CALL_LEG_TRANSC_STATE_CLIENT_GEN_PROCEEDING; break;
        case RVSIP_TRANSC_STATE_CLIENT_GEN_FINAL_RESPONSE_RCVD: st = RVSIP_CALL_LEG_TRANSC_STATE_CLIENT_GEN_FINAL_RESPONSE_RCVD; break;
        case RVSIP_TRANSC_STATE_CLIENT_GEN_PROCEEDING_TIMEOUT:
        case RVSIP_TRANSC_STATE_CLIENT_MSG_SEND_FAILURE: st = RVSIP_CALL_LEG_TRANSC_STATE_CLIENT_MSG_SEND_FAILURE; break;
        case RVSIP_TRANSC_STATE_TERMINATED: st = RVSIP_CALL_LEG_TRANSC_STATE_TERMINATED; break;
        // Transaction states with no call-leg counterpart are not reported.
        default: return;
        }
        // Terminated removes the transaction from the leg before the handler runs, and the
        // iterator is not used after that.
        if (st == RVSIP_CALL_LEG_TRANSC_STATE_TERMINATED) c->appTranscs.erase(it);
        if (s.callEv.pfnTranscStateChangedEvHandler)
            s.callEv.pfnTranscStateChangedEvHandler(hCallLeg, c->app, hTransc, transactionApp(hTransc), st,
                                                    st == RVSIP_CALL_LEG_TRANSC_STATE_TERMINATED
                                                        ? RVSIP_TRANSC_REASON_TRANSACTION_TERMINATED
                                                        : RVSIP_TRANSC_REASON_UNDEFINED);
        return;
    }
}

// The application transaction's messages are reported on the leg as long as it has not ended.
void callLegOnTransactionReceived(Stack& s, uint32_t hCallLeg, osip_message_t* sip) {
    CallLeg* c = legOf(hCallLeg);
    if (c && c->state != RVSIP_CALL_LEG_STATE_TERMINATED) reportReceived(s, *c, sip);
}

void callLegOfferToSend(Stack& s, uint32_t hCallLeg, std::string& text) {
    CallLeg* c = legOf(hCallLeg);
    if (c && c->state != RVSIP_CALL_LEG_STATE_TERMINATED) offer(s, *c, text);
}

}  // namespace sipkit

using namespace sipkit;

namespace {

// Returns null with RV_ERROR_INVALID_HANDLE for an unknown leg, and null with RV_ERROR_UNKNOWN
// when the leg's stack is gone.
CallLeg* liveLeg(RvSipCallLegHandle h, RvStatus& rv, Stack** s) {
    CallLeg* c = legOf(h);
    rv = c ? RV_OK : RV_ERROR_INVALID_HANDLE;
    *s = c ? stackOf(*c) : nullptr;
    if (c && !*s) {
        rv = RV_ERROR_UNKNOWN;
        return nullptr;
    }
    return c;
}

// Answers the peer's pending INVITE or re-INVITE; a 2xx is resent until the ACK.
RvStatus answerInvite(Stack& s, CallLeg& c, int code, const char* reason) {
    // The pending re-INVITE takes precedence over the initial INVITE. If there is no transaction,
    // or its final response was already sent, the call is refused.
    uint32_t hTransc = c.reinvTransc ? c.reinvTransc : c.invTransc;
    int sent = hTransc ? transactionResponseCode(hTransc) : -1;
    if (sent < 0 || sent >= 200) return RV_ERROR_ILLEGAL_ACTION;
    std::string text;
    uint32_t h = c.handle;
    bool reinvite = c.reinvTransc != 0;
    // For a 2xx the transaction hands back the text it sent, which becomes the body of the 2xx
    // retransmissions.
    RvStatus rv = transactionRespondFor(s, hTransc, code, reason, &text);
    CallLeg* live = legOf(h);
    if (rv != RV_OK || !live) return rv;
    if (code >= 200 && code < 300) {
        startOkRetransmission(s, *live, text);
        if (reinvite) {
            setModify(s, *live, RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_RESPONSE_SENT, RVSIP_CALL_LEG_REASON_LOCAL_ACCEPTED);
        } else {
            // okSentAt and okCSeq are recorded only for the initial INVITE, since only that INVITE
            // is remembered in g_answered when the leg ends.
            live->okSentAt = std::chrono::steady_clock::now();
            live->okCSeq = live->inviteCSeq;
            setState(s, *live, RVSIP_CALL_LEG_STATE_ACCEPTED, RVSIP_CALL_LEG_REASON_LOCAL_ACCEPTED);
        }
    } else if (code >= 300) {
        if (reinvite) {
            live->reinvTransc = 0;
            setModify(s, *live, RVSIP_CALL_LEG_MODIFY_STATE_IDLE, RVSIP_CALL_LEG_REASON_LOCAL_REJECT);
        } else {
            finish(s, h, RVSIP_CALL_LEG_REASON_LOCAL_REJECT);
        }
    }
    return RV_OK;
}

}  // namespace

// Creates an outgoing leg in Idle. RvSipCallLegMake, or the header setters followed by
// RvSipCallLegConnect, then sends its INVITE.
RvStatus RvSipCallLegMgrCreateCallLeg(RvSipCallLegMgrHandle hMgr, RvSipAppCallLegHandle hApp,
                                      RvSipCallLegHandle* hCallLeg) {
    KitGuard g;
    if (!hCallLeg) return RV_ERROR_NULLPTR;
    *hCallLeg = 0;
    Stack* s = stackOfManager(hMgr, MgrKind::CallLeg);
    if (!s) return badHandle();
    CallLeg* c = nullptr;
    uint32_t h = newLeg(*s, hApp, true, &c);
    if (!h) return RV_ERROR_OUTOFRESOURCES;
    *hCallLeg = h;
    return RV_OK;
}

namespace {
RvStatus invite(Stack& s, CallLeg& leg);
}  // namespace

// From and To are accepted with or without their header names. The To must hold a URI with a host,
// and parse failures give RV_ERROR_ILLEGAL_SYNTAX before anything is sent.
RvStatus RvSipCallLegMake(RvSipCallLegHandle h, const char* from, const char* to) {
    KitGuard g;
    RvStatus rv;
    Stack* s = nullptr;
    CallLeg* c = liveLeg(h, rv, &s);
    if (!c) return rv;
    if (!from || !to) return RV_ERROR_NULLPTR;
    if (!c->outgoing || c->state != RVSIP_CALL_LEG_STATE_IDLE) return RV_ERROR_ILLEGAL_ACTION;
    std::string f, t;
    if (!parseHeaderValue(RVSIP_HEADERTYPE_FROM, stripHeaderName(from, {"From", "f"}), f) ||
        !parseHeaderValue(RVSIP_HEADERTYPE_TO, stripHeaderName(to, {"To", "t"}), t))
        return RV_ERROR_ILLEGAL_SYNTAX;
    std::string host;
    int port = 0;
    if (!hostPortOf(uriOfValue(t), host, port)) return RV_ERROR_ILLEGAL_SYNTAX;
    // The kit's own tags: a tag in the texts is dropped.
    c->fromValue = f.substr(0, f.find(";tag="));
    c->toValue = t.substr(0, t.find(";tag="));
    return invite(*s, *c);
}

// Uses From and To values set earlier through RvSipCallLegSetFromHeader and
// RvSipCallLegSetToHeader.
RvStatus RvSipCallLegConnect(RvSipCallLegHandle h) {
    KitGuard g;
    RvStatus rv;
    Stack* s = nullptr;
    CallLeg* c = liveLeg(h, rv, &s);
    if (!c) return rv;
    if (!c->outgoing || c->state != RVSIP_CALL_LEG_STATE_IDLE || c->fromValue.empty() || c->toValue.empty())
        return RV_ERROR_ILLEGAL_ACTION;
    return invite(*s, *c);
}

namespace {

// The own INVITE of an outgoing leg from its From and To: state Inviting.
RvStatus invite(Stack& s, CallLeg& leg) {
    CallLeg* c = &leg;
    uint32_t h = c->handle;
    std::string target = uriOfValue(c->toValue), host, ip;
    int port = 0;
    if (!hostPortOf(target, host, port)) return RV_ERROR_ILLEGAL_SYNTAX;
    c->remoteTarget = target;
    if (!destination(s, *c, ip, port)) return RV_ERROR_NETWORK_PROBLEM;
    c->callId = randomHex(24) + "@" + ownAddress(s, *c, ip, port);
    RvStatus rv = sendRequest(s, *c, "INVITE", &c->invTr);
    // If the application ended the leg inside the message-to-send handler, RV_OK is still returned
    // and the leg is gone.
    if (!(c = legOf(h))) return RV_OK;  // ended by the application inside
    if (rv != RV_OK) return rv;
    setState(s, *c, RVSIP_CALL_LEG_STATE_INVITING, RVSIP_CALL_LEG_REASON_LOCAL_INVITING);
    return RV_OK;
}

// Accept, Reject and the provisional responses: a code of [low, high] to the peer's pending INVITE
// (Offering) or re-INVITE (Connected).
RvStatus answerOp(RvSipCallLegHandle h, RvUint16 code, int low, int high) {
    KitGuard g;
    RvStatus rv;
    Stack* s = nullptr;
    CallLeg* c = liveLeg(h, rv, &s);
    if (!c) return rv;
    if (code < low || code > high) return RV_ERROR_BADPARAM;
    if (c->reinvTransc ? c->state != RVSIP_CALL_LEG_STATE_CONNECTED : c->state != RVSIP_CALL_LEG_STATE_OFFERING)
        return RV_ERROR_ILLEGAL_ACTION;
    return answerInvite(*s, *c, code, nullptr);
}

}  // namespace

RvStatus RvSipCallLegAccept(RvSipCallLegHandle h) { return answerOp(h, 200, 200, 200); }
RvStatus RvSipCallLegReject(RvSipCallLegHandle h, RvUint16 code) { return answerOp(h, code, 300, 699); }
RvStatus RvSipCallLegProvisionalResponse(RvSipCallLegHandle h, RvUint16 code) { return answerOp(h, code, 100, 199); }

// A second Cancel is accepted as a no-op. Before any 1xx the CANCEL is deferred, but the state
// still becomes Cancelling at once.
RvStatus RvSipCallLegCancel(RvSipCallLegHandle h) {
    KitGuard g;
    RvStatus rv;
    Stack* s = nullptr;
    CallLeg* c = liveLeg(h, rv, &s);
    if (!c) return rv;
    if (c->state != RVSIP_CALL_LEG_STATE_INVITING && c->state != RVSIP_CALL_LEG_STATE_PROCEEDING)
        return RV_ERROR_ILLEGAL_ACTION;
    if (c->cancelSent || c->cancelPending) return RV_OK;
    // RFC 3261 9.1: no CANCEL before a provisional response; it waits for one.
    if (!c->provisional) {
        c->cancelPending = true;
    } else {
        rv = sendCancel(*s, *c);
        if (rv != RV_OK) return rv;
        if (!(c = legOf(h))) return RV_OK;
    }
    setState(*s, *c, RVSIP_CALL_LEG_STATE_CANCELLING, RVSIP_CALL_LEG_REASON_LOCAL_CANCELLING);
    return RV_OK;
}

RvStatus RvSipCallLegDisconnect(RvSipCallLegHandle h) {
    KitGuard g;
    RvStatus rv;
    Stack* s = nullptr;
    CallLeg* c = liveLeg(h, rv, &s);
    if (!c) return rv;
    switch (c->state) {
    case RVSIP_CALL_LEG_STATE_INVITING:
    case RVSIP_CALL_LEG_STATE_PROCEEDING:
        return RvSipCallLegCancel(h);
    case RVSIP_CALL_LEG_STATE_OFFERING:
        // An INVITE still being offered is refused with 480, which finishes the leg through
        // answerInvite.
        return answerInvite(*s, *c, 480, nullptr);
    case RVSIP_CALL_LEG_STATE_ACCEPTED:
        // BYE once the ACK has come (or when it never does).
        c->disconnectPending = true;
        return RV_OK;
    case RVSIP_CALL_LEG_STATE_CONNECTED:
    case RVSIP_CALL_LEG_STATE_REMOTE_ACCEPTED:
        // Stops any 2xx retransmission still running for a re-INVITE before the BYE goes out.
        c->awaitingAck = false;
        return sendBye(*s, *c);
    case RVSIP_CALL_LEG_STATE_CANCELLING:
    case RVSIP_CALL_LEG_STATE_DISCONNECTING:
        return RV_OK;
    // These states have no dialog to close on the wire, so the leg goes Disconnected, then
    // Terminated.
    case RVSIP_CALL_LEG_STATE_IDLE:
    case RVSIP_CALL_LEG_STATE_UNAUTHENTICATED:
    case RVSIP_CALL_LEG_STATE_REDIRECTED:
        finish(*s, h, RVSIP_CALL_LEG_REASON_CALL_TERMINATED);
        return RV_OK;
    default:
        return RV_ERROR_ILLEGAL_ACTION;
    }
}

// Ends the leg at once, with no BYE or CANCEL sent. Its client transactions are dropped and
// unanswered requests of the peer's are terminated.
RvStatus RvSipCallLegTerminate(RvSipCallLegHandle h) {
    KitGuard g;
    RvStatus rv;
    Stack* s = nullptr;
    CallLeg* c = liveLeg(h, rv, &s);
    if (!c) return rv;
    if (c->state == RVSIP_CALL_LEG_STATE_TERMINATED) return RV_ERROR_OBJECT_TERMINATED;
    endLeg(*s, *c, RVSIP_CALL_LEG_REASON_CALL_TERMINATED);
    return RV_OK;
}

// Returns RV_ERROR_UNKNOWN when the challenge is invalid, two tries were used, or the credentials
// could not be built.
RvStatus RvSipCallLegAuthenticate(RvSipCallLegHandle h) {
    KitGuard g;
    RvStatus rv;
    Stack* s = nullptr;
    CallLeg* c = liveLeg(h, rv, &s);
    if (!c) return rv;
    if (c->state != RVSIP_CALL_LEG_STATE_UNAUTHENTICATED) return RV_ERROR_ILLEGAL_ACTION;
    return authenticateInvite(*s, *c) ? RV_OK : RV_ERROR_UNKNOWN;
}

RvStatus RvSipCallLegAck(RvSipCallLegHandle h) {
    KitGuard g;
    RvStatus rv;
    Stack* s = nullptr;
    CallLeg* c = liveLeg(h, rv, &s);
    if (!c) return rv;
    // For an application that sends the ACK from its Remote Accepted handler.
    if (c->state != RVSIP_CALL_LEG_STATE_REMOTE_ACCEPTED) return RV_ERROR_ILLEGAL_ACTION;
    sendAck(*s, *c);
    // Connected: the kit sends no ACK of its own when the Remote Accepted event returns.
    if ((c = legOf(h)) != nullptr && c->state == RVSIP_CALL_LEG_STATE_REMOTE_ACCEPTED)
        setState(*s, *c, RVSIP_CALL_LEG_STATE_CONNECTED, RVSIP_CALL_LEG_REASON_REMOTE_ACCEPTED);
    return RV_OK;
}

RvStatus RvSipCallLegGetCurrentState(RvSipCallLegHandle h, RvSipCallLegState* state) {
    KitGuard g;
    if (!state) return RV_ERROR_NULLPTR;
    CallLeg* c = legOf(h);
    if (!c) return badHandle();
    *state = c->state;
    return RV_OK;
}

RvStatus RvSipCallLegGetCallId(RvSipCallLegHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    KitGuard g;
    CallLeg* c = legOf(h);
    if (!c) return badHandle();
    return copyOut(c->callId, buf, bufSize, actualLen);
}

// RV_ERROR_OUTOFRESOURCES when no outbound message can be made. Whatever the application puts in
// it is applied by offer to the leg's next message.
RvStatus RvSipCallLegGetOutboundMsg(RvSipCallLegHandle h, RvSipMsgHandle* hMsg) {
    KitGuard g;
    if (!hMsg) return RV_ERROR_NULLPTR;
    *hMsg = 0;
    CallLeg* c = legOf(h);
    if (!c) return badHandle();
    *hMsg = outboundMessage(c->outbound, h);
    return *hMsg ? RV_OK : RV_ERROR_OUTOFRESOURCES;
}

RvStatus RvSipCallLegGetReceivedMsg(RvSipCallLegHandle h, RvSipMsgHandle* hMsg) {
    KitGuard g;
    if (!hMsg) return RV_ERROR_NULLPTR;
    *hMsg = 0;
    CallLeg* c = legOf(h);
    if (!c) return badHandle();
    // RV_ERROR_NOT_FOUND until the first message arrives. The handle is the leg's, and the next
    // received message replaces it.
    if (!c->received) return RV_ERROR_NOT_FOUND;
    *hMsg = c->received;
    return RV_OK;
}

namespace {

RvStatus partyHeader(RvSipCallLegHandle h, bool to, RvSipPartyHeaderHandle* out) {
    KitGuard g;
    if (!out) return RV_ERROR_NULLPTR;
    *out = 0;
    CallLeg* c = legOf(h);
    if (!c) return badHandle();
    // The header asked for is remote when it matches the leg's direction: the To of an outgoing
    // leg, or the From of an incoming one. Example: for an incoming leg the To is toValue with the
    // own tag.
    std::string v = to == c->outgoing ? remoteParty(*c) : localParty(*c);
    // RV_ERROR_NOT_FOUND when neither From nor To was set.
    if (c->fromValue.empty() && c->toValue.empty()) return RV_ERROR_NOT_FOUND;
    HeaderObj* o = nullptr;
    *out = headerCreateStandalone(to ? RVSIP_HEADERTYPE_TO : RVSIP_HEADERTYPE_FROM, h, &o);
    if (!*out) return RV_ERROR_OUTOFRESOURCES;
    o->own.value = v;
    return RV_OK;
}

RvStatus setParty(RvSipCallLegHandle h, RvSipPartyHeaderHandle hParty, bool to) {
    KitGuard g;
    CallLeg* c = legOf(h);
    if (!c) return badHandle();
    auto* o = lookup<HeaderObj>(hParty, Kind::Header);
    if (!o || (o->hdr->type != RVSIP_HEADERTYPE_TO && o->hdr->type != RVSIP_HEADERTYPE_FROM)) return badHandle();
    // Only an outgoing leg still in Idle may change its parties. Any tag in the value is cut off
    // because the kit adds its own.
    if (!c->outgoing || c->state != RVSIP_CALL_LEG_STATE_IDLE) return RV_ERROR_ILLEGAL_ACTION;
    std::string v = o->hdr->value.substr(0, o->hdr->value.find(";tag="));
    (to ? c->toValue : c->fromValue) = v;
    return RV_OK;
}

RvStatus contactAddress(RvSipCallLegHandle h, RvSipAddressHandle hAddr, bool local) {
    KitGuard g;
    CallLeg* c = legOf(h);
    if (!c) return badHandle();
    std::string text;
    if (!addressText(hAddr, text)) return badHandle();
    // Rejected because the text is later wrapped in angle brackets and sent in a header.
    if (text.find_first_of("<>\r\n ") != std::string::npos) return RV_ERROR_ILLEGAL_SYNTAX;
    (local ? c->localContact : c->remoteContact) = text;
    // A remote Contact set by the application also becomes the Request-URI of later requests.
    if (!local) c->remoteTarget = text;
    return RV_OK;
}

RvStatus getContact(RvSipCallLegHandle h, RvSipAddressHandle* hAddr, bool local) {
    KitGuard g;
    if (!hAddr) return RV_ERROR_NULLPTR;
    *hAddr = 0;
    CallLeg* c = legOf(h);
    if (!c) return badHandle();
    const std::string& text = local ? c->localContact : c->remoteContact;
    // A leg with no contact of that side returns RV_OK with a zero handle.
    if (text.empty()) return RV_OK;
    uint32_t a = addressCreateStandalone(RVSIP_ADDRTYPE_URL, h);
    if (!a) return RV_ERROR_OUTOFRESOURCES;
    RvStatus rv = RvSipAddrParse(a, text.c_str());
    if (rv != RV_OK) {
        handleFree(a);
        return rv;
    }
    *hAddr = a;
    return RV_OK;
}

}  // namespace

RvStatus RvSipCallLegGetToHeader(RvSipCallLegHandle h, RvSipPartyHeaderHandle* hTo) { return partyHeader(h, true, hTo); }
RvStatus RvSipCallLegGetFromHeader(RvSipCallLegHandle h, RvSipPartyHeaderHandle* hFrom) {
    return partyHeader(h, false, hFrom);
}

RvStatus RvSipCallLegGetNewPartyHeaderHandle(RvSipCallLegHandle h, RvSipPartyHeaderHandle* hParty) {
    KitGuard g;
    if (!hParty) return RV_ERROR_NULLPTR;
    *hParty = 0;
    if (!legOf(h)) return badHandle();
    *hParty = headerCreateStandalone(RVSIP_HEADERTYPE_TO, h, nullptr);
    return *hParty ? RV_OK : RV_ERROR_OUTOFRESOURCES;
}

RvStatus RvSipCallLegSetToHeader(RvSipCallLegHandle h, RvSipPartyHeaderHandle hTo) { return setParty(h, hTo, true); }
RvStatus RvSipCallLegSetFromHeader(RvSipCallLegHandle h, RvSipPartyHeaderHandle hFrom) {
    return setParty(h, hFrom, false);
}

RvStatus RvSipCallLegGetNewAddressHandle(RvSipCallLegHandle h, RvSipAddressType type, RvSipAddressHandle* hAddr) {
    KitGuard g;
    if (!hAddr) return RV_ERROR_NULLPTR;
    *hAddr = 0;
    if (!legOf(h)) return badHandle();
    if (type != RVSIP_ADDRTYPE_URL && type != RVSIP_ADDRTYPE_ABS_URI) return RV_ERROR_BADPARAM;
    *hAddr = addressCreateStandalone(type, h);
    return *hAddr ? RV_OK : RV_ERROR_OUTOFRESOURCES;
}

RvStatus RvSipCallLegSetLocalContactAddress(RvSipCallLegHandle h, RvSipAddressHandle hAddr) {
    return contactAddress(h, hAddr, true);
}
RvStatus RvSipCallLegSetRemoteContactAddress(RvSipCallLegHandle h, RvSipAddressHandle hAddr) {
    return contactAddress(h, hAddr, false);
}
RvStatus RvSipCallLegGetLocalContactAddress(RvSipCallLegHandle h, RvSipAddressHandle* hAddr) {
    return getContact(h, hAddr, true);
}
RvStatus RvSipCallLegGetRemoteContactAddress(RvSipCallLegHandle h, RvSipAddressHandle* hAddr) {
    return getContact(h, hAddr, false);
}

// Only an IPv4 literal is accepted, and port 0 means 5060. destination uses it only until the
// peer's tag is known.
RvStatus RvSipCallLegSetOutboundAddress(RvSipCallLegHandle h, const char* ipAddress, RvUint16 port) {
    KitGuard g;
    CallLeg* c = legOf(h);
    if (!c) return badHandle();
    if (!ipAddress) return RV_ERROR_NULLPTR;
    in_addr a{};
    if (inet_pton(AF_INET, ipAddress, &a) != 1) return RV_ERROR_BADPARAM;
    c->outHost = ipAddress;
    c->outPort = port ? port : 5060;
    return RV_OK;
}

// ---- Transactions inside a call leg --------------------------------------------------------------

RvStatus RvSipCallLegTranscResponse(RvSipCallLegHandle h, RvSipTranscHandle hTransc, RvUint16 code) {
    KitGuard g;
    RvStatus rv;
    Stack* s = nullptr;
    CallLeg* c = liveLeg(h, rv, &s);
    if (!c) return rv;
    bool mine = false;
    for (uint32_t t : c->appTranscs) mine = mine || t == hTransc;
    if (!mine) return RV_ERROR_INVALID_HANDLE;
    if (code < 100 || code > 699) return RV_ERROR_BADPARAM;
    return transactionRespondFor(*s, hTransc, code, nullptr, nullptr);
}

RvStatus RvSipCallLegTranscTerminate(RvSipCallLegHandle h, RvSipTranscHandle hTransc) {
    KitGuard g;
    CallLeg* c = legOf(h);
    if (!c) return badHandle();
    for (uint32_t t : c->appTranscs)
        if (t == hTransc) return RvSipTransactionTerminate(hTransc);
    return RV_ERROR_INVALID_HANDLE;
}

// The new transaction counts against kMaxAppTranscs at once, before any request is sent on it.
RvStatus RvSipCallLegTranscCreate(RvSipCallLegHandle h, RvSipAppTranscHandle hAppTransc, RvSipTranscHandle* hTransc) {
    KitGuard g;
    if (!hTransc) return RV_ERROR_NULLPTR;
    *hTransc = 0;
    RvStatus rv;
    Stack* s = nullptr;
    CallLeg* c = liveLeg(h, rv, &s);
    if (!c) return rv;
    if (c->appTranscs.size() >= kMaxAppTranscs) return RV_ERROR_OUTOFRESOURCES;
    *hTransc = transactionCreateFor(*s, h, hAppTransc);
    if (!*hTransc) return RV_ERROR_OUTOFRESOURCES;
    c->appTranscs.push_back(*hTransc);
    return RV_OK;
}

// The method must be uppercase letters only, and the leg's own methods are refused. The dialog
// must be confirmed, with the peer's tag known and the state Connected or Accepted. A zero
// *hTransc gets a new transaction.
RvStatus RvSipCallLegTranscRequest(RvSipCallLegHandle h, const char* method, RvSipTranscHandle* hTransc) {
    KitGuard g;
    if (!method || !hTransc) return RV_ERROR_NULLPTR;
    RvStatus rv;
    Stack* s = nullptr;
    CallLeg* c = liveLeg(h, rv, &s);
    if (!c) return rv;
    std::string m = method;
    if (m.empty() || m.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos)
        return RV_ERROR_BADPARAM;
    for (const char* own : {"INVITE", "ACK", "CANCEL", "BYE"})  // the call leg's own requests
        if (m == own) return RV_ERROR_BADPARAM;
    if (c->remoteTag.empty() || (c->state != RVSIP_CALL_LEG_STATE_CONNECTED && c->state != RVSIP_CALL_LEG_STATE_ACCEPTED))
        return RV_ERROR_ILLEGAL_ACTION;
    if (!*hTransc && (rv = RvSipCallLegTranscCreate(h, nullptr, hTransc)) != RV_OK) return rv;
    bool mine = false;
    for (uint32_t t : c->appTranscs) mine = mine || t == *hTransc;
    if (!mine) return RV_ERROR_INVALID_HANDLE;
    std::string ip;
    int port = 0;
    if (!destination(*s, *c, ip, port)) return RV_ERROR_NETWORK_PROBLEM;
    // The request takes the next CSeq of the leg's own counter and goes to the same next hop as a
    // BYE would.
    std::string text =
        requestText(*s, *c, m, ++c->cseq, newVia(ownAddress(*s, *c, ip, port), ownPort(*s, *c)), ip, c->remoteTarget);
    return transactionRequestFor(*s, *hTransc, m, text, ip, port);
}

// One re-INVITE at a time, and only in Connected, with no re-INVITE of either side pending and no
// 2xx awaiting its ACK.
RvStatus RvSipCallLegModify(RvSipCallLegHandle h) {
    KitGuard g;
    RvStatus rv;
    Stack* s = nullptr;
    CallLeg* c = liveLeg(h, rv, &s);
    if (!c) return rv;
    if (c->state != RVSIP_CALL_LEG_STATE_CONNECTED || c->reinvTr || c->reinvTransc || c->awaitingAck ||
        c->modify != RVSIP_CALL_LEG_MODIFY_STATE_IDLE)
        return RV_ERROR_ILLEGAL_ACTION;
    rv = sendRequest(*s, *c, "INVITE", &c->reinvTr);
    if (!(c = legOf(h))) return RV_OK;
    if (rv != RV_OK) return rv;
    setModify(*s, *c, RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_SENT, RVSIP_CALL_LEG_REASON_LOCAL_INVITING);
    return RV_OK;
}

RvStatus RvSipCallLegGetLocalAddress(RvSipCallLegHandle h, RvSipTransportAddressType addrType, RvSipTransport transport,
                                     char* address, RvUint16* port) {
    KitGuard g;
    RvStatus rv;
    Stack* s = nullptr;
    CallLeg* c = liveLeg(h, rv, &s);
    if (!c) return rv;
    return localAddressGet(s->transport, c->localAddr, addrType, transport, address, port);
}

RvStatus RvSipCallLegSetLocalAddress(RvSipCallLegHandle h, RvSipTransportAddressType addrType, RvSipTransport transport,
                                     const char* address, RvUint16 port) {
    KitGuard g;
    RvStatus rv;
    Stack* s = nullptr;
    CallLeg* c = liveLeg(h, rv, &s);
    if (!c) return rv;
    return localAddressSet(s->transport, addrType, transport, address, port, c->localAddr, c->localPort);
}

// ---- A received REFER ----------------------------------------------------------------------------

RvStatus RvSipCallLegReferReject(RvSipCallLegHandle h, RvUint16 code) {
    KitGuard g;
    RvStatus rv;
    Stack* s = nullptr;
    CallLeg* c = liveLeg(h, rv, &s);
    if (!c) return rv;
    if (!c->referTransc) return RV_ERROR_ILLEGAL_ACTION;
    // Only refusals, 300..699, may answer a REFER; the kit never accepts one.
    if (code < 300 || code > 699) return RV_ERROR_BADPARAM;
    return answerRefer(*s, *c, code);
}

RvStatus RvSipCallLegReferEnd(RvSipCallLegHandle h) {
    KitGuard g;
    RvStatus rv;
    Stack* s = nullptr;
    CallLeg* c = liveLeg(h, rv, &s);
    if (!c) return rv;
    if (!c->referTransc) return RV_ERROR_ILLEGAL_ACTION;
    return answerRefer(*s, *c, 603);
}

// ---- A Digest challenge of the kit's own ---------------------------------------------------------

namespace {

// A quoted-string of RFC 3261 25.1 ('"' and '\\' escaped); false for a text no header may carry.
bool quoted(const char* text, std::string& out) {
    out = "\"";
    for (const char* p = text; *p; ++p) {
        if (*p == '\r' || *p == '\n') return false;
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    out += '"';
    return true;
}

}  // namespace

// Example: realm x, nonce n and stale give Digest realm="x", nonce="n", stale=TRUE, algorithm=MD5.
// Each text is quoted and checked before anything else, so a bad text leaves no header behind.
RvStatus RvSipCallLegRespondUnauthenticatedDigest(RvSipCallLegHandle h, RvSipTranscHandle hTransc, RvUint16 code,
                                                  const char* reason, const char* realm, const char* domain,
                                                  const char* nonce, const char* opaque, RvBool stale) {
    KitGuard g;
    RvStatus rv;
    Stack* s = nullptr;
    CallLeg* c = liveLeg(h, rv, &s);
    if (!c) return rv;
    if (!realm || !nonce) return RV_ERROR_NULLPTR;
    if (code != 401 && code != 407) return RV_ERROR_BADPARAM;
    if (reason && strpbrk(reason, "\r\n")) return RV_ERROR_ILLEGAL_SYNTAX;
    std::string value = "Digest realm=", q;
    if (!quoted(realm, q)) return RV_ERROR_ILLEGAL_SYNTAX;
    value += q;
    if (domain && *domain) {
        if (!quoted(domain, q)) return RV_ERROR_ILLEGAL_SYNTAX;
        value += ", domain=" + q;
    }
    if (!*nonce || !quoted(nonce, q)) return RV_ERROR_ILLEGAL_SYNTAX;
    value += ", nonce=" + q;
    if (opaque && *opaque) {
        if (!quoted(opaque, q)) return RV_ERROR_ILLEGAL_SYNTAX;
        value += ", opaque=" + q;
    }
    if (stale) value += ", stale=TRUE";
    value += ", algorithm=MD5";
    // The request it answers: the peer's pending INVITE or re-INVITE, or a request the application took.
    if (!hTransc) {
        if (c->reinvTransc ? c->state != RVSIP_CALL_LEG_STATE_CONNECTED : c->state != RVSIP_CALL_LEG_STATE_OFFERING)
            return RV_ERROR_ILLEGAL_ACTION;
    } else if (std::find(c->appTranscs.begin(), c->appTranscs.end(), hTransc) == c->appTranscs.end()) {
        return RV_ERROR_INVALID_HANDLE;
    }
    RvSipMsgHandle hMsg = 0;
    RvSipAuthenticationHeaderHandle hHeader = 0;
    // The header goes into the transaction's outbound message, or into the leg's when answering
    // the INVITE, and the response built next picks it up.
    rv = hTransc ? RvSipTransactionGetOutboundMsg(hTransc, &hMsg) : RvSipCallLegGetOutboundMsg(h, &hMsg);
    if (rv == RV_OK) rv = RvSipMsgConstructHeaderInMsgByType(hMsg, RVSIP_HEADERTYPE_AUTHENTICATION, RV_FALSE, &hHeader);
    if (rv == RV_OK && code == 407)
        rv = RvSipAuthenticationHeaderSetHeaderType(hHeader, RVSIP_AUTH_PROXY_AUTHENTICATION_HEADER);
    if (rv == RV_OK) rv = RvSipAuthenticationHeaderSetStrBadSyntax(hHeader, value.c_str());
    if (rv != RV_OK) return rv;
    // A zero hTransc answers the peer's pending INVITE or re-INVITE through answerInvite, which
    // finishes a rejected initial INVITE.
    return hTransc ? transactionRespondFor(*s, hTransc, code, reason, nullptr) : answerInvite(*s, *c, code, reason);
}
