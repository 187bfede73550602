// The adapter's SDP layer: the telephone's offers and answers, its capability body and the answer to
// UPDATE, and the choice of the call's codec from the peer's audio description.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Qel_callLeg.h"
#include "sipkit_sdp.h"

struct AppCfg;

enum {
    APP_SDP_TEXT_SIZE = 1024,    // area of the built bodies (offer, capability, answer to UPDATE)
    APP_SDP_BODY_SIZE = 2048,    // area of the conversions between SIP body and SDP message
};

// The telephone's description written into msg: a new message (offer, bIsOffer 1) or the peer's
// parsed offer (answer, bIsOffer 0, with the call's record). 0 or -10.
int AppSdpBuildLocalMedia(RvSdpMsg *msg, int bIsOffer, AppCallLeg *call);

// Negotiates one media description of the peer against the codec list into the call's record.
// 0 also when nothing matched (negotiated payload type -1); -10 for a description that is not an
// audio RTP/AVP stream with a port, has no formats or no numeric format.
int AppCallNegotiateCodec(RvSdpMediaDescr *descr, AppCallLeg *call);
// Negotiates the peer's streams in order until one gives a codec; the index of that stream, or -1.
int AppCallNegotiateSdp(RvSdpMsg *msg, AppCallLeg *call);
// The streams of the peer's SDP that the telephone could take: audio RTP/AVP with a port.
int AppSdpUsableStreams(const RvSdpMsg *msg);

// The lines of the capability body (OPTIONS, UPDATE request) and of the 200 to UPDATE (with the UPDATE's
// offer, when given, one m= line for each offered stream). 0 or -10.
int AppSdpBuildCapability(RvSdpMsg *msg);
int AppSdpBuildUpdateAnswer(RvSdpMsg *msg, int payloadType, const char *codecName, int dtmfPayloadType,
                            const RvSdpMsg *offer = nullptr);

// The same three bodies as text, each on its own allocator and message, into an area of size bytes
// (APP_SDP_TEXT_SIZE for the SIP bodies). 0, or -10 when a line cannot be set or the text does not fit.
int AppSdpOfferText(char *text, int size);
int AppSdpCapabilityText(char *text, int size);
int AppSdpUpdateAnswerText(char *text, int size, int payloadType, const char *codecName, int dtmfPayloadType,
                           const RvSdpMsg *offer = nullptr);

// A received body's text parsed into msg (on alloc): refused (-10) when it does not fit the
// APP_SDP_BODY_SIZE area with its NUL or the parser refuses it (*status then tells why).
int AppSdpParseBody(const char *text, size_t len, RvSdpMsg *msg, RvSdpAlloc *alloc, RvSdpParseStatus *status);
// msg encoded into a zeroed area of size bytes; 0, or -10 with *status.
int AppSdpEncodeBody(const RvSdpMsg *msg, char *area, int size, RvSdpStatus *status);

// Static encoding names of RFC 3551 that the negotiation gives remote formats: "" for other types.
const char *AppSdpStaticPayloadName(int payloadType);

// Setters from texts, through the SDP name tables. 0 or -10.
int AppSdpSetOrigin(RvSdpMsg *msg, const char *user, const char *sessionId, const char *version,
                    const char *netType, const char *addrType, const char *address);
int AppSdpSetConnection(RvSdpMsg *msg, const char *netType, const char *addrType, const char *address);
// Adds a media description with media type, port, number of ports, protocol and connection mode from
// texts (empty number of ports or mode: none). 0 or -10.
int AppBodySdpUpdateMediaDescriptor(RvSdpMsg *msg, const char *mediaType, const char *port, const char *numPorts,
                                    const char *protocol, const char *connMode);
// Adds an rtpmap from texts (payload, encoding name, clock rate, encoding parameters or empty). 0 or -10.
int AppBodySdpAddRtpMap(RvSdpMediaDescr *descr, const char *payload, const char *name, const char *rate,
                        const char *params);
int AppSdpRemoveRtpMap(RvSdpMediaDescr *descr, int index);
int AppSdpRemoveMediaDescr(RvSdpMsg *msg, int index);

// A copy of the static payload table of RFC 3551 in a heap array of APP_SDP_STATIC_ROWS records with
// their own texts; null when memory fails. Released with AppSdpStaticTableFree.
struct AppSdpStaticPayload {
    int payloadType;
    char *encodingName;
    int clockRate;
    int channels;
};
enum { APP_SDP_STATIC_ROWS = 20 };
AppSdpStaticPayload *AppSdpStaticTableCopy(void);
void AppSdpStaticTableFree(AppSdpStaticPayload *table);
