// SDP bodies of the SIP adapter: the telephone's offer, answer, capability body and answer to UPDATE
// built on the kit's SDP library, and the codec negotiation against the configured codec list.
#include "Qel_sdp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Qel_app.h"
#include "Qel_utils.h"

// Builds and reads the SDP bodies the SIP adapter uses: the local offer or answer, a capability
// body, and the answer to an UPDATE. Each is written from the configured codec list and the global
// telephone-event payload type. Negotiation walks a peer's audio streams, stores the peer's
// payload types and names on the call leg, and keeps the first local codec the peer also lists;
// the answer builders read that choice back from the call leg, so negotiation must run before an
// answer is built. The text entry points build on a fresh allocator and message and encode into
// the caller's buffer, and the rest wrap single library setters, parsing, encoding and a copy of
// the static payload table.
extern int g_dtmfPayloadType;

namespace {

const char kSessionName[] = "ZE-ZODE-RARO";
const char kHoldAddress[] = "0.0.0.0";
const char kPrefix[] = "\n<VoIP_SDP>";
constexpr int kClockRate = 8000;
constexpr int kFirstDynamic = 96;
// Bounds the collection loop in negotiate, which writes a -1 after each kept entry, so
// remotePayloadTypes must hold kRemoteMax + 1 entries.
constexpr int kRemoteMax = 7;  // remote payload types kept; the eighth entry ends the list

// What every builder reads: the configuration, the telephone-event payload type and the pool.
struct Setup {
    const AppCfg *cfg;
    int dtmf;
    HRPOOL pool;
};

// Taken afresh on each text call, so a change to the globals between calls is seen; without an
// application manager the pool is 0.
Setup current() { return Setup{g_pCfg, g_dtmfPayloadType, g_pAppMgr ? g_pAppMgr->hPool : 0}; }

// The failure texts of the builders go to standard output exactly as they stand.
int fail(const char *prefix, const char *text) {
    AppPrintf("%s%s", prefix, text);
    return APP_FAILURE;
}

// o=, s= and c= of every body; the session name and the connection address differ by body.
int setSessionLines(const AppCfg &cfg, RvSdpMsg *msg, const char *sessionName, const char *connAddr,
                    const char *prefix) {
    // The session id and version are both "0", so every body this code builds carries the same
    // origin values.
    if (rvSdpMsgSetOrigin(msg, cfg.my_tel_number, "0", "0", RV_SDPNETTYPE_IN, RV_SDPADDRTYPE_IP4,
                          cfg.media_ip_addr) != RV_SDPSTATUS_OK)
        return fail(prefix, "Failed to set origin to SDP message");
    if (rvSdpMsgSetSessionName(msg, sessionName) != RV_SDPSTATUS_OK)
        return fail(prefix, "Failed to set session name to SDP message");
    if (rvSdpMsgSetConnection(msg, RV_SDPNETTYPE_IN, RV_SDPADDRTYPE_IP4, connAddr) != RV_SDPSTATUS_OK)
        return fail("", "Failed to set connection to SDP message");
    return 0;
}

RvSdpMediaDescr *addAudio(const AppCfg &cfg, RvSdpMsg *msg) {
    RvSdpMediaDescr *d = rvSdpMsgAddMediaDescr(msg, RV_SDPMEDIATYPE_AUDIO, cfg.rtp_port, RV_SDPPROTOCOL_RTP);
    // The failure is only printed here; callers tell failure by the null pointer.
    if (!d) fail("", "Failed to set construct media descriptor");
    return d;
}

// Every entry of the codec list, in order until the payload type -1: an rtpmap and the format.
int addCodecList(const AppCfg &cfg, RvSdpMediaDescr *d, const char *prefix) {
    // Stops at APP_CODEC_MAX even without a -1 terminator; a list that starts with -1 adds no
    // formats and returns 0.
    for (int i = 0; i < APP_CODEC_MAX && cfg.codec_pt[i] != -1; ++i) {
        if (!rvSdpMediaDescrAddRtpMap(d, cfg.codec_pt[i], cfg.codec_name[i], kClockRate))
            return fail(prefix, "Failed to set rtp map to media descriptor");
        if (rvSdpMediaDescrAddPayloadNumber(d, cfg.codec_pt[i]) != RV_SDPSTATUS_OK)
            return fail("", "Failed to set format to connection");
    }
    return 0;
}

// The telephone-event format, its fmtp "<D> 0-15" and its rtpmap.
int addTelephoneEvent(RvSdpMediaDescr *d, int dtmf, const char *prefix) {
    if (rvSdpMediaDescrAddPayloadNumber(d, dtmf) != RV_SDPSTATUS_OK)
        return fail(prefix, "Failed to set format to connection");
    char fmtp[32];
    // With dtmf 101 the attribute value is "101 0-15"; the buffer of 32 holds any int with the
    // suffix.
    std::snprintf(fmtp, sizeof fmtp, "%d 0-15", dtmf);
    if (!rvSdpMediaDescrAddAttr(d, "fmtp", fmtp)) return fail(prefix, "rvSdpMediaDescrAddOther");
    if (!rvSdpMediaDescrAddRtpMap(d, dtmf, "telephone-event", kClockRate))
        return fail(prefix, "Failed to set rtp map to media descriptor");
    return 0;
}

// A stream with port 0 has been refused or disabled by its sender, so it is never chosen or
// negotiated.
bool isNegotiable(const RvSdpMediaDescr *d) {
    return rvSdpMediaDescrGetMediaType(d) == RV_SDPMEDIATYPE_AUDIO &&
           rvSdpMediaDescrGetProtocol(d) == RV_SDPPROTOCOL_RTP && rvSdpMediaDescrGetPort(d) > 0;
}

// The encoding name that a stream's rtpmap gives a payload type, or "".
const char *rtpMapName(const RvSdpMediaDescr *d, int payload) {
    for (int i = 0; i < rvSdpMediaDescrGetNumOfRtpMap(d); ++i) {
        const RvSdpRtpMap *r = rvSdpMediaDescrGetRtpMap(d, i);
        // The first rtpmap with that payload wins if the stream lists the type twice.
        if (rvSdpRtpMapGetPayload(r) == payload) return rvSdpRtpMapGetEncodingName(r);
    }
    return "";
}

// The stream of the peer's description that carries the codec (payload type pt, named name): the first
// negotiable one that lists pt (a dynamic one also under the codec's name); else the first negotiable one.
int answerStream(const RvSdpMsg *msg, int pt, const char *name) {
    // Stays -1 when no stream is negotiable, which the callers treat as having no stream to answer
    // in place.
    int first = -1;
    for (int i = 0; i < rvSdpMsgGetNumOfMediaDescr(msg); ++i) {
        const RvSdpMediaDescr *d = rvSdpMsgGetMediaDescr(msg, i);
        if (!isNegotiable(d)) continue;
        if (first < 0) first = i;
        // With no negotiated codec (pt -1) the first negotiable stream is the answer.
        if (pt < 0) break;
        for (int f = 0; f < rvSdpMediaDescrGetNumOfFormats(d); ++f) {
            if (rvSdpMediaDescrGetPayload(d, f) != pt) continue;
            // Example: the peer offers "m=audio 0 ..." and then "m=audio 5004 RTP/AVP 0 8"; for pt
            // 8 the first stream is skipped for port 0 and index 1 is returned. For pt 97 the
            // stream must also map 97 to the codec's name, case-insensitively, or it is passed
            // over.
            if (pt < kFirstDynamic || AppStrCaseCmp(rtpMapName(d, pt), name) == 0) return i;
        }
    }
    return first;
}

int buildLocalMedia(const AppCfg &cfg, RvSdpMsg *msg, int bIsOffer, AppCallLeg *call) {
    // A held call advertises kHoldAddress as its connection address instead of the media address.
    const bool onHold = call && call->hold == 1;
    int rv = setSessionLines(cfg, msg, kSessionName, onHold ? kHoldAddress : cfg.media_ip_addr, "");
    if (rv != 0) return rv;
    // Only an answer needs the call, because it reads the negotiated codec from it.
    if (!bIsOffer && !call) return fail("", "\npAppCallLeg(=0) error !");
    // An offer, or an answer for a call whose negotiation found no codec, lists the whole codec
    // list; otherwise only the negotiated codec is listed.
    const bool fullList = bIsOffer || call->negoPayloadType == -1;

    RvSdpMediaDescr *d = nullptr;
    if (bIsOffer) {
        if (call) {  // an offer for a call without codec starts from an empty description
            rvSdpMsgClearMediaDescr(msg);
            while (rvSdpMsgGetNumOfRtpMap(msg) > 0) rvSdpMsgRemoveRtpMap(msg, 0);
        }
    } else {
        // An answer keeps one m= line per offered stream: the stream that carries the call's codec
        // becomes the telephone's, every other one is refused with port 0 and keeps only its formats.
        while (rvSdpMsgGetNumOfRtpMap(msg) > 0) rvSdpMsgRemoveRtpMap(msg, 0);
        int chosen = answerStream(msg, call->negoPayloadType, call->negoCodecName);
        for (int i = 0; i < rvSdpMsgGetNumOfMediaDescr(msg); ++i) {
            RvSdpMediaDescr *m = rvSdpMsgGetMediaDescr(msg, i);
            // Every line of the peer's stream is dropped first, so none of its attributes are
            // repeated back in the answer.
            rvSdpMediaDescrClearLines(m);
            if (i != chosen) {
                rvSdpMediaDescrSetPort(m, 0);
                continue;
            }
            rvSdpMediaDescrClearFormat(m);
            // Clearing the port count keeps a "/n" port range of the offer out of the answer's m=
            // line.
            rvSdpMediaDescrSetNumOfPorts(m, 0);
            if (rvSdpMediaDescrSetPort(m, cfg.rtp_port) != RV_SDPSTATUS_OK ||
                rvSdpMediaDescrSetProtocolStr(m, "RTP/AVP") != RV_SDPSTATUS_OK)
                return fail("", "Failed to set construct media descriptor");
            d = m;
        }
    }
    // Reached with d null for every offer, and for an answer when no offered stream was
    // negotiable; a new audio line is then appended after any refused ones.
    if (!d && !(d = addAudio(cfg, msg))) return APP_FAILURE;
    // Only full-list bodies add a t= line here; an answer built from the peer's message is not
    // given another one.
    if (fullList && rvSdpMsgAddSessionTime(msg, 0, 0) != RV_SDPSTATUS_OK)
        return fail("", "Failed to set session time to media descriptor");

    if (fullList) {
        rv = addCodecList(cfg, d, "");
        if (rv != 0) return rv;
    } else {
        if (!rvSdpMediaDescrAddRtpMap(d, call->negoPayloadType, call->negoCodecName, kClockRate))
            AppPrintf("\nrvSdpMediaDescrAddRtpMap() - error !");
        else if (rvSdpMediaDescrAddPayloadNumber(d, call->negoPayloadType) != RV_SDPSTATUS_OK)
            return fail("", "\nrvSdpMediaDescrAddFormat() - eror !r");
    }
    // Every body from this builder ends with a ptime attribute, whichever codec path was taken.
    if (!rvSdpMediaDescrAddAttr(d, "ptime", "40")) return fail("", "rvSdpMediaDescrAddOther");
    return 0;
}

int negotiate(const AppCfg &cfg, int dtmf, RvSdpMediaDescr *d, AppCallLeg *call) {
    // Refused streams, non-audio streams and non-RTP streams fail before any call field is
    // touched.
    if (!d || !call || !isNegotiable(d)) return APP_FAILURE;
    // Emptying the list first means a stream whose formats are all non-numeric leaves the list
    // empty and fails below.
    call->remotePayloadTypes[0] = -1;
    call->dtmfPayloadType = dtmf;
    const int numFormats = rvSdpMediaDescrGetNumOfFormats(d);
    if (numFormats == 0) return fail("", "\nrvSdpMediaDescrGetNumOfFormats(=0) error !");

    // The first seven numeric formats, in m= line order, with their static names.
    int n = 0;
    for (int f = 0; f < numFormats && n < kRemoteMax; ++f) {
        int pt = rvSdpMediaDescrGetPayload(d, f);
        // A negative payload is taken as a format that is not a number and is skipped without
        // using one of the seven places.
        if (pt < 0) continue;
        call->remotePayloadTypes[n] = static_cast<int16_t>(pt);
        std::snprintf(call->remoteCodecNames[n], sizeof call->remoteCodecNames[n], "%s", AppSdpStaticPayloadName(pt));
        call->remotePayloadTypes[++n] = -1;
    }
    // Dynamic types take their names from the rtpmaps; static types keep theirs.
    for (int i = 0; i < rvSdpMediaDescrGetNumOfRtpMap(d); ++i) {
        const RvSdpRtpMap *r = rvSdpMediaDescrGetRtpMap(d, i);
        const char *name = rvSdpRtpMapGetEncodingName(r);
        const int pt = rvSdpRtpMapGetPayload(r);
        // Static numbers keep their names from AppSdpStaticPayloadName even if the peer maps them,
        // and an rtpmap without a name changes nothing.
        if (!*name || pt < kFirstDynamic) continue;
        for (int j = 0; j < n; ++j)
            if (call->remotePayloadTypes[j] == pt)
                std::snprintf(call->remoteCodecNames[j], sizeof call->remoteCodecNames[j], "%s", name);
        const int rate = rvSdpRtpMapGetClockRate(r);
        // The peer's telephone-event type replaces the configured one only at 8000 Hz or when no
        // rate was given.
        if (AppStrCaseCmp(name, "telephone-event") == 0 && (rate == kClockRate || rate < 0))
            call->dtmfPayloadType = pt;
    }
    if (call->remotePayloadTypes[0] == -1) return APP_FAILURE;

    // Local list order first, then the peer's order: static types match by number, dynamic ones by name.
    call->negoPayloadType = -1;
    // The local list is the outer loop, so local order has priority. Example: local list {18, 0}
    // and peer formats {0, 18} give 18. Local "X" at 97 and peer 101 named "x" match by name, and
    // the call keeps the peer's 101.
    for (int i = 0; i < APP_CODEC_MAX && cfg.codec_pt[i] != -1; ++i) {
        for (int j = 0; j < n; ++j) {
            const int pt = call->remotePayloadTypes[j];
            const char *remote = call->remoteCodecNames[j];
            const bool match = pt < kFirstDynamic ? pt == cfg.codec_pt[i]
                                                  : AppStrCaseCmp(remote, cfg.codec_name[i]) == 0;
            if (!match) continue;
            call->negoPayloadType = static_cast<int16_t>(pt);
            // A static type the peer did not name takes the local codec's name, so negoCodecName
            // is never left empty on a match.
            std::snprintf(call->negoCodecName, sizeof call->negoCodecName, "%s", *remote ? remote : cfg.codec_name[i]);
            return 0;
        }
    }
    // Returns 0 without a match too; the caller tells by negoPayloadType still being -1.
    return 0;
}

// Returns the index of the first stream that yields a codec, else -1; each attempt rewrites the
// call's remote lists, so after -1 they hold the last negotiable stream's values.
int negotiateAll(const AppCfg &cfg, int dtmf, RvSdpMsg *msg, AppCallLeg *call) {
    for (int i = 0; i < rvSdpMsgGetNumOfMediaDescr(msg); ++i) {
        RvSdpMediaDescr *d = rvSdpMsgGetMediaDescr(msg, i);
        if (isNegotiable(d) && negotiate(cfg, dtmf, d, call) == 0 && call->negoPayloadType != -1) return i;
    }
    return -1;
}

int buildCapability(const AppCfg &cfg, int dtmf, RvSdpMsg *msg) {
    // The capability body uses the telephone number as its session name and prints its failures
    // with kPrefix.
    int rv = setSessionLines(cfg, msg, cfg.my_tel_number, cfg.media_ip_addr, kPrefix);
    if (rv != 0) return rv;
    if (rvSdpMsgAddSessionTime(msg, 0, 0) != RV_SDPSTATUS_OK)
        return fail(kPrefix, "Failed to set session time to media descriptor");
    RvSdpMediaDescr *d = addAudio(cfg, msg);
    if (!d) return APP_FAILURE;
    rv = addCodecList(cfg, d, kPrefix);
    return rv != 0 ? rv : addTelephoneEvent(d, dtmf, kPrefix);
}

// The telephone's audio line of the 200 to UPDATE: the codec and telephone-event.
int addUpdateAudio(const AppCfg &cfg, RvSdpMsg *msg, int pt, const char *name, int dtmf) {
    RvSdpMediaDescr *d = addAudio(cfg, msg);
    if (!d) return APP_FAILURE;
    // A null codec name is written as an empty name instead of being passed on.
    if (!rvSdpMediaDescrAddRtpMap(d, pt, name ? name : "", kClockRate))
        return fail("", "Failed to set rtp map to media descriptor");
    if (rvSdpMediaDescrAddPayloadNumber(d, pt) != RV_SDPSTATUS_OK)
        return fail("", "Failed to set format to connection");
    return addTelephoneEvent(d, dtmf, "");
}

// An offered stream that the answer refuses, in its place: its media type, protocol and formats, port 0.
int refuseStream(RvSdpMsg *msg, const RvSdpMediaDescr *offered) {
    // Created as audio over RTP on port 0, then given the offered stream's own media type and
    // protocol text when those are not empty.
    RvSdpMediaDescr *d = rvSdpMsgAddMediaDescr(msg, RV_SDPMEDIATYPE_AUDIO, 0, RV_SDPPROTOCOL_RTP);
    if (!d) return fail("", "Failed to set construct media descriptor");
    const char *type = rvSdpMediaDescrGetMediaTypeStr(offered);
    const char *protocol = rvSdpMediaDescrGetProtocolStr(offered);
    if ((type && *type && rvSdpMediaDescrSetMediaTypeStr(d, type) != RV_SDPSTATUS_OK) ||
        (protocol && *protocol && rvSdpMediaDescrSetProtocolStr(d, protocol) != RV_SDPSTATUS_OK))
        return fail("", "Failed to set construct media descriptor");
    // Formats are copied as text, so non-numeric formats of a non-RTP stream keep their place in
    // the refused line.
    for (int f = 0; f < rvSdpMediaDescrGetNumOfFormats(offered); ++f)
        if (rvSdpMediaDescrAddFormat(d, rvSdpMediaDescrGetFormat(offered, f)) != RV_SDPSTATUS_OK)
            return fail("", "Failed to set format to connection");
    return 0;
}

// With the UPDATE's offer, the answer keeps one m= line per offered stream: the telephone's audio in
// the place of the stream that carries the codec, every other stream refused.
int buildUpdateAnswer(const AppCfg &cfg, RvSdpMsg *msg, int pt, const char *name, int dtmf, const RvSdpMsg *offer) {
    int rv = setSessionLines(cfg, msg, cfg.my_tel_number, cfg.media_ip_addr, "");
    if (rv != 0) return rv;
    if (rvSdpMsgAddSessionTime(msg, 0, 0) != RV_SDPSTATUS_OK)
        return fail("", "Failed to set session time to media descriptor");
    // Without an offer, or when the offer has no negotiable stream, the answer is one audio line.
    const int chosen = offer ? answerStream(offer, pt, name) : -1;
    if (chosen < 0) return addUpdateAudio(cfg, msg, pt, name, dtmf);
    // Keeps the offer's stream order, so the answer has exactly as many m= lines as the offer and
    // stops at the first failed line.
    for (int i = 0; i < rvSdpMsgGetNumOfMediaDescr(offer) && rv == 0; ++i)
        rv = i == chosen ? addUpdateAudio(cfg, msg, pt, name, dtmf)
                         : refuseStream(msg, rvSdpMsgGetMediaDescr(offer, i));
    return rv;
}

// Builds one body on an allocator and message of its own and encodes it into the area.
template <class Build>
int buildText(const Setup &s, char *text, int size, const char *prefix, bool checkBuild, Build build) {
    // Fails before anything is allocated when the configuration is missing or the buffer is empty.
    if (!s.cfg || !text || size <= 0) return APP_FAILURE;
    RvSdpAlloc alloc;
    if (RvSdpAllocConstruct(s.pool, &alloc) != RV_OK) return fail("", "Failed to build allocator");
    std::unique_ptr<RvSdpMsg> msg(new RvSdpMsg);
    if (!rvSdpMsgConstructA(msg.get(), &alloc)) {
        // The allocator is released here because the message that would normally be destroyed
        // first was never built.
        RvSdpAllocDestruct(&alloc);
        return fail("", "Failed to construct SDP message");
    }
    int rv = build(*s.cfg, msg.get());
    RvSdpStatus st;
    // Zeroing the whole buffer leaves the text terminated when the encoder writes less than size
    // bytes.
    std::memset(text, 0, static_cast<size_t>(size));
    // Encoding runs even after a failed build, so a body without the builder's later lines still
    // gets written when checkBuild is false.
    const bool encoded = rvSdpMsgEncodeToBuf(msg.get(), text, size, &st) != nullptr;
    // The message is destroyed before its allocator; the unique_ptr then frees only the RvSdpMsg
    // structure itself.
    rvSdpMsgDestruct(msg.get());
    RvSdpAllocDestruct(&alloc);
    // A build failure takes precedence over an encoding failure, and it is only reported after
    // both resources have been released.
    if (checkBuild && rv != 0) return rv;
    if (!encoded) return fail(prefix, "Failed to set parse SDP message");
    return 0;
}

// Source of AppSdpStaticTableCopy only; each row is copied together with a duplicate of its name.
const AppSdpStaticPayload kStaticTable[APP_SDP_STATIC_ROWS] = {
    {0, const_cast<char *>("PCMU"), 8000, 1},   {3, const_cast<char *>("GSM"), 8000, 1},
    {4, const_cast<char *>("G723"), 8000, 1},   {5, const_cast<char *>("DVI4"), 8000, 1},
    {6, const_cast<char *>("DVI4"), 16000, 1},  {7, const_cast<char *>("LPC"), 8000, 1},
    {8, const_cast<char *>("PCMA"), 8000, 1},   {9, const_cast<char *>("G722"), 8000, 1},
    {10, const_cast<char *>("L16"), 44100, 2},  {11, const_cast<char *>("L16"), 44100, 1},
    {12, const_cast<char *>("QCELP"), 8000, 1}, {13, const_cast<char *>("CN"), 8000, 1},
    {14, const_cast<char *>("MPA"), 90000, 0},  {15, const_cast<char *>("G728"), 8000, 1},
    {18, const_cast<char *>("G729"), 8000, 1},  {26, const_cast<char *>("JPEG"), 90000, 0},
    {28, const_cast<char *>("nv"), 90000, 0},   {31, const_cast<char *>("H261"), 90000, 0},
    {32, const_cast<char *>("MPV"), 90000, 0},  {33, const_cast<char *>("MP2T"), 90000, 0},
};

}  // namespace

int AppSdpBuildLocalMedia(RvSdpMsg *msg, int bIsOffer, AppCallLeg *call) {
    if (!g_pCfg || !msg) return APP_FAILURE;
    return buildLocalMedia(*g_pCfg, msg, bIsOffer, call);
}

int AppCallNegotiateCodec(RvSdpMediaDescr *descr, AppCallLeg *call) {
    if (!g_pCfg) return APP_FAILURE;
    return negotiate(*g_pCfg, g_dtmfPayloadType, descr, call);
}

int AppCallNegotiateSdp(RvSdpMsg *msg, AppCallLeg *call) {
    if (!g_pCfg || !call) return -1;
    return negotiateAll(*g_pCfg, g_dtmfPayloadType, msg, call);
}

int AppSdpUsableStreams(const RvSdpMsg *msg) {
    int n = 0;
    // A null message counts as zero streams; each negotiable stream adds 1 through the bool
    // conversion.
    for (int i = 0; msg && i < rvSdpMsgGetNumOfMediaDescr(msg); ++i) n += isNegotiable(rvSdpMsgGetMediaDescr(msg, i));
    return n;
}

int AppSdpBuildCapability(RvSdpMsg *msg) {
    if (!g_pCfg || !msg) return APP_FAILURE;
    return buildCapability(*g_pCfg, g_dtmfPayloadType, msg);
}

int AppSdpBuildUpdateAnswer(RvSdpMsg *msg, int payloadType, const char *codecName, int dtmfPayloadType,
                            const RvSdpMsg *offer) {
    if (!g_pCfg || !msg) return APP_FAILURE;
    return buildUpdateAnswer(*g_pCfg, msg, payloadType, codecName, dtmfPayloadType, offer);
}

int AppSdpOfferText(char *text, int size) {
    // The offer goes out whatever its lines gave, as long as its text fits.
    return buildText(current(), text, size, "", false,
                     [](const AppCfg &cfg, RvSdpMsg *msg) { return buildLocalMedia(cfg, msg, 1, nullptr); });
}

int AppSdpCapabilityText(char *text, int size) {
    const Setup s = current();
    // The telephone-event type comes from the same snapshot as the configuration, not from a
    // second read of the global.
    return buildText(s, text, size, kPrefix, true,
                     [&s](const AppCfg &cfg, RvSdpMsg *msg) { return buildCapability(cfg, s.dtmf, msg); });
}

int AppSdpUpdateAnswerText(char *text, int size, int payloadType, const char *codecName, int dtmfPayloadType,
                           const RvSdpMsg *offer) {
    // The lambda copies the arguments, so the codec name and the offer must stay valid until
    // buildText returns.
    return buildText(current(), text, size, "", true, [=](const AppCfg &cfg, RvSdpMsg *msg) {
        return buildUpdateAnswer(cfg, msg, payloadType, codecName, dtmfPayloadType, offer);
    });
}

int AppSdpParseBody(const char *text, size_t len, RvSdpMsg *msg, RvSdpAlloc *alloc, RvSdpParseStatus *status) {
    RvSdpParseStatus dummy;
    // The status is set to a stop error before any check, so early failures also leave a
    // meaningful status.
    if (!status) status = &dummy;
    *status = RV_SDPPARSER_STOP_ERROR;
    // Requiring len below APP_SDP_BODY_SIZE leaves at least one zero byte after the copied text in
    // the local area.
    if (!text || !msg || len >= APP_SDP_BODY_SIZE) return APP_FAILURE;
    char area[APP_SDP_BODY_SIZE] = {};
    std::memcpy(area, text, len);
    int n = static_cast<int>(len);
    // The parser reads the copy, not the caller's text; n passes the length of that text to it.
    return rvSdpMsgConstructParseA(msg, area, &n, status, alloc) ? 0 : APP_FAILURE;
}

int AppSdpEncodeBody(const RvSdpMsg *msg, char *area, int size, RvSdpStatus *status) {
    RvSdpStatus dummy;
    if (!status) status = &dummy;
    // An unusable area is reported both through the return value and as RV_SDPSTATUS_ILLEGAL_SET
    // in the status.
    if (!area || size <= 0) {
        *status = RV_SDPSTATUS_ILLEGAL_SET;
        return APP_FAILURE;
    }
    std::memset(area, 0, static_cast<size_t>(size));
    return rvSdpMsgEncodeToBuf(msg, area, size, status) ? 0 : APP_FAILURE;
}

const char *AppSdpStaticPayloadName(int payloadType) {
    switch (payloadType) {
    case 0: return "PCMU";
    case 4: return "G723";
    case 8: return "PCMA";
    case 18: return "G729";
    // Any type other than these four, dynamic ones included, gets an empty name, which negotiate
    // later replaces from the rtpmaps.
    default: return "";
    }
}

int AppSdpSetOrigin(RvSdpMsg *msg, const char *user, const char *sessionId, const char *version,
                    const char *netType, const char *addrType, const char *address) {
    // Only the two type strings are checked here; their conversions are passed straight to the
    // library as its enum values.
    if (!netType || !addrType) return APP_FAILURE;
    return rvSdpMsgSetOrigin(msg, user, sessionId, version, static_cast<RvSdpNetType>(AppSdpNetTypeFromString(netType)),
                             static_cast<RvSdpAddrType>(AppSdpAddrTypeFromString(addrType)),
                             address) == RV_SDPSTATUS_OK
               ? 0
               : APP_FAILURE;
}

int AppSdpSetConnection(RvSdpMsg *msg, const char *netType, const char *addrType, const char *address) {
    if (!netType || !addrType) return APP_FAILURE;
    return rvSdpMsgSetConnection(msg, static_cast<RvSdpNetType>(AppSdpNetTypeFromString(netType)),
                                 static_cast<RvSdpAddrType>(AppSdpAddrTypeFromString(addrType)),
                                 address) == RV_SDPSTATUS_OK
               ? 0
               : APP_FAILURE;
}

namespace {
bool readInt(const char *text, int max, int *out) {
    // Up to nine characters, so any accepted text fits in a long before the range check. Example:
    // "65536" as a port passes the length test but fails v > 65535.
    if (!text || !*text || std::strlen(text) > 9 || !AppIsNumber(text)) return false;
    long v = std::strtol(text, nullptr, 10);
    if (v < 0 || v > max) return false;
    *out = static_cast<int>(v);
    return true;
}
}  // namespace

int AppBodySdpUpdateMediaDescriptor(RvSdpMsg *msg, const char *mediaType, const char *port, const char *numPorts,
                                    const char *protocol, const char *connMode) {
    int p = 0, n = 0;
    // The port is parsed first; with a bad port nothing is added to the message at all.
    RvSdpMediaDescr *d = readInt(port, 65535, &p)
                             ? rvSdpMsgAddMediaDescr(msg, RV_SDPMEDIATYPE_AUDIO, p, RV_SDPPROTOCOL_RTP)
                             : nullptr;
    if (!d) {
        AppPrintf("rvSdpMsgAddMediaDescr() failed in AppBodySdpUpdateMediaDescriptor()");
        return APP_FAILURE;
    }
    // The line is made as audio over RTP and then takes the caller's media type and protocol text
    // in their place.
    bool ok = rvSdpMediaDescrSetMediaTypeStr(d, mediaType) == RV_SDPSTATUS_OK &&
              rvSdpMediaDescrSetProtocolStr(d, protocol) == RV_SDPSTATUS_OK;
    // Port count and connection mode are optional; empty or null strings leave them unset.
    if (ok && numPorts && *numPorts)
        ok = readInt(numPorts, 65535, &n) && rvSdpMediaDescrSetNumOfPorts(d, n) == RV_SDPSTATUS_OK;
    if (ok && connMode && *connMode) {
        int mode = AppSdpConnModeFromString(connMode);
        // A mode of 0 or less from the conversion is treated as an unknown mode and fails the
        // line.
        ok = mode > 0 && rvSdpMediaDescrSetConnectionMode(d, static_cast<RvSdpConnectionMode>(mode)) ==
                             RV_SDPSTATUS_OK;
    }
    if (!ok) {  // nothing half made stays behind
        rvSdpMsgRemoveMediaDescr(msg, rvSdpMsgGetNumOfMediaDescr(msg) - 1);
        return APP_FAILURE;
    }
    return 0;
}

int AppBodySdpAddRtpMap(RvSdpMediaDescr *descr, const char *payload, const char *name, const char *rate,
                        const char *params) {
    int pt = 0, r = 0;
    // The payload type must be 0 to 127 and the rate 0 to 999999999; either one out of range adds
    // no rtpmap.
    RvSdpRtpMap *map = (readInt(payload, 127, &pt) && readInt(rate, 999999999, &r))
                           ? rvSdpMediaDescrAddRtpMap(descr, pt, name, r)
                           : nullptr;
    if (map && params && *params && rvSdpRtpMapSetEncodingParameters(map, params) != RV_SDPSTATUS_OK) {
        // A map whose encoding parameters are rejected is removed again, so the descriptor is left
        // as it was before the call.
        rvSdpMediaDescrRemoveRtpMap(descr, rvSdpMediaDescrGetNumOfRtpMap(descr) - 1);
        map = nullptr;
    }
    if (!map) {
        AppPrintf("rvSdpMediaDescrAddRtpMap() failed in AppBodySdpAddRtpMap()");
        return APP_FAILURE;
    }
    return 0;
}

int AppSdpRemoveRtpMap(RvSdpMediaDescr *descr, int index) {
    return rvSdpMediaDescrRemoveRtpMap(descr, index) == RV_SDPSTATUS_OK ? 0 : APP_FAILURE;
}

int AppSdpRemoveMediaDescr(RvSdpMsg *msg, int index) {
    return rvSdpMsgRemoveMediaDescr(msg, index) == RV_SDPSTATUS_OK ? 0 : APP_FAILURE;
}

AppSdpStaticPayload *AppSdpStaticTableCopy(void) {
    // calloc leaves every name null, so the cleanup after a failed strdup frees only the names
    // already copied.
    auto *table = static_cast<AppSdpStaticPayload *>(std::calloc(APP_SDP_STATIC_ROWS, sizeof(AppSdpStaticPayload)));
    if (!table) return nullptr;
    for (int i = 0; i < APP_SDP_STATIC_ROWS; ++i) {
        table[i] = kStaticTable[i];
        // Each row owns its own copy of the name, which AppSdpStaticTableFree releases together
        // with the table.
        table[i].encodingName = strdup(kStaticTable[i].encodingName);
        if (!table[i].encodingName) {
            AppSdpStaticTableFree(table);
            return nullptr;
        }
    }
    return table;
}

void AppSdpStaticTableFree(AppSdpStaticPayload *table) {
    // A null table is accepted, so the function can run on a failed copy.
    if (!table) return;
    for (int i = 0; i < APP_SDP_STATIC_ROWS; ++i) std::free(table[i].encodingName);
    std::free(table);
}
