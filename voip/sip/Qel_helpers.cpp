// Message header helpers: add a header by name and value text (parsed or verbatim), set and read
// extension headers, read and write the Date header.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Qel_app.h"
#include "Qel_trace.h"
#include "Qel_utils.h"

RvStatus AppParseHeaderByType(int32_t type, RvSipHeaderHandle h, const char *text)
{
    // Each branch stores the text as the header's unparsed form. To and From share one
    // party-header setter; any type not listed is refused.
    if (!text || !h)
        return RV_ERROR_BADPARAM;
    switch (type) {
    case RVSIP_HEADERTYPE_ALLOW: return RvSipAllowHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_CONTACT: return RvSipContactHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_VIA: return RvSipViaHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_EXPIRES: return RvSipExpiresHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_DATE: return RvSipDateHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_ROUTE_HOP: return RvSipRouteHopHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_AUTHENTICATION: return RvSipAuthenticationHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_AUTHORIZATION: return RvSipAuthorizationHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_REFER_TO: return RvSipReferToHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_REFERRED_BY: return RvSipReferredByHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_CONTENT_DISPOSITION: return RvSipContentDispositionHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_RETRY_AFTER: return RvSipRetryAfterHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_RSEQ: return RvSipRSeqHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_RACK: return RvSipRAckHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_TO:
    case RVSIP_HEADERTYPE_FROM: return RvSipPartyHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_CSEQ: return RvSipCSeqHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_SUBSCRIPTION_STATE: return RvSipSubscriptionStateHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_EVENT: return RvSipEventHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_ALLOW_EVENTS: return RvSipAllowEventsHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_SESSION_EXPIRES: return RvSipSessionExpiresHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_MINSE: return RvSipMinSEHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_REPLACES: return RvSipReplacesHeaderSetStrBadSyntax(h, text);
    case RVSIP_HEADERTYPE_CONTENT_TYPE: return RvSipContentTypeHeaderSetStrBadSyntax(h, text);
    default: return RV_ERROR_BADPARAM; // "other" headers have no verbatim form
    }
}

RvStatus MsgAddSingleHeaderToMsg(RvSipMsgHandle hMsg, const char *name, const char *value, int atHead,
                                 int verbatim)
{
    // A name the adapter does not know becomes an extension header that carries that name.
    int32_t type = AppHeaderTypeFromString(name);
    if (type == -1)
        type = RVSIP_HEADERTYPE_OTHER;
    RvSipHeaderHandle h = 0;
    // The header is put into the message before its value is set. A later failure returns without
    // removing it here.
    RvStatus rv = RvSipMsgConstructHeaderInMsgByType(hMsg, static_cast<RvSipHeaderType>(type),
                                                     atHead ? RV_TRUE : RV_FALSE, &h);
    if (rv != RV_OK) {
        MgrLogLine(0, "MsgAddSingleHeaderToMsg() failed to construct %s header in msg (rv=%d)", name, rv);
        return rv;
    }
    // An extension header takes its name and value as raw text, whatever the verbatim flag says.
    if (type == RVSIP_HEADERTYPE_OTHER) {
        rv = RvSipOtherHeaderSetName(h, name);
        if (rv != RV_OK) {
            MgrLogLine(0, "MsgAddSingleHeaderToMsg() failed to set header name %s in msg (rv=%d)", name, rv);
            return rv;
        }
        rv = RvSipOtherHeaderSetValue(h, value);
        if (rv != RV_OK) {
            MgrLogLine(0, "MsgAddSingleHeaderToMsg() failed to set other header val %s in msg (rv=%d)", value, rv);
            return rv;
        }
    } else if (verbatim == 1) {
        rv = AppParseHeaderByType(type, h, value);
        if (rv != RV_OK) {
            MgrLogLine(0, "MsgAddSingleHeaderToMsg() failed to set bad-syntax in header %s msg (rv=%d)", name, rv);
            return rv;
        }
    } else {
        rv = RvSipHeaderParseValue(h, static_cast<RvSipHeaderType>(type), value);
        if (rv != RV_OK) {
            MgrLogLine(0, "MsgAddSingleHeaderToMsg() failed to parse %s header in msg (rv=%d)", name, rv);
            return rv;
        }
    }
    // These names are stored with a subtype of their header type, so the header is encoded under
    // that name. The setters' status is ignored.
    if (AppStrCaseCmp(name, "Record-Route") == 0)
        RvSipRouteHopHeaderSetHeaderType(h, RVSIP_ROUTE_HOP_RECORD_ROUTE_HEADER);
    else if (AppStrCaseCmp(name, "Proxy-Authorization") == 0)
        RvSipAuthorizationHeaderSetHeaderType(h, RVSIP_AUTH_PROXY_AUTHORIZATION_HEADER);
    else if (AppStrCaseCmp(name, "Proxy-Authenticate") == 0)
        RvSipAuthenticationHeaderSetHeaderType(h, RVSIP_AUTH_PROXY_AUTHENTICATION_HEADER);
    return RV_OK;
}

RvStatus AppMsgSetOtherHeader(RvSipMsgHandle hMsg, const char *name, const char *value)
{
    RvSipOtherHeaderHandle h = 0;
    // The header is always appended as an extension header, whatever the name.
    RvStatus rv = RvSipOtherHeaderConstructInMsg(hMsg, RV_FALSE, &h);
    if (rv != RV_OK) {
        MgrLogLine(0, "RvSipOtherHeaderConstructInMsg() failed in AppMsgSetOtherHeader() (rv=%d)", rv);
        return rv;
    }
    rv = RvSipOtherHeaderSetName(h, name);
    if (rv != RV_OK) {
        MgrLogLine(0, "RvSipOtherHeaderSetName() failed in AppMsgSetOtherHeader() (rv=%d)", rv);
        return rv;
    }
    rv = RvSipOtherHeaderSetValue(h, value);
    if (rv != RV_OK)
        MgrLogLine(0, "RvSipOtherHeaderSetValue() failed in AppMsgSetOtherHeader() (rv=%d)", rv);
    return rv;
}

RvStatus AppMsgGetOtherHeaderValue(RvSipMsgHandle hMsg, const char *name, char *buf, uint32_t *size)
{
    RvSipHeaderListElemHandle elem = 0;
    RvSipHeaderHandle h = RvSipMsgGetHeaderByName(hMsg, name, RVSIP_FIRST_HEADER, &elem);
    // With no header of that name, "Not Found" is written into buf, *size is left as it was and
    // RV_OK is returned. The caller therefore cannot tell this text from a header whose value is
    // "Not Found".
    if (!h) {
        snprintf(buf, *size, "%s", "Not Found");
        return RV_OK;
    }
    uint32_t len = 0;
    const RvStatus rv = RvSipOtherHeaderGetValue(h, buf, *size, &len);
    *size = len;
    return rv;
}

namespace {

// Reads the message's first Date; false when it has none or its month is undefined.
bool readDate(RvSipMsgHandle hMsg, struct tm *tm, int *weekDay)
{
    RvSipHeaderListElemHandle elem = 0;
    RvSipDateHeaderHandle d = RvSipMsgGetHeaderByType(hMsg, RVSIP_HEADERTYPE_DATE, RVSIP_FIRST_HEADER, &elem);
    if (!d)
        return false;
    const int year = RvSipDateHeaderGetYear(d);
    const int month = RvSipDateHeaderGetMonth(d);
    if (month == RVSIP_MONTH_UNDEFINED)
        return false;
    *tm = {};
    // The year goes in as years since 1900, as struct tm counts it. The kit's month value goes
    // straight into tm_mon, which counts January as 0.
    tm->tm_year = year - 1900;
    tm->tm_mon = month;
    tm->tm_mday = RvSipDateHeaderGetDay(d);
    tm->tm_hour = RvSipDateHeaderGetHour(d);
    tm->tm_min = RvSipDateHeaderGetMinute(d);
    tm->tm_sec = RvSipDateHeaderGetSecond(d);
    tm->tm_isdst = -1; // the Date carries no daylight-saving indication: let the conversion decide
    *weekDay = RvSipDateHeaderGetWeekDay(d);
    return true;
}

} // namespace

int32_t AppSaveDateHeader(AppCallLeg *call, RvSipMsgHandle hMsg)
{
    struct tm tm;
    int weekDay = 0;
    if (!readDate(hMsg, &tm, &weekDay))
        return -1;
    // The fields are kept before mktime, which can normalise tm; a second of 60, for example,
    // rolls into the next minute. The saved fields are therefore the ones the header carried.
    const struct tm fields = tm;
    const time_t t = mktime(&tm);
    // The year is stored as an offset from 2000 in one byte: 2024 gives 24, while 1999 gives -1,
    // masked to 255.
    call->dateFields[0] = static_cast<uint8_t>((fields.tm_year + 1900 - 2000) & 0xff);
    call->dateFields[1] = static_cast<uint8_t>(fields.tm_mon);
    call->dateFields[2] = static_cast<uint8_t>(fields.tm_mday);
    call->dateFields[3] = static_cast<uint8_t>(fields.tm_hour);
    call->dateFields[4] = static_cast<uint8_t>(fields.tm_min);
    call->dateFields[5] = static_cast<uint8_t>(fields.tm_sec);
    call->dateFields[6] = static_cast<uint8_t>(weekDay);
    // The value is the header's time read as local time by mktime, narrowed to 32 bits.
    return static_cast<int32_t>(t);
}

int32_t AppMsgGetDate(RvSipMsgHandle hMsg)
{
    struct tm tm;
    int weekDay = 0;
    if (!readDate(hMsg, &tm, &weekDay))
        return -1;
    if (g_sipTraceOn) {
        // The trace prints the month from 1 for reading, although it is held from 0.
        printf("\n<VoIP> Date : %04d.%02d.%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
               tm.tm_hour, tm.tm_min, tm.tm_sec);
        fflush(stdout);
    }
    return static_cast<int32_t>(mktime(&tm));
}

int AppMsgAddDateHeader(RvSipMsgHandle hMsg)
{
    // The header carries the current local time, not UTC.
    const time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    RvSipDateHeaderHandle d = 0;
    if (RvSipDateHeaderConstructInMsg(hMsg, RV_FALSE, &d) != RV_OK) {
        printf("\nRvSipDateHeaderConstructInMsg() error !");
        return APP_FAILURE;
    }
    // Every setter runs while the array is initialised, in the order written, before any status is
    // checked. The loop then reports the first one that failed.
    const struct {
        RvStatus rv;
        const char *what;
    } steps[] = {
        {RvSipDateHeaderSetYear(d, tm.tm_year + 1900), "RvSipDateHeaderSetYear"},
        {RvSipDateHeaderSetMonth(d, static_cast<RvSipDateMonth>(tm.tm_mon)), "RvSipDateHeaderSetMonth"},
        {RvSipDateHeaderSetDay(d, tm.tm_mday), "RvSipDateHeaderSetDay"},
        {RvSipDateHeaderSetWeekDay(d, static_cast<RvSipDateWeekDay>(tm.tm_wday)), "RvSipDateHeaderSetWeekDay"},
        {RvSipDateHeaderSetHour(d, tm.tm_hour), "RvSipDateHeaderSetHour"},
        {RvSipDateHeaderSetMinute(d, tm.tm_min), "RvSipDateHeaderSetMinute"},
        {RvSipDateHeaderSetSecond(d, tm.tm_sec), "RvSipDateHeaderSetSecond"},
    };
    for (const auto &s : steps) {
        if (s.rv != RV_OK) {
            printf("\n%s() error !", s.what);
            return APP_FAILURE;
        }
    }
    // Returns 0 on success and APP_FAILURE on any failure, not the kit's status.
    return 0;
}

// Encodes the header to text in a pool page, copies it out, then stores the part after the first
// colon as the same header's unparsed text. For example, "Expires: 3600" is stored back as "3600".
RvStatus AppHeaderReparseOwnText(int32_t type, RvSipHeaderHandle hHeader)
{
    if (!g_pAppMgr || !g_pAppMgr->hPool)
        return APP_FAILURE;
    HPAGE page = 0;
    uint32_t len = 0;
    RvStatus rv = RvSipHeaderEncode(hHeader, static_cast<RvSipHeaderType>(type), g_pAppMgr->hPool, &page, &len);
    if (rv != RV_OK)
        return rv;
    char text[APP_HDR_LEN];
    // The text needs one byte for its terminator, so a length equal to the buffer size is refused
    // as well. The page is freed on every path after encoding.
    if (len >= sizeof text) {
        RPOOL_FreePage(g_pAppMgr->hPool, page);
        return RV_ERROR_INSUFFICIENT_BUFFER;
    }
    rv = RPOOL_CopyToExternal(g_pAppMgr->hPool, page, 0, text, static_cast<int32_t>(len));
    RPOOL_FreePage(g_pAppMgr->hPool, page);
    if (rv != RV_OK)
        return rv;
    text[len] = '\0';
    const char *colon = strchr(text, ':');
    // Encoded text with no colon cannot be split into name and value.
    if (!colon)
        return RV_ERROR_PARSER;
    const char *value = colon + 1; // the text after "Name:"
    while (*value == ' ' || *value == '\t')
        value++;
    return AppParseHeaderByType(type, hHeader, value);
}

// The header's own type picks the encoder. buf must hold the length plus a terminator: with size
// 64, a 64-character header is refused.
RvStatus AppHeaderEncodeText(RvSipHeaderHandle hHeader, char *buf, uint32_t size, uint32_t *length)
{
    if (!g_pAppMgr || !g_pAppMgr->hPool || !buf || size == 0)
        return APP_FAILURE;
    HPAGE page = 0;
    uint32_t len = 0;
    RvStatus rv = RvSipHeaderEncode(hHeader, RvSipHeaderGetType(hHeader), g_pAppMgr->hPool, &page, &len);
    if (rv != RV_OK)
        return rv;
    if (len >= size) {
        RPOOL_FreePage(g_pAppMgr->hPool, page);
        return RV_ERROR_INSUFFICIENT_BUFFER;
    }
    rv = RPOOL_CopyToExternal(g_pAppMgr->hPool, page, 0, buf, static_cast<int32_t>(len));
    RPOOL_FreePage(g_pAppMgr->hPool, page);
    // If the copy fails, buf is left empty and *length reports 0, so the caller never reads
    // half-copied text.
    buf[rv == RV_OK ? len : 0] = '\0';
    if (length)
        *length = rv == RV_OK ? len : 0;
    return rv;
}

RvStatus AppContactHeaderEncode(RvSipContactHeaderHandle hContact, char *buf, uint32_t size)
{
    // A thin wrapper that discards the length.
    return AppHeaderEncodeText(hContact, buf, size, nullptr);
}

RvStatus AppPartyHeaderText(RvSipPartyHeaderHandle hParty, char *buf, uint32_t size, uint32_t *length)
{
    return AppHeaderEncodeText(hParty, buf, size, length);
}
