// Public interface of the SIP kit: handles, handler records, states, status codes and operations.
#pragma once

#include <stdint.h>
#include <stddef.h>
#include <sys/select.h>

// ---------------------------------------------------------------------------------------------
// Basic types and status codes. Every operation returns RvStatus: 0 success, negative failure.
// ---------------------------------------------------------------------------------------------
typedef int32_t RvStatus;
typedef int32_t RvInt32;
typedef uint32_t RvUint32;
typedef int16_t RvInt16;
typedef uint16_t RvUint16;
typedef uint8_t RvUint8;
typedef int32_t RvBool;
typedef uint32_t RvSize_t;

#define RV_TRUE 1
#define RV_FALSE 0

enum : RvStatus {
    RV_OK = 0,
    RV_ERROR_UNKNOWN = -10,           // general failure
    RV_ERROR_ILLEGAL_ACTION = -11,    // not allowed in the object's state
    RV_ERROR_INVALID_HANDLE = -12,    // null, stale or of the wrong kind
    RV_ERROR_BADPARAM = -13,          // invalid parameter
    RV_ERROR_OUTOFRESOURCES = -14,    // no free object, page or descriptor
    RV_ERROR_NETWORK_PROBLEM = -15,   // socket or address failure
    RV_ERROR_NOTSUPPORTED = -16,      // an operation of a SIP extension that the kit does not carry
    RV_ERROR_NULLPTR = -1002,         // a required pointer is null
    RV_ERROR_NOT_FOUND = -1003,       // no such header, parameter or object
    RV_ERROR_OBJECT_TERMINATED = -1005,
    RV_ERROR_INSUFFICIENT_BUFFER = -1006,
    RV_ERROR_ILLEGAL_SYNTAX = -1010,
    RV_ERROR_PARSER = -1011,
};

// ---------------------------------------------------------------------------------------------
// Handles. Every kit object is a 32-bit id (kind, generation, slot); 0 is the null handle.
// A stale or null handle gives RV_ERROR_INVALID_HANDLE (or RV_ERROR_NULLPTR where stated).
// ---------------------------------------------------------------------------------------------
typedef uint32_t RvSipStackHandle;
typedef uint32_t RvSipRegClientMgrHandle;
typedef uint32_t RvSipCallLegMgrHandle;
typedef uint32_t RvSipTranscMgrHandle;
typedef uint32_t RvSipTransportMgrHandle;
typedef uint32_t RvSipMsgMgrHandle;
typedef uint32_t RvSipSubsMgrHandle;
typedef uint32_t RvSipAuthenticatorHandle;
typedef uint32_t RV_LOG_Handle;
typedef uint32_t RvSipSelectEngineHandle;

typedef uint32_t RvSipRegClientHandle;
typedef uint32_t RvSipCallLegHandle;
typedef uint32_t RvSipTranscHandle;
typedef uint32_t RvSipMsgHandle;
typedef uint32_t RvSipAddressHandle;
typedef uint32_t RvSipHeaderHandle;  // any header; the typed names below are the same handle
typedef RvSipHeaderHandle RvSipPartyHeaderHandle;
typedef RvSipHeaderHandle RvSipContactHeaderHandle;
typedef RvSipHeaderHandle RvSipExpiresHeaderHandle;
typedef RvSipHeaderHandle RvSipDateHeaderHandle;
typedef RvSipHeaderHandle RvSipAuthorizationHeaderHandle;
typedef RvSipHeaderHandle RvSipAuthenticationHeaderHandle;
typedef RvSipHeaderHandle RvSipOtherHeaderHandle;
typedef RvSipHeaderHandle RvSipAllowHeaderHandle;
typedef RvSipHeaderHandle RvSipViaHeaderHandle;
typedef RvSipHeaderHandle RvSipRouteHopHeaderHandle;
typedef RvSipHeaderHandle RvSipReferToHeaderHandle;
typedef RvSipHeaderHandle RvSipReferredByHeaderHandle;
typedef RvSipHeaderHandle RvSipContentDispositionHeaderHandle;
typedef RvSipHeaderHandle RvSipRetryAfterHeaderHandle;
typedef RvSipHeaderHandle RvSipRSeqHeaderHandle;
typedef RvSipHeaderHandle RvSipRAckHeaderHandle;
typedef RvSipHeaderHandle RvSipCSeqHeaderHandle;
typedef RvSipHeaderHandle RvSipSubscriptionStateHeaderHandle;
typedef RvSipHeaderHandle RvSipEventHeaderHandle;
typedef RvSipHeaderHandle RvSipAllowEventsHeaderHandle;
typedef RvSipHeaderHandle RvSipSessionExpiresHeaderHandle;
typedef RvSipHeaderHandle RvSipMinSEHeaderHandle;
typedef RvSipHeaderHandle RvSipReplacesHeaderHandle;
typedef RvSipHeaderHandle RvSipContentTypeHeaderHandle;
typedef uint32_t RvSipHeaderListElemHandle;  // position of a header inside its message
typedef uint32_t RvSipBodyHandle;            // a message body: its text and its Content-Type

// Page pools: a pool of fixed pages; a "page" handle names an element of one or more pages.
typedef uint32_t HRPOOL;
typedef uint32_t HPAGE;

// Application handles: the application's own record, handed back with every event.
typedef void* RvSipAppRegClientHandle;
typedef void* RvSipAppCallLegHandle;
typedef void* RvSipAppTranscHandle;
typedef void* RvSipAppAuthenticatorHandle;
typedef void* RvSipTranscOwnerHandle;

// A text place on a pool page: the kit hands texts to callbacks this way.
struct RPOOL_Ptr {
    HRPOOL hPool;
    HPAGE hPage;
    RvInt32 offset;  // -1 while no text is there
};

// ---------------------------------------------------------------------------------------------
// Enumerations
// ---------------------------------------------------------------------------------------------
enum RvSipRegClientState : int32_t {
    RVSIP_REG_CLIENT_STATE_UNDEFINED = -1,
    RVSIP_REG_CLIENT_STATE_IDLE = 0,
    RVSIP_REG_CLIENT_STATE_TERMINATED = 1,
    RVSIP_REG_CLIENT_STATE_REGISTERING = 2,
    RVSIP_REG_CLIENT_STATE_REDIRECTED = 3,
    RVSIP_REG_CLIENT_STATE_UNAUTHENTICATED = 4,
    RVSIP_REG_CLIENT_STATE_REGISTERED = 5,
    RVSIP_REG_CLIENT_STATE_FAILED = 6,
    RVSIP_REG_CLIENT_STATE_MSG_SEND_FAILURE = 7,
};

// Transaction states as the kit reports them (stand-alone transactions).
enum RvSipTransactionState : int32_t {
    RVSIP_TRANSC_STATE_UNDEFINED = -1,
    RVSIP_TRANSC_STATE_IDLE = 0,
    RVSIP_TRANSC_STATE_SERVER_GEN_REQUEST_RCVD = 1,
    RVSIP_TRANSC_STATE_SERVER_GEN_FINAL_RESPONSE_SENT = 2,
    RVSIP_TRANSC_STATE_CLIENT_GEN_REQUEST_SENT = 3,
    RVSIP_TRANSC_STATE_CLIENT_GEN_PROCEEDING = 4,
    RVSIP_TRANSC_STATE_CLIENT_INVITE_CALLING = 5,
    RVSIP_TRANSC_STATE_CLIENT_INVITE_PROCEEDING = 6,
    RVSIP_TRANSC_STATE_CLIENT_INVITE_FINAL_RESPONSE_RCVD = 7,
    RVSIP_TRANSC_STATE_CLIENT_INVITE_ACK_SENT = 8,
    RVSIP_TRANSC_STATE_SERVER_INVITE_REQUEST_RCVD = 9,
    RVSIP_TRANSC_STATE_SERVER_INVITE_FINAL_RESPONSE_SENT = 10,
    RVSIP_TRANSC_STATE_TERMINATED = 11,
    RVSIP_TRANSC_STATE_SERVER_CANCEL_REQUEST_RCVD = 17,
    RVSIP_TRANSC_STATE_CLIENT_GEN_FINAL_RESPONSE_RCVD = 23,
    RVSIP_TRANSC_STATE_CLIENT_GEN_PROCEEDING_TIMEOUT = 24,
    RVSIP_TRANSC_STATE_CLIENT_MSG_SEND_FAILURE = 27,
};

enum RvSipRegClientStateChangeReason : int32_t {
    RVSIP_REG_CLIENT_REASON_UNDEFINED = -1,
    RVSIP_REG_CLIENT_REASON_USER_REQUEST = 0,           // an application call
    RVSIP_REG_CLIENT_REASON_RESPONSE_SUCCESSFUL_RECVD,  // 2xx
    RVSIP_REG_CLIENT_REASON_RESPONSE_REDIRECTION_RECVD, // 3xx
    RVSIP_REG_CLIENT_REASON_RESPONSE_UNAUTHENTICATED_RECVD, // 401, 407
    RVSIP_REG_CLIENT_REASON_RESPONSE_REQUEST_FAILURE_RECVD, // other 4xx
    RVSIP_REG_CLIENT_REASON_RESPONSE_SERVER_FAILURE_RECVD,  // 5xx
    RVSIP_REG_CLIENT_REASON_RESPONSE_GLOBAL_FAILURE_RECVD,  // 6xx
    RVSIP_REG_CLIENT_REASON_TRANSACTION_TIMEOUT,            // no final response
    RVSIP_REG_CLIENT_REASON_NETWORK_ERROR,                  // the request could not be sent
};

enum RvSipMsgType : int32_t {
    RVSIP_MSG_UNDEFINED = -1,
    RVSIP_MSG_REQUEST = 0,
    RVSIP_MSG_RESPONSE = 1,
};

// Header types, numbered as the adapter's header-name table numbers them.
enum RvSipHeaderType : int32_t {
    RVSIP_HEADERTYPE_UNDEFINED = -1,
    RVSIP_HEADERTYPE_ALLOW = 0,
    RVSIP_HEADERTYPE_CONTACT = 1,
    RVSIP_HEADERTYPE_VIA = 2,
    RVSIP_HEADERTYPE_EXPIRES = 3,
    RVSIP_HEADERTYPE_DATE = 4,
    RVSIP_HEADERTYPE_ROUTE_HOP = 5,
    RVSIP_HEADERTYPE_AUTHENTICATION = 6,
    RVSIP_HEADERTYPE_AUTHORIZATION = 7,
    RVSIP_HEADERTYPE_REFER_TO = 8,
    RVSIP_HEADERTYPE_REFERRED_BY = 9,
    RVSIP_HEADERTYPE_CONTENT_DISPOSITION = 10,
    RVSIP_HEADERTYPE_RETRY_AFTER = 11,
    RVSIP_HEADERTYPE_OTHER = 12,
    RVSIP_HEADERTYPE_RSEQ = 13,
    RVSIP_HEADERTYPE_RACK = 14,
    RVSIP_HEADERTYPE_TO = 15,
    RVSIP_HEADERTYPE_FROM = 16,
    RVSIP_HEADERTYPE_CSEQ = 17,
    RVSIP_HEADERTYPE_SUBSCRIPTION_STATE = 18,
    RVSIP_HEADERTYPE_EVENT = 19,
    RVSIP_HEADERTYPE_ALLOW_EVENTS = 20,
    RVSIP_HEADERTYPE_SESSION_EXPIRES = 21,
    RVSIP_HEADERTYPE_MINSE = 22,
    RVSIP_HEADERTYPE_REPLACES = 23,
    RVSIP_HEADERTYPE_CONTENT_TYPE = 24,
};

enum RvSipHeadersLocation : int32_t {
    RVSIP_FIRST_HEADER = 0,
    RVSIP_LAST_HEADER = 1,
    RVSIP_NEXT_HEADER = 2,
    RVSIP_PREV_HEADER = 3,
};

enum RvSipAddressType : int32_t {
    RVSIP_ADDRTYPE_UNDEFINED = -1,
    RVSIP_ADDRTYPE_ABS_URI = 0,
    RVSIP_ADDRTYPE_URL = 1,
};

enum RvSipTransport : int32_t {
    RVSIP_TRANSPORT_UNDEFINED = -1,
    RVSIP_TRANSPORT_UDP = 0,
    RVSIP_TRANSPORT_TCP = 1,
    RVSIP_TRANSPORT_SCTP = 2,
    RVSIP_TRANSPORT_TLS = 3,
    RVSIP_TRANSPORT_OTHER = 4,
};

enum RvSipTransportAddressType : int32_t {
    RVSIP_TRANSPORT_ADDRESS_TYPE_UNDEFINED = -1,
    RVSIP_TRANSPORT_ADDRESS_TYPE_IP = 0,
    RVSIP_TRANSPORT_ADDRESS_TYPE_IP6 = 1,
};

enum RvSipExpiresFormat : int32_t {
    RVSIP_EXPIRES_FORMAT_UNDEFINED = -1,
    RVSIP_EXPIRES_FORMAT_DELTA_SECONDS = 0,
    RVSIP_EXPIRES_FORMAT_DATE = 1,
};

enum RvSipDateMonth : int32_t {
    RVSIP_MONTH_UNDEFINED = -1,
    RVSIP_MONTH_JANUARY = 0,  // ... 11 December
};

enum RvSipDateWeekDay : int32_t {
    RVSIP_WEEKDAY_UNDEFINED = -1,
    RVSIP_WEEKDAY_SUN = 0,  // ... 6 Saturday
};

enum RvSipRouteHopHeaderType : int32_t {
    RVSIP_ROUTE_HOP_ROUTE_HEADER = 0,
    RVSIP_ROUTE_HOP_RECORD_ROUTE_HEADER = 1,
};

enum RvSipAuthorizationHeaderType : int32_t {
    RVSIP_AUTH_AUTHORIZATION_HEADER = 0,
    RVSIP_AUTH_PROXY_AUTHORIZATION_HEADER = 1,
};

enum RvSipAuthenticationHeaderType : int32_t {
    RVSIP_AUTH_WWW_AUTHENTICATION_HEADER = 0,
    RVSIP_AUTH_PROXY_AUTHENTICATION_HEADER = 1,
};

enum RvSipAuthScheme : int32_t {
    RVSIP_AUTH_SCHEME_UNDEFINED = -1,
    RVSIP_AUTH_SCHEME_DIGEST = 0,
    RVSIP_AUTH_SCHEME_OTHER = 1,
};

// Objects that the authenticator may be computing credentials for.
enum RvSipCommonStackObjectType : int32_t {
    RVSIP_COMMON_STACK_OBJECT_TYPE_UNDEFINED = -1,
    RVSIP_COMMON_STACK_OBJECT_TYPE_REG_CLIENT = 0,
    RVSIP_COMMON_STACK_OBJECT_TYPE_CALL_LEG = 1,
    RVSIP_COMMON_STACK_OBJECT_TYPE_TRANSACTION = 2,
};

// Kit log filter bits (configuration's default filter).
enum : int32_t {
    RVSIP_LOG_DEBUG_FILTER = 1,
    RVSIP_LOG_INFO_FILTER = 2,
    RVSIP_LOG_WARN_FILTER = 4,
    RVSIP_LOG_ERROR_FILTER = 8,
    RVSIP_LOG_EXCEP_FILTER = 16,
    RVSIP_LOG_LOCKDBG_FILTER = 32,
};

// ---------------------------------------------------------------------------------------------
// Stack configuration: 420 bytes on every build. RvSipStackInitCfg fills the defaults;
// RvSipStackConstruct writes back the values the stack uses.
// ---------------------------------------------------------------------------------------------
struct RvSipStackCfg {
    RvInt32 maxCallLegs;               // default 10
    RvInt32 maxTransactions;           // default 30
    RvInt32 maxRegClients;             // default 10
    RvInt32 maxSubscriptions;          // default 0
    RvInt32 generalLingerTimer;        // ms a finished transaction keeps answering retransmissions
    RvInt32 numberOfProcessingThreads; // must be 0: the application drives the kit
    RvInt32 retransmissionT1;          // ms, default 500
    RvInt32 retransmissionT2;          // ms, default 4000
    RvInt32 retransmissionT4;          // ms, default 5000
    RvInt32 generalPoolNumofPages;     // the kit's own pool
    RvInt32 generalPoolPageSize;
    RvInt32 messagePoolNumofPages;
    RvInt32 messagePoolPageSize;
    RvInt32 localUdpPort;              // default 5060
    RvInt32 localTcpPort;              // kept for the record; TCP is not offered
    RvInt32 tcpEnabled;                // must be 0
    RvInt32 defaultLogFilters;         // 0: no kit log lines
    char localUdpAddress[64];          // dotted quad; empty or "0.0.0.0": any address
    char localTcpAddress[64];
    char outboundProxyIpAddress[64];
    char outboundProxyHostName[128];
    RvInt32 outboundProxyPort;
    RvInt32 reserved[7];
};
static_assert(sizeof(RvSipStackCfg) == 420, "stack configuration record is 420 bytes");
static_assert(offsetof(RvSipStackCfg, localUdpAddress) == 68, "configuration layout");
static_assert(offsetof(RvSipStackCfg, outboundProxyPort) == 388, "configuration layout");

RvStatus RvSipStackInitCfg(RvInt32 cfgSize, RvSipStackCfg* cfg);
RvStatus RvSipStackConstruct(RvInt32 cfgSize, RvSipStackCfg* cfg, RvSipStackHandle* hStack);
RvStatus RvSipStackDestruct(RvSipStackHandle hStack);
// Where the kit's own error lines (those of the transaction layer and parser below it) go: one line of
// text per call; none set, they are dropped. Set it before the stack is built.
typedef void (*RvSipKitLogSink)(const char* line);
void RvSipStackSetLogSink(RvSipKitLogSink sink);
// Hands one received datagram to the stack as its UDP transport does (parse, transaction match,
// events), then runs the transaction layer as a dispatch would. For tests and fuzzing.
RvStatus RvSipTransportInjectDatagram(RvSipStackHandle hStack, const char* data, RvUint32 length, const char* srcIp,
                                      RvUint16 srcPort);
// The kit lock (recursive), for an application whose records the kit's callbacks also touch: a
// thread that takes it around its own work on those records is ordered with the callbacks. Take it
// after the application's own locks, never before them.
void RvSipKitLock(void);
void RvSipKitUnlock(void);
// Resolves a host name now, outside the kit lock, and keeps the address for the requests that name
// it (a name that does not resolve is tried again by the next request). No effect while the calling
// thread holds the kit lock.
void RvSipStackResolveHost(const char* host);

RvStatus RvSipStackGetRegClientMgrHandle(RvSipStackHandle hStack, RvSipRegClientMgrHandle* h);
RvStatus RvSipStackGetCallLegMgrHandle(RvSipStackHandle hStack, RvSipCallLegMgrHandle* h);
RvStatus RvSipStackGetTransactionMgrHandle(RvSipStackHandle hStack, RvSipTranscMgrHandle* h);
RvStatus RvSipStackGetTransportMgrHandle(RvSipStackHandle hStack, RvSipTransportMgrHandle* h);
RvStatus RvSipStackGetMsgMgrHandle(RvSipStackHandle hStack, RvSipMsgMgrHandle* h);
RvStatus RvSipStackGetLogHandle(RvSipStackHandle hStack, RV_LOG_Handle* h);
RvStatus RvSipStackGetSelectEngineHandle(RvSipStackHandle hStack, RvSipSelectEngineHandle* h);
RvStatus RvSipStackGetAuthenticatorHandle(RvSipStackHandle hStack, RvSipAuthenticatorHandle* h);
RvStatus RvSipStackGetSubsMgrHandle(RvSipStackHandle hStack, RvSipSubsMgrHandle* h);

// ---------------------------------------------------------------------------------------------
// Page pools
// ---------------------------------------------------------------------------------------------
// A pool of pageCount pages of pageSize bytes, all allocated at construction; 0 on failure.
HRPOOL RPOOL_Construct(RvInt32 pageSize, RvInt32 pageCount, RV_LOG_Handle hLog, RvBool allocEntirePool,
                       const char* name);
void RPOOL_Destruct(HRPOOL pool);
RvStatus RPOOL_GetPage(HRPOOL pool, RvInt32 size, HPAGE* page);  // size is a hint; may be 0
void RPOOL_FreePage(HRPOOL pool, HPAGE page);
RvInt32 RPOOL_GetSize(HRPOOL pool, HPAGE page);  // bytes held by the element, -1 on a bad page
// Appends size bytes to the element (taking more pages as needed); offset: where they begin.
RvStatus RPOOL_AppendFromExternalToPage(HRPOOL pool, HPAGE page, const void* data, RvInt32 size,
                                        RvInt32* offset);
// Copies size bytes from offset of the element into dest.
RvStatus RPOOL_CopyToExternal(HRPOOL pool, HPAGE page, RvInt32 offset, void* dest, RvInt32 size);

// The kit's allocator (counted, so that tests can see leaks).
void* UTILS_Malloc(RvUint32 size, const char* tag);
void UTILS_Free(void* p);

// ---------------------------------------------------------------------------------------------
// Select engine: descriptors with callbacks, a wake-up pipe of 12-byte records, an optional
// mutex and the timer queue. The application runs one iteration at a time (its own wait rule):
//   RvSelectGetThreadEngine -> lock -> RvSelectCopyFdSets -> unlock -> select() with its own
//   wait -> SELI_DispatchEvents. The kit lock is never held across select().
// ---------------------------------------------------------------------------------------------
struct RvSelectEngine;  // opaque

// The record written to the wake-up pipe; type 0 is a wake-up without an action.
struct RvSelectNotifyRecord {
    RvInt32 engineId;
    RvInt32 type;
    RvInt32 value;
};
static_assert(sizeof(RvSelectNotifyRecord) == 12, "wake-up record is 12 bytes");

// The calling thread's engine (the thread that constructed the stack).
// -10 when no stack is constructed, -14 when the calling thread has no engine.
RvStatus RvSelectGetThreadEngine(RvSelectEngine** engine);
void RvSelectLock(RvSelectEngine* engine);    // the engine's mutex; nothing when it has none
void RvSelectUnlock(RvSelectEngine* engine);
// Copies the read, write and exception sets (call under the engine's mutex). A suspended engine
// gives empty sets except the read end of the wake-up pipe. *maxFd: highest descriptor.
RvStatus RvSelectCopyFdSets(RvSelectEngine* engine, fd_set* rd, fd_set* wr, fd_set* ex, int* maxFd);
int RvSelectGetNotifyWriteFd(RvSelectEngine* engine);  // non-blocking write end of the pipe
// The kit's own notification: writes one type-0 record; -10 when the write would block.
RvStatus RvSelectNotify(RvSelectEngine* engine);
// Runs the callbacks of the ready descriptors, then every expired timer (the kit's own and the
// transaction layer's), in the calling thread under the kit lock. selectResult: select()'s result.
RvStatus SELI_DispatchEvents(RvSelectEngine* engine, fd_set* rd, fd_set* wr, fd_set* ex, int selectResult);
// Milliseconds until the next timer is due (-1: none); for tests and diagnostics only.
RvInt32 RvSelectNextTimerMs(RvSelectEngine* engine);

// ---------------------------------------------------------------------------------------------
// Addresses
// ---------------------------------------------------------------------------------------------
RvStatus RvSipAddrParse(RvSipAddressHandle hAddr, const char* text);
RvSipAddressType RvSipAddrGetAddrType(RvSipAddressHandle hAddr);
RvStatus RvSipAddrEncode(RvSipAddressHandle hAddr, char* buf, RvUint32 bufSize, RvUint32* actualLen);
RvStatus RvSipAddrUrlSetUser(RvSipAddressHandle hAddr, const char* user);
RvStatus RvSipAddrUrlGetUser(RvSipAddressHandle hAddr, char* buf, RvUint32 bufSize, RvUint32* actualLen);
RvStatus RvSipAddrUrlGetHost(RvSipAddressHandle hAddr, char* buf, RvUint32 bufSize, RvUint32* actualLen);
RvInt32 RvSipAddrUrlGetPortNum(RvSipAddressHandle hAddr);  // -1 when none

// ---------------------------------------------------------------------------------------------
// Messages and headers. Texts leave the kit into a caller's buffer of given size (-1006 when
// it is too small, *actualLen then holds the size needed including the NUL), or onto a pool page.
// ---------------------------------------------------------------------------------------------
RvSipMsgType RvSipMsgGetMsgType(RvSipMsgHandle hMsg);
RvInt16 RvSipMsgGetStatusCode(RvSipMsgHandle hMsg);  // -1 for a request or a bad handle
RvStatus RvSipMsgGetMethodStr(RvSipMsgHandle hMsg, char* buf, RvUint32 bufSize, RvUint32* actualLen);
RvSipAddressHandle RvSipMsgGetRequestUri(RvSipMsgHandle hMsg);
RvSipPartyHeaderHandle RvSipMsgGetToHeader(RvSipMsgHandle hMsg);
RvSipPartyHeaderHandle RvSipMsgGetFromHeader(RvSipMsgHandle hMsg);
RvStatus RvSipMsgEncode(RvSipMsgHandle hMsg, HRPOOL pool, HPAGE* page, RvUint32* length);
// The body as text; its Content-Type is a header of the message. Content-Length is always
// computed when the message is encoded.
RvStatus RvSipMsgSetBody(RvSipMsgHandle hMsg, const char* body);
RvStatus RvSipMsgGetBody(RvSipMsgHandle hMsg, char* buf, RvUint32 bufSize, RvUint32* actualLen);
RvInt32 RvSipMsgGetBodyLength(RvSipMsgHandle hMsg);  // -1 on a bad handle

// Walk headers: location FIRST/LAST start over, NEXT/PREV move from *elem. 0 when none.
RvSipHeaderHandle RvSipMsgGetHeaderByType(RvSipMsgHandle hMsg, RvSipHeaderType type,
                                          RvSipHeadersLocation location, RvSipHeaderListElemHandle* elem);
// By name (any case; compact forms accepted); the header found is read as an "other" header.
RvSipHeaderHandle RvSipMsgGetHeaderByName(RvSipMsgHandle hMsg, const char* name,
                                          RvSipHeadersLocation location, RvSipHeaderListElemHandle* elem);
// Constructs an empty header of the type in the message (head or tail); fill it before sending.
RvStatus RvSipMsgConstructHeaderInMsgByType(RvSipMsgHandle hMsg, RvSipHeaderType type, RvBool pushAtHead,
                                            RvSipHeaderHandle* hHeader);
// Copies a header (of any message or a stand-alone one) into the message.
RvStatus RvSipMsgPushHeader(RvSipMsgHandle hMsg, RvSipHeadersLocation location, RvSipHeaderHandle hHeader,
                            RvSipHeaderType type, RvSipHeaderListElemHandle* elem, RvSipHeaderHandle* hNew);
RvStatus RvSipMsgRemoveHeaderAt(RvSipMsgHandle hMsg, RvSipHeaderListElemHandle elem);
// Parses a header value text (without the name) into the header's fields.
RvStatus RvSipHeaderParseValue(RvSipHeaderHandle hHeader, RvSipHeaderType type, const char* value);
// Encodes "Name: value" of one header onto a pool page.
RvStatus RvSipHeaderEncode(RvSipHeaderHandle hHeader, RvSipHeaderType type, HRPOOL pool, HPAGE* page,
                           RvUint32* length);
RvSipHeaderType RvSipHeaderGetType(RvSipHeaderHandle hHeader);

// Verbatim header texts: the text goes out exactly as written, as the header's value.
RvStatus RvSipAllowHeaderSetStrBadSyntax(RvSipAllowHeaderHandle h, const char* text);
RvStatus RvSipContactHeaderSetStrBadSyntax(RvSipContactHeaderHandle h, const char* text);
RvStatus RvSipViaHeaderSetStrBadSyntax(RvSipViaHeaderHandle h, const char* text);
RvStatus RvSipExpiresHeaderSetStrBadSyntax(RvSipExpiresHeaderHandle h, const char* text);
RvStatus RvSipDateHeaderSetStrBadSyntax(RvSipDateHeaderHandle h, const char* text);
RvStatus RvSipRouteHopHeaderSetStrBadSyntax(RvSipRouteHopHeaderHandle h, const char* text);
RvStatus RvSipAuthenticationHeaderSetStrBadSyntax(RvSipAuthenticationHeaderHandle h, const char* text);
RvStatus RvSipAuthorizationHeaderSetStrBadSyntax(RvSipAuthorizationHeaderHandle h, const char* text);
RvStatus RvSipReferToHeaderSetStrBadSyntax(RvSipReferToHeaderHandle h, const char* text);
RvStatus RvSipReferredByHeaderSetStrBadSyntax(RvSipReferredByHeaderHandle h, const char* text);
RvStatus RvSipContentDispositionHeaderSetStrBadSyntax(RvSipContentDispositionHeaderHandle h, const char* text);
RvStatus RvSipRetryAfterHeaderSetStrBadSyntax(RvSipRetryAfterHeaderHandle h, const char* text);
RvStatus RvSipRSeqHeaderSetStrBadSyntax(RvSipRSeqHeaderHandle h, const char* text);
RvStatus RvSipRAckHeaderSetStrBadSyntax(RvSipRAckHeaderHandle h, const char* text);
RvStatus RvSipPartyHeaderSetStrBadSyntax(RvSipPartyHeaderHandle h, const char* text);
RvStatus RvSipCSeqHeaderSetStrBadSyntax(RvSipCSeqHeaderHandle h, const char* text);
RvStatus RvSipSubscriptionStateHeaderSetStrBadSyntax(RvSipSubscriptionStateHeaderHandle h, const char* text);
RvStatus RvSipEventHeaderSetStrBadSyntax(RvSipEventHeaderHandle h, const char* text);
RvStatus RvSipAllowEventsHeaderSetStrBadSyntax(RvSipAllowEventsHeaderHandle h, const char* text);
RvStatus RvSipSessionExpiresHeaderSetStrBadSyntax(RvSipSessionExpiresHeaderHandle h, const char* text);
RvStatus RvSipMinSEHeaderSetStrBadSyntax(RvSipMinSEHeaderHandle h, const char* text);
RvStatus RvSipReplacesHeaderSetStrBadSyntax(RvSipReplacesHeaderHandle h, const char* text);
RvStatus RvSipContentTypeHeaderSetStrBadSyntax(RvSipContentTypeHeaderHandle h, const char* text);

// Names shared by two headers.
RvStatus RvSipRouteHopHeaderSetHeaderType(RvSipRouteHopHeaderHandle h, RvSipRouteHopHeaderType type);
RvStatus RvSipAuthorizationHeaderSetHeaderType(RvSipAuthorizationHeaderHandle h, RvSipAuthorizationHeaderType type);
RvStatus RvSipAuthenticationHeaderSetHeaderType(RvSipAuthenticationHeaderHandle h, RvSipAuthenticationHeaderType type);

// Extension ("other") headers.
RvStatus RvSipOtherHeaderConstructInMsg(RvSipMsgHandle hMsg, RvBool pushAtHead, RvSipOtherHeaderHandle* h);
RvStatus RvSipOtherHeaderSetName(RvSipOtherHeaderHandle h, const char* name);
RvStatus RvSipOtherHeaderSetValue(RvSipOtherHeaderHandle h, const char* value);
RvStatus RvSipOtherHeaderGetName(RvSipOtherHeaderHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen);
RvStatus RvSipOtherHeaderGetValue(RvSipOtherHeaderHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen);

// To and From.
RvStatus RvSipPartyHeaderParse(RvSipPartyHeaderHandle h, RvBool bIsTo, const char* text);  // "To: <...>" or value
RvSipAddressHandle RvSipPartyHeaderGetAddrSpec(RvSipPartyHeaderHandle h);

// Contact.
RvStatus RvSipContactHeaderParse(RvSipContactHeaderHandle h, const char* text);  // "Contact: <...>" or value
RvSipAddressHandle RvSipContactHeaderGetAddrSpec(RvSipContactHeaderHandle h);
// The expires parameter as an Expires header (delta or date form); -1003 when absent.
RvStatus RvSipContactHeaderGetExpires(RvSipContactHeaderHandle h, RvSipExpiresHeaderHandle* hExpires);

// Expires.
RvStatus RvSipExpiresHeaderSetDeltaSeconds(RvSipExpiresHeaderHandle h, RvUint32 seconds);
RvSipExpiresFormat RvSipExpiresHeaderGetFormat(RvSipExpiresHeaderHandle h);
RvStatus RvSipExpiresHeaderGetDeltaSeconds(RvSipExpiresHeaderHandle h, RvUint32* seconds);
RvSipDateHeaderHandle RvSipExpiresHeaderGetDateHandle(RvSipExpiresHeaderHandle h);

// Date (RFC 1123 form, always GMT). Month 0 = January; week day 0 = Sunday; -1 undefined.
RvStatus RvSipDateHeaderConstructInMsg(RvSipMsgHandle hMsg, RvBool pushAtHead, RvSipDateHeaderHandle* h);
RvInt32 RvSipDateHeaderGetYear(RvSipDateHeaderHandle h);
RvSipDateMonth RvSipDateHeaderGetMonth(RvSipDateHeaderHandle h);
RvInt32 RvSipDateHeaderGetDay(RvSipDateHeaderHandle h);
RvSipDateWeekDay RvSipDateHeaderGetWeekDay(RvSipDateHeaderHandle h);
RvInt32 RvSipDateHeaderGetHour(RvSipDateHeaderHandle h);
RvInt32 RvSipDateHeaderGetMinute(RvSipDateHeaderHandle h);
RvInt32 RvSipDateHeaderGetSecond(RvSipDateHeaderHandle h);
RvStatus RvSipDateHeaderSetYear(RvSipDateHeaderHandle h, RvInt32 year);
RvStatus RvSipDateHeaderSetMonth(RvSipDateHeaderHandle h, RvSipDateMonth month);
RvStatus RvSipDateHeaderSetDay(RvSipDateHeaderHandle h, RvInt32 day);
RvStatus RvSipDateHeaderSetWeekDay(RvSipDateHeaderHandle h, RvSipDateWeekDay day);
RvStatus RvSipDateHeaderSetHour(RvSipDateHeaderHandle h, RvInt32 hour);
RvStatus RvSipDateHeaderSetMinute(RvSipDateHeaderHandle h, RvInt32 minute);
RvStatus RvSipDateHeaderSetSecond(RvSipDateHeaderHandle h, RvInt32 second);

// Authorization (Digest credentials).
RvStatus RvSipAuthorizationHeaderConstructInMsg(RvSipMsgHandle hMsg, RvBool pushAtHead,
                                                RvSipAuthorizationHeaderHandle* h);
RvStatus RvSipAuthorizationHeaderSetAuthScheme(RvSipAuthorizationHeaderHandle h, RvSipAuthScheme scheme,
                                               const char* otherScheme);
RvStatus RvSipAuthorizationHeaderSetUserName(RvSipAuthorizationHeaderHandle h, const char* text);
RvStatus RvSipAuthorizationHeaderSetRealm(RvSipAuthorizationHeaderHandle h, const char* text);
RvStatus RvSipAuthorizationHeaderSetNonce(RvSipAuthorizationHeaderHandle h, const char* text);
RvStatus RvSipAuthorizationHeaderSetResponse(RvSipAuthorizationHeaderHandle h, const char* text);
RvStatus RvSipAuthorizationHeaderSetDigestUri(RvSipAuthorizationHeaderHandle h, RvSipAddressHandle hUri);
RvStatus RvSipAuthorizationHeaderGetUserName(RvSipAuthorizationHeaderHandle h, char* buf, RvUint32 bufSize,
                                             RvUint32* actualLen);
RvStatus RvSipAuthorizationHeaderGetRealm(RvSipAuthorizationHeaderHandle h, char* buf, RvUint32 bufSize,
                                          RvUint32* actualLen);
RvStatus RvSipAuthorizationHeaderGetNonce(RvSipAuthorizationHeaderHandle h, char* buf, RvUint32 bufSize,
                                          RvUint32* actualLen);
// The qop parameter's text; -1003 when the header has none.
RvStatus RvSipAuthorizationHeaderGetStrQop(RvSipAuthorizationHeaderHandle h, char* buf, RvUint32 bufSize,
                                           RvUint32* actualLen);
RvStatus RvSipAuthorizationHeaderGetResponse(RvSipAuthorizationHeaderHandle h, char* buf, RvUint32 bufSize,
                                             RvUint32* actualLen);

// ---------------------------------------------------------------------------------------------
// Authenticator: Digest (RFC 2617, MD5, qop=auth) through the application's callbacks.
// ---------------------------------------------------------------------------------------------
// Hands the kit the user name and password: append each with its NUL to the page of the result
// place and set its offset.
typedef void (*RvSipAuthenticatorGetSharedSecretEv)(RvSipAuthenticatorHandle hAuth,
                                                    RvSipAppAuthenticatorHandle hAppAuth, void* hObject,
                                                    RvSipCommonStackObjectType objectType, RPOOL_Ptr* realm,
                                                    RPOOL_Ptr* userName, RPOOL_Ptr* password);
// Hashes length bytes at strToHash (a NUL-terminated text, NUL included in length) with MD5 and
// appends the 32 lower-case hex digits and a NUL to the result place's page, setting its offset.
typedef void (*RvSipAuthenticatorMD5Ev)(RvSipAuthenticatorHandle hAuth, RvSipAppAuthenticatorHandle hAppAuth,
                                        RPOOL_Ptr* strToHash, RvUint32 length, RPOOL_Ptr* result);
typedef void (*RvSipAuthenticatorReservedEv)(void);

struct RvSipAuthenticatorEvHandlers {
    RvSipAuthenticatorReservedEv pfnReserved0;
    RvSipAuthenticatorReservedEv pfnReserved1;
    RvSipAuthenticatorGetSharedSecretEv pfnSharedSecretAuthenticationHandler;  // slot 2
    RvSipAuthenticatorMD5Ev pfnMD5AuthenticationHandler;                      // slot 3
};
// Copies min(size, sizeof) bytes of the record; empty slots are events the application skips.
RvStatus RvSipAuthenticationSetEventHandlers(RvSipAuthenticatorHandle hAuth,
                                             const RvSipAuthenticatorEvHandlers* handlers, RvInt32 size);

// ---------------------------------------------------------------------------------------------
// Register clients
// ---------------------------------------------------------------------------------------------
typedef void (*RvSipRegClientStateChangedEv)(RvSipRegClientHandle hRegClient, RvSipAppRegClientHandle hApp,
                                             RvSipRegClientState newState,
                                             RvSipRegClientStateChangeReason reason);
typedef RvStatus (*RvSipRegClientMsgToSendEv)(RvSipRegClientHandle hRegClient, RvSipAppRegClientHandle hApp,
                                              RvSipMsgHandle hMsg);
typedef RvStatus (*RvSipRegClientMsgReceivedEv)(RvSipRegClientHandle hRegClient, RvSipAppRegClientHandle hApp,
                                                RvSipMsgHandle hMsg);
typedef void (*RvSipRegClientReservedEv)(void);

struct RvSipRegClientEvHandlers {
    RvSipRegClientStateChangedEv pfnStateChangedEvHandler;  // slot 0
    RvSipRegClientMsgToSendEv pfnMsgToSendEvHandler;        // slot 1
    RvSipRegClientMsgReceivedEv pfnMsgReceivedEvHandler;    // slot 2
    RvSipRegClientReservedEv pfnReserved3;
    RvSipRegClientReservedEv pfnReserved4;
};

RvStatus RvSipRegClientMgrSetEvHandlers(RvSipRegClientMgrHandle hMgr, const RvSipRegClientEvHandlers* handlers,
                                        RvInt32 size);
// Gate of the kit's own Authorization in every REGISTER: when set and it returns RV_FALSE, the
// kit adds no Authorization of its own (the application may still add one when it sends).
typedef RvBool (*RvSipRegClientAuthGate)(void);
RvStatus RvSipRegClientMgrSetAuthGate(RvSipRegClientMgrHandle hMgr, RvSipRegClientAuthGate gate);

RvStatus RvSipRegClientMgrCreateRegClient(RvSipRegClientMgrHandle hMgr, RvSipAppRegClientHandle hApp,
                                          RvSipRegClientHandle* hRegClient);
// Sets From, To, registrar and Contact from texts ("From:<sip:..>", "sip:host") and sends REGISTER.
RvStatus RvSipRegClientMake(RvSipRegClientHandle h, const char* from, const char* to, const char* registrar,
                            const char* contact);
RvStatus RvSipRegClientRegister(RvSipRegClientHandle h);      // REGISTER again with the headers set
RvStatus RvSipRegClientAuthenticate(RvSipRegClientHandle h);  // after UNAUTHENTICATED: with credentials
// Ends the object: TERMINATED is reported inside this call; nothing is reported afterwards.
RvStatus RvSipRegClientTerminate(RvSipRegClientHandle h);
RvStatus RvSipRegClientDetachFromMgr(RvSipRegClientHandle h);
RvStatus RvSipRegClientGetCurrentState(RvSipRegClientHandle h, RvSipRegClientState* state);
RvStatus RvSipRegClientGetCSeqStep(RvSipRegClientHandle h, RvInt32* cseqStep);
RvStatus RvSipRegClientSetCallId(RvSipRegClientHandle h, const char* callId);

// Stand-alone objects owned by the client, filled and then set into it.
RvStatus RvSipRegClientGetNewAddressHandle(RvSipRegClientHandle h, RvSipAddressType type, RvSipAddressHandle* hAddr);
RvStatus RvSipRegClientGetNewExpiresHeaderHandle(RvSipRegClientHandle h, RvSipExpiresHeaderHandle* hExpires);
RvStatus RvSipRegClientGetNewPartyHeaderHandle(RvSipRegClientHandle h, RvSipPartyHeaderHandle* hParty);
RvStatus RvSipRegClientGetNewContactHeaderHandle(RvSipRegClientHandle h, RvSipContactHeaderHandle* hContact);
RvStatus RvSipRegClientSetRegistrar(RvSipRegClientHandle h, RvSipAddressHandle hAddr);
RvStatus RvSipRegClientSetExpiresHeader(RvSipRegClientHandle h, RvSipExpiresHeaderHandle hExpires);
RvStatus RvSipRegClientSetToHeader(RvSipRegClientHandle h, RvSipPartyHeaderHandle hParty);
RvStatus RvSipRegClientSetFromHeader(RvSipRegClientHandle h, RvSipPartyHeaderHandle hParty);
RvStatus RvSipRegClientSetContactHeader(RvSipRegClientHandle h, RvSipContactHeaderHandle hContact);
RvStatus RvSipRegClientRemoveContactHeader(RvSipRegClientHandle h, RvSipContactHeaderHandle hContact);

// Where REGISTER goes (in place of the registrar's own address).
RvStatus RvSipRegClientSetOutboundAddress(RvSipRegClientHandle h, const char* ipAddress, RvUint16 port);
RvStatus RvSipRegClientSetOutboundHostName(RvSipRegClientHandle h, const char* hostName, RvUint16 port);
RvStatus RvSipRegClientSetOutboundTransport(RvSipRegClientHandle h, RvSipTransport transport);
// The local address REGISTER is sent from (UDP IPv4 only; -1003 for another kind). Get writes
// at most 48 bytes with the NUL into address.
RvStatus RvSipRegClientGetLocalAddress(RvSipRegClientHandle h, RvSipTransportAddressType addrType,
                                       RvSipTransport transport, char* address, RvUint16* port);
RvStatus RvSipRegClientSetLocalAddress(RvSipRegClientHandle h, RvSipTransportAddressType addrType,
                                       RvSipTransport transport, const char* address, RvUint16 port);

// ---------------------------------------------------------------------------------------------
// Call legs (dialogs): enumerations and event handlers
// ---------------------------------------------------------------------------------------------
enum RvSipCallLegState : int32_t {
    RVSIP_CALL_LEG_STATE_UNDEFINED = -1,
    RVSIP_CALL_LEG_STATE_IDLE = 0,
    RVSIP_CALL_LEG_STATE_INVITING = 1,
    RVSIP_CALL_LEG_STATE_REDIRECTED = 2,
    RVSIP_CALL_LEG_STATE_UNAUTHENTICATED = 3,
    RVSIP_CALL_LEG_STATE_OFFERING = 4,
    RVSIP_CALL_LEG_STATE_ACCEPTED = 5,
    RVSIP_CALL_LEG_STATE_CONNECTED = 6,
    RVSIP_CALL_LEG_STATE_DISCONNECTED = 7,
    RVSIP_CALL_LEG_STATE_DISCONNECTING = 8,
    RVSIP_CALL_LEG_STATE_TERMINATED = 9,
    RVSIP_CALL_LEG_STATE_REMOTE_ACCEPTED = 10,
    RVSIP_CALL_LEG_STATE_CANCELLED = 11,
    RVSIP_CALL_LEG_STATE_CANCELLING = 12,
    RVSIP_CALL_LEG_STATE_PROCEEDING = 13,
    RVSIP_CALL_LEG_STATE_PROCEEDING_TIMEOUT = 14,
    RVSIP_CALL_LEG_STATE_MSG_SEND_FAILURE = 15,
};

enum RvSipCallLegStateChangeReason : int32_t {
    RVSIP_CALL_LEG_REASON_UNDEFINED = -1,
    RVSIP_CALL_LEG_REASON_LOCAL_INVITING = 0,       // an operation of the application
    RVSIP_CALL_LEG_REASON_REMOTE_INVITING,          // INVITE received
    RVSIP_CALL_LEG_REASON_LOCAL_ACCEPTED,           // own 2xx sent
    RVSIP_CALL_LEG_REASON_REMOTE_ACCEPTED,          // 2xx received
    RVSIP_CALL_LEG_REASON_REMOTE_ACK,               // ACK received
    RVSIP_CALL_LEG_REASON_REMOTE_PROVISIONAL_RESP,  // 1xx received
    RVSIP_CALL_LEG_REASON_REDIRECTED,               // 3xx received
    RVSIP_CALL_LEG_REASON_AUTH_NEEDED,              // 401 or 407 received
    RVSIP_CALL_LEG_REASON_REQUEST_FAILURE,          // other 4xx received
    RVSIP_CALL_LEG_REASON_SERVER_FAILURE,           // 5xx received
    RVSIP_CALL_LEG_REASON_GLOBAL_FAILURE,           // 6xx received
    RVSIP_CALL_LEG_REASON_LOCAL_REJECT,             // own 3xx-6xx sent
    RVSIP_CALL_LEG_REASON_LOCAL_DISCONNECTING,      // own BYE sent
    RVSIP_CALL_LEG_REASON_REMOTE_DISCONNECTED,      // BYE received
    RVSIP_CALL_LEG_REASON_DISCONNECTED,             // BYE answered
    RVSIP_CALL_LEG_REASON_LOCAL_CANCELLING,         // own CANCEL sent
    RVSIP_CALL_LEG_REASON_REMOTE_CANCELED,          // CANCEL received
    RVSIP_CALL_LEG_REASON_LOCAL_TIME_OUT,           // no answer in time (also a lost ACK)
    RVSIP_CALL_LEG_REASON_LOCAL_FAILURE,            // a message could not be sent
    RVSIP_CALL_LEG_REASON_CALL_TERMINATED,          // RvSipCallLegTerminate or the end of the call
};

// Re-INVITE (modify) states.
enum RvSipCallLegModifyState : int32_t {
    RVSIP_CALL_LEG_MODIFY_STATE_UNDEFINED = -1,
    RVSIP_CALL_LEG_MODIFY_STATE_IDLE = 0,
    RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_RCVD = 1,
    RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_RESPONSE_SENT = 2,
    RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_SENT = 3,
    RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_RESPONSE_RCVD = 4,
    RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_REMOTE_ACCEPTED = 5,
    RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_CANCELLING = 6,
    RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_PROCEEDING = 7,
    RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_CANCELLED = 8,
    RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_PROCEEDING_TIMEOUT = 9,
    RVSIP_CALL_LEG_MODIFY_STATE_MSG_SEND_FAILURE = 10,
};

enum RvSipCallLegReferState : int32_t {
    RVSIP_CALL_LEG_REFER_STATE_UNDEFINED = -1,
    RVSIP_CALL_LEG_REFER_STATE_REFER_IDLE = 0,
    RVSIP_CALL_LEG_REFER_STATE_REFER_SENT = 1,
    RVSIP_CALL_LEG_REFER_STATE_REFER_CANCELLING = 2,
    RVSIP_CALL_LEG_REFER_STATE_REFER_UNAUTHENTICATED = 3,
    RVSIP_CALL_LEG_REFER_STATE_REFER_REDIRECTED = 4,
    RVSIP_CALL_LEG_REFER_STATE_REFER_RCVD = 5,
    RVSIP_CALL_LEG_REFER_STATE_MSG_SEND_FAILURE = 6,
};

// States of a transaction inside a call leg (UPDATE, OPTIONS, MESSAGE, ...).
enum RvSipCallLegTranscState : int32_t {
    RVSIP_CALL_LEG_TRANSC_STATE_UNDEFINED = -1,
    RVSIP_CALL_LEG_TRANSC_STATE_IDLE = 0,
    RVSIP_CALL_LEG_TRANSC_STATE_SERVER_GEN_REQUEST_RCVD = 1,
    RVSIP_CALL_LEG_TRANSC_STATE_SERVER_GEN_FINAL_RESPONSE_SENT = 2,
    RVSIP_CALL_LEG_TRANSC_STATE_CLIENT_GEN_REQUEST_SENT = 3,
    RVSIP_CALL_LEG_TRANSC_STATE_CLIENT_GEN_PROCEEDING = 4,
    RVSIP_CALL_LEG_TRANSC_STATE_TERMINATED = 5,
    RVSIP_CALL_LEG_TRANSC_STATE_CLIENT_GEN_FINAL_RESPONSE_RCVD = 6,
    RVSIP_CALL_LEG_TRANSC_STATE_CLIENT_MSG_SEND_FAILURE = 7,
};

enum RvSipTransactionStateChangeReason : int32_t {
    RVSIP_TRANSC_REASON_UNDEFINED = -1,
    RVSIP_TRANSC_REASON_USER_COMMAND = 0,
    RVSIP_TRANSC_REASON_REQUEST_RECEIVED,
    RVSIP_TRANSC_REASON_RESPONSE_RECEIVED,
    RVSIP_TRANSC_REASON_RESPONSE_SENT,
    RVSIP_TRANSC_REASON_TIME_OUT,
    RVSIP_TRANSC_REASON_NETWORK_ERROR,
    RVSIP_TRANSC_REASON_TRANSACTION_TERMINATED,
};

// What the kit asks about the NOTIFY of a REFER (a REFER is never accepted, so it never asks).
enum RvSipCallLegReferNotifyEvents : int32_t {
    RVSIP_CALL_LEG_REFER_NOTIFY_UNDEFINED = -1,
    RVSIP_CALL_LEG_REFER_NOTIFY_SENT = 0,
    RVSIP_CALL_LEG_REFER_NOTIFY_RCVD = 1,
    RVSIP_CALL_LEG_REFER_NOTIFY_READY = 2,
};

enum RvSipSessionTimerRefresherPreference : int32_t {
    RVSIP_SESSION_EXPIRES_REFRESHER_NONE = 0,
    RVSIP_SESSION_EXPIRES_REFRESHER_LOCAL = 1,
    RVSIP_SESSION_EXPIRES_REFRESHER_REMOTE = 2,
    RVSIP_SESSION_EXPIRES_REFRESHER_DONT_CARE = 3,
};

// Method of a CSeq header.
enum RvSipMethodType : int32_t {
    RVSIP_METHOD_UNDEFINED = -1,
    RVSIP_METHOD_INVITE = 0,
    RVSIP_METHOD_ACK = 1,
    RVSIP_METHOD_BYE = 2,
    RVSIP_METHOD_REGISTER = 3,
    RVSIP_METHOD_REFER = 4,
    RVSIP_METHOD_NOTIFY = 5,
    RVSIP_METHOD_OTHER = 6,
    RVSIP_METHOD_PRACK = 7,
    RVSIP_METHOD_CANCEL = 8,
    RVSIP_METHOD_SUBSCRIBE = 9,
};

// Content-Type media types and subtypes (the _OTHER values carry a text).
enum RvSipMediaType : int32_t {
    RVSIP_MEDIATYPE_UNDEFINED = -1,
    RVSIP_MEDIATYPE_TEXT = 0,
    RVSIP_MEDIATYPE_IMAGE,
    RVSIP_MEDIATYPE_AUDIO,
    RVSIP_MEDIATYPE_VIDEO,
    RVSIP_MEDIATYPE_APPLICATION,
    RVSIP_MEDIATYPE_MULTIPART,
    RVSIP_MEDIATYPE_MESSAGE,
    RVSIP_MEDIATYPE_OTHER,
};
enum RvSipMediaSubType : int32_t {
    RVSIP_MEDIASUBTYPE_UNDEFINED = -1,
    RVSIP_MEDIASUBTYPE_PLAIN = 0,
    RVSIP_MEDIASUBTYPE_SDP,
    RVSIP_MEDIASUBTYPE_ISUP,
    RVSIP_MEDIASUBTYPE_QSIG,
    RVSIP_MEDIASUBTYPE_MIXED,
    RVSIP_MEDIASUBTYPE_ALTERNATIVE,
    RVSIP_MEDIASUBTYPE_DIGEST,
    RVSIP_MEDIASUBTYPE_RELATED,
    RVSIP_MEDIASUBTYPE_SIPFRAG,
    RVSIP_MEDIASUBTYPE_OTHER,
};

// Which text of a party header RvSipPartyHeaderGetStringLength measures.
enum RvSipPartyHeaderStringName : int32_t {
    RVSIP_PARTY_DISPLAY_NAME = 0,
    RVSIP_PARTY_TAG = 1,
};

// Call-leg events. Order for one call leg: created (incoming INVITE); message received before the
// state it causes; message to send once per message, before it is encoded (the handler may add
// headers and a body); state changes; Terminated last, after which nothing more is reported.
// Events set off by an operation are delivered inside that operation, in the calling thread.
typedef void (*RvSipCallLegCreatedEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle* phApp);
typedef void (*RvSipCallLegStateChangedEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hApp,
                                           RvSipCallLegState newState, RvSipCallLegStateChangeReason reason);
typedef RvStatus (*RvSipCallLegMsgToSendEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hApp,
                                            RvSipMsgHandle hMsg);
typedef RvStatus (*RvSipCallLegMsgReceivedEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hApp,
                                              RvSipMsgHandle hMsg);
typedef void (*RvSipCallLegModifyStateChangedEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hApp,
                                                 RvSipCallLegModifyState modifyState,
                                                 RvSipCallLegStateChangeReason reason);
typedef void (*RvSipCallLegReferStateChangedEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hApp,
                                                RvSipCallLegReferState referState,
                                                RvSipCallLegStateChangeReason reason);
typedef void (*RvSipCallLegReferNotifyEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hApp,
                                          RvSipCallLegReferNotifyEvents notification,
                                          RvSipCallLegStateChangeReason reason, RvInt16 statusCode,
                                          RvInt32 cseqStep);
// A request inside the call leg other than INVITE, ACK, BYE, CANCEL: the application takes it
// (*bAppHandleTransc true, then it answers in the request-received state) or leaves it to the kit
// (501; REFER 603).
typedef void (*RvSipCallLegTranscCreatedEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hApp,
                                            RvSipTranscHandle hTransc, RvSipAppTranscHandle* phAppTransc,
                                            RvBool* bAppHandleTransc);
typedef void (*RvSipCallLegTranscStateChangedEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hApp,
                                                 RvSipTranscHandle hTransc, RvSipAppTranscHandle hAppTransc,
                                                 RvSipCallLegTranscState newState,
                                                 RvSipTransactionStateChangeReason reason);
typedef void (*RvSipCallLegReservedEv)(void);

struct RvSipCallLegEvHandlers {
    RvSipCallLegCreatedEv pfnCallLegCreatedEvHandler;                 // 0
    RvSipCallLegStateChangedEv pfnStateChangedEvHandler;              // 1
    RvSipCallLegMsgToSendEv pfnMsgToSendEvHandler;                    // 2
    RvSipCallLegMsgReceivedEv pfnMsgReceivedEvHandler;                // 3
    RvSipCallLegModifyStateChangedEv pfnModifyStateChangedEvHandler;  // 4
    RvSipCallLegReservedEv pfnReserved5_8[4];                         // 5-8
    RvSipCallLegReferStateChangedEv pfnReferStateChangedEvHandler;    // 9
    RvSipCallLegReferNotifyEv pfnReferNotifyEvHandler;                // 10
    RvSipCallLegReservedEv pfnReserved11_19[9];                       // 11-19
    RvSipCallLegTranscCreatedEv pfnTranscCreatedEvHandler;            // 20
    RvSipCallLegTranscStateChangedEv pfnTranscStateChangedEvHandler;  // 21
    RvSipCallLegReservedEv pfnReserved22_24[3];                       // 22-24
};
static_assert(sizeof(RvSipCallLegEvHandlers) == 25 * sizeof(void (*)(void)), "25 call-leg slots");

RvStatus RvSipCallLegMgrSetEvHandlers(RvSipCallLegMgrHandle hMgr, const RvSipCallLegEvHandlers* handlers,
                                      RvInt32 size);

typedef void (*RvSipTransactionCreatedEv)(RvSipTranscHandle hTransc, void* context,
                                          RvSipAppTranscHandle* phAppTransc, RvBool* bAppHandleTransc);
typedef void (*RvSipTransactionStateChangedEv)(RvSipTranscHandle hTransc, RvSipAppTranscHandle hApp,
                                               RvInt32 newState, RvInt32 reason);
typedef RvStatus (*RvSipTransactionMsgToSendEv)(RvSipTranscHandle hTransc, RvSipAppTranscHandle hApp,
                                                RvSipMsgHandle hMsg);
typedef RvStatus (*RvSipTransactionMsgReceivedEv)(RvSipTranscHandle hTransc, RvSipAppTranscHandle hApp,
                                                  RvSipMsgHandle hMsg);
typedef void (*RvSipTransactionReservedEv)(void);

struct RvSipTransactionEvHandlers {
    RvSipTransactionCreatedEv pfnEvTransactionCreated;   // 0
    RvSipTransactionStateChangedEv pfnEvStateChanged;    // 1
    RvSipTransactionMsgToSendEv pfnEvMsgToSend;          // 2
    RvSipTransactionMsgReceivedEv pfnEvMsgReceived;      // 3
    RvSipTransactionReservedEv pfnReserved4_11[8];       // 4-11
};
static_assert(sizeof(RvSipTransactionEvHandlers) == 12 * sizeof(void (*)(void)), "12 transaction slots");

RvStatus RvSipTransactionMgrSetEvHandlers(RvSipTranscMgrHandle hMgr, void* context,
                                          const RvSipTransactionEvHandlers* handlers, RvInt32 size);

// Stand-alone transactions on the RFC 3261 state machines (client and server, INVITE and
// non-INVITE). A received request that matches no transaction creates a server transaction, offered
// to the created handler; one the application does not take is answered by the kit: 481 when it
// names a dialog (To tag) or is a BYE, 200 with Allow to OPTIONS, 480 to INVITE and MESSAGE, 501 to
// any other method. A CANCEL is answered 200 and its INVITE 487 (481 when no INVITE matches).
// Retransmitted requests are absorbed by their transaction. Events: created, message received
// before the state it causes, message to send before it is written, state changes, Terminated last.
RvStatus RvSipTranscMgrCreateTransaction(RvSipTranscMgrHandle hMgr, RvSipAppTranscHandle hApp,
                                         RvSipTranscHandle* hTransc);
RvStatus RvSipTransactionGetNewPartyHeaderHandle(RvSipTranscHandle h, RvSipPartyHeaderHandle* hParty);
RvStatus RvSipTransactionSetFromHeader(RvSipTranscHandle h, RvSipPartyHeaderHandle hFrom);
RvStatus RvSipTransactionSetToHeader(RvSipTranscHandle h, RvSipPartyHeaderHandle hTo);
RvStatus RvSipTransactionSetOutboundAddress(RvSipTranscHandle h, const char* ipAddress, RvUint16 port);
// Sends a request ("INVITE", "OPTIONS", ...) to the Request-URI text; INVITE runs on an INVITE
// client transaction (a 3xx-6xx is acknowledged by the transaction itself).
RvStatus RvSipTransactionRequest(RvSipTranscHandle h, const char* method, const char* requestUri);
// Answers a received request (server transactions): provisional or final, reason null for the
// usual text.
RvStatus RvSipTransactionRespond(RvSipTranscHandle h, RvUint16 code, const char* reason);
RvStatus RvSipTransactionGetCurrentState(RvSipTranscHandle h, RvSipTransactionState* state);
RvStatus RvSipTransactionGetMethodStr(RvSipTranscHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen);
RvStatus RvSipTransactionGetResponseCode(RvSipTranscHandle h, RvUint16* code);
// Ends the transaction at once: it sends nothing more and reports Terminated.
RvStatus RvSipTransactionTerminate(RvSipTranscHandle h);

// Further stand-alone transaction operations.
RvStatus RvSipTransactionGetReceivedMsg(RvSipTranscHandle h, RvSipMsgHandle* hMsg);  // last received
// The message the transaction is about to send (request before RvSipTransactionMake/Request,
// response before RvSipTransactionRespond); edits go out with it.
RvStatus RvSipTransactionGetOutboundMsg(RvSipTranscHandle h, RvSipMsgHandle* hMsg);
// Sets From, To (texts "From:<sip:..>") and the Request-URI text and sends the request; cseqStep -1
// lets the kit choose.
RvStatus RvSipTransactionMake(RvSipTranscHandle h, const char* from, const char* to, const char* requestUri,
                              RvInt32 cseqStep, const char* method);
// Reliable provisional responses (RFC 3262) are not carried: RV_ERROR_NOTSUPPORTED.
RvStatus RvSipTransactionRespondReliable(RvSipTranscHandle h, RvUint16 code, const char* reason);
RvStatus RvSipTransactionGetCSeqStep(RvSipTranscHandle h, RvInt32* cseqStep);
RvStatus RvSipTransactionGetToHeader(RvSipTranscHandle h, RvSipPartyHeaderHandle* hTo);
RvStatus RvSipTransactionGetFromHeader(RvSipTranscHandle h, RvSipPartyHeaderHandle* hFrom);
RvStatus RvSipTransactionGetRequestUri(RvSipTranscHandle h, RvSipAddressHandle* hUri);
// A stand-alone address owned by the transaction (for RvSipTransactionAck's Request-URI).
RvStatus RvSipTransactionGetNewAddressHandle(RvSipTranscHandle h, RvSipAddressType type, RvSipAddressHandle* hAddr);
// The Call-ID of the request the transaction will send (before RvSipTransactionRequest); none set:
// the kit makes one.
RvStatus RvSipTransactionSetCallId(RvSipTranscHandle h, const char* callId);
// CANCEL of the own INVITE (RFC 3261 9.1): sent once a provisional response has come, until then it
// waits; -11 for a non-INVITE or an answered INVITE.
RvStatus RvSipTransactionCancel(RvSipTranscHandle h);
// ACK for a 2xx to the own INVITE (RFC 3261 13.2.2.4), outside the transaction: to hRequestUri, or
// with 0 to the 2xx's Contact (through the outbound address when one is set). The transaction ends
// at its 2xx, so the ACK is asked for inside that final-response event; a 3xx-6xx is acknowledged by
// the transaction itself (-11).
RvStatus RvSipTransactionAck(RvSipTranscHandle h, RvSipAddressHandle hRequestUri);
// Where the request goes in place of the Request-URI's host: a name, resolved when the request is sent.
RvStatus RvSipTransactionSetOutboundHostName(RvSipTranscHandle h, const char* hostName, RvUint16 port);
// UDP only: another transport is RV_ERROR_NOTSUPPORTED.
RvStatus RvSipTransactionSetOutboundTransport(RvSipTranscHandle h, RvSipTransport transport);
// The own address and port written in the request's Via and Contact (UDP IPv4; the kit's one socket
// sends it, so only an address of that socket and its port are taken). Get writes at most 48 bytes
// with the NUL into address; -1003 for another kind of address.
RvStatus RvSipTransactionGetLocalAddress(RvSipTranscHandle h, RvSipTransportAddressType addrType,
                                         RvSipTransport transport, char* address, RvUint16* port);
RvStatus RvSipTransactionSetLocalAddress(RvSipTranscHandle h, RvSipTransportAddressType addrType,
                                         RvSipTransport transport, const char* address, RvUint16 port);
// Persistent connections are not carried (UDP only): RV_ERROR_NOTSUPPORTED.
RvStatus RvSipTransactionSetPersistency(RvSipTranscHandle h, RvBool persistent);

// ---------------------------------------------------------------------------------------------
// Call legs: a dialog over the INVITE transactions. Fixed slots (maxCallLegs).
// ---------------------------------------------------------------------------------------------
RvStatus RvSipCallLegMgrCreateCallLeg(RvSipCallLegMgrHandle hMgr, RvSipAppCallLegHandle hApp,
                                      RvSipCallLegHandle* hCallLeg);
// Sets From and To from texts ("From:<sip:..>", "To:<sip:..>") and sends INVITE (state Inviting).
// The Request-URI is the To address; the message-to-send event comes before it is sent.
RvStatus RvSipCallLegMake(RvSipCallLegHandle h, const char* from, const char* to);
RvStatus RvSipCallLegAccept(RvSipCallLegHandle h);  // 200 to the pending INVITE or re-INVITE
RvStatus RvSipCallLegReject(RvSipCallLegHandle h, RvUint16 code);
RvStatus RvSipCallLegProvisionalResponse(RvSipCallLegHandle h, RvUint16 code);
// Reliable provisional responses (RFC 3262) are not carried: RV_ERROR_NOTSUPPORTED, nothing sent.
RvStatus RvSipCallLegProvisionalResponseReliable(RvSipCallLegHandle h, RvUint16 code);
// CANCEL of the own INVITE; sent once a provisional response has come (until then it waits).
RvStatus RvSipCallLegCancel(RvSipCallLegHandle h);
// Ends the call: CANCEL while Inviting or Proceeding, BYE once Accepted and ACKed or Connected.
RvStatus RvSipCallLegDisconnect(RvSipCallLegHandle h);
// Ends the call leg without signalling: Terminated is reported inside this call and nothing after.
RvStatus RvSipCallLegTerminate(RvSipCallLegHandle h);
// The ACK for the 2xx to the own INVITE, at once, in Remote Accepted (inside its state event), then
// Connected; else the kit sends it itself when the event returns. -11 in any other state.
RvStatus RvSipCallLegAck(RvSipCallLegHandle h);
// Sends INVITE (state Inviting) from the From and To set by RvSipCallLegSetFromHeader/SetToHeader.
RvStatus RvSipCallLegConnect(RvSipCallLegHandle h);
RvStatus RvSipCallLegModify(RvSipCallLegHandle h);    // re-INVITE
// After Unauthenticated (inside its state event): INVITE again with a digest for the challenge (the
// authenticator's callbacks). The kit does this itself when the event returns.
RvStatus RvSipCallLegAuthenticate(RvSipCallLegHandle h);
RvStatus RvSipCallLegGetCurrentState(RvSipCallLegHandle h, RvSipCallLegState* state);
RvStatus RvSipCallLegGetCallId(RvSipCallLegHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen);
// The message about to be sent by the next operation (INVITE of RvSipCallLegMake, the response of
// Accept/Reject/ProvisionalResponse, ...): what is put in it goes out with that message.
RvStatus RvSipCallLegGetOutboundMsg(RvSipCallLegHandle h, RvSipMsgHandle* hMsg);
RvStatus RvSipCallLegGetReceivedMsg(RvSipCallLegHandle h, RvSipMsgHandle* hMsg);  // the last one received
RvStatus RvSipCallLegGetToHeader(RvSipCallLegHandle h, RvSipPartyHeaderHandle* hTo);
RvStatus RvSipCallLegGetFromHeader(RvSipCallLegHandle h, RvSipPartyHeaderHandle* hFrom);
RvStatus RvSipCallLegGetNewPartyHeaderHandle(RvSipCallLegHandle h, RvSipPartyHeaderHandle* hParty);
RvStatus RvSipCallLegSetToHeader(RvSipCallLegHandle h, RvSipPartyHeaderHandle hTo);
RvStatus RvSipCallLegSetFromHeader(RvSipCallLegHandle h, RvSipPartyHeaderHandle hFrom);
RvStatus RvSipCallLegGetNewAddressHandle(RvSipCallLegHandle h, RvSipAddressType type, RvSipAddressHandle* hAddr);
RvStatus RvSipCallLegSetLocalContactAddress(RvSipCallLegHandle h, RvSipAddressHandle hAddr);
RvStatus RvSipCallLegSetRemoteContactAddress(RvSipCallLegHandle h, RvSipAddressHandle hAddr);
// The Contact addresses: *hAddr 0 when none is known.
RvStatus RvSipCallLegGetLocalContactAddress(RvSipCallLegHandle h, RvSipAddressHandle* hAddr);
RvStatus RvSipCallLegGetRemoteContactAddress(RvSipCallLegHandle h, RvSipAddressHandle* hAddr);
// The own address and port of the call leg's Via and Contact; as for stand-alone transactions.
RvStatus RvSipCallLegGetLocalAddress(RvSipCallLegHandle h, RvSipTransportAddressType addrType,
                                     RvSipTransport transport, char* address, RvUint16* port);
RvStatus RvSipCallLegSetLocalAddress(RvSipCallLegHandle h, RvSipTransportAddressType addrType,
                                     RvSipTransport transport, const char* address, RvUint16 port);
// Where the call leg's requests go before the route set is known (a proxy); none: the To address.
RvStatus RvSipCallLegSetOutboundAddress(RvSipCallLegHandle h, const char* ipAddress, RvUint16 port);

// REFER subscriptions (RFC 3515) and session timers (RFC 4028) are not carried: a received REFER is
// reported in the refer state Refer Rcvd (with a refer handler registered) and can only be refused;
// unanswered when the event returns, the kit answers it 603. The others return RV_ERROR_NOTSUPPORTED.
// RvSipCallLegReferReject answers the received REFER with a 3xx-6xx; RvSipCallLegReferEnd ends it
// (603 when still unanswered). Both return the refer state to Idle; -11 without a received REFER.
RvStatus RvSipCallLegRefer(RvSipCallLegHandle h, RvSipReferToHeaderHandle hReferTo,
                           RvSipReferredByHeaderHandle hReferredBy);
RvStatus RvSipCallLegReferGetCurrentState(RvSipCallLegHandle h, RvSipCallLegReferState* state);
RvStatus RvSipCallLegReferNotify(RvSipCallLegHandle h, RvInt16 statusCode, RvInt32 cseqStep);
RvStatus RvSipCallLegReferReject(RvSipCallLegHandle h, RvUint16 code);
RvStatus RvSipCallLegReferEnd(RvSipCallLegHandle h);
RvStatus RvSipCallLegReferCancel(RvSipCallLegHandle h);
RvStatus RvSipCallLegGetNewReferToHeaderHandle(RvSipCallLegHandle h, RvSipReferToHeaderHandle* hHeader);
RvStatus RvSipCallLegGetNewReferredByHeaderHandle(RvSipCallLegHandle h, RvSipReferredByHeaderHandle* hHeader);
RvStatus RvSipCallLegGetNewReplacesHeaderHandle(RvSipCallLegHandle h, RvSipReplacesHeaderHandle* hHeader);
RvStatus RvSipCallLegSetReplacesHeader(RvSipCallLegHandle h, RvSipReplacesHeaderHandle hHeader);
RvStatus RvSipReferToHeaderParse(RvSipReferToHeaderHandle h, const char* text);
RvStatus RvSipReferredByHeaderParse(RvSipReferredByHeaderHandle h, const char* text);
RvStatus RvSipReplacesHeaderConstructInReferToHeader(RvSipReferToHeaderHandle hReferTo,
                                                     RvSipReplacesHeaderHandle* hReplaces);
RvStatus RvSipReplacesHeaderParse(RvSipReplacesHeaderHandle h, const char* text);
RvStatus RvSipCallLegSessionTimerSetPreferenceParams(RvSipCallLegHandle h, RvInt32 sessionExpires, RvInt32 minSE,
                                                     RvSipSessionTimerRefresherPreference refresher);
RvStatus RvSipCallLegTranscSessionTimerSetPreferenceParams(RvSipCallLegHandle h, RvSipTranscHandle hTransc,
                                                           RvInt32 sessionExpires, RvInt32 minSE,
                                                           RvSipSessionTimerRefresherPreference refresher);
RvStatus RvSipCallLegSessionTimerSetAlertTime(RvSipCallLegHandle h, RvInt32 alertTime);
RvStatus RvSipCallLegTranscSessionTimerGeneralRefresh(RvSipCallLegHandle h, const char* method,
                                                      RvInt32 sessionExpires, RvInt32 minSE,
                                                      RvSipSessionTimerRefresherPreference refresher,
                                                      RvSipTranscHandle* hTransc);
// A 401 (WWW-Authenticate) or 407 (Proxy-Authenticate) with a Digest MD5 challenge (RFC 3261 22.1)
// to the peer's pending INVITE (hTransc 0) or to a request of the dialog the application took. A
// refused INVITE ends the call leg. domain and opaque may be null; reason null for the usual text.
RvStatus RvSipCallLegRespondUnauthenticatedDigest(RvSipCallLegHandle h, RvSipTranscHandle hTransc, RvUint16 code,
                                                  const char* reason, const char* realm, const char* domain,
                                                  const char* nonce, const char* opaque, RvBool stale);

// Transactions inside a call leg (UPDATE, OPTIONS, MESSAGE, INFO, ...).
RvStatus RvSipCallLegTranscCreate(RvSipCallLegHandle h, RvSipAppTranscHandle hAppTransc, RvSipTranscHandle* hTransc);
// Sends method in the dialog on *hTransc (created by RvSipCallLegTranscCreate; 0: a new one, which
// is written back).
RvStatus RvSipCallLegTranscRequest(RvSipCallLegHandle h, const char* method, RvSipTranscHandle* hTransc);
RvStatus RvSipCallLegTranscResponse(RvSipCallLegHandle h, RvSipTranscHandle hTransc, RvUint16 code);
RvStatus RvSipCallLegTranscTerminate(RvSipCallLegHandle h, RvSipTranscHandle hTransc);

// ---------------------------------------------------------------------------------------------
// Message bodies and Content-Type headers
// ---------------------------------------------------------------------------------------------
// A stand-alone body on a page of the given pool (the page holds it until it is freed).
RvStatus RvSipBodyConstruct(RvSipMsgMgrHandle hMsgMgr, HRPOOL hPool, HPAGE hPage, RvSipBodyHandle* hBody);
RvStatus RvSipBodyConstructInMsg(RvSipMsgHandle hMsg, RvSipBodyHandle* hBody);
RvStatus RvSipBodyCopy(RvSipBodyHandle hDest, RvSipBodyHandle hSource);  // text and Content-Type
RvStatus RvSipBodyGetBodyStr(RvSipBodyHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen);
RvStatus RvSipBodySetBodyStr(RvSipBodyHandle h, const char* text, RvInt32 length);  // length -1: strlen
RvSipContentTypeHeaderHandle RvSipBodyGetContentType(RvSipBodyHandle h);          // 0: none
RvStatus RvSipBodySetContentType(RvSipBodyHandle h, RvSipContentTypeHeaderHandle hContentType);
RvSipBodyHandle RvSipMsgGetBodyObject(RvSipMsgHandle hMsg);                         // 0: no body
RvStatus RvSipMsgSetBodyObject(RvSipMsgHandle hMsg, RvSipBodyHandle hBody);        // a copy goes in
// The Content-Type header of the message from a text ("text/plain; boundary=x").
RvStatus RvSipMsgSetContentTypeHeader(RvSipMsgHandle hMsg, const char* text);
// The body text of a message (received or outgoing); -1003 without a body.
RvStatus RvSipGetBody(RvSipMsgHandle hMsg, char* buf, RvUint32 bufSize, RvUint32* actualLen);
// The message's Content-Type as text ("type/subtype;params"); -1003 without one.
RvStatus ContentTypeHeaderConsecutiveEncode(RvSipMsgHandle hMsg, char* buf, RvUint32 bufSize, RvUint32* actualLen);
RvStatus RvSipContentTypeHeaderConstructInBody(RvSipBodyHandle hBody, RvSipContentTypeHeaderHandle* hContentType);
RvStatus RvSipContentTypeHeaderSetMediaType(RvSipContentTypeHeaderHandle h, RvSipMediaType type, const char* text);
RvStatus RvSipContentTypeHeaderSetMediaSubType(RvSipContentTypeHeaderHandle h, RvSipMediaSubType subType,
                                               const char* text);
RvSipMediaType RvSipContentTypeHeaderGetMediaType(RvSipContentTypeHeaderHandle h);
RvSipMediaSubType RvSipContentTypeHeaderGetMediaSubType(RvSipContentTypeHeaderHandle h);
RvStatus RvSipContentTypeHeaderSetBoundary(RvSipContentTypeHeaderHandle h, const char* boundary);
RvStatus RvSipContentTypeHeaderGetBoundary(RvSipContentTypeHeaderHandle h, char* buf, RvUint32 bufSize,
                                           RvUint32* actualLen);  // -1003 without one

// CSeq and party headers of a message.
RvSipCSeqHeaderHandle RvSipMsgGetCSeqHeader(RvSipMsgHandle hMsg);
RvSipMethodType RvSipCSeqHeaderGetMethodType(RvSipCSeqHeaderHandle h);
RvStatus RvSipCSeqHeaderGetStrMethod(RvSipCSeqHeaderHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen);
// The header as text ("To: ..." form without the name: the value) on a new page of hPool.
RvStatus RvSipPartyHeaderEncode(RvSipPartyHeaderHandle h, HRPOOL hPool, HPAGE* hPage, RvUint32* length);
RvUint32 RvSipPartyHeaderGetStringLength(RvSipPartyHeaderHandle h, RvSipPartyHeaderStringName name);  // with NUL
RvStatus RvSipPartyHeaderGetDisplayName(RvSipPartyHeaderHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen);

// A dotted IPv4 text into 4 bytes in network order.
RvStatus RvSipTransportConvertStringToIp(RvSipTransportMgrHandle hTransportMgr, const char* text,
                                         RvSipTransportAddressType addrType, RvUint8* ip);

// The dialog seam for what no call leg of the kit holds: requests and responses that belong to no
// transaction. An ACK for a 2xx and a 2xx that arrives after its INVITE transaction ended go to
// onStray; a request with a To tag goes to onInDialog, which answers true when a dialog takes it
// (else the kit answers 481). With a call-leg created handler registered, a new INVITE makes a call
// leg, and the call legs' own requests, ACKs and 2xx never reach these hooks.
// Both run inside the kit, with the received message.
struct RvSipDialogHooks {
    void (*onStray)(RvSipMsgHandle hMsg, void* context);
    RvBool (*onInDialog)(RvSipMsgHandle hMsg, RvSipTranscHandle hTransc, void* context);
    void* context;
};
RvStatus RvSipStackSetDialogHooks(RvSipStackHandle hStack, const RvSipDialogHooks* hooks);

// ---------------------------------------------------------------------------------------------
// SDP library manager (the library itself comes with calls).
// ---------------------------------------------------------------------------------------------
RvStatus rvSdpMgrConstruct(void);
void rvSdpMgrDestruct(void);

#include "sipkit_sdp.h"
