// The stack object, its managers and the register-client and authenticator insides they share.
#pragma once

#include "kit_internal.h"

#include <chrono>
#include <map>
#include <osip2/osip.h>

namespace sipkit {

enum class MgrKind : uint8_t {
    RegClient,
    CallLeg,
    Transaction,
    Transport,
    Message,
    Subscription,
    Authenticator,
    Log,
    SelectEngine,
    Count
};

struct Manager : KitObject {
    MgrKind which = MgrKind::Count;
    uint32_t stack = 0;
};

// Digest challenge kept from a 401 or 407; every field is bounded.
constexpr size_t kChallengeFieldMax = 256;
struct Challenge {
    bool valid = false;
    bool proxy = false;  // 407: answered in Proxy-Authorization
    std::string realm, nonce, opaque, algorithm;
    bool qopAuth = false;
    uint32_t nonceCount = 0;
};

struct Stack : KitObject {
    RvSipStackCfg cfg{};
    RvSelectEngine* engine = nullptr;
    Transport* transport = nullptr;
    osip_t* osip = nullptr;
    uint32_t managers[static_cast<int>(MgrKind::Count)] = {};
    HRPOOL pool = 0;  // the kit's own pages (texts handed to callbacks)
    RvSipRegClientEvHandlers regEv{};
    RvSipCallLegEvHandlers callEv{};
    RvSipTransactionEvHandlers trEv{};
    void* trContext = nullptr;
    RvSipAuthenticatorEvHandlers authEv{};
    RvSipRegClientAuthGate authGate = nullptr;
    std::vector<osip_transaction_t*> finished;  // removed from oSIP, freed after its step
    // Texts as the kit wrote them, by the message oSIP holds for each (a request, each response of
    // a server transaction): oSIP would re-format a message it writes itself. Messages oSIP makes
    // itself (the ACK of a 3xx-6xx) go out as oSIP writes them.
    std::map<const osip_message_t*, std::string> wire;
    RvSipDialogHooks dialogHooks{};
    bool pumping = false;
    bool pumpAgain = false;
    int busy = 0;  // transaction steps under way; ended transactions are freed when it returns to 0
    int32_t regClients = 0;
    // The binding last registered: a new client for the same registrar goes on with its Call-ID,
    // From tag and CSeq (one binding refreshed, not a new one each time).
    struct Binding {
        std::string registrar, callId, fromTag;
        int32_t cseq = 0;
    } lastBinding;
    // Names resolved, kept until a request to them fails (then resolved again); names that did not
    // resolve, with the time of that lookup.
    std::map<std::string, std::string> resolved;
    std::map<std::string, std::chrono::steady_clock::time_point> unresolved;
};

Manager* managerOf(uint32_t h, MgrKind which);
// Runs the transaction layer now (so that a request made outside dispatch goes out at once);
// inside a running pump it only asks that pump for one more round.
void runTransactionPump();
Stack* stackOfManager(uint32_t h, MgrKind which);
// The oSIP glue (kit_osip.cpp): the transaction layer set up with the kit's callbacks and taken down;
// a received datagram into it; the pump of its timers and events.
bool osipAttach(Stack& s);
void osipDetach(Stack& s);
void stackReceive(Stack& s, const char* buf, size_t len, const sockaddr_in& from);
void pumpTransactions(Stack& s);
// Handles a received message may need on its way to the application (message, headers, addresses).
constexpr uint32_t kHandlesPerDatagram = 64;
// Runs the events waiting in one transaction only (its first send), not the timers or other
// transactions: those run in the stack thread's dispatch.
void runTransaction(Stack& s, osip_transaction_t* tr);
// Frees the transactions that ended while a step was under way (call when s.busy is back to 0).
void freeFinishedTransactions(Stack& s);
// Takes a transaction out of the transaction layer: it sends nothing more and is freed once no
// transaction step is under way.
void dropTransaction(Stack& s, int transactionId);

// Name resolution: the address of a host (a literal as it stands) from the cache, else through the
// system's resolver. resolveOutsideLock runs the resolver with the kit lock released when the
// calling thread does not hold it, and keeps the result; forgetResolution drops it after a failure.
bool resolveCached(Stack& s, const std::string& host, std::string& ip);
void resolveOutsideLock(const std::string& host);
void forgetResolution(Stack& s, const std::string& host);

// Register clients (kit_regclient.cpp).
void regClientOnResponse(Stack& s, osip_transaction_t* tr, osip_message_t* msg);
void regClientOnFailure(Stack& s, osip_transaction_t* tr, RvSipRegClientStateChangeReason reason);

// Stand-alone transactions (kit_transaction.cpp).
void transactionOnNewRequest(Stack& s, osip_event_t* evt);
bool transactionOnResponse(Stack& s, osip_transaction_t* tr, osip_message_t* msg);
bool transactionOnFailure(Stack& s, osip_transaction_t* tr, bool timeout);
void transactionOnKilled(Stack& s, osip_transaction_t* tr);
// A new top Via of a request the kit sends from local:port (a branch of its own).
std::string newVia(const std::string& local, int port);
// Starts a client transaction (INVITE or not) with a request the kit wrote, towards ip:port, its
// owner's handle as the transaction's instance; its first send runs when the caller runs it.
osip_transaction_t* startClientTransaction(Stack& s, const std::string& text, bool invite, const std::string& ip,
                                           int port, uint32_t owner, RvStatus& rv);
// Forgets the texts of a transaction's messages (it ends, or leaves the transaction layer).
void forgetWire(Stack& s, osip_transaction_t* tr);

// Server transactions a call leg takes over (kit_transaction.cpp): its states, messages to send and
// answers go to the call leg; its 1xx/2xx carry the call leg's tag, Contact and Record-Routes.
void transactionGiveToCallLeg(uint32_t hTransc, uint32_t hCallLeg, const std::string& toTag, const std::string& contact,
                              const std::vector<std::string>& recordRoutes);
void transactionSetApp(uint32_t hTransc, RvSipAppTranscHandle app);
RvSipAppTranscHandle transactionApp(uint32_t hTransc);
void transactionSetUnsupported(uint32_t hTransc, const std::string& options);  // named by a 420
// Answers the request; the text sent out (for a 2xx the call leg resends until the ACK).
RvStatus transactionRespondFor(Stack& s, uint32_t hTransc, int code, const char* reason, std::string* sent);
int transactionResponseCode(uint32_t hTransc);  // -1: no such transaction
// The call leg that owns it ends: an answered request of the peer's lingers (detached) to absorb
// its retransmissions; any other is dropped.
void transactionLeaveCallLeg(Stack& s, uint32_t hTransc);
// A client transaction of a call leg: created, then its request (the call leg's text) sent towards ip:port.
uint32_t transactionCreateFor(Stack& s, uint32_t hCallLeg, RvSipAppTranscHandle app);
RvStatus transactionRequestFor(Stack& s, uint32_t hTransc, const std::string& method, std::string text,
                               const std::string& ip, int port);

// Call legs (kit_callleg.cpp): what the transaction layer hands them. Each returns true when a call
// leg took the message.
bool callLegOnNewInvite(Stack& s, uint32_t hTransc, osip_message_t* sip);
bool callLegOnInDialog(Stack& s, uint32_t hTransc, osip_message_t* sip);
bool callLegOnAck(Stack& s, osip_message_t* sip);
bool callLegOnStray2xx(Stack& s, osip_message_t* sip);
bool callLegOnResponse(Stack& s, osip_transaction_t* tr, osip_message_t* sip);
bool callLegOnFailure(Stack& s, osip_transaction_t* tr, bool timeout);
void callLegOnKilled(Stack& s, osip_transaction_t* tr);
void callLegOnTransactionState(Stack& s, uint32_t hCallLeg, uint32_t hTransc, RvSipTransactionState state);
void callLegOfferToSend(Stack& s, uint32_t hCallLeg, std::string& text);
void callLegOnTransactionReceived(Stack& s, uint32_t hCallLeg, osip_message_t* sip);

// Outgoing message the application fills before the next send (kit_body.cpp): made on demand
// (owner: the object it belongs to); applyOutbound merges its headers and body into the text the
// kit wrote and releases it.
uint32_t outboundMessage(uint32_t& hPending, uint32_t owner);
// A received message kept beyond its event: a message of its own parse (0 on failure).
uint32_t messageCopy(osip_message_t* sip, uint32_t owner);
void applyOutbound(uint32_t& hPending, std::string& text);
// The same merge, the message kept (a request sent again takes it again).
void mergeOutbound(uint32_t hPending, std::string& text);

// Authenticator (kit_auth.cpp): keeps a challenge from a 401/407 response (false when it has
// no usable Digest MD5 challenge) and builds the credentials header value for a request.
bool authKeepChallenge(const Message& response, Challenge& out);
bool authBuildCredentials(Stack& s, Challenge& ch, const std::string& method, const std::string& uri,
                          RvSipCommonStackObjectType objType, void* hObject, std::string& value);

// The tag parameter of a From or To header (oSIP's osip_to_t is its osip_from_t); nullptr when none.
const char* osipTag(osip_from_t* header);

}  // namespace sipkit
