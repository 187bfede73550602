// String, address and enumeration utilities of the SIP adapter: name/value tables of the kit's
// enumerations and small text tests; all pure functions.
#include "Qel_utils.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Each value equals the row's position, 0 to 15, so AppCallLegStateToString(6) gives "Connected";
// the end row's -1 is what a lookup by an unknown name returns.
const AppEnumRow g_callLegStateTable[] = {
    {"Idle", 0}, {"Inviting", 1}, {"Redirected", 2}, {"Unauthenticated", 3}, {"Offering", 4},
    {"Accepted", 5}, {"Connected", 6}, {"Disconnected", 7}, {"Disconnecting", 8}, {"Terminate", 9},
    {"Remote Accepted", 10}, {"Canceled", 11}, {"Cancelling", 12}, {"Proceeding", 13},
    {"Proceeding Timed Out", 14}, {"Message Send Failure", 15}, {nullptr, -1}};

// Values also run by position, 0 to 7; a name lookup is case-insensitive, so "registered" gives 5,
// and an unknown name gives -1.
const AppEnumRow g_regClientStateTable[] = {
    {"Idle", 0}, {"Terminated", 1}, {"Registering", 2}, {"Redirected", 3}, {"UnAuth", 4},
    {"Registered", 5}, {"Failed", 6}, {"Msg Send Failure", 7}, {nullptr, -1}};

// The 28 named states take values 0 to 27 in row order; AppTranscStateToString scans the rows and
// returns the first name whose value matches.
const AppEnumRow g_transcStateTable[] = {
    {"Idle", 0}, {"Server Gen Req. Rcvd", 1}, {"Server Gen Final Resp. Sent", 2},
    {"Client Gen Req. Sent", 3}, {"Client Gen Proc.", 4}, {"Client INV Calling", 5},
    {"Client INV Proc.", 6}, {"Client INV Final Resp. Recv.", 7}, {"Client INV Ack Sent", 8},
    {"Server INV Req. Recv", 9}, {"Server INV Final Resp. Sent", 10}, {"Terminated", 11},
    {"Server Prack Final Resp. Sent", 12}, {"Server INV Rel Prov Resp. Sent", 13},
    {"Server INV Prack Compl.", 14}, {"Client INV Pxy 2xx resp Recv", 15},
    {"Server INV Pxy 2xx Resp. Sent", 16}, {"Server Cancel Req. Recv", 17},
    {"Client INV Cancelling", 18}, {"Client Gen Cancelling", 19}, {"Client Cancel Sent", 20},
    {"Client Cancel Proc", 21}, {"Server Cancel Final Resp. Sent", 22},
    {"Client Gen Final Resp. Recv", 23}, {"Client Proc. Timeout", 24}, {"Server INV Ack Recv", 25},
    {"Client Cancel Final Resp. Recv.", 26}, {"Client Msg Sent Failure", 27}, {nullptr, -1}};

// Name lookups compare case-insensitively and whole-text, so "Req" alone matches no row and gives
// the end row's -1.
const AppEnumRow g_callLegTranscStateTable[] = {
    {"Idle", 0}, {"Req Rcvd", 1}, {"Final Resp Sent", 2}, {"Req Sent", 3}, {"Proceeding", 4},
    {"Terminated", 5}, {"Final Resp Rcvd", 6}, {"Msg Sent Failure", 7}, {nullptr, -1}};

// AppTransportFromString("tcp") gives 1 through the case-insensitive compare, while "TCP6" differs
// in length and falls through to -1.
const AppEnumRow g_transportTable[] = {
    {"UDP", 0}, {"TCP", 1}, {"SCTP", 2}, {"TLS", 3}, {"other", 4}, {nullptr, -1}};

// Several names share one value: "Route-Hop", "Route" and "Record-Route" all give 5, and the three
// authenticate names all give 6. A lookup by value would return only the first row holding it;
// lookups by name accept every spelling.
const AppEnumRow g_headerTypeTable[] = {
    {"Contact", 1}, {"Route-Hop", 5}, {"Route", 5}, {"Record-Route", 5}, {"Expires", 3},
    {"Date", 4}, {"Allow", 0}, {"RSeq", 13}, {"RAck", 14}, {"Refer-To", 8}, {"Referred-By", 9},
    {"Replaces", 23}, {"Content-Disposition", 10}, {"Authentication", 6},
    {"WWW-Authenticate", 6}, {"Proxy-Authenticate", 6}, {"Authorization", 7},
    {"Proxy-Authorization", 7}, {"Retry-After", 11}, {"Allow-Events", 20}, {"Event", 19},
    {"Subscription-State", 18}, {"Session-Expires", 21}, {"MinSE", 22}, {"Via", 2},
    {"Other", 12}, {"Content-Type", 24}, {"CSeq", 17}, {"To", 15}, {"From", 16}, {nullptr, -1}};

// Each value is its own bit, so names can be ORed together. The end row's value is 0, so an
// unknown word adds no bits when AppParseLogFilter ORs in the result of its lookup.
const AppEnumRow g_logFilterTable[] = {
    {"DEBUG", 1}, {"INFO", 2}, {"WARNING", 4}, {"ERROR", 8}, {"EXCEPTION", 16}, {"LOCKDBG", 32},
    {nullptr, 0}};

namespace {

// Each name starts with its numeric code, so a lookup by name needs the whole text, e.g. "-13
// InvalidParameter" gives -13. A value missing from the table, such as -2, gets the placeholder
// from AppEnumToString.
const AppEnumRow kStatusTable[] = {
    {"0 Success", 0}, {"-10 Failure", -10}, {"-11 IllegalAction", -11},
    {"-12 InvalidHandle", -12}, {"-13 InvalidParameter", -13}, {"-14 OutOfResources", -14},
    {"-15 NetworkProblem", -15}, {"-1006 InsufficientBuffer", -1006},
    {"-1010 RV_IllegalSyntax", -1010}, {"-1011 RV_ParserError", -1011},
    {"-1003 RV_NotFound", -1003}, {"-1005 RV_ObjectTerminated", -1005}, {nullptr, -1}};

// The end row holds 7, one past the last named value, so an unknown media type name gives 7 rather
// than a negative number.
const AppEnumRow kMediaTypeTable[] = {
    {"Text", 0}, {"Image", 1}, {"Audio", 2}, {"Video", 3}, {"Application", 4}, {"Multipart", 5},
    {"Message", 6}, {nullptr, 7}};

// As in the media type table, an unknown name gives 8, the value after the last row.
const AppEnumRow kMediaSubTypeTable[] = {
    {"Plain", 0}, {"Sdp", 1}, {"ISUP", 2}, {"Osig", 3}, {"Mixed", 4}, {"Alternative", 5},
    {"Digest", 6}, {"RFC822", 7}, {nullptr, 8}};

// Apart from "not set" at 0, the values are 101 to 107, and an unknown name gives 156.
const AppEnumRow kSdpNetTypeTable[] = {
    {"not set", 0}, {"IN", 101}, {"ATM", 102}, {"LOCAL", 103}, {"OTHER", 104}, {"TN", 105},
    {"ANY", 106}, {"IGNORE", 107}, {nullptr, 156}};

// "ANY" and "IGNORE" reuse 106 and 107 from the network type table, so both tables read those
// values the same way; an unknown name gives 157.
const AppEnumRow kSdpAddrTypeTable[] = {
    {"not set", 0}, {"IP4", 108}, {"IP6", 109}, {"epn", 110}, {"nsap", 111}, {"E164", 112},
    {"GWID", 113}, {"ALIAS", 114}, {"RFC2543", 115}, {"ANY", 106}, {"IGNORE", 107}, {nullptr, 157}};

// Only four rows exist; any other value, e.g. 148, gets the placeholder name.
const AppEnumRow kSdpConnModeTable[] = {
    {"notset", 0}, {"sendonly", 145}, {"recvonly", 146}, {"sendrecv", 147}, {nullptr, -1}};

// An unknown name gives 158, the end row's value.
const AppEnumRow kSdpMediaTypeTable[] = {
    {"not set", 0}, {"audio", 116}, {"nas/radius", 117}, {"video", 118}, {"application", 119},
    {"data", 120}, {"image", 121}, {"control", 122}, {nullptr, 158}};

// "LOCAL" shares 103 with the network type table. The named row "unknown" holds 159 while the end
// row holds -1, so an unknown name gives -1, not 159.
const AppEnumRow kSdpProtocolTable[] = {
    {"not set", 0}, {"RTP/AVP", 123}, {"LOCAL", 103}, {"atm/avp", 124}, {"udp", 125}, {"tcp", 126},
    {"unknown", 159}, {nullptr, -1}};


// Tables that only operations nothing calls look up (SDP and body setters, diagnostics).
const AppEnumRow kSdpEncrMethodTable[] = {
    {"not set", 0}, {"clear", 137}, {"base64", 138}, {"URI", 139}, {"prompt", 140}, {"unknown", 160}, {nullptr, 160}};
// The names are single letters, and the case-insensitive compare lets "H" give 142 as well as "h".
const AppEnumRow kSdpTimeUnitTable[] = {{"d", 141}, {"h", 142}, {"m", 143}, {"s", 144}, {nullptr, -1}};
// Values follow row order from 0 to 15.
const AppEnumRow kSdpFieldTable[] = {
    {"version", 0}, {"origin", 1}, {"sessionname", 2}, {"information", 3}, {"uri", 4}, {"email", 5},
    {"phone", 6}, {"connection", 7}, {"bandwidth", 8}, {"sessiontime", 9}, {"repeatinterval", 10},
    {"zoneadjust", 11}, {"attribute", 12}, {"connectionmode", 13}, {"mediadescriptor", 14}, {"rtpmap", 15},
    {nullptr, -1}};
// Four actions, 0 to 3; an unknown name gives -1.
const AppEnumRow kEditActionTable[] = {{"add", 0}, {"remove", 1}, {"update", 2}, {"display", 3}, {nullptr, -1}};
// Module values follow row order from 0 to 10.
const AppEnumRow kKitModuleTable[] = {
    {"Core", 0}, {"Call", 1}, {"Transaction", 2}, {"Message", 3}, {"Transport", 4}, {"Parser", 5}, {"Stack", 6},
    {"MsgBuilder", 7}, {"Authenticator", 8}, {"RegClient", 9}, {"Subscription", 10}, {nullptr, -1}};
// Values follow row order from 0 to 6; a lookup by value outside that range gets the placeholder
// name.
const AppEnumRow kConnStateTable[] = {
    {"Idle", 0}, {"Ready", 1}, {"Connecting", 2}, {"Tcp Connected", 3}, {"Closing", 4}, {"Closed", 5},
    {"Terminated", 6}, {nullptr, -1}};
// The end row holds 1, so a name lookup on an unknown name returns 1, a value that no named row
// carries.
const AppEnumRow kMsgSendResultTable[] = {{"Error", 2}, {"Msg Sent", 3}, {nullptr, 1}};
// The named row "Undefined (Refer-Completed)" holds -1, the same value as the end row. A value of
// -1 therefore gets that name, and a lookup by name gives -1 both for that name and for any
// unknown name.
const AppEnumRow kReferStateTable[] = {
    {"Refer Idle", 0}, {"Refer Sent", 1}, {"Refer Cancelling", 2}, {"Refer Unauth.", 3}, {"Refer Redirected", 4},
    {"Refer Rcvd", 5}, {"Refer Msg Send Failure", 6}, {"Undefined (Refer-Completed)", -1}, {nullptr, -1}};
// Values follow row order from 0 to 5.
const AppEnumRow kReferNotifyStateTable[] = {
    {"Ready", 0}, {"Notify Sent", 1}, {"UnAuthenticated", 2}, {"Redirected", 3}, {"Resp. Rcvd", 4},
    {"Notify Rcvd", 5}, {nullptr, -1}};
// Values follow row order from 0 to 10.
const AppEnumRow kReInviteStateTable[] = {
    {"Rnv Idle", 0}, {"Rnv Rcvd", 1}, {"Rnv Resp Sent", 2}, {"Rnv Sent", 3}, {"Rnv Resp Rcvd", 4},
    {"Rnv Remote Accepted", 5}, {"Rnv Cancelling", 6}, {"Rnv Proceeding", 7}, {"Rnv Cancelled", 8},
    {"Rnv Proceeding Time Out", 9}, {"Rnv Msg Sent Failure", 10}, {nullptr, -1}};
// Four rows, 0 to 3.
const AppEnumRow kByeStateTable[] = {
    {"Idle", 0}, {"Bye Rcvd", 1}, {"Bye Resp Sent", 2}, {"Terminated", 3}, {nullptr, -1}};
// "IPv4" also matches, since the compare ignores case; any other text gives -1.
const AppEnumRow kAddrFamilyTable[] = {{"ipv4", 0}, {"ipv6", 1}, {nullptr, -1}};
const AppEnumRow kTranscOwnerTable[] = {{"Transc", 0}, {"TranscUser", 1}, {nullptr, -1}};
// Values 0 to 2; the underscore in "dont_care" must be written as shown for the name to match.
const AppEnumRow kRefresherTable[] = {{"local", 0}, {"remote", 1}, {"dont_care", 2}, {nullptr, -1}};
const AppEnumRow kSessionTimerReasonTable[] = {{"session expires", 0}, {nullptr, -1}};
const AppEnumRow kSessionTimerNegoReasonTable[] = {
    {"Dest Not Supported", 0}, {"Refresher Preferance Rejected", 1}, {nullptr, -1}};
// The rows are not in value order ("Sent" is 8 and sits second). Lookups scan every row, so the
// order only matters where two rows would share a value.
const AppEnumRow kNotifyStateTable[] = {
    {"Idle", 0}, {"Sent", 8}, {"Rcvd", 1}, {"2xx Rcvd", 2}, {"Reject Rcvd", 3}, {"Redirected", 4}, {"UnAuth", 5},
    {"Terminated", 6}, {"Msg Send Failure", 7}, {"Final Response Sent", 9}, {nullptr, -1}};
// Values follow row order from 0 to 3.
const AppEnumRow kSubsStateValueTable[] = {
    {"Active", 0}, {"Pending", 1}, {"Terminated", 2}, {"Other", 3}, {nullptr, -1}};

// Reasons of a call leg's state change: the rows known; the others have no name.
const AppEnumRow kCallLegStateChangeReasonTable[] = {
    {"Local Inviting", 0}, {"Remote Inviteing", 1}, {"Local Refer", 2}, {"Local Refer", 2},
    {"503 received", 34}, {"Give Up DNS", 35}, {"DNS Continue", 36}, {nullptr, -1}};
// Subscription states: the rows known; the others have no name.
const AppEnumRow kSubsStateTable[] = {
    {"Idle", 0}, {"Subs Sent", 1}, {"Msg Send Failure", 16}, {"Terminated", 17}, {nullptr, -1}};

// Only space and tab count; CR and LF are not blanks.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Copies [from, to) into out (bounded), dropping blanks when strip is set.
void copyPart(const char *from, const char *to, bool strip, char *out, int outSize)
{
    // n counts the characters written; the n + 1 < outSize test keeps one byte for the terminator.
    // With outSize 4, at most 3 characters are copied.
    int n = 0;
    for (const char *p = from; p < to && n + 1 < outSize; ++p)
        if (!strip || !isBlank(*p))
            out[n++] = *p;
    // With outSize 0, nothing at all is written.
    if (outSize > 0)
        out[n] = '\0';
}

} // namespace

// Both texts are lowercased into local 256-byte arrays, then compared one unsigned byte at a time
// over at most len characters. The first difference decides the order, and a shared terminator
// ends the compare early. For example, ("SIP", "sip", 3) gives 0, and ("abc", "abd", 2) also gives
// 0, because only 2 characters are compared.
int AppStrLowerCmp(const char *a, const char *b, int len)
{
    // Texts of 256 characters or more do not fit the work areas and never compare equal.
    if (strlen(a) >= 256)
        return -1;
    // This test is reached only when a fits, so a too-long b makes the result 1.
    if (strlen(b) >= 256)
        return 1;
    char la[256], lb[256];
    size_t i = 0;
    for (; a[i]; ++i)
        la[i] = static_cast<char>(tolower(static_cast<unsigned char>(a[i])));
    // Terminating the copies lets the loop below stop at a shorter text instead of reading past
    // it.
    la[i] = '\0';
    for (i = 0; b[i]; ++i)
        lb[i] = static_cast<char>(tolower(static_cast<unsigned char>(b[i])));
    lb[i] = '\0';
    for (int k = 0; k < len; ++k) {
        const unsigned char ca = static_cast<unsigned char>(la[k]), cb = static_cast<unsigned char>(lb[k]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // Both characters are equal here, so a '\0' means both texts ended together within len.
        if (ca == '\0')
            break;
    }
    return 0;
}

// Texts of different lengths are ordered by length alone: ("ab", "ABC") gives -1 whatever the
// letters. Equal lengths go on to a case-insensitive compare over the full length, so ("Route",
// "ROUTE") gives 0.
int AppStrCaseCmp(const char *a, const char *b)
{
    const size_t la = strlen(a), lb = strlen(b);
    if (la != lb)
        return la > lb ? 1 : -1;
    return AppStrLowerCmp(a, b, static_cast<int>(la));
}

// The scan always runs to the end row when nothing matches. That row's value is the result for an
// unknown name and also for a null name, since the name check makes every row fail. A duplicate
// name would return the first row that holds it.
int32_t AppEnumFromString(const char *name, const AppEnumRow *table)
{
    const AppEnumRow *row = table;
    for (; row->name; ++row)
        if (name && AppStrCaseCmp(name, row->name) == 0)
            return row->value;
    return row->value;
}

// The first row holding the value wins, and the end row is never compared. A value that only the
// end row holds therefore gets the placeholder text. The returned pointer refers to a static
// string and must not be freed.
const char *AppEnumToString(int32_t value, const AppEnumRow *table)
{
    for (const AppEnumRow *row = table; row->name; ++row)
        if (row->value == value)
            return row->name;
    return "-?\?\?-";
}

// Null and "" give false. A leading '-' is allowed, and all the other characters must be digits,
// so "-12" and "007" give true while "+5", " 5" and "1.5" give false. A lone "-" gives true,
// because the digit loop has nothing to check.
bool AppIsNumber(const char *text)
{
    if (!text || !text[0])
        return false;
    if (!isdigit(static_cast<unsigned char>(text[0])) && text[0] != '-')
        return false;
    for (const char *p = text + 1; *p; ++p)
        if (!isdigit(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

bool AppIsIpv4Address(const char *text)
{
    int a, b, c, d;
    return text && sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d) == 4;
}

// Any colon counts, wherever it sits, e.g. "a:b" or "::1".
bool AppHasColon(const char *text) { return text && strchr(text, ':') != nullptr; }

bool AppIsSipUrl(const char *text)
{
    if (!text)
        return false;
    // Each length check comes before the prefix compare. strncasecmp makes "SIP:" and "Sips:"
    // match too, and "sipx:" fails both prefixes.
    return (strlen(text) >= 4 && strncasecmp(text, "sip:", 4) == 0) ||
           (strlen(text) >= 5 && strncasecmp(text, "sips:", 5) == 0);
}

bool AppIsYes(const char *text)
{
    // The compare is exact and case-sensitive, so "Yes", "TRUE" and null all give false.
    return text && (strcmp(text, "1") == 0 || strcmp(text, "true") == 0 || strcmp(text, "yes") == 0);
}

int AppSplitNameValue(const char *line, char sep, bool strip, char *name, int nameSize, char *value,
                      int valueSize)
{
    // The split happens at the first separator, so with '=' the text "a=b=c" gives name "a" and
    // value "b=c". name and value are untouched when -10 is returned.
    const char *s = strchr(line, sep);
    if (!s)
        return -10;
    copyPart(line, s, strip, name, nameSize);
    const char *v = s + 1;
    // The value ends at the first CR or LF, or at the end of the text, so a line read with its
    // line ending still splits cleanly.
    const char *end = v + strcspn(v, "\r\n");
    // Only leading blanks are skipped here. This is what lets a quoted value be found after " = ".
    if (strip)
        while (v < end && isBlank(*v))
            ++v;
    // Worked example with '=' and strip set: from `a = "x y" ;z`, the name is copied without
    // blanks as "a". v moves to the opening quote, q finds the closing quote, end moves just past
    // it, and the value is `"x y"`. The text after the quote is dropped.
    if (*v == '"') {
        const char *q = strchr(v + 1, '"');
        // Without a closing quote before end, the value runs to end and is still copied without
        // stripping.
        if (q && q < end)
            end = q + 1;
        copyPart(v, end, false, value, valueSize); // a quoted value is kept as written
    } else {
        // With strip set, every blank is dropped, inner ones included: "k: a b" gives value "ab".
        // Truncation by valueSize still returns 0.
        copyPart(v, end, strip, value, valueSize);
    }
    return 0;
}

int AppSplitHostPort(const char *text, char *host, int hostSize, int *port)
{
    // strrchr takes the last colon, so "[::1]:5060" gives host "[::1]" and port 5060. "host:" and
    // "host:x" fail the number test and give -10, with host and port left unchanged.
    const char *c = strrchr(text, ':');
    if (!c || !AppIsNumber(c + 1))
        return -10;
    copyPart(text, c, false, host, hostSize);
    *port = atoi(c + 1);
    return 0;
}

uint8_t AppParseLogFilter(const char *text)
{
    uint8_t bits = 0;
    char word[32];
    const char *p = text;
    while (*p) {
        // Runs of blanks and commas are skipped, so "DEBUG,, ERROR" still yields two words.
        p += strspn(p, " ,");
        const size_t n = strcspn(p, " ,");
        // A separator-only tail leaves no word, which ends the loop.
        if (n == 0)
            break;
        size_t k = 0;
        // Words are uppercased into a 32-byte buffer, so longer words are cut to 31 characters
        // before the lookup, and the lookup then sees a different word.
        for (; k < n && k + 1 < sizeof word; ++k)
            word[k] = static_cast<char>(toupper(static_cast<unsigned char>(p[k])));
        word[k] = '\0';
        // Worked example: "info, error" gives 2 | 8 = 10. An unknown word ORs in the end row's 0
        // and changes nothing.
        bits = static_cast<uint8_t>(bits | AppEnumFromString(word, g_logFilterTable));
        p += n;
    }
    return bits;
}

// Each wrapper binds one table to the generic lookup; a ToString result for an unknown value is
// the placeholder, and a FromString result for an unknown name is that table's end-row value.
const char *AppCallLegStateToString(int32_t s) { return AppEnumToString(s, g_callLegStateTable); }
const char *AppRegClientStateToString(int32_t s) { return AppEnumToString(s, g_regClientStateTable); }
const char *AppTranscStateToString(int32_t s) { return AppEnumToString(s, g_transcStateTable); }
const char *AppCallLegTranscStateToString(int32_t s) { return AppEnumToString(s, g_callLegTranscStateTable); }
const char *AppStatusToString(int32_t s) { return AppEnumToString(s, kStatusTable); }
int32_t AppTransportFromString(const char *n) { return AppEnumFromString(n, g_transportTable); }
int32_t AppHeaderTypeFromString(const char *n) { return AppEnumFromString(n, g_headerTypeTable); }
int32_t AppMediaTypeFromString(const char *n) { return AppEnumFromString(n, kMediaTypeTable); }
int32_t AppMediaSubTypeFromString(const char *n) { return AppEnumFromString(n, kMediaSubTypeTable); }
int32_t AppSdpNetTypeFromString(const char *n) { return AppEnumFromString(n, kSdpNetTypeTable); }
int32_t AppSdpAddrTypeFromString(const char *n) { return AppEnumFromString(n, kSdpAddrTypeTable); }
int32_t AppSdpConnModeFromString(const char *n) { return AppEnumFromString(n, kSdpConnModeTable); }
int32_t AppSdpMediaTypeFromString(const char *n) { return AppEnumFromString(n, kSdpMediaTypeTable); }
int32_t AppSdpProtocolFromString(const char *n) { return AppEnumFromString(n, kSdpProtocolTable); }


const char *AppMediaTypeToString(int32_t v) { return AppEnumToString(v, kMediaTypeTable); }
const char *AppMediaSubTypeToString(int32_t v) { return AppEnumToString(v, kMediaSubTypeTable); }
const char *AppSdpNetTypeToString(int32_t v) { return AppEnumToString(v, kSdpNetTypeTable); }
const char *AppSdpAddrTypeToString(int32_t v) { return AppEnumToString(v, kSdpAddrTypeTable); }
const char *AppSdpConnModeToString(int32_t v) { return AppEnumToString(v, kSdpConnModeTable); }
const char *AppSdpMediaTypeToString(int32_t v) { return AppEnumToString(v, kSdpMediaTypeTable); }
const char *AppSdpProtocolToString(int32_t v) { return AppEnumToString(v, kSdpProtocolTable); }
const char *AppSdpEncrMethodToString(int32_t v) { return AppEnumToString(v, kSdpEncrMethodTable); }
int32_t AppSdpEncrMethodFromString(const char *n) { return AppEnumFromString(n, kSdpEncrMethodTable); }
const char *AppSdpTimeUnitToString(int32_t v) { return AppEnumToString(v, kSdpTimeUnitTable); }
int32_t AppSdpTimeUnitFromString(const char *n) { return AppEnumFromString(n, kSdpTimeUnitTable); }
const char *AppSdpFieldToString(int32_t v) { return AppEnumToString(v, kSdpFieldTable); }
int32_t AppSdpFieldFromString(const char *n) { return AppEnumFromString(n, kSdpFieldTable); }
const char *AppEditActionToString(int32_t v) { return AppEnumToString(v, kEditActionTable); }
int32_t AppEditActionFromString(const char *n) { return AppEnumFromString(n, kEditActionTable); }
const char *AppLogFilterToString(int32_t v) { return AppEnumToString(v, g_logFilterTable); }
int32_t AppLogFilterFromString(const char *n) { return AppEnumFromString(n, g_logFilterTable); }
const char *AppKitModuleToString(int32_t v) { return AppEnumToString(v, kKitModuleTable); }
int32_t AppKitModuleFromString(const char *n) { return AppEnumFromString(n, kKitModuleTable); }
const char *AppCallLegStateChangeReasonToString(int32_t v) { return AppEnumToString(v, kCallLegStateChangeReasonTable); }
int32_t AppCallLegStateChangeReasonFromString(const char *n) { return AppEnumFromString(n, kCallLegStateChangeReasonTable); }
const char *AppConnStateToString(int32_t v) { return AppEnumToString(v, kConnStateTable); }
int32_t AppConnStateFromString(const char *n) { return AppEnumFromString(n, kConnStateTable); }
const char *AppMsgSendResultToString(int32_t v) { return AppEnumToString(v, kMsgSendResultTable); }
int32_t AppMsgSendResultFromString(const char *n) { return AppEnumFromString(n, kMsgSendResultTable); }
const char *AppReferStateToString(int32_t v) { return AppEnumToString(v, kReferStateTable); }
int32_t AppReferStateFromString(const char *n) { return AppEnumFromString(n, kReferStateTable); }
const char *AppReferNotifyStateToString(int32_t v) { return AppEnumToString(v, kReferNotifyStateTable); }
int32_t AppReferNotifyStateFromString(const char *n) { return AppEnumFromString(n, kReferNotifyStateTable); }
const char *AppReInviteStateToString(int32_t v) { return AppEnumToString(v, kReInviteStateTable); }
int32_t AppReInviteStateFromString(const char *n) { return AppEnumFromString(n, kReInviteStateTable); }
const char *AppByeStateToString(int32_t v) { return AppEnumToString(v, kByeStateTable); }
int32_t AppByeStateFromString(const char *n) { return AppEnumFromString(n, kByeStateTable); }
const char *AppAddrFamilyToString(int32_t v) { return AppEnumToString(v, kAddrFamilyTable); }
int32_t AppAddrFamilyFromString(const char *n) { return AppEnumFromString(n, kAddrFamilyTable); }
const char *AppTranscOwnerToString(int32_t v) { return AppEnumToString(v, kTranscOwnerTable); }
int32_t AppTranscOwnerFromString(const char *n) { return AppEnumFromString(n, kTranscOwnerTable); }
const char *AppRefresherToString(int32_t v) { return AppEnumToString(v, kRefresherTable); }
int32_t AppRefresherFromString(const char *n) { return AppEnumFromString(n, kRefresherTable); }
const char *AppSessionTimerReasonToString(int32_t v) { return AppEnumToString(v, kSessionTimerReasonTable); }
int32_t AppSessionTimerReasonFromString(const char *n) { return AppEnumFromString(n, kSessionTimerReasonTable); }
const char *AppSessionTimerNegoReasonToString(int32_t v) { return AppEnumToString(v, kSessionTimerNegoReasonTable); }
int32_t AppSessionTimerNegoReasonFromString(const char *n) { return AppEnumFromString(n, kSessionTimerNegoReasonTable); }
int32_t AppStatusFromString(const char *n) { return AppEnumFromString(n, kStatusTable); }
const char *AppSubsStateToString(int32_t v) { return AppEnumToString(v, kSubsStateTable); }
int32_t AppSubsStateFromString(const char *n) { return AppEnumFromString(n, kSubsStateTable); }
const char *AppNotifyStateToString(int32_t v) { return AppEnumToString(v, kNotifyStateTable); }
int32_t AppNotifyStateFromString(const char *n) { return AppEnumFromString(n, kNotifyStateTable); }
const char *AppSubsStateValueToString(int32_t v) { return AppEnumToString(v, kSubsStateValueTable); }
int32_t AppSubsStateValueFromString(const char *n) { return AppEnumFromString(n, kSubsStateValueTable); }

// The switch covers each AppEnumKind. A value outside the enum leaves the switch and falls back to
// the status table.
const AppEnumRow *AppEnumTable(AppEnumKind kind)
{
    switch (kind) {
    case APP_ENUM_SDP_ENCR_METHOD: return kSdpEncrMethodTable;
    case APP_ENUM_SDP_TIME_UNIT: return kSdpTimeUnitTable;
    case APP_ENUM_SDP_FIELD: return kSdpFieldTable;
    case APP_ENUM_EDIT_ACTION: return kEditActionTable;
    case APP_ENUM_KIT_MODULE: return kKitModuleTable;
    case APP_ENUM_CONN_STATE: return kConnStateTable;
    case APP_ENUM_MSG_SEND_RESULT: return kMsgSendResultTable;
    case APP_ENUM_REFER_STATE: return kReferStateTable;
    case APP_ENUM_REFER_NOTIFY_STATE: return kReferNotifyStateTable;
    case APP_ENUM_REINVITE_STATE: return kReInviteStateTable;
    case APP_ENUM_BYE_STATE: return kByeStateTable;
    case APP_ENUM_ADDR_FAMILY: return kAddrFamilyTable;
    case APP_ENUM_TRANSC_OWNER: return kTranscOwnerTable;
    case APP_ENUM_REFRESHER: return kRefresherTable;
    case APP_ENUM_SESSION_TIMER_REASON: return kSessionTimerReasonTable;
    case APP_ENUM_SESSION_TIMER_NEGO_REASON: return kSessionTimerNegoReasonTable;
    case APP_ENUM_NOTIFY_STATE: return kNotifyStateTable;
    case APP_ENUM_SUBS_STATE_VALUE: return kSubsStateValueTable;
    case APP_ENUM_STATUS: return kStatusTable;
    case APP_ENUM_CALL_LEG_STATE_CHANGE_REASON: return kCallLegStateChangeReasonTable;
    case APP_ENUM_SUBS_STATE: return kSubsStateTable;
    }
    return kStatusTable;
}

int AppPrintf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // The character count or negative error from vprintf is returned unchanged.
    const int n = vprintf(fmt, ap);
    va_end(ap);
    // Flushing after each call makes the text appear at once even when stdout is a pipe or file
    // and would otherwise be fully buffered.
    fflush(stdout);
    return n;
}

char *AppReadLine(char *buf, int size)
{
    // fgets reads at most size - 1 characters and keeps the line feed. The result is null at end
    // of input or on a read error.
    if (!fgets(buf, size, stdin))
        return nullptr;
    const size_t n = strlen(buf);
    if (n > 0)
        buf[n - 1] = '\0'; // the line's last character (its line feed) is dropped
    return buf;
}
