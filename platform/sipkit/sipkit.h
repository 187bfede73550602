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
// Call legs and stand-alone transactions: their managers and handler records exist; the objects
// themselves come with calls.
// ---------------------------------------------------------------------------------------------
typedef void (*RvSipCallLegCreatedEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle* phApp);
typedef void (*RvSipCallLegStateChangedEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hApp,
                                           RvInt32 newState, RvInt32 reason);
typedef RvStatus (*RvSipCallLegMsgToSendEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hApp,
                                            RvSipMsgHandle hMsg);
typedef RvStatus (*RvSipCallLegMsgReceivedEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hApp,
                                              RvSipMsgHandle hMsg);
typedef void (*RvSipCallLegModifyStateChangedEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hApp,
                                                 RvInt32 modifyState, RvInt32 reason);
typedef void (*RvSipCallLegReferStateChangedEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hApp,
                                                RvInt32 referState, RvInt32 reason);
typedef void (*RvSipCallLegReferNotifyEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hApp,
                                          RvInt32 notification, RvInt32 reason, RvInt16 statusCode,
                                          RvInt32 cseqStep);
typedef void (*RvSipCallLegTranscCreatedEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hApp,
                                            RvSipTranscHandle hTransc, RvSipAppTranscHandle* phAppTransc,
                                            RvBool* bAppHandleTransc);
typedef void (*RvSipCallLegTranscStateChangedEv)(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hApp,
                                                 RvSipTranscHandle hTransc, RvSipAppTranscHandle hAppTransc,
                                                 RvInt32 newState, RvInt32 reason);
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

// ---------------------------------------------------------------------------------------------
// SDP library manager (the library itself comes with calls).
// ---------------------------------------------------------------------------------------------
RvStatus rvSdpMgrConstruct(void);
void rvSdpMgrDestruct(void);

#include "sipkit_sdp.h"
