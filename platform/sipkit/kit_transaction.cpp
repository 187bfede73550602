// Stand-alone transactions: client and server, INVITE and non-INVITE, on oSIP's state machines;
// server transactions for received requests, the kit's default answers, CANCEL matched to its INVITE.
#include "kit_stack.h"

#include <arpa/inet.h>
#include <cstring>
#include <osipparser2/osip_parser.h>
#include <osipparser2/osip_port.h>

namespace sipkit {

namespace {

// True when the message's To carries a tag: a request inside a dialog, or a response that has one.
bool hasToTag(osip_message_t* m) { return m && osipTag(m->to) != nullptr; }

// One kit transaction: either a server transaction made for a received request, or a client one
// that the application or a call leg starts. tr is its oSIP transaction, whose instance pointer
// carries this object's handle so that oSIP callbacks find it again.
struct Transaction : KitObject {
    // The handle of the owning Stack, looked up again on each API call, so a stack that is gone
    // gives null rather than a stale pointer.
    uint32_t stack = 0;
    // Passed back unchanged in every application event of this transaction.
    RvSipAppTranscHandle app = nullptr;
    bool taken = false;  // an application object owns it (else the kit answers it)
    bool server = false;
    bool invite = false;
    // Null before a client request goes out and after the transaction is killed or dropped; many
    // calls test it to tell whether the request has been sent.
    osip_transaction_t* tr = nullptr;
    // The last state passed to reportState; once it is TERMINATED, liveTransaction refuses the
    // handle.
    RvSipTransactionState state = RVSIP_TRANSC_STATE_IDLE;
    std::string method;
    // On a server, the code of the last response sent (200 or more blocks further answers); on a
    // client, set only by a final response received.
    RvUint16 responseCode = 0;
    std::string toTag;                // server: the tag of its answers
    std::string from, to;             // client: party header values
    std::string outHost;              // client: where the request goes (an address or a name)
    int outPort = 0;
    std::string callId;               // client: the Call-ID set for its request
    std::string localAddr;            // client: own address of its Via and Contact (set)
    int localPort = 0;
    std::string destIp;               // client: where its request went (its CANCEL and ACK go there too)
    int destPort = 0;
    bool provisional = false;         // client INVITE: a provisional response has come
    bool cancelPending = false;       // client INVITE: CANCEL asked for before a provisional response
    osip_transaction_t* cancelTr = nullptr;  // client INVITE: its CANCEL
    std::vector<uint32_t> scratch;    // stand-alone party headers handed out
    uint32_t callLeg = 0;             // the call leg that owns it (its events go there)
    uint32_t outbound = 0;            // message the application fills before the next send
    uint32_t received = 0;            // the last received message, as handed out
    std::string unsupported;          // the options a 420 names
    std::string contact;              // Contact of its 1xx/2xx (a call leg's)
    std::vector<std::string> recordRoutes;  // copied into 1xx/2xx of a dialog-making INVITE
};

// Null for a freed handle or one of another kind. Callers repeat this lookup after each handler
// call, because a handler may free the transaction.
Transaction* transactionOf(uint32_t h) { return lookup<Transaction>(h, Kind::Transaction); }

// Maps an oSIP transaction back to its owner. A handle of another kind gives null, and the
// transactionOn* callbacks then return false or do nothing, leaving the event to other code.
Transaction* ownerOf(osip_transaction_t* tr) {
    if (!tr) return nullptr;
    // The instance pointer holds the handle itself, set through a uintptr_t cast when the
    // transaction was made.
    auto h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(osip_transaction_get_your_instance(tr)));
    return handleKind(h) == Kind::Transaction ? transactionOf(h) : nullptr;
}

// The state is stored before anyone is told, so a handler that asks for the current state sees the
// new one. A call-leg owner gets every state; the application gets it only when it took the
// transaction and set a handler; otherwise nobody is told.
void reportState(Stack& s, Transaction& t, RvSipTransactionState state) {
    t.state = state;
    if (t.callLeg) {
        callLegOnTransactionState(s, t.callLeg, t.handle, state);
        return;
    }
    if (t.taken && s.trEv.pfnEvStateChanged) s.trEv.pfnEvStateChanged(t.handle, t.app, state, 0);
}

// Gives a received message to the owner, as a message handle that lives for the call.
void reportReceived(Stack& s, Transaction& t, osip_message_t* sip) {
    // A call leg gets the oSIP message itself; the application gets a converted handle.
    if (t.callLeg) {
        callLegOnTransactionReceived(s, t.callLeg, sip);
        return;
    }
    if (!t.taken || !s.trEv.pfnEvMsgReceived) return;
    Message* m = nullptr;
    // The handle belongs to the transaction and is freed as soon as the handler returns, even when
    // conversion fails, so the application must not keep it.
    uint32_t hMsg = messageCreate(&m, t.handle);
    if (hMsg && messageFromOsip(sip, *m)) s.trEv.pfnEvMsgReceived(t.handle, t.app, hMsg);
    handleFree(hMsg);
}

// Returns the first header whose name matches exactly, including case; when none matches it gives
// "", and the response then carries an empty header such as "From: ".
std::string headerText(const Message& m, const char* name) {
    for (auto& h : m.headers)
        if (h.name == name) return h.value;
    return "";
}

// Codes not listed fall back by class: 182 gives "Session Progress", 250 gives "OK", and 302 gives
// "Error", because only codes under 200 and under 300 are tested.
const char* defaultReason(int code) {
    switch (code) {
    case 100: return "Trying";
    case 180: return "Ringing";
    case 183: return "Session Progress";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 415: return "Unsupported Media Type";
    case 480: return "Temporarily Unavailable";
    case 481: return "Call/Transaction Does Not Exist";
    case 486: return "Busy Here";
    case 487: return "Request Terminated";
    case 488: return "Not Acceptable Here";
    case 500: return "Server Internal Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 603: return "Decline";
    default: return code < 200 ? "Session Progress" : code < 300 ? "OK" : "Error";
    }
}

// Lists the same seven methods that isImplemented accepts, so the Allow header names exactly the
// methods that are not answered 501.
constexpr const char* kAllow = "INVITE, ACK, CANCEL, BYE, OPTIONS, MESSAGE, UPDATE";

// Sends a message the kit wrote on a transaction: its text goes out (and is resent) as written.
bool sendOn(Stack& s, osip_transaction_t* tr, const std::string& text) {
    // The kit's text is parsed back into an oSIP message because the state machine only takes
    // messages; if parsing fails, the message is freed and nothing is sent.
    osip_message_t* sip = nullptr;
    if (osip_message_init(&sip) != 0) return false;
    if (osipParseMessage(sip, text.c_str(), text.size()) != 0) {
        osip_message_free(sip);
        return false;
    }
    osip_event_t* evt = osip_new_outgoing_sipmessage(sip);
    if (!evt) {
        osip_message_free(sip);
        return false;
    }
    // If this step makes oSIP replace the stored response, the old message is freed, and its entry
    // must leave the wire map so that no entry is left under a freed pointer.
    osip_message_t* previous = tr->last_response;
    // Keyed by the message pointer; this entry is what the transport sends for that message.
    s.wire[sip] = text;
    ++s.busy;  // the transaction may end in this step: it is freed only below
    osip_transaction_add_event(tr, evt);
    runTransaction(s, tr);
    // oSIP freed the response this one replaced: its text goes too.
    if (previous && previous != tr->last_response) s.wire.erase(previous);
    // A handler that sends again nests another increment; only the outermost call frees the
    // finished transactions.
    if (--s.busy == 0) freeFinishedTransactions(s);
    return true;
}

// The owner sees a message the kit is about to send (message-to-send) and may add headers: the
// text goes out as it leaves the handler.
void offerToSend(Stack& s, Transaction& t, std::string& text) {
    // Whatever the application put into the transaction's outbound message is merged in first, so
    // the owner sees the text with those additions.
    applyOutbound(t.outbound, text);
    if (t.callLeg) {
        callLegOfferToSend(s, t.callLeg, text);
        return;
    }
    if (!t.taken || !s.trEv.pfnEvMsgToSend) return;
    Message* m = nullptr;
    uint32_t hMsg = messageCreate(&m, t.handle);
    // If the text does not parse, the handler is not called and the text goes out unchanged;
    // otherwise the text is re-encoded from the handle, so headers the handler added are sent.
    if (hMsg && messageParse(text.data(), text.size(), *m)) {
        s.trEv.pfnEvMsgToSend(t.handle, t.app, hMsg);
        text = messageEncode(*m);
    }
    handleFree(hMsg);
}

// A response to the request of a server transaction, in the kit's own text.
RvStatus respond(Stack& s, Transaction& t, int code, const char* reason, std::string* sentOut = nullptr) {
    // Only a server transaction whose request oSIP still holds can answer. Provisional responses
    // may follow one another, but nothing may follow a final one: a 180 after a 200 is refused.
    if (!t.server || !t.tr || !t.tr->orig_request) return RV_ERROR_ILLEGAL_ACTION;
    if (code < 100 || code > 699) return RV_ERROR_BADPARAM;
    if (t.responseCode >= 200) return RV_ERROR_ILLEGAL_ACTION;  // answered already
    Message req;
    if (!messageFromOsip(t.tr->orig_request, req)) return RV_ERROR_UNKNOWN;
    req.sip = nullptr;  // borrowed: not freed with this copy
    // A null or empty reason takes the default text for the code.
    std::string text = "SIP/2.0 " + std::to_string(code) + " " + (reason && *reason ? reason : defaultReason(code)) +
                       "\r\n";
    // Every Via of the request is copied, in order, because the response travels back along them.
    for (auto& h : req.headers)
        if (h.type == RVSIP_HEADERTYPE_VIA) text += "Via: " + h.value + "\r\n";
    text += "From: " + headerText(req, "From") + "\r\n";
    std::string to = headerText(req, "To");
    bool hasTag = hasToTag(t.tr->orig_request);
    // No tag on 100 or when the request's To already had one. Otherwise the same toTag goes on
    // every answer, so a 180 and the later 200 match: "<sip:b@x>" becomes "<sip:b@x>;tag="
    // followed by the tag.
    if (!hasTag && code > 100) to += ";tag=" + t.toTag;
    text += "To: " + to + "\r\n";
    text += "Call-ID: " + headerText(req, "Call-ID") + "\r\n";
    text += "CSeq: " + headerText(req, "CSeq") + "\r\n";
    // Allow goes on a 405 and on the 200 to an OPTIONS request.
    if (code == 405 || (code == 200 && iequals(t.method, "OPTIONS"))) text += std::string("Allow: ") + kAllow + "\r\n";
    if (code == 420) text += "Unsupported: " + t.unsupported + "\r\n";
    // Contact is added only on 101 to 299, and only when a call leg gave one.
    if (!t.contact.empty() && code > 100 && code < 300) text += "Contact: " + t.contact + "\r\n";
    for (auto& rr : t.recordRoutes) text += "Record-Route: " + rr + "\r\n";
    // These responses never carry a body.
    text += "Content-Length: 0\r\n\r\n";
    // The handle is kept because offerToSend runs handlers that may free t; t is used again only
    // if the handle still resolves.
    uint32_t hTransc = t.handle;
    offerToSend(s, t, text);
    if (!transactionOf(hTransc)) return RV_ERROR_OBJECT_TERMINATED;
    // t->tr is tested again because a handler may have dropped the oSIP transaction.
    if (!(t.tr && sendOn(s, t.tr, text))) return RV_ERROR_UNKNOWN;
    if (sentOut) *sentOut = text;
    // Recorded only after a successful send, so a failed send leaves the transaction still
    // answerable.
    t.responseCode = static_cast<RvUint16>(code);
    // Only a final response moves the reported state.
    if (code >= 200)
        reportState(s, t, t.invite ? RVSIP_TRANSC_STATE_SERVER_INVITE_FINAL_RESPONSE_SENT
                                   : RVSIP_TRANSC_STATE_SERVER_GEN_FINAL_RESPONSE_SENT);
    return RV_OK;
}

// The match is exact and case-sensitive, so "invite" counts as not implemented and is answered
// 501.
bool isImplemented(const std::string& method) {
    for (const char* m : {"INVITE", "ACK", "CANCEL", "BYE", "OPTIONS", "MESSAGE", "UPDATE"})
        if (method == m) return true;
    return false;
}

// The kit's answer to a request that no application object takes.
int defaultAnswer(const std::string& method, bool inDialog) {
    if (!isImplemented(method)) return 501;
    if (inDialog || method == "BYE" || method == "UPDATE") return 481;
    if (method == "OPTIONS") return 200;
    return 480;
}

char kBranch[] = "branch";  // oSIP's parameter lookups take a writable name

// The transaction of a list whose top Via has the branch of the request's top Via.
osip_transaction_t* sameBranch(osip_list_t* list, osip_message_t* request) {
    // A request with no top Via, or one without a branch value, never matches.
    osip_via_t* via = nullptr;
    osip_generic_param_t* branch = nullptr;
    if (osip_message_get_via(request, 0, &via) < 0 || !via || osip_via_param_get_byname(via, kBranch, &branch) < 0 ||
        !branch || !branch->gvalue)
        return nullptr;
    osip_list_iterator_t it;
    // Walks the oSIP list in order and compares branches with a case-sensitive strcmp, returning
    // the first transaction that matches.
    for (auto* tr = static_cast<osip_transaction_t*>(osip_list_get_first(list, &it)); tr;
         tr = static_cast<osip_transaction_t*>(osip_list_get_next(&it))) {
        osip_generic_param_t* b = nullptr;
        if (tr->topvia && osip_via_param_get_byname(tr->topvia, kBranch, &b) >= 0 && b && b->gvalue &&
            strcmp(b->gvalue, branch->gvalue) == 0)
            return tr;
    }
    return nullptr;
}

// The INVITE server transaction a CANCEL names (RFC 3261 9.2: the same top Via branch).
osip_transaction_t* cancelledInvite(Stack& s, osip_message_t* cancel) {
    // Only INVITE server transactions are searched, so a CANCEL never matches a non-INVITE
    // transaction.
    return sameBranch(&s.osip->osip_ist_transactions, cancel);
}

// A request of the kit's own that came back to it (sent to its own address): the branch of one of
// its client transactions. Not answered: it is not a peer's.
bool ownRequest(Stack& s, osip_message_t* request) {
    // Searches both the non-INVITE and the INVITE client lists.
    return sameBranch(&s.osip->osip_nict_transactions, request) || sameBranch(&s.osip->osip_ict_transactions, request);
}

// The received message handed out by RvSipTransactionGetReceivedMsg (a borrowed parse: valid while
// oSIP keeps the message, which outlives the event it came with).
void keepReceived(Transaction& t, osip_message_t* sip) {
    // The previous copy is freed first. A null message leaves 0, after which
    // RvSipTransactionGetReceivedMsg reports RV_ERROR_NOT_FOUND.
    if (t.received) handleFree(t.received);
    t.received = sip ? messageCopy(sip, t.handle) : 0;
}

// The object moves into the handle table under the stack's transaction manager, and the raw
// pointer is kept only to be returned. If allocation fails, *out is null and the result is 0.
uint32_t newTransaction(Stack& s, RvSipAppTranscHandle app, Transaction** out) {
    auto t = std::make_unique<Transaction>();
    t->stack = s.handle;
    t->app = app;
    Transaction* raw = t.get();
    uint32_t h = handleAlloc(std::move(t), Kind::Transaction, s.managers[static_cast<int>(MgrKind::Transaction)]);
    *out = h ? raw : nullptr;
    return h;
}

// Gives "" for a null party or a failed serialization; the string oSIP allocated is freed here.
std::string partyText(osip_from_t* f) {
    char* text = nullptr;
    if (!f || osip_from_to_str(f, &text) != 0 || !text) return "";
    std::string out = text;
    osip_free(text);
    return out;
}

// CANCEL of a client INVITE (RFC 3261 9.1): the INVITE's Request-URI, top Via, From, To, Call-ID and
// CSeq number, on a transaction of its own towards the same place.
void sendCancel(Stack& s, Transaction& t) {
    // Cleared first, so a CANCEL that fails to build is not tried again at the next provisional
    // response.
    t.cancelPending = false;
    osip_message_t* inv = t.tr ? t.tr->orig_request : nullptr;
    char *uri = nullptr, *via = nullptr, *callId = nullptr;
    // If any part is missing, no CANCEL goes out and nothing is reported; RvSipTransactionCancel
    // then sees cancelTr still null and returns RV_ERROR_UNKNOWN.
    if (!inv || !inv->req_uri || !inv->cseq || !inv->cseq->number || !inv->call_id ||
        osip_uri_to_str(inv->req_uri, &uri) != 0 || !t.tr->topvia || osip_via_to_str(t.tr->topvia, &via) != 0 ||
        osip_call_id_to_str(inv->call_id, &callId) != 0) {
        osip_free(uri);
        osip_free(via);
        osip_free(callId);
        return;
    }
    // The Via is the INVITE's own top Via with its branch, which is how the server pairs the
    // CANCEL with the INVITE.
    std::string text = std::string("CANCEL ") + uri + " SIP/2.0\r\nVia: " + via + "\r\nMax-Forwards: 70\r\n";
    text += "From: " + partyText(inv->from) + "\r\nTo: " + partyText(inv->to) + "\r\nCall-ID: " + callId + "\r\n";
    text += std::string("CSeq: ") + inv->cseq->number + " CANCEL\r\nContent-Length: 0\r\n\r\n";
    osip_free(uri);
    osip_free(via);
    osip_free(callId);
    RvStatus rv = RV_OK;
    // A non-INVITE client transaction to the INVITE's recorded destination, carrying the INVITE's
    // handle. Its events therefore reach this Transaction, and the callbacks tell them apart
    // because tr differs from t.tr.
    osip_transaction_t* tr = startClientTransaction(s, text, false, t.destIp, t.destPort, t.handle, rv);
    if (!tr) return;
    t.cancelTr = tr;
    runTransaction(s, tr);
}

}  // namespace

// A received request that matched no transaction (the event is the transaction layer's; on return it
// belongs to a new server transaction or has been freed).
void transactionOnNewRequest(Stack& s, osip_event_t* evt) {
    // A request with no method becomes "", which is neither ACK nor implemented, so unless a call
    // leg or hook takes it, it is answered 501.
    osip_message_t* sip = evt->sip;
    std::string method = sip->sip_method ? sip->sip_method : "";
    // An ACK never gets a transaction of its own.
    if (method == "ACK") {
        // An ACK for a 2xx (or for nothing): a call leg's, else the dialog layer's.
        if (callLegOnAck(s, sip)) {
            osip_event_free(evt);
            return;
        }
        // An ACK no call leg claims goes to the dialog hook as a message handle with no parent,
        // freed right after.
        if (s.dialogHooks.onStray) {
            Message* m = nullptr;
            uint32_t hMsg = messageCreate(&m, 0);
            if (hMsg && messageFromOsip(sip, *m)) s.dialogHooks.onStray(hMsg, s.dialogHooks.context);
            handleFree(hMsg);
        }
        osip_event_free(evt);
        return;
    }
    // A request that looped back from this kit is dropped unanswered.
    if (ownRequest(s, sip)) {
        osip_event_free(evt);
        return;
    }
    osip_transaction_t* tr = nullptr;
    // INVITE gets an INVITE server transaction and every other method a non-INVITE one; if that
    // fails, the event is freed and the request gets no answer.
    if (osip_transaction_init(&tr, method == "INVITE" ? IST : NIST, s.osip, sip) != 0) {
        osip_event_free(evt);
        return;
    }
    // An answered non-INVITE request keeps absorbing its retransmissions for the configured linger
    // time (timer J), not 64*T1: the transactions of back-to-back calls are given back soon.
    if (tr->nist_context && s.cfg.generalLingerTimer > 0) tr->nist_context->timer_j_length = s.cfg.generalLingerTimer;
    Transaction* t = nullptr;
    uint32_t h = newTransaction(s, nullptr, &t);
    // osip_free rather than osip_event_free, because the request now belongs to tr and is freed
    // with it.
    if (!h) {
        osip_remove_transaction(s.osip, tr);
        osip_transaction_free(tr);  // frees the request with it
        osip_free(evt);
        return;
    }
    t->server = true;
    t->invite = method == "INVITE";
    t->tr = tr;
    t->method = method;
    // Chosen now, so every answer this transaction sends carries the same 12-digit tag.
    t->toTag = randomHex(12);
    // The copy is taken before the state machine runs, so any handler below can already fetch it.
    keepReceived(*t, sip);
    // This is what lets ownerOf find this object in later oSIP callbacks.
    osip_transaction_set_your_instance(tr, reinterpret_cast<void*>(static_cast<uintptr_t>(h)));
    osip_transaction_add_event(tr, evt);
    runTransaction(s, tr);  // the request enters its state machine (a retransmission is absorbed there)

    // A CANCEL is answered at once: 200 when an INVITE server transaction with the same branch
    // belongs to this module, else 481. If that INVITE is still unanswered, its owner sees
    // CANCEL_REQUEST_RCVD, and then the INVITE gets 487, unless the handler ended it or answered
    // it (respond refuses after a final response).
    if (method == "CANCEL") {
        osip_transaction_t* inviteTr = cancelledInvite(s, sip);
        Transaction* invite = ownerOf(inviteTr);
        respond(s, *t, invite ? 200 : 481, nullptr);
        if (invite && invite->responseCode < 200) {
            reportState(s, *invite, RVSIP_TRANSC_STATE_SERVER_CANCEL_REQUEST_RCVD);
            // The owner is looked up again because the state handler may have ended the INVITE.
            if ((invite = ownerOf(inviteTr)) != nullptr) respond(s, *invite, 487, nullptr);
        }
        return;
    }
    // A To tag marks the request as part of a dialog.
    const bool inDialog = hasToTag(sip);
    // Call legs get the first choice: in-dialog requests, and new out-of-dialog INVITEs; true
    // means a call leg took the transaction.
    if (inDialog ? callLegOnInDialog(s, h, sip) : (method == "INVITE" && callLegOnNewInvite(s, h, sip))) return;
    // A call leg may have freed the transaction even when it returned false.
    if (!(t = transactionOf(h))) return;
    // Next, the dialog hook may take an in-dialog request that no call leg claimed; the message
    // handle is freed whatever the hook answers.
    if (inDialog && s.dialogHooks.onInDialog) {
        Message* m = nullptr;
        uint32_t hMsg = messageCreate(&m, h);
        bool takenByDialog = hMsg && messageFromOsip(sip, *m) && s.dialogHooks.onInDialog(hMsg, h, s.dialogHooks.context);
        handleFree(hMsg);
        if (takenByDialog) return;
        if (!(t = transactionOf(h))) return;
    }
    // The application is asked only about implemented out-of-dialog methods. If take comes back
    // false, the kit answers with its default.
    if (!inDialog && isImplemented(method) && s.trEv.pfnEvTransactionCreated) {
        RvSipAppTranscHandle app = nullptr;
        RvBool take = RV_FALSE;
        s.trEv.pfnEvTransactionCreated(h, s.trContext, &app, &take);
        if (!(t = transactionOf(h))) return;
        t->app = app;
        t->taken = take != RV_FALSE;
    }
    // A taken transaction sees the message first and then REQUEST_RCVD; the answer comes later
    // through RvSipTransactionRespond.
    if (t->taken) {
        reportReceived(s, *t, sip);
        if ((t = transactionOf(h)) != nullptr)
            reportState(s, *t, t->invite ? RVSIP_TRANSC_STATE_SERVER_INVITE_REQUEST_RCVD
                                         : RVSIP_TRANSC_STATE_SERVER_GEN_REQUEST_RCVD);
        return;
    }
    // For example, an in-dialog BYE that nobody took gets 481.
    respond(s, *t, defaultAnswer(method, inDialog), nullptr);
}

// Responses to client transactions of this module; false when the transaction is not one of them.
bool transactionOnResponse(Stack& s, osip_transaction_t* tr, osip_message_t* sip) {
    Transaction* t = ownerOf(tr);
    if (!t) return false;
    if (tr != t->tr) return true;  // a response to its CANCEL: the INVITE's 487 tells the outcome
    uint32_t h = t->handle;
    // A null message gives code 0 and is handled as a provisional response.
    int code = sip ? sip->status_code : 0;
    // Only final codes are recorded, so RvSipTransactionGetResponseCode stays 0 through 1xx
    // responses.
    if (code >= 200) t->responseCode = static_cast<RvUint16>(code);
    keepReceived(*t, sip);
    reportReceived(s, *t, sip);
    if (!(t = transactionOf(h))) return true;
    if (code < 200) {
        t->provisional = true;
        reportState(s, *t, t->invite ? RVSIP_TRANSC_STATE_CLIENT_INVITE_PROCEEDING : RVSIP_TRANSC_STATE_CLIENT_GEN_PROCEEDING);
        // A CANCEL held back by RvSipTransactionCancel goes out at the first provisional response.
        if ((t = transactionOf(h)) != nullptr && t->cancelPending) sendCancel(s, *t);
        return true;
    }
    if (!t->invite) {
        reportState(s, *t, RVSIP_TRANSC_STATE_CLIENT_GEN_FINAL_RESPONSE_RCVD);
        return true;
    }
    reportState(s, *t, RVSIP_TRANSC_STATE_CLIENT_INVITE_FINAL_RESPONSE_RCVD);
    // oSIP's INVITE client transaction acknowledges a 3xx-6xx itself; a 2xx is the dialog's to ACK.
    if (code >= 300 && (t = transactionOf(h)) != nullptr) reportState(s, *t, RVSIP_TRANSC_STATE_CLIENT_INVITE_ACK_SENT);
    return true;
}

// A failure of the CANCEL only forgets it. A failure of the main request reports
// PROCEEDING_TIMEOUT on a timeout and MSG_SEND_FAILURE otherwise, for INVITE and non-INVITE alike.
bool transactionOnFailure(Stack& s, osip_transaction_t* tr, bool timeout) {
    Transaction* t = ownerOf(tr);
    if (!t) return false;
    if (tr != t->tr) {
        if (tr == t->cancelTr) t->cancelTr = nullptr;
        return true;
    }
    reportState(s, *t, timeout ? RVSIP_TRANSC_STATE_CLIENT_GEN_PROCEEDING_TIMEOUT : RVSIP_TRANSC_STATE_CLIENT_MSG_SEND_FAILURE);
    return true;
}

// The transaction layer ended a transaction: its owner sees Terminated, last.
void transactionOnKilled(Stack& s, osip_transaction_t* tr) {
    // When only the CANCEL ends, its pointer is cleared. When the main transaction ends, its
    // CANCEL is dropped too, and tr is cleared before Terminated is reported, so handlers see no
    // oSIP transaction. The handle is freed afterwards, and calls made inside the Terminated
    // handler get RV_ERROR_OBJECT_TERMINATED.
    Transaction* t = ownerOf(tr);
    if (!t) return;
    if (tr != t->tr) {
        if (tr == t->cancelTr) t->cancelTr = nullptr;
        return;
    }
    if (t->cancelTr) dropTransaction(s, t->cancelTr->transactionid);
    t->cancelTr = nullptr;
    t->tr = nullptr;
    uint32_t h = t->handle;
    reportState(s, *t, RVSIP_TRANSC_STATE_TERMINATED);
    handleFree(h);
}

// From now on its events and messages go to the call leg. An empty toTag keeps the random tag
// chosen at creation.
void transactionGiveToCallLeg(uint32_t hTransc, uint32_t hCallLeg, const std::string& toTag, const std::string& contact,
                              const std::vector<std::string>& recordRoutes) {
    Transaction* t = transactionOf(hTransc);
    if (!t) return;
    t->callLeg = hCallLeg;
    t->taken = true;
    if (!toTag.empty()) t->toTag = toTag;
    t->contact = contact;
    t->recordRoutes = recordRoutes;
}

void transactionSetApp(uint32_t hTransc, RvSipAppTranscHandle app) {
    if (Transaction* t = transactionOf(hTransc)) t->app = app;
}

// Gives null for an unknown handle as well as for a transaction with no application handle.
RvSipAppTranscHandle transactionApp(uint32_t hTransc) {
    Transaction* t = transactionOf(hTransc);
    return t ? t->app : nullptr;
}

// Used in the Unsupported header of this transaction's next 420.
void transactionSetUnsupported(uint32_t hTransc, const std::string& options) {
    if (Transaction* t = transactionOf(hTransc)) t->unsupported = options;
}

// A transaction that has reported Terminated is refused as an invalid handle.
RvStatus transactionRespondFor(Stack& s, uint32_t hTransc, int code, const char* reason, std::string* sent) {
    Transaction* t = transactionOf(hTransc);
    if (!t || t->state == RVSIP_TRANSC_STATE_TERMINATED) return RV_ERROR_INVALID_HANDLE;
    return respond(s, *t, code, reason, sent);
}

// A client transaction owned by the call leg from the start, with no request yet.
uint32_t transactionCreateFor(Stack& s, uint32_t hCallLeg, RvSipAppTranscHandle app) {
    Transaction* t = nullptr;
    uint32_t h = newTransaction(s, app, &t);
    if (!h) return 0;
    t->callLeg = hCallLeg;
    t->taken = true;
    return h;
}

// Only an idle client transaction that has not started can send. The text is the caller's, and it
// runs as a non-INVITE transaction, so the state reported is GEN_REQUEST_SENT whatever the method.
RvStatus transactionRequestFor(Stack& s, uint32_t hTransc, const std::string& method, std::string text,
                               const std::string& ip, int port) {
    Transaction* t = transactionOf(hTransc);
    if (!t || t->tr || t->server || t->state != RVSIP_TRANSC_STATE_IDLE) return RV_ERROR_ILLEGAL_ACTION;
    t->method = method;
    offerToSend(s, *t, text);
    if (!(t = transactionOf(hTransc))) return RV_ERROR_OBJECT_TERMINATED;
    RvStatus rv = RV_OK;
    osip_transaction_t* tr = startClientTransaction(s, text, false, ip, port, hTransc, rv);
    if (!tr) return rv;
    t->tr = tr;
    reportState(s, *t, RVSIP_TRANSC_STATE_CLIENT_GEN_REQUEST_SENT);
    // The state is reported before the oSIP transaction takes its first step.
    runTransaction(s, tr);
    return RV_OK;
}

// Detaches the transaction from its call leg. An answered server transaction stays, so oSIP keeps
// absorbing retransmissions until transactionOnKilled frees it. Any other is dropped and its
// handle freed at once, with no Terminated report.
void transactionLeaveCallLeg(Stack& s, uint32_t hTransc) {
    Transaction* t = transactionOf(hTransc);
    if (!t) return;
    t->callLeg = 0;
    t->taken = false;
    if (t->server && t->responseCode >= 200) return;
    if (t->tr) dropTransaction(s, t->tr->transactionid);
    t->tr = nullptr;
    handleFree(hTransc);
}

// -1 for an unknown handle, so that 0 can mean no response yet.
int transactionResponseCode(uint32_t hTransc) {
    Transaction* t = transactionOf(hTransc);
    return t ? t->responseCode : -1;
}

}  // namespace sipkit

using namespace sipkit;

namespace {

// INVALID_HANDLE for an unknown handle. OBJECT_TERMINATED, with null, for a transaction that has
// reported Terminated but whose handle is not yet freed.
Transaction* liveTransaction(RvSipTranscHandle h, RvStatus& rv) {
    Transaction* t = transactionOf(h);
    rv = t ? RV_OK : RV_ERROR_INVALID_HANDLE;
    if (t && t->state == RVSIP_TRANSC_STATE_TERMINATED) {
        rv = RV_ERROR_OBJECT_TERMINATED;
        return nullptr;
    }
    return t;
}

Stack* stackOf(Transaction& t) { return lookup<Stack>(t.stack, Kind::Stack); }

// Takes only a stand-alone To or From header with a value, either type for either slot. The value
// is copied, so the header handle may be freed afterwards.
RvStatus takeParty(RvSipTranscHandle h, RvSipPartyHeaderHandle hParty, bool to) {
    KitGuard g;
    RvStatus rv;
    Transaction* t = liveTransaction(h, rv);
    if (!t) return rv;
    HeaderObj* o = lookup<HeaderObj>(hParty, Kind::Header);
    if (!o || o->msg) return RV_ERROR_INVALID_HANDLE;
    if (o->hdr->type != RVSIP_HEADERTYPE_TO && o->hdr->type != RVSIP_HEADERTYPE_FROM) return RV_ERROR_BADPARAM;
    if (o->hdr->value.empty()) return RV_ERROR_BADPARAM;
    (to ? t->to : t->from) = o->hdr->value;
    return RV_OK;
}

}  // namespace

// *hTransc is cleared before any check, so a failure leaves 0. The new client transaction is
// marked taken, so its events reach the application.
RvStatus RvSipTranscMgrCreateTransaction(RvSipTranscMgrHandle hMgr, RvSipAppTranscHandle hApp,
                                         RvSipTranscHandle* hTransc) {
    KitGuard g;
    if (!hTransc) return RV_ERROR_NULLPTR;
    *hTransc = 0;
    Stack* s = stackOfManager(hMgr, MgrKind::Transaction);
    if (!s) return badHandle();
    Transaction* t = nullptr;
    uint32_t h = newTransaction(*s, hApp, &t);
    if (!h) return RV_ERROR_OUTOFRESOURCES;
    t->taken = true;
    *hTransc = h;
    return RV_OK;
}

RvStatus RvSipTransactionGetNewPartyHeaderHandle(RvSipTranscHandle h, RvSipPartyHeaderHandle* hParty) {
    KitGuard g;
    if (!hParty) return RV_ERROR_NULLPTR;
    *hParty = 0;
    RvStatus rv;
    Transaction* t = liveTransaction(h, rv);
    if (!t) return rv;
    *hParty = headerCreateStandalone(RVSIP_HEADERTYPE_TO, h, nullptr);
    return *hParty ? RV_OK : RV_ERROR_OUTOFRESOURCES;
}

RvStatus RvSipTransactionSetFromHeader(RvSipTranscHandle h, RvSipPartyHeaderHandle hFrom) {
    return takeParty(h, hFrom, false);
}

RvStatus RvSipTransactionSetToHeader(RvSipTranscHandle h, RvSipPartyHeaderHandle hTo) { return takeParty(h, hTo, true); }

RvStatus RvSipTransactionSetOutboundAddress(RvSipTranscHandle h, const char* ipAddress, RvUint16 port) {
    KitGuard g;
    RvStatus rv;
    Transaction* t = liveTransaction(h, rv);
    if (!t) return rv;
    if (!ipAddress) return RV_ERROR_NULLPTR;
    in_addr a{};
    // Only a literal IPv4 address is accepted, with no name lookup; port 0 becomes 5060.
    if (inet_pton(AF_INET, ipAddress, &a) != 1) return RV_ERROR_BADPARAM;
    t->outHost = ipAddress;
    t->outPort = port ? port : 5060;
    return RV_OK;
}

RvStatus RvSipTransactionRequest(RvSipTranscHandle h, const char* method, const char* requestUri) {
    KitGuard g;
    RvStatus rv;
    Transaction* t = liveTransaction(h, rv);
    if (!t) return rv;
    if (!method || !requestUri) return RV_ERROR_NULLPTR;
    if (t->server || t->tr) return RV_ERROR_ILLEGAL_ACTION;
    std::string m = method;
    // Upper-case letters only, so "Invite" or "X-Y" gives RV_ERROR_BADPARAM. ACK and CANCEL are
    // refused because they have their own calls.
    if (m.empty() || m == "ACK" || m == "CANCEL" || m.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos)
        return RV_ERROR_BADPARAM;
    // From and To must be set first, through SetFromHeader and SetToHeader or
    // RvSipTransactionMake.
    if (t->from.empty() || t->to.empty()) return RV_ERROR_ILLEGAL_ACTION;
    Stack* s = stackOf(*t);
    if (!s || !s->osip) return RV_ERROR_UNKNOWN;
    osip_uri_t* u = nullptr;
    if (osip_uri_init(&u) != 0) return RV_ERROR_OUTOFRESOURCES;
    // The URI must parse, have a host, and hold no space, CR or LF, any of which would break the
    // request line.
    bool uriOk = osip_uri_parse(u, requestUri) == 0 && u->host && !strpbrk(requestUri, " \r\n");
    std::string host = t->outHost.empty() && uriOk ? u->host : t->outHost;
    int port = t->outHost.empty() && uriOk ? (u->port ? atoi(u->port) : 5060) : t->outPort;
    osip_uri_free(u);
    if (!uriOk) return RV_ERROR_ILLEGAL_SYNTAX;
    std::string ip;
    if (!resolveCached(*s, host, ip)) return RV_ERROR_NETWORK_PROBLEM;
    t->invite = m == "INVITE";
    t->method = m;
    // The local address is the one the transport picks for this destination, unless
    // SetLocalAddress fixed one.
    std::string local = t->localAddr.empty() ? transportLocalAddress(s->transport, ip.c_str(), port) : t->localAddr;
    int localPort = t->localPort ? t->localPort : transportPort(s->transport);
    std::string text = m + " " + requestUri + " SIP/2.0\r\n";
    text += "Via: " + newVia(local, localPort) + "\r\n";
    text += "Max-Forwards: 70\r\n";
    // A From tag of 12 hex digits is added only when the given From has none.
    text += "From: " + t->from + (t->from.find(";tag=") == std::string::npos ? ";tag=" + randomHex(12) : "") + "\r\n";
    text += "To: " + t->to + "\r\n";
    // Without SetCallId, the Call-ID is 24 hex digits, then "@", then the local address.
    text += "Call-ID: " + (t->callId.empty() ? randomHex(24) + "@" + local : t->callId) + "\r\n";
    // Always 1: the cseqStep given to RvSipTransactionMake is not used.
    text += "CSeq: 1 " + m + "\r\n";
    // Only an INVITE carries a Contact.
    if (t->invite) text += "Contact: <sip:" + local + ":" + std::to_string(localPort) + ">\r\n";
    text += "Content-Length: 0\r\n\r\n";
    offerToSend(*s, *t, text);
    if (!(t = transactionOf(h))) return RV_ERROR_OBJECT_TERMINATED;
    RvStatus started = RV_OK;
    // The invite flag selects oSIP's INVITE or non-INVITE client state machine.
    osip_transaction_t* tr = startClientTransaction(*s, text, t->invite, ip, port, h, started);
    if (!tr) return started;
    t->tr = tr;
    // Recorded so that the CANCEL and the ACK reach the same address.
    t->destIp = ip;
    t->destPort = port;
    reportState(*s, *t, t->invite ? RVSIP_TRANSC_STATE_CLIENT_INVITE_CALLING : RVSIP_TRANSC_STATE_CLIENT_GEN_REQUEST_SENT);
    runTransaction(*s, tr);
    return RV_OK;
}

RvStatus RvSipTransactionRespond(RvSipTranscHandle h, RvUint16 code, const char* reason) {
    KitGuard g;
    RvStatus rv;
    Transaction* t = liveTransaction(h, rv);
    if (!t) return rv;
    // The reason is written verbatim into the status line, so CR or LF in it is refused.
    if (reason && strpbrk(reason, "\r\n")) return RV_ERROR_ILLEGAL_SYNTAX;
    Stack* s = stackOf(*t);
    if (!s) return RV_ERROR_UNKNOWN;
    return respond(*s, *t, code, reason);
}

RvStatus RvSipTransactionGetCurrentState(RvSipTranscHandle h, RvSipTransactionState* state) {
    KitGuard g;
    if (!state) return RV_ERROR_NULLPTR;
    // Works on a terminated transaction too: it uses transactionOf, not liveTransaction.
    Transaction* t = transactionOf(h);
    if (!t) return badHandle();
    *state = t->state;
    return RV_OK;
}

RvStatus RvSipTransactionGetMethodStr(RvSipTranscHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    KitGuard g;
    Transaction* t = transactionOf(h);
    if (!t) return badHandle();
    // Empty for a client transaction until its request is built, so only the terminator is copied.
    return copyOut(t->method, buf, bufSize, actualLen);
}

RvStatus RvSipTransactionGetResponseCode(RvSipTranscHandle h, RvUint16* code) {
    KitGuard g;
    if (!code) return RV_ERROR_NULLPTR;
    Transaction* t = transactionOf(h);
    if (!t) return badHandle();
    *code = t->responseCode;
    return RV_OK;
}

// Drops the oSIP transaction and any CANCEL, reports Terminated, then frees the handle. An
// unanswered server transaction gets no response from this call.
RvStatus RvSipTransactionTerminate(RvSipTranscHandle h) {
    KitGuard g;
    RvStatus rv;
    Transaction* t = liveTransaction(h, rv);
    if (!t) return rv;
    Stack* s = stackOf(*t);
    if (s && t->tr) dropTransaction(*s, t->tr->transactionid);
    if (s && t->cancelTr) dropTransaction(*s, t->cancelTr->transactionid);
    t->tr = t->cancelTr = nullptr;
    if (s) reportState(*s, *t, RVSIP_TRANSC_STATE_TERMINATED);
    handleFree(h);
    return RV_OK;
}

RvStatus RvSipStackSetDialogHooks(RvSipStackHandle hStack, const RvSipDialogHooks* hooks) {
    KitGuard g;
    Stack* s = lookup<Stack>(hStack, Kind::Stack);
    if (!s) return badHandle();
    // A null pointer clears every hook.
    s->dialogHooks = hooks ? *hooks : RvSipDialogHooks{};
    return RV_OK;
}

RvStatus RvSipTransactionGetReceivedMsg(RvSipTranscHandle h, RvSipMsgHandle* hMsg) {
    KitGuard g;
    if (!hMsg) return RV_ERROR_NULLPTR;
    *hMsg = 0;
    Transaction* t = transactionOf(h);
    if (!t) return badHandle();
    // The handle belongs to the transaction; it stays the same until the next received message,
    // which frees it and puts a new one in its place.
    if (!t->received) return RV_ERROR_NOT_FOUND;
    *hMsg = t->received;
    return RV_OK;
}

RvStatus RvSipTransactionGetOutboundMsg(RvSipTranscHandle h, RvSipMsgHandle* hMsg) {
    KitGuard g;
    if (!hMsg) return RV_ERROR_NULLPTR;
    *hMsg = 0;
    RvStatus rv;
    Transaction* t = liveTransaction(h, rv);
    if (!t) return rv;
    *hMsg = outboundMessage(t->outbound, h);
    return *hMsg ? RV_OK : RV_ERROR_OUTOFRESOURCES;
}

RvStatus RvSipTransactionMake(RvSipTranscHandle h, const char* from, const char* to, const char* requestUri,
                              RvInt32 cseqStep, const char* method) {
    (void)cseqStep;  // the kit numbers a new transaction's request 1
    {
        // The guard's scope ends before RvSipTransactionRequest, which takes its own guard.
        KitGuard g;
        RvStatus rv;
        Transaction* t = liveTransaction(h, rv);
        if (!t) return rv;
        if (!from || !to || !requestUri || !method) return RV_ERROR_NULLPTR;
        // Each value may come with or without its header name, in long or compact form, such as
        // "From: <sip:a@x>" or "f: <sip:a@x>".
        std::string f = stripHeaderName(from, {"From", "f"}), tt = stripHeaderName(to, {"To", "t"}), norm;
        if (!parseHeaderValue(RVSIP_HEADERTYPE_FROM, f, norm)) return RV_ERROR_ILLEGAL_SYNTAX;
        // Stored in normalized form; if the request fails afterwards, From and To stay set.
        t->from = norm;
        if (!parseHeaderValue(RVSIP_HEADERTYPE_TO, tt, norm)) return RV_ERROR_ILLEGAL_SYNTAX;
        t->to = norm;
    }
    return RvSipTransactionRequest(h, method, requestUri);
}

RvStatus RvSipTransactionGetCSeqStep(RvSipTranscHandle h, RvInt32* cseqStep) {
    KitGuard g;
    if (!cseqStep) return RV_ERROR_NULLPTR;
    Transaction* t = transactionOf(h);
    if (!t) return badHandle();
    *cseqStep = 0;
    // Read from the request's CSeq. A client transaction with a request but no number gives 1, and
    // one with no request gives 0.
    osip_message_t* req = t->tr ? t->tr->orig_request : nullptr;
    if (req && req->cseq && req->cseq->number) *cseqStep = atoi(req->cseq->number);
    else if (!t->server && t->tr) *cseqStep = 1;
    return RV_OK;
}

namespace {

// The To or From of a transaction's request as a header handle of the transaction.
RvStatus requestParty(RvSipTranscHandle h, bool to, RvSipPartyHeaderHandle* out) {
    KitGuard g;
    if (!out) return RV_ERROR_NULLPTR;
    *out = 0;
    Transaction* t = transactionOf(h);
    if (!t) return badHandle();
    // The value in the sent or received request is preferred over the stored one; when neither
    // exists, the result is RV_ERROR_NOT_FOUND.
    std::string value = to ? t->to : t->from;
    osip_message_t* req = t->tr ? t->tr->orig_request : nullptr;
    if (req) {
        char* text = nullptr;
        if (osip_from_to_str(to ? req->to : req->from, &text) == 0 && text) value = text;
        osip_free(text);
    }
    if (value.empty()) return RV_ERROR_NOT_FOUND;
    HeaderObj* o = nullptr;
    *out = headerCreateStandalone(to ? RVSIP_HEADERTYPE_TO : RVSIP_HEADERTYPE_FROM, h, &o);
    if (!*out) return RV_ERROR_OUTOFRESOURCES;
    // The new header holds its own copy of the value, so it does not depend on the oSIP request.
    o->own.value = value;
    return RV_OK;
}

}  // namespace

RvStatus RvSipTransactionGetToHeader(RvSipTranscHandle h, RvSipPartyHeaderHandle* hTo) { return requestParty(h, true, hTo); }

RvStatus RvSipTransactionGetFromHeader(RvSipTranscHandle h, RvSipPartyHeaderHandle* hFrom) {
    return requestParty(h, false, hFrom);
}

RvStatus RvSipTransactionGetRequestUri(RvSipTranscHandle h, RvSipAddressHandle* hUri) {
    KitGuard g;
    if (!hUri) return RV_ERROR_NULLPTR;
    *hUri = 0;
    Transaction* t = transactionOf(h);
    if (!t) return badHandle();
    osip_message_t* req = t->tr ? t->tr->orig_request : nullptr;
    char* text = nullptr;
    if (!req || !req->req_uri || osip_uri_to_str(req->req_uri, &text) != 0 || !text) return RV_ERROR_NOT_FOUND;
    std::string uri = text;
    osip_free(text);
    // "sip:" and "sips:" give a URL address; anything else, such as "tel:", gives an absolute URI.
    bool sipUri = uri.compare(0, 4, "sip:") == 0 || uri.compare(0, 5, "sips:") == 0;
    uint32_t a = addressCreateStandalone(sipUri ? RVSIP_ADDRTYPE_URL : RVSIP_ADDRTYPE_ABS_URI, h);
    if (!a) return RV_ERROR_OUTOFRESOURCES;
    RvStatus rv = RvSipAddrParse(a, uri.c_str());
    if (rv != RV_OK) {
        // If parsing fails, the new address is freed, so no handle is left behind.
        handleFree(a);
        return rv;
    }
    *hUri = a;
    return RV_OK;
}

RvStatus RvSipTransactionGetNewAddressHandle(RvSipTranscHandle h, RvSipAddressType type, RvSipAddressHandle* hAddr) {
    KitGuard g;
    if (!hAddr) return RV_ERROR_NULLPTR;
    *hAddr = 0;
    RvStatus rv;
    if (!liveTransaction(h, rv)) return rv;
    // Only these two address types can be made.
    if (type != RVSIP_ADDRTYPE_URL && type != RVSIP_ADDRTYPE_ABS_URI) return RV_ERROR_BADPARAM;
    *hAddr = addressCreateStandalone(type, h);
    return *hAddr ? RV_OK : RV_ERROR_OUTOFRESOURCES;
}

RvStatus RvSipTransactionSetCallId(RvSipTranscHandle h, const char* callId) {
    KitGuard g;
    RvStatus rv;
    Transaction* t = liveTransaction(h, rv);
    if (!t) return rv;
    if (!callId) return RV_ERROR_NULLPTR;
    std::string id = callId;
    // RFC 3261 25.1: word ["@" word], no white space or separators that end the header.
    if (id.empty() || id.find_first_of(" \t\r\n;,<>\"") != std::string::npos) return RV_ERROR_ILLEGAL_SYNTAX;
    // Checked after the syntax, so a bad Call-ID reports ILLEGAL_SYNTAX even once the request is
    // out.
    if (t->server || t->tr) return RV_ERROR_ILLEGAL_ACTION;  // its request is out already
    t->callId = id;
    return RV_OK;
}

RvStatus RvSipTransactionCancel(RvSipTranscHandle h) {
    KitGuard g;
    RvStatus rv;
    Transaction* t = liveTransaction(h, rv);
    if (!t) return rv;
    // Only a client INVITE that is sent and still without a final response can be cancelled.
    if (t->server || !t->invite || !t->tr || t->responseCode >= 200) return RV_ERROR_ILLEGAL_ACTION;
    // A second call is accepted but sends no second CANCEL.
    if (t->cancelTr || t->cancelPending) return RV_OK;
    Stack* s = stackOf(*t);
    if (!s) return RV_ERROR_UNKNOWN;
    if (!t->provisional) {
        t->cancelPending = true;  // RFC 3261 9.1: not before a provisional response
        return RV_OK;
    }
    sendCancel(*s, *t);
    // cancelTr stays null when the CANCEL could not be built or started.
    return t->cancelTr ? RV_OK : RV_ERROR_UNKNOWN;
}

RvStatus RvSipTransactionAck(RvSipTranscHandle h, RvSipAddressHandle hRequestUri) {
    KitGuard g;
    RvStatus rv;
    Transaction* t = liveTransaction(h, rv);
    if (!t) return rv;
    // Only a 2xx is acknowledged here; oSIP acknowledges 3xx to 6xx itself.
    if (t->server || !t->invite || !t->tr || t->responseCode < 200 || t->responseCode >= 300) return RV_ERROR_ILLEGAL_ACTION;
    osip_message_t* inv = t->tr->orig_request;
    osip_message_t* ok = t->tr->last_response;
    Stack* s = stackOf(*t);
    if (!s || !inv || !ok || !inv->cseq || !inv->cseq->number || !inv->call_id) return RV_ERROR_ILLEGAL_ACTION;
    std::string uri;
    char* text = nullptr;
    if (hRequestUri) {
        if (!addressText(hRequestUri, uri)) return badHandle();
    } else {
        osip_contact_t* contact = nullptr;  // the remote target (RFC 3261 13.2.2.4), else the INVITE's
        osip_uri_t* target = osip_message_get_contact(ok, 0, &contact) >= 0 && contact && contact->url ? contact->url
                                                                                                       : inv->req_uri;
        if (!target || osip_uri_to_str(target, &text) != 0 || !text) return RV_ERROR_ILLEGAL_ACTION;
        uri = text;
        osip_free(text);
        text = nullptr;
    }
    // Space, CR, LF or angle brackets would break the request line.
    if (uri.empty() || uri.find_first_of(" \r\n<>") != std::string::npos) return RV_ERROR_ILLEGAL_SYNTAX;
    // With an outbound host set, the ACK goes where the INVITE went.
    std::string ip = t->destIp;
    int port = t->destPort;
    if (t->outHost.empty()) {  // not through an outbound proxy: to the target itself
        osip_uri_t* u = nullptr;
        if (osip_uri_init(&u) != 0) return RV_ERROR_OUTOFRESOURCES;
        bool uriOk = osip_uri_parse(u, uri.c_str()) == 0 && u->host && *u->host;
        std::string host = uriOk ? u->host : "";
        port = uriOk && u->port ? atoi(u->port) : 5060;
        osip_uri_free(u);
        if (!uriOk || port <= 0 || port > 65535) return RV_ERROR_ILLEGAL_SYNTAX;
        if (!resolveCached(*s, host, ip)) return RV_ERROR_NETWORK_PROBLEM;
    }
    if (osip_call_id_to_str(inv->call_id, &text) != 0 || !text) return RV_ERROR_UNKNOWN;
    std::string callId = text;
    osip_free(text);
    std::string local = t->localAddr.empty() ? transportLocalAddress(s->transport, ip.c_str(), port) : t->localAddr;
    int localPort = t->localPort ? t->localPort : transportPort(s->transport);
    // A fresh Via, because the ACK to a 2xx is a request of its own. Its CSeq has the INVITE's
    // number with method ACK, and its To comes from the 2xx, so it carries the answerer's tag.
    std::string ack = "ACK " + uri + " SIP/2.0\r\nVia: " + newVia(local, localPort) + "\r\nMax-Forwards: 70\r\n";
    ack += "From: " + partyText(inv->from) + "\r\nTo: " + partyText(ok->to) + "\r\nCall-ID: " + callId + "\r\n";
    ack += std::string("CSeq: ") + inv->cseq->number + " ACK\r\nContent-Length: 0\r\n\r\n";
    offerToSend(*s, *t, ack);
    if (!transactionOf(h)) return RV_ERROR_OBJECT_TERMINATED;
    // Sent straight on the transport, outside any transaction, so it is never resent and no state
    // is reported.
    if (transportSend(s->transport, ip.c_str(), port, ack.data(), ack.size()) < 0) return RV_ERROR_NETWORK_PROBLEM;
    return RV_OK;
}

RvStatus RvSipTransactionSetOutboundHostName(RvSipTranscHandle h, const char* hostName, RvUint16 port) {
    KitGuard g;
    RvStatus rv;
    Transaction* t = liveTransaction(h, rv);
    if (!t) return rv;
    if (!hostName) return RV_ERROR_NULLPTR;
    // Trimmed first. ':' is refused, so the port must come through the argument; 0 becomes 5060.
    // The name is resolved only when the request goes out.
    std::string host = trim(hostName);
    if (host.empty() || host.find_first_of(" \t\r\n;<>:@") != std::string::npos) return RV_ERROR_BADPARAM;
    t->outHost = host;
    t->outPort = port ? port : 5060;
    return RV_OK;
}

RvStatus RvSipTransactionSetOutboundTransport(RvSipTranscHandle h, RvSipTransport transport) {
    KitGuard g;
    RvStatus rv;
    if (!liveTransaction(h, rv)) return rv;
    // Only UDP is accepted. Nothing is stored, because UDP is the only transport used.
    switch (transport) {
    case RVSIP_TRANSPORT_UDP: return RV_OK;
    case RVSIP_TRANSPORT_TCP:
    case RVSIP_TRANSPORT_SCTP:
    case RVSIP_TRANSPORT_TLS: return RV_ERROR_NOTSUPPORTED;
    default: return RV_ERROR_BADPARAM;
    }
}

RvStatus RvSipTransactionGetLocalAddress(RvSipTranscHandle h, RvSipTransportAddressType addrType,
                                         RvSipTransport transport, char* address, RvUint16* port) {
    KitGuard g;
    RvStatus rv;
    Transaction* t = liveTransaction(h, rv);
    if (!t) return rv;
    Stack* s = stackOf(*t);
    if (!s) return RV_ERROR_UNKNOWN;
    // Reports the address fixed for this transaction, or the transport's own when none was set.
    return localAddressGet(s->transport, t->localAddr, addrType, transport, address, port);
}

RvStatus RvSipTransactionSetLocalAddress(RvSipTranscHandle h, RvSipTransportAddressType addrType,
                                         RvSipTransport transport, const char* address, RvUint16 port) {
    KitGuard g;
    RvStatus rv;
    Transaction* t = liveTransaction(h, rv);
    if (!t) return rv;
    Stack* s = stackOf(*t);
    if (!s) return RV_ERROR_UNKNOWN;
    // Stores into this transaction's localAddr and localPort, which the request's Via and Contact
    // and the ACK's Via then use.
    return localAddressSet(s->transport, addrType, transport, address, port, t->localAddr, t->localPort);
}
