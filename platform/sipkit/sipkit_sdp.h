// The kit's SDP library: session descriptions (RFC 4566) parsed, edited and encoded.
//
// A message is one fixed record that its caller owns (no shared state: any number of threads may each
// work on their own message). Its text lives in the record's own text area, its lines in the record's
// own line table; a message that would outgrow either is refused (parse or edit status), never grown.
// Pointers that the getters return (media descriptions, rtpmaps, attributes, texts) stay valid until
// the next removal from the same message. A message must not be copied byte-wise (it points to itself).
//
// Encoding writes the lines in RFC 4566 order, each ended by CR LF: v=, o=, s=, i=, u=, e=, p=, c=,
// b=, t= (with its r= lines), z=, k=, the session's attributes, its rtpmaps, lines of unknown type,
// its connection mode; then each media description: m= with its formats in the order added, i=, c=,
// b=, k=, its attributes in the order added, lines of unknown type, its rtpmaps in the order added,
// its connection mode.
#pragma once

#include "sipkit.h"

enum RvSdpNetType {
    RV_SDPNETTYPE_NOTSET = 0,
    RV_SDPNETTYPE_IN = 101,
    RV_SDPNETTYPE_ATM = 102,
    RV_SDPNETTYPE_LOCAL = 103,
    RV_SDPNETTYPE_OTHER = 104,
    RV_SDPNETTYPE_TN = 105,
    RV_SDPNETTYPE_ANY = 106,
    RV_SDPNETTYPE_IGNORE = 107,
    RV_SDPNETTYPE_UNKNOWN = 156,
};

enum RvSdpAddrType {
    RV_SDPADDRTYPE_NOTSET = 0,
    RV_SDPADDRTYPE_IP4 = 108,
    RV_SDPADDRTYPE_IP6 = 109,
    RV_SDPADDRTYPE_ENDPOINT = 110,
    RV_SDPADDRTYPE_NSAP = 111,
    RV_SDPADDRTYPE_E164 = 112,
    RV_SDPADDRTYPE_GWID = 113,
    RV_SDPADDRTYPE_ALIAS = 114,
    RV_SDPADDRTYPE_RFC2543 = 115,
    RV_SDPADDRTYPE_ANY = 106,
    RV_SDPADDRTYPE_IGNORE = 107,
    RV_SDPADDRTYPE_UNKNOWN = 157,
};

enum RvSdpMediaType {
    RV_SDPMEDIATYPE_NOTSET = 0,
    RV_SDPMEDIATYPE_AUDIO = 116,
    RV_SDPMEDIATYPE_NAS = 117,
    RV_SDPMEDIATYPE_VIDEO = 118,
    RV_SDPMEDIATYPE_APP = 119,
    RV_SDPMEDIATYPE_DATA = 120,
    RV_SDPMEDIATYPE_IMAGE = 121,
    RV_SDPMEDIATYPE_CONTROL = 122,
    RV_SDPMEDIATYPE_UNKNOWN = 158,
};

enum RvSdpProtocol {
    RV_SDPPROTOCOL_NOTSET = 0,
    RV_SDPPROTOCOL_RTP = 123,      // RTP/AVP
    RV_SDPPROTOCOL_LOCAL = 103,
    RV_SDPPROTOCOL_ATM = 124,
    RV_SDPPROTOCOL_UDP = 125,
    RV_SDPPROTOCOL_TCP = 126,
    RV_SDPPROTOCOL_UNKNOWN = 159,
};

enum RvSdpConnectionMode {
    RV_SDPCONNECTMODE_NOTSET = 0,
    RV_SDPCONNECTMODE_SENDONLY = 145,
    RV_SDPCONNECTMODE_RECVONLY = 146,
    RV_SDPCONNECTMODE_SENDRECV = 147,
    RV_SDPCONNECTMODE_INACTIVE = 148,
};

// Result of a parse: 0 or more when the text was read, negative when it was refused.
enum RvSdpParseStatus {
    RV_SDPPARSER_STOP_ZERO = 0,          // the whole text was read
    RV_SDPPARSER_STOP_NOTSDP = -1,       // the text does not begin with a v= line
    RV_SDPPARSER_STOP_ALLOCFAIL = -2,    // the description does not fit the message record
    RV_SDPPARSER_STOP_ERROR = -3,        // no text
};

// Result of an encoding or an edit.
enum RvSdpStatus {
    RV_SDPSTATUS_OK = 0,
    RV_SDPSTATUS_ENCODEFAILBUF = -1,     // the text does not fit the area
    RV_SDPSTATUS_ALLOCFAIL = -2,         // the message record is full
    RV_SDPSTATUS_ILLEGAL_SET = -3,       // bad argument
};

// The allocator on which messages are built: a 16-byte record on a kit pool. Each message is a fixed
// record of its own; the allocator counts the messages built on it.
struct RvSdpAlloc {
    RvUint32 magic;
    HRPOOL hPool;
    RvUint32 liveMsgs;
    RvUint32 reserved;
};
static_assert(sizeof(RvSdpAlloc) == 16, "the SDP allocator record is 16 bytes");

enum {
    RV_SDP_MAX_MEDIA = 16,       // media descriptions of one message
    RV_SDP_MAX_ITEMS = 320,      // lines and formats of one message (all but v=, o=, s=, the session c=, m=)
    RV_SDP_TEXT_SIZE = 6144,     // bytes of text of one message
};

struct RvSdpMsg;

// One kept line or format of a message: an rtpmap, an attribute, a format or any other line.
struct RvSdpItem {
    RvSdpMsg* msg;
    RvUint8 kind;
    RvUint8 owner;       // 0 the session, k + 1 the k-th media description
    RvUint16 s1, s2, s3; // texts (offsets into the message's text area; 0 is the empty text)
    RvInt32 n1, n2;
};
typedef RvSdpItem RvSdpRtpMap;
typedef RvSdpItem RvSdpAttribute;

struct RvSdpOrigin {
    RvSdpMsg* msg;
    RvUint16 user, sessionId, version, netType, addrType, address;
};

struct RvSdpConnection {
    RvSdpMsg* msg;
    RvUint16 netType, addrType, address;
};

struct RvSdpMediaDescr {
    RvSdpMsg* msg;
    RvUint16 mediaType, protocol, badText;  // badText: the whole m= value when it could not be read
    RvInt32 port, numPorts;
};

struct RvSdpMsg {
    RvUint32 magic;
    RvSdpAlloc* alloc;
    RvUint16 version, sessionName;
    RvUint8 hasOrigin, hasConnection, hasSessionName, reserved;
    RvSdpOrigin origin;
    RvSdpConnection connection;
    RvInt32 numMedia, numItems, textUsed;
    RvSdpMediaDescr media[RV_SDP_MAX_MEDIA];
    RvSdpItem items[RV_SDP_MAX_ITEMS];
    char text[RV_SDP_TEXT_SIZE];
};

// Allocator
RvStatus RvSdpAllocConstruct(HRPOOL hPool, RvSdpAlloc* alloc);
void RvSdpAllocDestruct(RvSdpAlloc* alloc);

// Message: construct empty, construct by parsing, destruct, encode.
RvSdpMsg* rvSdpMsgConstructA(RvSdpMsg* msg, RvSdpAlloc* alloc);
// Parses *len bytes of text (or up to its NUL); *len becomes the bytes read. Null when refused, with
// a negative status. Lines that cannot be read are skipped; unknown lines and attributes are kept.
RvSdpMsg* rvSdpMsgConstructParseA(RvSdpMsg* msg, const char* text, int* len, RvSdpParseStatus* status,
                                  RvSdpAlloc* alloc);
void rvSdpMsgDestruct(RvSdpMsg* msg);
// Writes the text and a NUL into buf; returns the NUL's position, or null with a negative status when
// the text and its NUL do not fit size bytes.
char* rvSdpMsgEncodeToBuf(const RvSdpMsg* msg, char* buf, int size, RvSdpStatus* status);

// Session lines
const char* rvSdpMsgGetVersion(const RvSdpMsg* msg);
RvSdpStatus rvSdpMsgSetOrigin(RvSdpMsg* msg, const char* user, const char* sessionId, const char* version,
                              RvSdpNetType netType, RvSdpAddrType addrType, const char* address);
// Null when the message has no o= line.
const RvSdpOrigin* rvSdpMsgGetOrigin(const RvSdpMsg* msg);
const char* rvSdpOriginGetUsername(const RvSdpOrigin* o);
const char* rvSdpOriginGetSessionId(const RvSdpOrigin* o);
const char* rvSdpOriginGetVersion(const RvSdpOrigin* o);
const char* rvSdpOriginGetNetTypeStr(const RvSdpOrigin* o);
const char* rvSdpOriginGetAddressTypeStr(const RvSdpOrigin* o);
const char* rvSdpOriginGetAddress(const RvSdpOrigin* o);
RvSdpStatus rvSdpMsgSetSessionName(RvSdpMsg* msg, const char* name);
const char* rvSdpMsgGetSessionName(const RvSdpMsg* msg);  // null without s=
RvSdpStatus rvSdpMsgSetConnection(RvSdpMsg* msg, RvSdpNetType netType, RvSdpAddrType addrType,
                                  const char* address);
// The session-level c= line; null without one.
const RvSdpConnection* rvSdpMsgGetConnection(const RvSdpMsg* msg);
const char* rvSdpConnectionGetNetTypeStr(const RvSdpConnection* c);
const char* rvSdpConnectionGetAddressTypeStr(const RvSdpConnection* c);
const char* rvSdpConnectionGetAddress(const RvSdpConnection* c);
RvSdpStatus rvSdpMsgAddSessionTime(RvSdpMsg* msg, RvUint32 start, RvUint32 stop);
int rvSdpMsgGetNumOfSessionTime(const RvSdpMsg* msg);
// Session-level attributes and rtpmaps.
RvSdpAttribute* rvSdpMsgAddAttr(RvSdpMsg* msg, const char* name, const char* value);
int rvSdpMsgGetNumOfAttr(const RvSdpMsg* msg);
RvSdpAttribute* rvSdpMsgGetAttribute(const RvSdpMsg* msg, int index);
int rvSdpMsgGetNumOfRtpMap(const RvSdpMsg* msg);
RvSdpStatus rvSdpMsgRemoveRtpMap(RvSdpMsg* msg, int index);

// Media descriptions
RvSdpMediaDescr* rvSdpMsgAddMediaDescr(RvSdpMsg* msg, RvSdpMediaType mediaType, RvInt32 port,
                                       RvSdpProtocol protocol);
int rvSdpMsgGetNumOfMediaDescr(const RvSdpMsg* msg);
RvSdpMediaDescr* rvSdpMsgGetMediaDescr(const RvSdpMsg* msg, int index);
RvSdpStatus rvSdpMsgRemoveMediaDescr(RvSdpMsg* msg, int index);
void rvSdpMsgClearMediaDescr(RvSdpMsg* msg);

RvSdpMediaType rvSdpMediaDescrGetMediaType(const RvSdpMediaDescr* d);
const char* rvSdpMediaDescrGetMediaTypeStr(const RvSdpMediaDescr* d);
RvInt32 rvSdpMediaDescrGetPort(const RvSdpMediaDescr* d);  // -1 for a line that could not be read
RvSdpStatus rvSdpMediaDescrSetPort(RvSdpMediaDescr* d, RvInt32 port);
RvInt32 rvSdpMediaDescrGetNumOfPorts(const RvSdpMediaDescr* d);  // 0 when the line gives none
RvSdpStatus rvSdpMediaDescrSetNumOfPorts(RvSdpMediaDescr* d, RvInt32 n);
RvSdpProtocol rvSdpMediaDescrGetProtocol(const RvSdpMediaDescr* d);
const char* rvSdpMediaDescrGetProtocolStr(const RvSdpMediaDescr* d);
RvSdpStatus rvSdpMediaDescrSetMediaTypeStr(RvSdpMediaDescr* d, const char* mediaType);
RvSdpStatus rvSdpMediaDescrSetProtocolStr(RvSdpMediaDescr* d, const char* protocol);
// Connection mode: the description's sendrecv, sendonly, recvonly or inactive attribute.
RvSdpConnectionMode rvSdpMediaDescrGetConnectionMode(const RvSdpMediaDescr* d);
RvSdpStatus rvSdpMediaDescrSetConnectionMode(RvSdpMediaDescr* d, RvSdpConnectionMode mode);
// Removes every line of the description but its m= line (its formats stay).
void rvSdpMediaDescrClearLines(RvSdpMediaDescr* d);

// Formats of the m= line
RvSdpStatus rvSdpMediaDescrAddFormat(RvSdpMediaDescr* d, const char* format);
RvSdpStatus rvSdpMediaDescrAddPayloadNumber(RvSdpMediaDescr* d, int payload);
int rvSdpMediaDescrGetNumOfFormats(const RvSdpMediaDescr* d);  // 0 also for a line that could not be read
const char* rvSdpMediaDescrGetFormat(const RvSdpMediaDescr* d, int index);
int rvSdpMediaDescrGetPayload(const RvSdpMediaDescr* d, int index);  // -1 when not a number 0-127
void rvSdpMediaDescrClearFormat(RvSdpMediaDescr* d);

// Rtpmaps: a=rtpmap:<payload> <name>/<clock rate>[/<parameters>]
RvSdpRtpMap* rvSdpMediaDescrAddRtpMap(RvSdpMediaDescr* d, int payload, const char* encodingName, int rate);
int rvSdpMediaDescrGetNumOfRtpMap(const RvSdpMediaDescr* d);
RvSdpRtpMap* rvSdpMediaDescrGetRtpMap(const RvSdpMediaDescr* d, int index);
RvSdpStatus rvSdpMediaDescrRemoveRtpMap(RvSdpMediaDescr* d, int index);
int rvSdpRtpMapGetPayload(const RvSdpRtpMap* r);
const char* rvSdpRtpMapGetEncodingName(const RvSdpRtpMap* r);
int rvSdpRtpMapGetClockRate(const RvSdpRtpMap* r);
const char* rvSdpRtpMapGetEncodingParameters(const RvSdpRtpMap* r);
RvSdpStatus rvSdpRtpMapSetEncodingParameters(RvSdpRtpMap* r, const char* params);

// Attributes: a=<name>[:<value>] (rtpmaps and connection modes are not counted here)
RvSdpAttribute* rvSdpMediaDescrAddAttr(RvSdpMediaDescr* d, const char* name, const char* value);
int rvSdpMediaDescrGetNumOfAttr(const RvSdpMediaDescr* d);
RvSdpAttribute* rvSdpMediaDescrGetAttribute(const RvSdpMediaDescr* d, int index);
const char* rvSdpAttributeGetName(const RvSdpAttribute* a);
const char* rvSdpAttributeGetValue(const RvSdpAttribute* a);  // empty for an attribute without value

// Names of the enumerations as the lines write them; "" for NOTSET or an unknown value.
const char* rvSdpNetTypeToStr(RvSdpNetType t);
const char* rvSdpAddrTypeToStr(RvSdpAddrType t);
const char* rvSdpMediaTypeToStr(RvSdpMediaType t);
const char* rvSdpProtocolToStr(RvSdpProtocol t);
