// SIP bodies: the call's and the transactions' copies of received bodies, their conversion to and
// from SDP messages, and the SDP bodies put on outgoing messages.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "Qel_app.h"
#include "Qel_sdp.h"
#include "Qel_utils.h"

namespace {
// Its length without the NUL, 15, is how many characters isSdpType compares.
constexpr char kSdpType[] = "application/sdp";

// Yields 0 when there is no application manager. In that case AppBodyFreePage frees nothing and
// AppBodyConstruct fails with RV_ERROR_OUTOFRESOURCES.
HRPOOL pool() { return g_pAppMgr ? g_pAppMgr->hPool : 0; }

// The Content-Type value (NUL-terminated) at the head of the body's page, into buf.
RvStatus bodyType(uint32_t hBody, HPAGE page, char *buf, uint32_t size)
{
    // Emptied first so that every failure path leaves the caller an empty string.
    buf[0] = '\0';
    // A zero hBody is the empty body: the stored byte count, not the page, marks a body as
    // present.
    if (hBody == 0 || !page)
        return RV_ERROR_NOT_FOUND;
    // Copies no more than the stored body or the buffer. For example, a 16-byte "application/sdp"
    // type plus 200 text bytes gives hBody 216, and a 128-byte buffer takes only 128 of them.
    const uint32_t n = hBody < size ? hBody : size;
    RvStatus rv = RPOOL_CopyToExternal(pool(), page, 0, buf, static_cast<RvInt32>(n));
    // The type's NUL must lie inside the copied bytes, so a type longer than the buffer is refused
    // rather than cut.
    if (rv != RV_OK || memchr(buf, '\0', n) == nullptr) {
        buf[0] = '\0';
        return rv != RV_OK ? rv : RV_ERROR_INSUFFICIENT_BUFFER;
    }
    return RV_OK;
}

// Stores Content-Type value and text as the body, on a new page.
RvStatus bodyStore(uint32_t *hBody, HPAGE *page, const char *type, const char *text, uint32_t textLen)
{
    // Any page the body already had is released first, so the stored body replaces the old one.
    RvStatus rv = AppBodyConstruct(hBody, page);
    if (rv != RV_OK)
        return rv;
    // The page holds the type with its NUL, then the text without one, and hBody ends as their
    // total, e.g. 16 + 200 = 216.
    RvInt32 off = 0;
    const uint32_t typeLen = static_cast<uint32_t>(strlen(type)) + 1;
    rv = RPOOL_AppendFromExternalToPage(pool(), *page, type, static_cast<RvInt32>(typeLen), &off);
    if (rv == RV_OK && textLen > 0)
        rv = RPOOL_AppendFromExternalToPage(pool(), *page, text, static_cast<RvInt32>(textLen), &off);
    // A half-written page is freed, leaving hBody and page zero.
    if (rv != RV_OK) {
        AppBodyFreePage(hBody, page);
        return rv;
    }
    *hBody = typeLen + textLen;
    return RV_OK;
}

// Accepts "application/sdp" after leading spaces, compared through AppStrLowerCmp, but only when
// the end, a ';' or a space follows. So "application/sdpx" is refused and
// "application/sdp;charset=x" is accepted.
bool isSdpType(const char *value)
{
    const size_t n = sizeof kSdpType - 1;
    while (*value == ' ')
        value++;
    if (AppStrLowerCmp(value, kSdpType, static_cast<int>(n)) != 0)
        return false;
    const char end = value[n];
    return end == '\0' || end == ';' || end == ' ';
}

// The text after "Name:" of an encoded header.
const char *headerValue(const char *text)
{
    // Without a colon the whole text counts as the value.
    const char *colon = strchr(text, ':');
    const char *v = colon ? colon + 1 : text;
    while (*v == ' ' || *v == '\t')
        v++;
    return v;
}

// Each log line starts with prefix, and the result is 0 or APP_FAILURE. The Content-Type is set
// before the body.
int setSdpBody(RvSipMsgHandle hMsg, const char *text, const char *prefix)
{
    if (AppMsgSetContentType(hMsg, kSdpType) != RV_OK) {
        AppPrintf("%sFailed to set body to the message", prefix);
        return APP_FAILURE;
    }
    if (RvSipMsgSetBody(hMsg, text) != RV_OK) {
        AppPrintf("%sFailed to set body string", prefix);
        return APP_FAILURE;
    }
    return 0;
}
} // namespace

// Both outputs are zeroed even with no page or no pool, so a freed body always reads as empty.
void AppBodyFreePage(uint32_t *hBody, HPAGE *page)
{
    if (*page && pool())
        RPOOL_FreePage(pool(), *page);
    *page = 0;
    *hBody = 0;
}

int AppBodyConstruct(uint32_t *hBody, HPAGE *page)
{
    // Releasing the earlier page first means calling this on a live body drops its content.
    AppBodyFreePage(hBody, page);
    const RvStatus rv = pool() ? RPOOL_GetPage(pool(), 0, page) : RV_ERROR_OUTOFRESOURCES;
    if (rv != RV_OK) {
        *page = 0;
        *hBody = 0;
        MgrLogLine(0, "RPOOL_GetPage() failed in AppBodyConstruct() (rv=%d)", rv);
    }
    return rv;
}

RvStatus AppBodyCopyFromMsg(uint32_t *hBody, HPAGE *page, RvSipMsgHandle hMsg)
{
    const RvInt32 len = RvSipMsgGetBodyLength(hMsg);
    // A body of zero or negative length counts as none, and the stored body is left untouched.
    if (len <= 0)
        return RV_ERROR_NOT_FOUND;
    char type[APP_HDR_LEN];
    // A message without a Content-Type is still copied, stored with an empty type. AppBodySetOnMsg
    // then sets no type.
    if (AppMsgGetContentType(hMsg, type, sizeof type) != RV_OK)
        type[0] = '\0';
    const std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(len) + 1]);
    if (!text)
        return RV_ERROR_OUTOFRESOURCES;
    RvUint32 got = 0;
    RvStatus rv = RvSipMsgGetBody(hMsg, text.get(), static_cast<RvUint32>(len) + 1, &got);
    if (rv != RV_OK)
        return rv;
    // strlen stops at the first NUL, so only text before an embedded NUL is kept.
    return bodyStore(hBody, page, type, text.get(), static_cast<uint32_t>(strlen(text.get())));
}

int AppBodyIsSdp(uint32_t hBody, HPAGE page)
{
    char type[APP_HDR_LEN];
    // Any failure to read the type counts as not SDP.
    return bodyType(hBody, page, type, sizeof type) == RV_OK && isSdpType(type) ? 1 : 0;
}

RvStatus AppBodyGetText(uint32_t hBody, HPAGE page, char *buf, uint32_t size)
{
    char type[APP_HDR_LEN];
    RvStatus rv = bodyType(hBody, page, type, sizeof type);
    if (rv != RV_OK)
        return rv;
    // The text starts just past the type's NUL. With a 16-byte type and hBody 216, off is 16 and
    // len is 200.
    const uint32_t off = static_cast<uint32_t>(strlen(type)) + 1;
    const uint32_t len = hBody - off;
    // The buffer also needs room for the NUL, so a len of 200 requires a size of at least 201.
    if (len >= size)
        return RV_ERROR_INSUFFICIENT_BUFFER;
    rv = RPOOL_CopyToExternal(pool(), page, static_cast<RvInt32>(off), buf, static_cast<RvInt32>(len));
    buf[rv == RV_OK ? len : 0] = '\0';
    return rv;
}

RvStatus AppBodySetOnMsg(uint32_t hBody, HPAGE page, RvSipMsgHandle hMsg)
{
    char type[APP_HDR_LEN];
    RvStatus rv = bodyType(hBody, page, type, sizeof type);
    if (rv != RV_OK)
        return rv;
    // The hBody + 1 bytes exceed the text length, leaving room for the text and its NUL.
    const std::unique_ptr<char[]> text(new (std::nothrow) char[hBody + 1]);
    if (!text)
        return RV_ERROR_OUTOFRESOURCES;
    rv = AppBodyGetText(hBody, page, text.get(), hBody + 1);
    // An empty stored type leaves the message's Content-Type as it is.
    if (rv == RV_OK && type[0])
        rv = AppMsgSetContentType(hMsg, type);
    if (rv == RV_OK)
        rv = RvSipMsgSetBody(hMsg, text.get());
    return rv;
}

int AppBodyConvertSipBodyToSdp(uint32_t hBody, HPAGE page, RvSdpMsg *msg, RvSdpAlloc *alloc)
{
    // The text must be shorter than APP_SDP_BODY_SIZE or the read fails. The body's type is not
    // checked here.
    char area[APP_SDP_BODY_SIZE] = {};
    RvStatus rv = AppBodyGetText(hBody, page, area, sizeof area);
    if (rv != RV_OK) {
        MgrLogLine(0, "RvSipBodyGetBodyStr() failed in AppBodyConvertSipBodyToSdp() (rv=%d)", rv);
        // A read failure returns the kit's status and a parse failure returns APP_FAILURE; both
        // are non-zero.
        return rv;
    }
    RvSdpParseStatus status = RV_SDPPARSER_STOP_ERROR;
    if (AppSdpParseBody(area, strlen(area), msg, alloc, &status) != 0) {
        MgrLogLine(0, "rvSdpMsgConstructParseA() failed in AppBodyConvertSipBodyToSdp() (eParseStatus=%d)",
                   static_cast<int>(status));
        return APP_FAILURE;
    }
    return 0;
}

int AppBodyConvertSdpToSipBody(const RvSdpMsg *msg, uint32_t *hBody, HPAGE *page)
{
    char area[APP_SDP_BODY_SIZE];
    RvSdpStatus status = RV_SDPSTATUS_OK;
    if (AppSdpEncodeBody(msg, area, sizeof area, &status) != 0) {
        MgrLogLine(0, "rvSdpMsgEncodeToBuf() failed in AppBodyConvertSdpToSipBody() (rvsdp=%d)",
                   static_cast<int>(status));
        return APP_FAILURE;
    }
    // The encoded text is stored under application/sdp on a fresh page, replacing whatever the
    // body held.
    const RvStatus rv = bodyStore(hBody, page, kSdpType, area, static_cast<uint32_t>(strlen(area)));
    if (rv != RV_OK)
        MgrLogLine(0, "RvSipBodySetBodyStr() failed in AppBodyConvertSdpToSipBody() (rv=%d)", rv);
    return rv;
}

RvStatus AppMsgGetContentType(RvSipMsgHandle hMsg, char *buf, uint32_t size)
{
    buf[0] = '\0';
    RvSipHeaderListElemHandle elem = 0;
    const RvSipHeaderHandle h = RvSipMsgGetHeaderByType(hMsg, RVSIP_HEADERTYPE_CONTENT_TYPE, RVSIP_FIRST_HEADER, &elem);
    if (!h)
        return RV_ERROR_NOT_FOUND;
    char text[APP_HDR_LEN + 32];
    // Only the first Content-Type header is read. It is encoded as "Name: value", and headerValue
    // skips the name, colon and blanks, so any parameters stay in the value.
    RvStatus rv = AppHeaderEncodeText(h, text, sizeof text, nullptr);
    if (rv != RV_OK)
        return rv;
    const char *v = headerValue(text);
    // A value that does not fit with its NUL is refused, leaving buf empty.
    if (strlen(v) >= size)
        return RV_ERROR_INSUFFICIENT_BUFFER;
    snprintf(buf, size, "%s", v);
    return RV_OK;
}

RvStatus AppMsgSetContentType(RvSipMsgHandle hMsg, const char *value)
{
    RvSipHeaderListElemHandle elem = 0;
    // The first Content-Type header is overwritten if there is one; otherwise one is built in the
    // message. Either way the whole string, parameters included, becomes its value.
    RvSipHeaderHandle h = RvSipMsgGetHeaderByType(hMsg, RVSIP_HEADERTYPE_CONTENT_TYPE, RVSIP_FIRST_HEADER, &elem);
    if (!h) {
        const RvStatus rv = RvSipMsgConstructHeaderInMsgByType(hMsg, RVSIP_HEADERTYPE_CONTENT_TYPE, RV_FALSE, &h);
        if (rv != RV_OK)
            return rv;
    }
    return RvSipContentTypeHeaderSetStrBadSyntax(h, value);
}

RvStatus AppMsgSetBoundary(RvSipMsgHandle hMsg, const char *boundary)
{
    char type[APP_HDR_LEN];
    // A boundary can only be added to a message that already has a Content-Type.
    RvStatus rv = AppMsgGetContentType(hMsg, type, sizeof type);
    if (rv != RV_OK) {
        AppPrintf("RvSipBodyGetContentType() error !\n");
        return rv;
    }
    char value[APP_HDR_LEN * 2];
    // The value is rebuilt as "type;boundary=x". For example, "multipart/mixed" and "b1" give
    // "multipart/mixed;boundary=b1".
    snprintf(value, sizeof value, "%s;boundary=%s", type, boundary);
    rv = AppMsgSetContentType(hMsg, value);
    if (rv != RV_OK)
        AppPrintf("RvSipContentTypeHeaderSetBoundary() error !\n");
    return rv;
}

// The size must be at least 1, since buf[0] is written first. buf stays empty when no boundary
// parameter is found.
void AppContentTypeGetBoundary(const char *contentType, char *buf, uint32_t size)
{
    buf[0] = '\0';
    // Each ';' opens a parameter. Blanks after it are skipped, and "boundary=" is compared over
    // nine characters through AppStrLowerCmp.
    for (const char *p = strchr(contentType, ';'); p; p = strchr(p + 1, ';')) {
        const char *q = p + 1;
        while (*q == ' ')
            q++;
        if (AppStrLowerCmp(q, "boundary=", 9) != 0)
            continue;
        q += 9;
        // A quoted value runs to the closing quote and an unquoted one to the next ';' or the end.
        // So 'multipart/mixed; boundary="ab;c"' gives ab;c.
        const bool quoted = *q == '"';
        if (quoted)
            q++;
        uint32_t n = 0;
        // The copy stops at size - 1 characters so the NUL always fits; only the first boundary
        // parameter is used.
        while (q[n] && q[n] != (quoted ? '"' : ';') && n + 1 < size)
            n++;
        memcpy(buf, q, n);
        buf[n] = '\0';
        return;
    }
}

// The second argument is unused. The offer goes on the call leg's current outbound message, which
// SIP_Answer also uses for its answer.
int AppCallAddSdpToInvite(RvSipCallLegHandle hCallLeg, int)
{
    RvSipMsgHandle hMsg = 0;
    if (RvSipCallLegGetOutboundMsg(hCallLeg, &hMsg) != RV_OK || !hMsg) {
        AppPrintf("Failed to get outbound message from the call");
        return APP_FAILURE;
    }
    char text[APP_SDP_TEXT_SIZE];
    if (AppSdpOfferText(text, sizeof text) != 0)
        return APP_FAILURE;
    return setSdpBody(hMsg, text, "");
}

// Puts the capability description on the given message, and its log lines start with
// "\n<VoIP_SDP>".
int AppBuildSdpMessage(RvSipMsgHandle hMsg)
{
    char text[APP_SDP_TEXT_SIZE];
    if (AppSdpCapabilityText(text, sizeof text) != 0)
        return APP_FAILURE;
    return setSdpBody(hMsg, text, "\n<VoIP_SDP>");
}

int AppBuildSdpAnswer(RvSipMsgHandle hMsg, int payloadType, const char *codecName, int dtmfPayloadType,
                      const RvSdpMsg *offer)
{
    char text[APP_SDP_TEXT_SIZE];
    // The answer text is built from the chosen payload type and codec name, the DTMF payload type
    // and the received offer.
    if (AppSdpUpdateAnswerText(text, sizeof text, payloadType, codecName, dtmfPayloadType, offer) != 0)
        return APP_FAILURE;
    return setSdpBody(hMsg, text, "");
}

// ---- Content-Type setters of a kit body that nothing calls ----

int AppBodySetContentType(RvSipBodyHandle hBody, const char *type, const char *subType)
{
    // A null handle is the only case that returns APP_FAILURE; later failures log and return the
    // kit's status.
    if (!hBody)
        return APP_FAILURE;
    RvSipContentTypeHeaderHandle hType = 0;
    RvStatus rv = RvSipContentTypeHeaderConstructInBody(hBody, &hType);
    if (rv != RV_OK) {
        MgrLogLine(0, "RvSipContentTypeHeaderConstructInBody() failed in AppBodySetContentType() (rv=%d)", rv);
        return rv;
    }
    // A name the table does not hold gives the table's end value: the type goes as its own text.
    int32_t t = AppMediaTypeFromString(type);
    if (t == AppMediaTypeFromString(nullptr))
        t = RVSIP_MEDIATYPE_OTHER;
    // Past "Digest" the table and the kit number subtypes differently: those go as their own text too.
    int32_t s = AppMediaSubTypeFromString(subType);
    if (s < 0 || s > RVSIP_MEDIASUBTYPE_DIGEST)
        s = RVSIP_MEDIASUBTYPE_OTHER;
    rv = RvSipContentTypeHeaderSetMediaType(hType, static_cast<RvSipMediaType>(t), type);
    if (rv != RV_OK) {
        MgrLogLine(0, "RvSipContentTypeHeaderSetMediaType() failed in AppBodySetContentType() (rv=%d)", rv);
        return rv;
    }
    rv = RvSipContentTypeHeaderSetMediaSubType(hType, static_cast<RvSipMediaSubType>(s), subType);
    if (rv != RV_OK) {
        MgrLogLine(0, "RvSipContentTypeHeaderSetMediaSubType() failed in AppBodySetContentType() (rv=%d)", rv);
        return rv;
    }
    // The header is built in the body first and attached only after both of its fields are set.
    rv = RvSipBodySetContentType(hBody, hType);
    if (rv != RV_OK)
        MgrLogLine(0, "RvSipBodySetContentType() failed in AppBodySetContentType() (rv=%d)", rv);
    return rv;
}

int AppBodySetBoundry(RvSipBodyHandle hBody, const char *boundary)
{
    const RvSipContentTypeHeaderHandle hType = RvSipBodyGetContentType(hBody);
    // With no Content-Type on the body nothing is set, and APP_FAILURE is logged as the status.
    if (!hType) {
        MgrLogLine(0, "RvSipBodyGetContentType() failed in AppBodySetBoundry() (rv=%d)", APP_FAILURE);
        return APP_FAILURE;
    }
    const RvStatus rv = RvSipContentTypeHeaderSetBoundary(hType, boundary);
    if (rv != RV_OK)
        MgrLogLine(0, "RvSipContentTypeHeaderSetBoundary() failed in AppBodySetBoundry() (rv=%d)", rv);
    return rv;
}
