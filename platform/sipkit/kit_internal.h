// Shared insides of the SIP kit: the kit lock, the handle table, object kinds and helpers.
#pragma once

#include "sipkit.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <vector>

struct osip_message;

namespace sipkit {

// ---- Kit lock: one recursive lock around every entry point and every dispatch ---------------
// Objects ended while the lock is held are deleted when the outermost holder leaves, so that no
// frame below a callback is left with a dangling object.
class KitGuard {
public:
    KitGuard();
    ~KitGuard();
    KitGuard(const KitGuard&) = delete;
    KitGuard& operator=(const KitGuard&) = delete;
};

// Whether the calling thread holds the kit lock (then a blocking step cannot be moved out of it).
bool kitLockHeld();

// ---- Handle table ---------------------------------------------------------------------------
enum class Kind : uint8_t {
    None = 0,
    Stack,
    Manager,      // the nine manager-like handles of a stack
    RegClient,
    Message,
    Header,
    Address,
    Pool,
    Page,
    Transaction,
    CallLeg,
    Body,
    ContentType,
    Count
};

struct KitObject {
    virtual ~KitObject() = default;
    uint32_t handle = 0;
};

constexpr uint32_t kHandleSlots = 4096;

// Registers obj under a new handle (0 when the table is full). owner: the handle whose release
// also releases this one (0 for none).
uint32_t handleAlloc(std::unique_ptr<KitObject> obj, Kind kind, uint32_t owner);
// Releases the handle and, recursively, every handle it owns; the objects are deleted once the
// outermost kit lock holder leaves.
void handleFree(uint32_t h);
KitObject* handleLookup(uint32_t h, Kind kind);
Kind handleKind(uint32_t h);
// Status for a handle that did not resolve: null -> -1002 is not used; null or stale -> -12.
inline RvStatus badHandle() { return RV_ERROR_INVALID_HANDLE; }
uint32_t handleInUse();  // number of live handles (diagnostics)

template <class T>
T* lookup(uint32_t h, Kind kind) {
    return static_cast<T*>(handleLookup(h, kind));
}

// ---- Text helpers -----------------------------------------------------------------------------
// Copies s into a caller's buffer: -1002 on a null buffer, -1006 when it does not fit
// (*actualLen then holds the size needed with the NUL).
RvStatus copyOut(const std::string& s, char* buf, RvUint32 bufSize, RvUint32* actualLen);
bool iequals(const std::string& a, const std::string& b);
std::string trim(const std::string& s);
std::string randomHex(int digits);

// ---- Messages (kit_msg.cpp) ---------------------------------------------------------------------
struct Header {
    RvSipHeaderType type = RVSIP_HEADERTYPE_OTHER;
    std::string name;   // as it goes out
    std::string value;  // the text after "Name: "
    uint32_t handle = 0;
    // In a received message: oSIP's parsed record of this header (osip_from_t for To, From, Contact
    // and routes, osip_via_t, osip_cseq_t, osip_www_authenticate_t, osip_authorization_t, osip_header_t
    // for the others), read in place of the text; cleared when the header is edited.
    void* parsed = nullptr;
};

// A message: built by the kit for sending (its own text, byte for byte), or a received one read
// through oSIP's parse of the datagram (sip), which it borrows or owns.
struct Message : KitObject {
    ~Message() override;
    osip_message* sip = nullptr;
    bool ownsSip = false;
    bool request = true;
    std::string method;  // requests; for responses the CSeq method
    std::string uri;     // Request-URI text
    int status = 0;
    std::string reason;
    std::list<Header> headers;
    std::string body;
    uint32_t uriHandle = 0;
};

// A header handle: a header inside a message, or a stand-alone one owned by another object.
struct HeaderObj : KitObject {
    Message* msg = nullptr;  // set while the header lives in a message
    Header* hdr = nullptr;   // points at own or into msg->headers
    Header own;
};

// An address handle: the Request-URI of a message, the address of a header, or stand-alone.
struct AddressObj : KitObject {
    enum class Where { Own, RequestUri, InHeader } where = Where::Own;
    uint32_t ownerHandle = 0;  // message or header
    RvSipAddressType type = RVSIP_ADDRTYPE_URL;
    std::string text;          // Where::Own
};

const char* headerTypeName(RvSipHeaderType type);
RvSipHeaderType headerTypeFromName(const std::string& name);
// New message object (0 when the table is full).
uint32_t messageCreate(Message** out, uint32_t owner);
// Fills a message from oSIP's parse of a received datagram (borrowed: it must outlive the message).
bool messageFromOsip(osip_message* sip, Message& m);
// Parses a text with oSIP into a message that owns the parse; false on bad syntax.
bool messageParse(const char* text, size_t len, Message& m);
// A message's text as the kit gives it to oSIP: the start line and the headers without their
// Content-Length lines, up to and with the blank line, to be parsed; the body (as many bytes as
// Content-Length says, the rest without one) to be kept as text. oSIP's body parser refuses a multipart
// body it cannot split, and the whole message with it: no body is ever given to it. False when no blank
// line ends the headers (the text then goes to oSIP as it is).
struct MessageText {
    std::string head;
    const char* body = nullptr;
    size_t bodyLength = 0;
};
bool splitMessageText(const char* text, size_t len, MessageText& out);
// Puts a body into oSIP's parse of the headers, as text, with its Content-Length; false without memory.
bool osipKeepBody(osip_message* sip, const char* body, size_t len);
// oSIP's parse of a message's text, its body kept as text: 0, or oSIP's error for the start line or headers.
int osipParseMessage(osip_message* sip, const char* text, size_t len);
bool isContentLengthName(const char* name, size_t n);  // "Content-Length" or "l", in any case
std::string messageEncode(const Message& m);
// Walks the header lines of a message's text (after its first line, up to the blank line), calling
// f(name, nameLength, value, lineEnd) for each line that starts a header (folded lines are passed over).
// Returns the start of the blank line that ends the headers, or nullptr when the text has none.
template <class F>
const char* forEachHeaderLine(const char* text, size_t len, F&& f) {
    const char* end = text + len;
    const char* line = static_cast<const char*>(memchr(text, '\n', len));
    while (line && ++line < end && *line != '\r' && *line != '\n') {
        const char* next = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        const char* stop = next ? next : end;
        const char* colon = static_cast<const char*>(memchr(line, ':', static_cast<size_t>(stop - line)));
        if (colon && *line != ' ' && *line != '\t') {
            const char* nameEnd = colon;
            while (nameEnd > line && (nameEnd[-1] == ' ' || nameEnd[-1] == '\t')) --nameEnd;
            f(line, static_cast<size_t>(nameEnd - line), colon + 1, stop);
        }
        line = next;
    }
    return line && line < end ? line : nullptr;
}
Header* messageAddHeader(Message& m, RvSipHeaderType type, const std::string& name, const std::string& value,
                         bool atHead);
Header* messageFindHeader(Message& m, RvSipHeaderType type);
uint32_t headerHandleFor(Message& m, Header& h);
uint32_t headerCreateStandalone(RvSipHeaderType type, uint32_t owner, HeaderObj** out);
uint32_t addressCreateStandalone(RvSipAddressType type, uint32_t owner);
// Text of an address handle (its URI), false when it does not resolve.
bool addressText(uint32_t hAddr, std::string& out);
// Strips an optional "Name:" prefix of the given header names from a header text.
std::string stripHeaderName(const std::string& text, std::initializer_list<const char*> names);
// Checks and normalises a value for a parsed header type; false on bad syntax.
bool parseHeaderValue(RvSipHeaderType type, const std::string& value, std::string& normalised);

// Dates (kit_date.cpp), RFC 1123 in GMT; month 0-11 and week day 0-6 (-1 when unknown).
struct DateFields {
    int weekDay = -1, day = 0, month = -1, year = 0, hour = 0, minute = 0, second = 0;
};
bool dateParse(const std::string& text, DateFields& d);
std::string dateRender(const DateFields& d);

// Digest credentials (Authorization, Proxy-Authorization) as text, edited and read through oSIP's
// parsed record (kit_auth.cpp). name: username, realm, nonce, uri, response, algorithm, cnonce,
// opaque, qop, nc; quoted values are written quoted (escaped) and read unquoted.
bool credentialsSet(std::string& value, const char* scheme, const char* name, const std::string& v, bool quoted);
bool credentialsGet(const std::string& value, void* parsed, const char* name, std::string& out);
bool credentialsValid(const std::string& value);
// A quoted string's contents (backslash escapes undone); other text as it stands.
std::string unquote(const char* s);

// ---- Pools (kit_pool.cpp) -----------------------------------------------------------------------
// Appends text with its NUL to a page of a pool; offset out.
RvStatus poolAppendString(HRPOOL pool, HPAGE page, const std::string& s, RvInt32* offset);
bool poolReadString(HRPOOL pool, HPAGE page, RvInt32 offset, std::string& out, size_t maxLen);
// Encodes text (without a NUL) onto a new page of the pool; the page and the length out. On failure
// no page is left taken (*page is 0).
RvStatus poolEncodeOnPage(HRPOOL pool, const std::string& text, HPAGE* page, RvUint32* length);
// Zeroes an element's bytes (before a page that held a secret goes back to its pool).
void poolWipe(HRPOOL pool, HPAGE page);

// ---- Select engine and timers (kit_select.cpp) -----------------------------------------------
// A descriptor callback returns false when it ran out of resources: the engine then serves only
// its wake-up pipe for one iteration.
using FdCallback = std::function<bool(int fd)>;
using TimerCallback = std::function<void()>;

RvSelectEngine* selectCreate(bool withMutex);
void selectDestroy(RvSelectEngine* e);
bool selectAddFd(RvSelectEngine* e, int fd, FdCallback onRead);
void selectRemoveFd(RvSelectEngine* e, int fd);
// Timer queue: fixed capacity; ids are never 0.
uint32_t timerStart(RvSelectEngine* e, int32_t ms, TimerCallback cb);
void timerCancel(RvSelectEngine* e, uint32_t id);
// Hook run in dispatch after the kit's own timers (the transaction layer's timers and events).
void selectSetTransactionPump(RvSelectEngine* e, std::function<void()> pump);
void selectBindThread(RvSelectEngine* e);   // the calling thread's engine
void selectSetModuleUp(bool up);

// ---- Stack (kit_stack.cpp) ----------------------------------------------------------------------
struct Stack;
Stack* currentStack();

// ---- Transport (kit_transport.cpp) --------------------------------------------------------------
struct Transport;
// haveRoom: whether a datagram can be taken now (else it waits in the socket).
Transport* transportOpen(RvSelectEngine* e, const char* address, int port, std::string& boundAddr, int& boundPort,
                         std::function<void(const char*, size_t, const sockaddr_in&)> onDatagram,
                         std::function<bool()> haveRoom);
void transportClose(Transport* t);
int transportSend(Transport* t, const char* host, int port, const char* data, size_t len);
// Own address for the Via and Contact towards a destination (the bound one unless a wildcard).
std::string transportLocalAddress(Transport* t, const char* destHost, int destPort);
int transportPort(Transport* t);
// Whether the socket sends from this address (its bound one, or one of the host's when bound to any).
bool transportCanSendFrom(Transport* t, const std::string& address);
// An object's own address for its Via and Contact (UDP IPv4 only, an address the socket sends from,
// port 0 or the socket's): addrOut and portOut on success. Get: the one set, else the bound one.
RvStatus localAddressSet(Transport* t, RvSipTransportAddressType type, RvSipTransport transport, const char* address,
                         RvUint16 port, std::string& addrOut, int& portOut);
RvStatus localAddressGet(Transport* t, const std::string& set, RvSipTransportAddressType type, RvSipTransport transport,
                         char* address, RvUint16* port);
// Resolves a host name or literal through the system's resolver to a dotted quad.
bool resolveHost(const std::string& host, std::string& ip);

}  // namespace sipkit
