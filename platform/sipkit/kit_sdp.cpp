// The SDP library: parsing, editing and encoding of session descriptions in fixed message records.
#include "sipkit_sdp.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Constructors stamp these into an allocator and a message. valid() and the allocator checks
// compare against them, and destruction clears them, so a destroyed record is refused afterwards.
constexpr RvUint32 kAllocMagic = 0x53445041;  // "SDPA"
constexpr RvUint32 kMsgMagic = 0x5344504D;    // "SDPM"

// Every entry of a message's item array is one of these kinds: a raw line kept as its type letter
// and text, an attribute, an rtpmap attribute, or one format token of an m= line. Items are told
// apart only by kind and owner; owner 0 is the session and owner k is the k-th media description.
enum ItemKind : RvUint8 { K_LINE = 1, K_ATTR, K_RTPMAP, K_FORMAT };

// One entry of a name table. Each table ends with a null text, which nameOf and valueOf use as
// their stop mark.
struct Name {
    const char* text;
    int value;
};

// These are the texts stored when a caller sets an origin or connection from enums. The parser
// stores o= and c= tokens as read and never consults these tables.
const Name kNetTypes[] = {{"IN", RV_SDPNETTYPE_IN},       {"ATM", RV_SDPNETTYPE_ATM}, {"LOCAL", RV_SDPNETTYPE_LOCAL},
                          {"OTHER", RV_SDPNETTYPE_OTHER}, {"TN", RV_SDPNETTYPE_TN},   {"ANY", RV_SDPNETTYPE_ANY},
                          {"IGNORE", RV_SDPNETTYPE_IGNORE}, {nullptr, 0}};
const Name kAddrTypes[] = {{"IP4", RV_SDPADDRTYPE_IP4},       {"IP6", RV_SDPADDRTYPE_IP6},
                           {"epn", RV_SDPADDRTYPE_ENDPOINT},  {"nsap", RV_SDPADDRTYPE_NSAP},
                           {"E164", RV_SDPADDRTYPE_E164},     {"GWID", RV_SDPADDRTYPE_GWID},
                           {"ALIAS", RV_SDPADDRTYPE_ALIAS},   {"RFC2543", RV_SDPADDRTYPE_RFC2543},
                           {"ANY", RV_SDPADDRTYPE_ANY},       {"IGNORE", RV_SDPADDRTYPE_IGNORE},
                           {nullptr, 0}};
// Media type and protocol names serve two ways: they give the text when a description is added
// from enums, and through valueOf they turn stored text back into an enum.
const Name kMediaTypes[] = {{"audio", RV_SDPMEDIATYPE_AUDIO},  {"nas/radius", RV_SDPMEDIATYPE_NAS},
                            {"video", RV_SDPMEDIATYPE_VIDEO},  {"application", RV_SDPMEDIATYPE_APP},
                            {"data", RV_SDPMEDIATYPE_DATA},    {"image", RV_SDPMEDIATYPE_IMAGE},
                            {"control", RV_SDPMEDIATYPE_CONTROL}, {nullptr, 0}};
const Name kProtocols[] = {{"RTP/AVP", RV_SDPPROTOCOL_RTP}, {"LOCAL", RV_SDPPROTOCOL_LOCAL},
                           {"atm/avp", RV_SDPPROTOCOL_ATM}, {"udp", RV_SDPPROTOCOL_UDP},
                           {"tcp", RV_SDPPROTOCOL_TCP},     {nullptr, 0}};
// Connection modes are kept as value-less attributes named by these texts.
const Name kModes[] = {{"sendonly", RV_SDPCONNECTMODE_SENDONLY}, {"recvonly", RV_SDPCONNECTMODE_RECVONLY},
                       {"sendrecv", RV_SDPCONNECTMODE_SENDRECV}, {"inactive", RV_SDPCONNECTMODE_INACTIVE},
                       {nullptr, 0}};

// Linear search by value. An unknown value gives the empty string, which the setters test with
// !*name to refuse it; nameOf(kModes, RV_SDPCONNECTMODE_INACTIVE) gives "inactive".
const char* nameOf(const Name* table, int value) {
    for (; table->text; ++table)
        if (table->value == value) return table->text;
    return "";
}

// Protocol and media names compare without regard to case ("RTP/AVP" and "rtp/avp" are one protocol).
int valueOf(const Name* table, const char* text, int unknown) {
    // The search stops at the null-text entry. A text not in the table gives the caller's unknown
    // value, such as RV_SDPMEDIATYPE_UNKNOWN.
    for (; table->text; ++table)
        if (strcasecmp(table->text, text) == 0) return table->value;
    return unknown;
}

// Every public entry point checks this first, so a null message, or one already passed to
// rvSdpMsgDestruct, is refused rather than read.
bool valid(const RvSdpMsg* m) { return m && m->magic == kMsgMagic; }

// All strings of a message live in its single text buffer and are referred to by 16-bit offsets.
// The constructor makes offset 0 an empty string, so any field still at 0 reads as "".
const char* textAt(const RvSdpMsg* m, RvUint16 off) { return m->text + off; }

// Copies n bytes and a NUL into the text area; -1 when they do not fit.
int addText(RvSdpMsg* m, const char* s, size_t n) {
    // The check needs room for n bytes plus the NUL, so a 5-byte text needs 6 free bytes. Text is
    // only appended, so a replaced field leaves its old bytes in use.
    if (n + 1 > static_cast<size_t>(RV_SDP_TEXT_SIZE - m->textUsed)) return -1;
    int off = m->textUsed;
    std::memcpy(m->text + off, s, n);
    m->text[off + n] = '\0';
    m->textUsed += static_cast<RvInt32>(n + 1);
    return off;
}

// A null text yields offset 0, the empty string at the start of the buffer, and uses no space.
int addText(RvSdpMsg* m, const char* s) { return s ? addText(m, s, std::strlen(s)) : 0; }

// Sets each of n texts, all or none; a text with CR or LF is refused (it would end the line).
RvSdpStatus setTexts(RvSdpMsg* m, RvUint16* const* fields, const char* const* values, int n) {
    // Every value is checked before anything is copied, so a refused value leaves the message
    // untouched.
    for (int i = 0; i < n; ++i)
        if (values[i] && std::strpbrk(values[i], "\r\n")) return RV_SDPSTATUS_ILLEGAL_SET;
    // The fill mark is saved so that, if a later text does not fit, the texts already copied are
    // rolled back.
    int used = m->textUsed;
    // Callers pass at most six fields.
    RvUint16 offs[8];
    for (int i = 0; i < n; ++i) {
        int off = addText(m, values[i] ? values[i] : "");
        if (off < 0) {
            m->textUsed = used;
            return RV_SDPSTATUS_ALLOCFAIL;
        }
        offs[i] = static_cast<RvUint16>(off);
    }
    // Fields are written only after every copy has succeeded, so a failure never leaves an origin
    // or connection half updated.
    for (int i = 0; i < n; ++i) *fields[i] = offs[i];
    return RV_SDPSTATUS_OK;
}

// Appends at the end of the array, so items of one owner keep the order they were added in, and
// the encoder writes them in that order within each group. The new item is zeroed, so s1 and s2
// start as the empty string. Returns null once RV_SDP_MAX_ITEMS items exist.
RvSdpItem* addItem(RvSdpMsg* m, RvUint8 kind, RvUint8 owner) {
    if (m->numItems >= RV_SDP_MAX_ITEMS) return nullptr;
    RvSdpItem* it = &m->items[m->numItems++];
    *it = RvSdpItem{};
    it->msg = m;
    it->kind = kind;
    it->owner = owner;
    return it;
}

// Shifts the later items down one place and keeps their order. A pointer obtained earlier for a
// later item then refers to its successor.
void removeItemAt(RvSdpMsg* m, int i) {
    std::memmove(&m->items[i], &m->items[i + 1], sizeof(RvSdpItem) * static_cast<size_t>(m->numItems - i - 1));
    --m->numItems;
}

// A description's owner number is its index plus one, found from its address in the media array;
// media[1] owns the items with owner 2. This stays true after a removal only because
// rvSdpMsgRemoveMediaDescr shifts descriptions and owner numbers down together.
int ownerOf(const RvSdpMediaDescr* d) { return static_cast<int>(d - d->msg->media) + 1; }

// Connection modes are attributes of their own names, written in lower case.
int modeOf(const char* name) {
    // The match is exact and case-sensitive, so "SendOnly" stays a plain attribute.
    for (const Name* n = kModes; n->text; ++n)
        if (std::strcmp(n->text, name) == 0) return n->value;
    return RV_SDPCONNECTMODE_NOTSET;
}

// A mode is an attribute with no value (n1 is 0) whose name matches kModes; "sendonly:x" with a
// value stays a plain attribute.
bool isMode(const RvSdpItem& it) { return it.kind == K_ATTR && !it.n1 && modeOf(textAt(it.msg, it.s1)) != 0; }

// Plain attributes leave out modes, which are counted and written separately. Rtpmaps have their
// own kind and are never K_ATTR.
bool isPlainAttr(const RvSdpItem& it) { return it.kind == K_ATTR && !isMode(it); }

// The index-th item of an owner that passes a test, or null.
template <class Test>
RvSdpItem* nthItem(const RvSdpMsg* m, int owner, int index, Test test) {
    if (index < 0) return nullptr;
    for (int i = 0; i < m->numItems; ++i) {
        const RvSdpItem& it = m->items[i];
        if (it.owner == owner && test(it) && index-- == 0) return const_cast<RvSdpItem*>(&it);
    }
    return nullptr;
}

template <class Test>
int countItems(const RvSdpMsg* m, int owner, Test test) {
    int n = 0;
    for (int i = 0; i < m->numItems; ++i)
        if (m->items[i].owner == owner && test(m->items[i])) ++n;
    return n;
}

template <class Test>
void removeItems(RvSdpMsg* m, int owner, Test test) {
    // Walks backwards, so removing an item, which shifts later items down, never skips the next
    // candidate.
    for (int i = m->numItems - 1; i >= 0; --i)
        if (m->items[i].owner == owner && test(m->items[i])) removeItemAt(m, i);
}

// Removes the index-th item of an owner that passes a test.
template <class Test>
RvSdpStatus removeNth(RvSdpMsg* m, int owner, int index, Test test) {
    RvSdpItem* it = nthItem(m, owner, index, test);
    // An index out of range finds no item and is reported as ILLEGAL_SET.
    if (!it) return RV_SDPSTATUS_ILLEGAL_SET;
    // The array index is the pointer's distance from items[0].
    removeItemAt(m, static_cast<int>(it - m->items));
    return RV_SDPSTATUS_OK;
}

bool isRtpMap(const RvSdpItem& it) { return it.kind == K_RTPMAP; }
bool isFormat(const RvSdpItem& it) { return it.kind == K_FORMAT; }

// A decimal number of at most nine digits, no sign.
bool readNumber(const char* s, size_t n, long* out) {
    // Nine digits keep v below 10^9, within any long, so there is no overflow check. An empty span
    // or any non-digit, '+' and '-' included, fails. "8000" gives 8000, "08" gives 8, and "1e3"
    // fails.
    if (n == 0 || n > 9) return false;
    long v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
}

int payloadOf(const char* s) {
    long v = 0;
    // Gives the payload number of a format token, or -1 unless the token is a number from 0 to
    // 127: "96" gives 96, while "128" and "t38" give -1.
    return (readNumber(s, std::strlen(s), &v) && v <= 127) ? static_cast<int>(v) : -1;
}

// A pointer and length into text that is not NUL-terminated, such as part of the line being
// parsed. It reaches the message only through addText.
struct Span {
    const char* p;
    size_t n;
};

// An item with its one or two texts (second: none when null); nothing is kept when any does not fit.
RvSdpItem* addItemWithTexts(RvSdpMsg* m, RvUint8 kind, int owner, Span first, const Span* second) {
    // Both texts go in before the item slot is taken. The fill mark is reset if either text or the
    // slot fails, so a full item array also releases the texts just copied.
    int used = m->textUsed;
    int a = addText(m, first.p, first.n);
    // Without a second text b stays 0, so s2 reads as the empty string.
    int b = (a >= 0 && second) ? addText(m, second->p, second->n) : 0;
    RvSdpItem* it = (a < 0 || b < 0) ? nullptr : addItem(m, kind, static_cast<RvUint8>(owner));
    if (!it) {
        m->textUsed = used;
        return nullptr;
    }
    it->s1 = static_cast<RvUint16>(a);
    it->s2 = static_cast<RvUint16>(b);
    return it;
}

RvSdpAttribute* addAttr(RvSdpMsg* m, int owner, Span name, const Span* value) {
    RvSdpItem* it = addItemWithTexts(m, K_ATTR, owner, name, value);
    // n1 records whether a value exists. "a=foo" and "a=foo:" therefore differ: the second has an
    // empty value and is written back with its colon.
    if (it) it->n1 = value ? 1 : 0;
    return it;
}

// A token of a line: non-empty, no blank, CR or LF.
bool isToken(const char* s) { return s && *s && !std::strpbrk(s, " \t\r\n"); }

// An attribute from the caller's texts: a name without blank, colon, CR or LF; a value without CR or LF.
RvSdpAttribute* addAttrText(RvSdpMsg* m, int owner, const char* name, const char* value) {
    if (!isToken(name) || std::strchr(name, ':') || (value && std::strpbrk(value, "\r\n"))) return nullptr;
    // An absent value still gets a span, but only a present one is passed on, so that attribute is
    // encoded without a colon.
    Span v{value ? value : "", value ? std::strlen(value) : 0};
    return addAttr(m, owner, Span{name, std::strlen(name)}, value ? &v : nullptr);
}

// Keeps a line the library does not model: n1 holds its type letter and s1 its text after '='. The
// encoder writes it back unchanged within its group.
RvSdpItem* addLine(RvSdpMsg* m, int owner, char type, const char* value, size_t len) {
    RvSdpItem* it = addItemWithTexts(m, K_LINE, owner, Span{value, len}, nullptr);
    if (it) it->n1 = static_cast<unsigned char>(type);
    return it;
}

RvSdpItem* addFormat(RvSdpMsg* m, int owner, const char* text, size_t len) {
    RvSdpItem* it = addItemWithTexts(m, K_FORMAT, owner, Span{text, len}, nullptr);
    // The payload is read from the stored copy, which unlike the span is NUL-terminated. It is
    // cached in n1, and is -1 for formats such as "t38".
    if (it) it->n1 = payloadOf(m->text + it->s1);
    return it;
}

RvSdpRtpMap* addRtpMap(RvSdpMsg* m, int owner, int payload, Span name, int rate, Span params) {
    // An empty params span stores no second text, so s2 stays at 0 and reads as empty. n1 holds
    // the payload and n2 the clock rate.
    RvSdpItem* it = addItemWithTexts(m, K_RTPMAP, owner, name, params.n ? &params : nullptr);
    if (it) {
        it->n1 = payload;
        it->n2 = rate;
    }
    return it;
}

// ---------------------------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------------------------
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Splits at runs of blanks into at most max spans; returns the count, or max + 1 when there are more.
int tokens(Span line, Span* out, int max) {
    int count = 0;
    size_t i = 0;
    while (i < line.n) {
        while (i < line.n && isBlank(line.p[i])) ++i;
        if (i == line.n) break;
        size_t b = i;
        while (i < line.n && !isBlank(line.p[i])) ++i;
        // Finding another token once max are stored reports max + 1, so callers can tell "exactly
        // max" from "more": "a b c d" with max 3 gives 4.
        if (count == max) return max + 1;
        out[count++] = Span{line.p + b, i - b};
    }
    return count;
}

// The rest of the line after the first n tokens (blanks skipped).
Span restAfter(Span line, int n) {
    size_t i = 0;
    for (int t = 0; t < n; ++t) {
        while (i < line.n && isBlank(line.p[i])) ++i;
        while (i < line.n && !isBlank(line.p[i])) ++i;
    }
    while (i < line.n && isBlank(line.p[i])) ++i;
    // For "audio 49170 RTP/AVP 0 8" with n = 3, the result is "0 8".
    return Span{line.p + i, line.n - i};
}

// Copies n tokens into the text area and points the fields at them.
bool storeTokens(RvSdpMsg* m, const Span* t, RvUint16* const* fields, int n) {
    for (int i = 0; i < n; ++i) {
        int off = addText(m, t[i].p, t[i].n);
        // A false result ends the whole parse with ALLOCFAIL and the message is destroyed, so
        // partly stored fields are not read.
        if (off < 0) return false;
        *fields[i] = static_cast<RvUint16>(off);
    }
    return true;
}

// Needs exactly six tokens. hasOrigin is set only after all six are stored, so the encoder never
// writes a half-filled o= line; false means only that the text area ran out.
bool parseOrigin(RvSdpMsg* m, Span v) {
    Span t[6];
    if (tokens(v, t, 6) != 6) return true;  // an o= line that cannot be read leaves the message without origin
    RvUint16* const fields[6] = {&m->origin.user,    &m->origin.sessionId, &m->origin.version,
                                 &m->origin.netType, &m->origin.addrType,  &m->origin.address};
    if (!storeTokens(m, t, fields, 6)) return false;
    m->hasOrigin = 1;
    return true;
}

bool parseConnection(RvSdpMsg* m, Span v) {
    Span t[3];
    // A c= line without exactly three tokens is kept as a raw session line. It is written back as
    // read, and hasConnection stays clear, so a later well-formed c= line is still taken.
    if (tokens(v, t, 3) != 3) return addLine(m, 0, 'c', v.p, v.n) != nullptr;
    RvUint16* const fields[3] = {&m->connection.netType, &m->connection.addrType, &m->connection.address};
    if (!storeTokens(m, t, fields, 3)) return false;
    m->hasConnection = 1;
    return true;
}

bool parseMedia(RvSdpMsg* m, Span v) {
    // A full media array is reported like a full text area and ends the parse.
    if (m->numMedia >= RV_SDP_MAX_MEDIA) return false;
    // The description is claimed before the line is checked, so even an unreadable m= line becomes
    // a description, and the lines after it attach to it. port stays -1 until the line reads.
    RvSdpMediaDescr* d = &m->media[m->numMedia++];
    *d = RvSdpMediaDescr{};
    d->msg = m;
    d->port = -1;
    int owner = m->numMedia;
    Span t[3];
    long port = 0, num = 0;
    // The second token is "<port>" or "<port>/<count>". "49170/2" gives port 49170 and 2 ports,
    // while "49170/0", "70000" or "x" make the line unreadable.
    bool good = tokens(v, t, 3) >= 3;
    const char* slash = good ? static_cast<const char*>(std::memchr(t[1].p, '/', t[1].n)) : nullptr;
    size_t portLen = good ? (slash ? static_cast<size_t>(slash - t[1].p) : t[1].n) : 0;
    good = good && readNumber(t[1].p, portLen, &port) && port <= 65535;
    if (good && slash) good = readNumber(slash + 1, t[1].n - portLen - 1, &num) && num > 0 && num <= 65535;
    if (!good) {  // kept as written, with no formats
        // The whole value goes into badText. Its offset is never 0, because offset 0 is the empty
        // string, so a non-zero badText also serves as the flag that the getters and setters test.
        int off = addText(m, v.p, v.n);
        if (off < 0) return false;
        d->badText = static_cast<RvUint16>(off);
        return true;
    }
    int mt = addText(m, t[0].p, t[0].n), pr = addText(m, t[2].p, t[2].n);
    if (mt < 0 || pr < 0) return false;
    d->mediaType = static_cast<RvUint16>(mt);
    d->protocol = static_cast<RvUint16>(pr);
    d->port = static_cast<RvInt32>(port);
    d->numPorts = static_cast<RvInt32>(num);
    // Each token after the protocol is a format, stored as its own item of this owner in order.
    Span rest = restAfter(v, 3);
    Span f;
    while (tokens(rest, &f, 1) >= 1) {
        if (!addFormat(m, owner, f.p, f.n)) return false;
        rest = restAfter(rest, 1);
    }
    return true;
}

// a=rtpmap:<payload> <name>/<rate>[/<params>]; false when the value is not of that form.
bool readRtpMap(Span v, int* payload, Span* name, int* rate, Span* params) {
    Span t[2];
    if (tokens(v, t, 2) != 2) return false;
    long pt = 0, r = -1;
    // Payload must be a plain number from 0 to 127.
    if (!readNumber(t[0].p, t[0].n, &pt) || pt > 127) return false;
    const char* s1 = static_cast<const char*>(std::memchr(t[1].p, '/', t[1].n));
    size_t nameLen = s1 ? static_cast<size_t>(s1 - t[1].p) : t[1].n;
    // An empty name, as in "96 /8000", fails.
    if (nameLen == 0) return false;
    *params = Span{"", 0};
    if (s1) {
        const char* end = t[1].p + t[1].n;
        const char* s2 = static_cast<const char*>(std::memchr(s1 + 1, '/', static_cast<size_t>(end - s1 - 1)));
        // "96 opus/48000/2" gives payload 96, name "opus", rate 48000 and params "2". "0 PCMU" has
        // no slash and leaves rate at -1, which the encoder omits; "8 PCMA/" has an empty rate and
        // fails.
        size_t rateLen = static_cast<size_t>((s2 ? s2 : end) - s1 - 1);
        if (!readNumber(s1 + 1, rateLen, &r)) return false;
        if (s2) *params = Span{s2 + 1, static_cast<size_t>(end - s2 - 1)};
    }
    *payload = static_cast<int>(pt);
    *name = Span{t[1].p, nameLen};
    *rate = static_cast<int>(r);
    return true;
}

bool parseAttribute(RvSdpMsg* m, int owner, Span v) {
    const char* colon = static_cast<const char*>(std::memchr(v.p, ':', v.n));
    size_t nameLen = colon ? static_cast<size_t>(colon - v.p) : v.n;
    if (nameLen == 0) return true;  // "a=:x" carries nothing: skipped
    // With no colon the value is empty and no second text is stored.
    Span value = colon ? Span{colon + 1, v.n - nameLen - 1} : Span{"", 0};
    // The name compare is case-sensitive, so "RTPMAP" stays a plain attribute. An rtpmap value
    // that does not read also falls through and is kept as a plain attribute named "rtpmap", so
    // its text survives a round trip.
    if (nameLen == 6 && std::memcmp(v.p, "rtpmap", 6) == 0) {
        int pt = 0, rate = 0;
        Span name, params;
        if (readRtpMap(value, &pt, &name, &rate, &params))
            return addRtpMap(m, owner, pt, name, rate, params) != nullptr;
    }
    return addAttr(m, owner, Span{v.p, nameLen}, colon ? &value : nullptr) != nullptr;
}

// One line "<type>=<value>"; false when the message record is full.
bool parseLine(RvSdpMsg* m, char type, Span v) {
    int owner = m->numMedia;  // 0 before the first m= line
    switch (type) {
    case 'm':
        return parseMedia(m, v);
    case 'a':
        return parseAttribute(m, owner, v);
    case 'v':
        // version is 0 only until the first session v= is stored. A second v=, or one inside a
        // media section, becomes a raw line and is written among the unknown lines.
        if (owner == 0 && m->version == 0) {
            int off = addText(m, v.p, v.n);
            if (off < 0) return false;
            m->version = static_cast<RvUint16>(off);
            return true;
        }
        break;
    case 'o':
        // Only the first readable session o= line is kept. Once hasOrigin is set, later o= lines
        // return true and are dropped, not kept as raw lines.
        if (owner == 0) return m->hasOrigin || parseOrigin(m, v);
        break;
    case 's':
        if (owner == 0) {
            // A repeated session s= line is dropped.
            if (m->hasSessionName) return true;
            int off = addText(m, v.p, v.n);
            if (off < 0) return false;
            m->sessionName = static_cast<RvUint16>(off);
            m->hasSessionName = 1;
            return true;
        }
        break;
    case 'c':
        // A second session c= line is kept as a raw 'c' line, which the encoder writes after the
        // main c= line.
        if (owner == 0 && !m->hasConnection) return parseConnection(m, v);
        break;
    default:
        break;
    }
    // Everything else becomes a raw line of the current owner, including v=, o=, s= and c= lines
    // inside a media section.
    return addLine(m, owner, type, v.p, v.n) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------------------------
struct Writer {
    char* p;
    char* end;  // one past the last byte that may hold text (the NUL goes at most there)
    bool ok = true;

    void put(const char* s) {
        size_t n = std::strlen(s);
        // Text may fill every byte up to end, which keeps the byte at end for the NUL the caller
        // writes. With size 10, end is buf + 9, so at most nine text bytes fit.
        if (!ok || n > static_cast<size_t>(end - p)) {
            ok = false;
            return;
        }
        std::memcpy(p, s, n);
        p += n;
    }
    void putNum(long v) {
        // 24 bytes hold any 64-bit long in decimal with its sign and NUL.
        char b[24];
        std::snprintf(b, sizeof b, "%ld", v);
        put(b);
    }
    void eol() { put("\r\n"); }
};

// Writes one item as its SDP line followed by CRLF. Format items are not lines of their own, since
// writeMedia puts them on the m= line, so they return before the line end.
void writeItem(Writer& w, const RvSdpItem& it) {
    const RvSdpMsg* m = it.msg;
    switch (it.kind) {
    case K_LINE: {
        // n1 holds the type letter saved by addLine.
        char head[3] = {static_cast<char>(it.n1), '=', '\0'};
        w.put(head);
        w.put(textAt(m, it.s1));
        break;
    }
    case K_ATTR:
        w.put("a=");
        w.put(textAt(m, it.s1));
        if (it.n1) {
            w.put(":");
            w.put(textAt(m, it.s2));
        }
        break;
    case K_RTPMAP:
        w.put("a=rtpmap:");
        w.putNum(it.n1);
        w.put(" ");
        w.put(textAt(m, it.s1));
        // A negative rate, from an rtpmap read without "/<rate>", is left out.
        if (it.n2 >= 0) {
            w.put("/");
            w.putNum(it.n2);
        }
        // Parameters are written only when s2 names a non-empty text.
        if (m->text[it.s2]) {
            w.put("/");
            w.put(textAt(m, it.s2));
        }
        break;
    default:
        return;
    }
    w.eol();
}

template <class Test>
void writeItems(Writer& w, const RvSdpMsg* m, int owner, Test test) {
    for (int i = 0; i < m->numItems; ++i)
        if (m->items[i].owner == owner && test(m->items[i])) writeItem(w, m->items[i]);
}

// Writes the raw lines whose type letter is any character of types. Passing "tr" keeps each t=
// line and the r= lines after it together, as they were parsed.
void writeLines(Writer& w, const RvSdpMsg* m, int owner, const char* types) {
    writeItems(w, m, owner, [types](const RvSdpItem& it) {
        return it.kind == K_LINE && std::strchr(types, static_cast<char>(it.n1)) != nullptr;
    });
}

// Writes the complement: raw lines whose letter is not in known, so lines of unmodelled types
// still round-trip.
void writeOtherLines(Writer& w, const RvSdpMsg* m, int owner, const char* known) {
    writeItems(w, m, owner, [known](const RvSdpItem& it) {
        return it.kind == K_LINE && std::strchr(known, static_cast<char>(it.n1)) == nullptr;
    });
}

// Writes the m= line, then this owner's lines in a fixed group order: i, c, b, k, plain
// attributes, other raw lines, rtpmaps and, last, the mode. Within each group the array order
// holds.
void writeMedia(Writer& w, const RvSdpMediaDescr& d, int owner) {
    const RvSdpMsg* m = d.msg;
    w.put("m=");
    // An unreadable m= line is written back exactly as parsed, with no formats.
    if (d.badText) {
        w.put(textAt(m, d.badText));
    } else {
        w.put(textAt(m, d.mediaType));
        w.put(" ");
        w.putNum(d.port);
        // numPorts 0 means no "/<count>" suffix.
        if (d.numPorts > 0) {
            w.put("/");
            w.putNum(d.numPorts);
        }
        w.put(" ");
        w.put(textAt(m, d.protocol));
        // The formats follow the protocol in the order they were stored.
        for (int i = 0; i < m->numItems; ++i) {
            if (m->items[i].owner == owner && m->items[i].kind == K_FORMAT) {
                w.put(" ");
                w.put(textAt(m, m->items[i].s1));
            }
        }
    }
    w.eol();
    for (const char* t : {"i", "c", "b", "k"}) writeLines(w, m, owner, t);
    writeItems(w, m, owner, isPlainAttr);
    writeOtherLines(w, m, owner, "icbk");
    writeItems(w, m, owner, isRtpMap);
    writeItems(w, m, owner, isMode);
}

// A description is usable only while its message is valid. The media getters and setters go
// through this, so after rvSdpMsgDestruct they return their empty or "not set" values.
const RvSdpMediaDescr* constDescr(const RvSdpMediaDescr* d) {
    return (d && valid(d->msg)) ? d : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Allocator and message
// ---------------------------------------------------------------------------------------------
RvStatus RvSdpAllocConstruct(HRPOOL hPool, RvSdpAlloc* alloc) {
    // A null pool is refused as a bad parameter. The fields after the pool start at zero, liveMsgs
    // among them.
    if (!alloc) return RV_ERROR_NULLPTR;
    if (!hPool) return RV_ERROR_BADPARAM;
    *alloc = RvSdpAlloc{kAllocMagic, hPool, 0, 0};
    return RV_OK;
}

void RvSdpAllocDestruct(RvSdpAlloc* alloc) {
    // Only an allocator that still carries the magic is cleared, so a second call does nothing.
    if (alloc && alloc->magic == kAllocMagic) *alloc = RvSdpAlloc{};
}

RvSdpMsg* rvSdpMsgConstructA(RvSdpMsg* msg, RvSdpAlloc* alloc) {
    // The message lives in caller-owned storage and the allocator is optional. When one is given,
    // it must be constructed, and its live-message count goes up by one.
    if (!msg || (alloc && alloc->magic != kAllocMagic)) return nullptr;
    msg->magic = kMsgMagic;
    msg->alloc = alloc;
    msg->hasOrigin = msg->hasConnection = msg->hasSessionName = msg->reserved = 0;
    msg->numMedia = msg->numItems = 0;
    // Offset 0 is kept for the empty string, so every zero offset in origin, connection, items and
    // descriptions reads as "". This is also why textUsed starts at 1.
    msg->text[0] = '\0';
    msg->textUsed = 1;
    msg->origin = RvSdpOrigin{msg, 0, 0, 0, 0, 0, 0};
    msg->connection = RvSdpConnection{msg, 0, 0, 0};
    msg->sessionName = 0;
    // A new message carries version "0".
    msg->version = static_cast<RvUint16>(addText(msg, "0"));
    if (alloc) ++alloc->liveMsgs;
    return msg;
}

RvSdpMsg* rvSdpMsgConstructParseA(RvSdpMsg* msg, const char* text, int* len, RvSdpParseStatus* status,
                                  RvSdpAlloc* alloc) {
    RvSdpParseStatus dummy;
    if (!status) status = &dummy;
    if (!text || !len || *len < 0 || !rvSdpMsgConstructA(msg, alloc)) {
        *status = RV_SDPPARSER_STOP_ERROR;
        return nullptr;
    }
    msg->version = 0;  // the text gives it
    // Parsing stops at a NUL even inside the *len bytes.
    size_t size = strnlen(text, static_cast<size_t>(*len));
    size_t pos = 0;
    bool seenVersion = false;
    RvSdpParseStatus result = RV_SDPPARSER_STOP_ZERO;
    while (pos < size) {
        size_t b = pos;
        while (pos < size && text[pos] != '\r' && text[pos] != '\n') ++pos;
        // A line ends at CR or LF. A CRLF pair leaves an empty line between the two characters,
        // which is skipped.
        Span line{text + b, pos - b};
        if (pos < size) ++pos;
        if (line.n == 0) continue;
        // Lines that are not "<lower-case letter>=..." are skipped.
        if (line.n < 2 || line.p[0] < 'a' || line.p[0] > 'z' || line.p[1] != '=') continue;
        // The first well-formed line must be v=. Otherwise parsing stops with NOTSDP.
        if (!seenVersion) {
            if (line.p[0] != 'v') {
                result = RV_SDPPARSER_STOP_NOTSDP;
                break;
            }
            seenVersion = true;
        }
        if (!parseLine(msg, line.p[0], Span{line.p + 2, line.n - 2})) {
            result = RV_SDPPARSER_STOP_ALLOCFAIL;
            break;
        }
    }
    // Text with no well-formed line at all, such as an empty or all-blank text, is also not SDP.
    if (result == RV_SDPPARSER_STOP_ZERO && !seenVersion) result = RV_SDPPARSER_STOP_NOTSDP;
    *status = result;
    *len = static_cast<int>(pos);
    // A negative stop code destroys the message and returns null; the caller's storage is then no
    // longer a valid message.
    if (result < 0) {
        rvSdpMsgDestruct(msg);
        return nullptr;
    }
    return msg;
}

void rvSdpMsgDestruct(RvSdpMsg* msg) {
    if (!valid(msg)) return;
    // The allocator count drops only while that allocator is still constructed and its count is
    // above zero. Clearing magic makes valid() and constDescr() refuse the message from now on.
    if (msg->alloc && msg->alloc->magic == kAllocMagic && msg->alloc->liveMsgs > 0) --msg->alloc->liveMsgs;
    msg->magic = 0;
}

// Writes the session lines in a fixed order: v, o, s, i/u/e/p, the main c, further c lines, b, t
// with r, z, k, plain attributes, rtpmaps, other raw lines and the mode. Each media description
// follows. The result points at the terminating NUL, so the length is the result minus buf.
char* rvSdpMsgEncodeToBuf(const RvSdpMsg* msg, char* buf, int size, RvSdpStatus* status) {
    RvSdpStatus dummy;
    if (!status) status = &dummy;
    if (!valid(msg) || !buf || size < 1) {
        *status = RV_SDPSTATUS_ILLEGAL_SET;
        return nullptr;
    }
    // end leaves the last byte of the buffer for the NUL.
    Writer w{buf, buf + size - 1};
    w.put("v=");
    w.put(textAt(msg, msg->version));
    w.eol();
    // Origin fields are joined by single blanks, whatever spacing the parsed text had.
    if (msg->hasOrigin) {
        const RvSdpOrigin& o = msg->origin;
        w.put("o=");
        const RvUint16 f[6] = {o.user, o.sessionId, o.version, o.netType, o.addrType, o.address};
        for (int i = 0; i < 6; ++i) {
            if (i) w.put(" ");
            w.put(textAt(msg, f[i]));
        }
        w.eol();
    }
    if (msg->hasSessionName) {
        w.put("s=");
        w.put(textAt(msg, msg->sessionName));
        w.eol();
    }
    for (const char* t : {"i", "u", "e", "p"}) writeLines(w, msg, 0, t);
    if (msg->hasConnection) {
        const RvSdpConnection& c = msg->connection;
        w.put("c=");
        w.put(textAt(msg, c.netType));
        w.put(" ");
        w.put(textAt(msg, c.addrType));
        w.put(" ");
        w.put(textAt(msg, c.address));
        w.eol();
    }
    for (const char* t : {"c", "b", "tr", "z", "k"}) writeLines(w, msg, 0, t);
    writeItems(w, msg, 0, isPlainAttr);
    writeItems(w, msg, 0, isRtpMap);
    writeOtherLines(w, msg, 0, "iuepcbtrzk");
    writeItems(w, msg, 0, isMode);
    for (int k = 0; k < msg->numMedia; ++k) writeMedia(w, msg->media[k], k + 1);
    // On overflow nothing partial is returned: the buffer is emptied and ENCODEFAILBUF is
    // reported.
    if (!w.ok) {
        buf[0] = '\0';
        *status = RV_SDPSTATUS_ENCODEFAILBUF;
        return nullptr;
    }
    *w.p = '\0';
    *status = RV_SDPSTATUS_OK;
    return w.p;
}

// ---------------------------------------------------------------------------------------------
// Session lines
// ---------------------------------------------------------------------------------------------
const char* rvSdpMsgGetVersion(const RvSdpMsg* msg) { return valid(msg) ? textAt(msg, msg->version) : nullptr; }

RvSdpStatus rvSdpMsgSetOrigin(RvSdpMsg* msg, const char* user, const char* sessionId, const char* version,
                              RvSdpNetType netType, RvSdpAddrType addrType, const char* address) {
    // Enums become their table names, and an enum missing from a table is refused before anything
    // is stored. A null text field is stored as empty. Replacing an origin appends new texts and
    // leaves the old ones in the text area.
    if (!valid(msg) || !*nameOf(kNetTypes, netType) || !*nameOf(kAddrTypes, addrType)) return RV_SDPSTATUS_ILLEGAL_SET;
    RvSdpOrigin& o = msg->origin;
    RvUint16* const fields[6] = {&o.user, &o.sessionId, &o.version, &o.netType, &o.addrType, &o.address};
    const char* const values[6] = {user,
                                   sessionId,
                                   version,
                                   nameOf(kNetTypes, netType),
                                   nameOf(kAddrTypes, addrType),
                                   address};
    RvSdpStatus st = setTexts(msg, fields, values, 6);
    if (st != RV_SDPSTATUS_OK) return st;
    msg->hasOrigin = 1;
    return RV_SDPSTATUS_OK;
}

// Returns null until an origin is parsed or set. The field getters below accept that null and
// return "".
const RvSdpOrigin* rvSdpMsgGetOrigin(const RvSdpMsg* msg) {
    return (valid(msg) && msg->hasOrigin) ? &msg->origin : nullptr;
}
const char* rvSdpOriginGetUsername(const RvSdpOrigin* o) { return o ? textAt(o->msg, o->user) : ""; }
const char* rvSdpOriginGetSessionId(const RvSdpOrigin* o) { return o ? textAt(o->msg, o->sessionId) : ""; }
const char* rvSdpOriginGetVersion(const RvSdpOrigin* o) { return o ? textAt(o->msg, o->version) : ""; }
const char* rvSdpOriginGetNetTypeStr(const RvSdpOrigin* o) { return o ? textAt(o->msg, o->netType) : ""; }
const char* rvSdpOriginGetAddressTypeStr(const RvSdpOrigin* o) { return o ? textAt(o->msg, o->addrType) : ""; }
const char* rvSdpOriginGetAddress(const RvSdpOrigin* o) { return o ? textAt(o->msg, o->address) : ""; }

// A null name sets an empty session name, which is still written as "s=".
RvSdpStatus rvSdpMsgSetSessionName(RvSdpMsg* msg, const char* name) {
    if (!valid(msg)) return RV_SDPSTATUS_ILLEGAL_SET;
    RvUint16* const fields[1] = {&msg->sessionName};
    const char* const values[1] = {name};
    RvSdpStatus st = setTexts(msg, fields, values, 1);
    if (st != RV_SDPSTATUS_OK) return st;
    msg->hasSessionName = 1;
    return RV_SDPSTATUS_OK;
}

const char* rvSdpMsgGetSessionName(const RvSdpMsg* msg) {
    return (valid(msg) && msg->hasSessionName) ? textAt(msg, msg->sessionName) : nullptr;
}

RvSdpStatus rvSdpMsgSetConnection(RvSdpMsg* msg, RvSdpNetType netType, RvSdpAddrType addrType,
                                  const char* address) {
    // The enum checks and all-or-nothing storage work as in rvSdpMsgSetOrigin.
    if (!valid(msg) || !*nameOf(kNetTypes, netType) || !*nameOf(kAddrTypes, addrType)) return RV_SDPSTATUS_ILLEGAL_SET;
    RvSdpConnection& c = msg->connection;
    RvUint16* const fields[3] = {&c.netType, &c.addrType, &c.address};
    const char* const values[3] = {nameOf(kNetTypes, netType), nameOf(kAddrTypes, addrType), address};
    RvSdpStatus st = setTexts(msg, fields, values, 3);
    if (st != RV_SDPSTATUS_OK) return st;
    msg->hasConnection = 1;
    return RV_SDPSTATUS_OK;
}

const RvSdpConnection* rvSdpMsgGetConnection(const RvSdpMsg* msg) {
    return (valid(msg) && msg->hasConnection) ? &msg->connection : nullptr;
}
const char* rvSdpConnectionGetNetTypeStr(const RvSdpConnection* c) { return c ? textAt(c->msg, c->netType) : ""; }
const char* rvSdpConnectionGetAddressTypeStr(const RvSdpConnection* c) {
    return c ? textAt(c->msg, c->addrType) : "";
}
const char* rvSdpConnectionGetAddress(const RvSdpConnection* c) { return c ? textAt(c->msg, c->address) : ""; }

RvSdpStatus rvSdpMsgAddSessionTime(RvSdpMsg* msg, RvUint32 start, RvUint32 stop) {
    if (!valid(msg)) return RV_SDPSTATUS_ILLEGAL_SET;
    char b[32];
    // The times become a raw t= line: start 3600 and stop 7200 give "3600 7200". 32 bytes hold two
    // ten-digit numbers and a blank.
    int n = std::snprintf(b, sizeof b, "%u %u", start, stop);
    return addLine(msg, 0, 't', b, static_cast<size_t>(n)) ? RV_SDPSTATUS_OK : RV_SDPSTATUS_ALLOCFAIL;
}

int rvSdpMsgGetNumOfSessionTime(const RvSdpMsg* msg) {
    // Counts raw session t= lines, whether parsed or added.
    return valid(msg) ? countItems(msg, 0, [](const RvSdpItem& it) { return it.kind == K_LINE && it.n1 == 't'; })
                      : 0;
}

RvSdpAttribute* rvSdpMsgAddAttr(RvSdpMsg* msg, const char* name, const char* value) {
    // Adds a session-level attribute. A name or value that addAttrText refuses yields null.
    return valid(msg) ? addAttrText(msg, 0, name, value) : nullptr;
}
// Only plain attributes count here: modes and rtpmaps are neither counted nor indexed.
int rvSdpMsgGetNumOfAttr(const RvSdpMsg* msg) { return valid(msg) ? countItems(msg, 0, isPlainAttr) : 0; }
RvSdpAttribute* rvSdpMsgGetAttribute(const RvSdpMsg* msg, int index) {
    return valid(msg) ? nthItem(msg, 0, index, isPlainAttr) : nullptr;
}
int rvSdpMsgGetNumOfRtpMap(const RvSdpMsg* msg) { return valid(msg) ? countItems(msg, 0, isRtpMap) : 0; }
// The index counts only session rtpmaps, in array order.
RvSdpStatus rvSdpMsgRemoveRtpMap(RvSdpMsg* msg, int index) {
    return valid(msg) ? removeNth(msg, 0, index, isRtpMap) : RV_SDPSTATUS_ILLEGAL_SET;
}

// ---------------------------------------------------------------------------------------------
// Media descriptions
// ---------------------------------------------------------------------------------------------
RvSdpMediaDescr* rvSdpMsgAddMediaDescr(RvSdpMsg* msg, RvSdpMediaType mediaType, RvInt32 port,
                                       RvSdpProtocol protocol) {
    // Enum names come from the tables; an enum missing from a table stores an empty text rather
    // than being refused.
    if (!valid(msg) || msg->numMedia >= RV_SDP_MAX_MEDIA || port < 0 || port > 65535) return nullptr;
    // Both texts are rolled back if either does not fit.
    int used = msg->textUsed;
    int mt = addText(msg, nameOf(kMediaTypes, mediaType)), pr = addText(msg, nameOf(kProtocols, protocol));
    if (mt < 0 || pr < 0) {
        msg->textUsed = used;
        return nullptr;
    }
    RvSdpMediaDescr* d = &msg->media[msg->numMedia++];
    *d = RvSdpMediaDescr{msg, static_cast<RvUint16>(mt), static_cast<RvUint16>(pr), 0, port, 0};
    return d;
}

int rvSdpMsgGetNumOfMediaDescr(const RvSdpMsg* msg) { return valid(msg) ? msg->numMedia : 0; }

// The pointer refers to a slot of the media array. Removing an earlier description shifts a
// different description into it.
RvSdpMediaDescr* rvSdpMsgGetMediaDescr(const RvSdpMsg* msg, int index) {
    if (!valid(msg) || index < 0 || index >= msg->numMedia) return nullptr;
    return const_cast<RvSdpMediaDescr*>(&msg->media[index]);
}

RvSdpStatus rvSdpMsgRemoveMediaDescr(RvSdpMsg* msg, int index) {
    if (!valid(msg) || index < 0 || index >= msg->numMedia) return RV_SDPSTATUS_ILLEGAL_SET;
    // Deletes the description's items, moves the owners of later descriptions down by one, then
    // shifts the descriptions, so ownerOf stays consistent. Removing index 0 of three moves the
    // items of owners 2 and 3 to 1 and 2.
    int owner = index + 1;
    removeItems(msg, owner, [](const RvSdpItem&) { return true; });
    for (int i = 0; i < msg->numItems; ++i)
        if (msg->items[i].owner > owner) --msg->items[i].owner;
    std::memmove(&msg->media[index], &msg->media[index + 1],
                 sizeof(RvSdpMediaDescr) * static_cast<size_t>(msg->numMedia - index - 1));
    --msg->numMedia;
    return RV_SDPSTATUS_OK;
}

// Removes from the last description, so the later-owner renumbering has nothing to move. A null or
// invalid message counts zero, and the loop ends at once.
void rvSdpMsgClearMediaDescr(RvSdpMsg* msg) {
    while (rvSdpMsgGetNumOfMediaDescr(msg) > 0) rvSdpMsgRemoveMediaDescr(msg, msg->numMedia - 1);
}

RvSdpMediaType rvSdpMediaDescrGetMediaType(const RvSdpMediaDescr* d) {
    // A bad m= line reports unknown. Otherwise the stored text is matched without regard to case,
    // so "AUDIO" reads as audio.
    if (!constDescr(d) || d->badText) return RV_SDPMEDIATYPE_UNKNOWN;
    return static_cast<RvSdpMediaType>(valueOf(kMediaTypes, textAt(d->msg, d->mediaType), RV_SDPMEDIATYPE_UNKNOWN));
}
const char* rvSdpMediaDescrGetMediaTypeStr(const RvSdpMediaDescr* d) {
    // For a bad m= line mediaType is 0 and reads as "".
    return constDescr(d) ? textAt(d->msg, d->mediaType) : "";
}
// A bad m= line reports the -1 that parseMedia set.
RvInt32 rvSdpMediaDescrGetPort(const RvSdpMediaDescr* d) { return constDescr(d) ? d->port : -1; }
RvSdpStatus rvSdpMediaDescrSetPort(RvSdpMediaDescr* d, RvInt32 port) {
    // A bad m= line cannot be edited, since it is written back only as its raw text.
    if (!constDescr(d) || d->badText || port < 0 || port > 65535) return RV_SDPSTATUS_ILLEGAL_SET;
    d->port = port;
    return RV_SDPSTATUS_OK;
}
RvInt32 rvSdpMediaDescrGetNumOfPorts(const RvSdpMediaDescr* d) { return constDescr(d) ? d->numPorts : 0; }
// 0 removes the "/<count>" suffix from the encoded m= line.
RvSdpStatus rvSdpMediaDescrSetNumOfPorts(RvSdpMediaDescr* d, RvInt32 n) {
    if (!constDescr(d) || d->badText || n < 0 || n > 65535) return RV_SDPSTATUS_ILLEGAL_SET;
    d->numPorts = n;
    return RV_SDPSTATUS_OK;
}
RvSdpProtocol rvSdpMediaDescrGetProtocol(const RvSdpMediaDescr* d) {
    if (!constDescr(d) || d->badText) return RV_SDPPROTOCOL_UNKNOWN;
    return static_cast<RvSdpProtocol>(valueOf(kProtocols, textAt(d->msg, d->protocol), RV_SDPPROTOCOL_UNKNOWN));
}
const char* rvSdpMediaDescrGetProtocolStr(const RvSdpMediaDescr* d) {
    return constDescr(d) ? textAt(d->msg, d->protocol) : "";
}

namespace {
RvSdpStatus setDescrText(RvSdpMediaDescr* d, RvUint16* field, const char* value) {
    // Type and protocol must be single tokens because they sit between blanks on the m= line.
    if (!constDescr(d) || d->badText || !isToken(value)) return RV_SDPSTATUS_ILLEGAL_SET;
    RvUint16* const fields[1] = {field};
    const char* const values[1] = {value};
    return setTexts(d->msg, fields, values, 1);
}
}  // namespace

RvSdpStatus rvSdpMediaDescrSetMediaTypeStr(RvSdpMediaDescr* d, const char* mediaType) {
    return d ? setDescrText(d, &d->mediaType, mediaType) : RV_SDPSTATUS_ILLEGAL_SET;
}
RvSdpStatus rvSdpMediaDescrSetProtocolStr(RvSdpMediaDescr* d, const char* protocol) {
    return d ? setDescrText(d, &d->protocol, protocol) : RV_SDPSTATUS_ILLEGAL_SET;
}

RvSdpConnectionMode rvSdpMediaDescrGetConnectionMode(const RvSdpMediaDescr* d) {
    if (!constDescr(d)) return RV_SDPCONNECTMODE_NOTSET;
    // The first mode attribute of this description decides; with none, the mode is NOTSET.
    const RvSdpItem* it = nthItem(d->msg, ownerOf(d), 0, isMode);
    return it ? static_cast<RvSdpConnectionMode>(modeOf(textAt(d->msg, it->s1))) : RV_SDPCONNECTMODE_NOTSET;
}

RvSdpStatus rvSdpMediaDescrSetConnectionMode(RvSdpMediaDescr* d, RvSdpConnectionMode mode) {
    if (!constDescr(d)) return RV_SDPSTATUS_ILLEGAL_SET;
    const char* name = nameOf(kModes, mode);
    if (mode != RV_SDPCONNECTMODE_NOTSET && !*name) return RV_SDPSTATUS_ILLEGAL_SET;
    // Existing mode attributes are removed first, so at most one remains; NOTSET only removes. The
    // encoder writes the mode last in the section wherever it sits in the array.
    removeItems(d->msg, ownerOf(d), isMode);
    if (mode == RV_SDPCONNECTMODE_NOTSET) return RV_SDPSTATUS_OK;
    return addAttr(d->msg, ownerOf(d), Span{name, std::strlen(name)}, nullptr) ? RV_SDPSTATUS_OK
                                                                               : RV_SDPSTATUS_ALLOCFAIL;
}

void rvSdpMediaDescrClearLines(RvSdpMediaDescr* d) {
    // Removes every item of the description except its formats: raw lines, attributes, rtpmaps and
    // the mode.
    if (constDescr(d)) removeItems(d->msg, ownerOf(d), [](const RvSdpItem& it) { return it.kind != K_FORMAT; });
}

RvSdpStatus rvSdpMediaDescrAddFormat(RvSdpMediaDescr* d, const char* format) {
    // A format must be a single token, and a bad m= line takes no formats.
    if (!constDescr(d) || d->badText || !isToken(format)) return RV_SDPSTATUS_ILLEGAL_SET;
    return addFormat(d->msg, ownerOf(d), format, std::strlen(format)) ? RV_SDPSTATUS_OK : RV_SDPSTATUS_ALLOCFAIL;
}

RvSdpStatus rvSdpMediaDescrAddPayloadNumber(RvSdpMediaDescr* d, int payload) {
    // 8 becomes the format "8" with cached payload 8. Eight bytes are enough for up to "127".
    if (payload < 0 || payload > 127) return RV_SDPSTATUS_ILLEGAL_SET;
    char b[8];
    std::snprintf(b, sizeof b, "%d", payload);
    return rvSdpMediaDescrAddFormat(d, b);
}

int rvSdpMediaDescrGetNumOfFormats(const RvSdpMediaDescr* d) {
    return constDescr(d) ? countItems(d->msg, ownerOf(d), isFormat) : 0;
}
const char* rvSdpMediaDescrGetFormat(const RvSdpMediaDescr* d, int index) {
    const RvSdpItem* it = constDescr(d) ? nthItem(d->msg, ownerOf(d), index, isFormat) : nullptr;
    return it ? textAt(d->msg, it->s1) : nullptr;
}
// Gives -1 for a non-numeric format or an index out of range.
int rvSdpMediaDescrGetPayload(const RvSdpMediaDescr* d, int index) {
    const RvSdpItem* it = constDescr(d) ? nthItem(d->msg, ownerOf(d), index, isFormat) : nullptr;
    return it ? it->n1 : -1;
}
void rvSdpMediaDescrClearFormat(RvSdpMediaDescr* d) {
    if (constDescr(d)) removeItems(d->msg, ownerOf(d), isFormat);
}

RvSdpRtpMap* rvSdpMediaDescrAddRtpMap(RvSdpMediaDescr* d, int payload, const char* encodingName, int rate) {
    // The name may not contain '/', because '/' separates the rate. Parameters start empty, and
    // rate 0 is accepted and written as "/0".
    if (!constDescr(d) || payload < 0 || payload > 127 || !isToken(encodingName) || std::strchr(encodingName, '/') ||
        rate < 0)
        return nullptr;
    return addRtpMap(d->msg, ownerOf(d), payload, Span{encodingName, std::strlen(encodingName)}, rate, Span{"", 0});
}
int rvSdpMediaDescrGetNumOfRtpMap(const RvSdpMediaDescr* d) {
    return constDescr(d) ? countItems(d->msg, ownerOf(d), isRtpMap) : 0;
}
RvSdpRtpMap* rvSdpMediaDescrGetRtpMap(const RvSdpMediaDescr* d, int index) {
    return constDescr(d) ? nthItem(d->msg, ownerOf(d), index, isRtpMap) : nullptr;
}
RvSdpStatus rvSdpMediaDescrRemoveRtpMap(RvSdpMediaDescr* d, int index) {
    return constDescr(d) ? removeNth(d->msg, ownerOf(d), index, isRtpMap) : RV_SDPSTATUS_ILLEGAL_SET;
}
int rvSdpRtpMapGetPayload(const RvSdpRtpMap* r) { return r ? r->n1 : -1; }
const char* rvSdpRtpMapGetEncodingName(const RvSdpRtpMap* r) { return r ? textAt(r->msg, r->s1) : ""; }
// Gives -1 when the rtpmap was parsed without a rate.
int rvSdpRtpMapGetClockRate(const RvSdpRtpMap* r) { return r ? r->n2 : -1; }
const char* rvSdpRtpMapGetEncodingParameters(const RvSdpRtpMap* r) { return r ? textAt(r->msg, r->s2) : ""; }
RvSdpStatus rvSdpRtpMapSetEncodingParameters(RvSdpRtpMap* r, const char* params) {
    // Parameters may not contain blanks, since they end the rtpmap line's last token. An empty
    // string clears them, because the encoder skips an empty s2.
    if (!r || !params || std::strpbrk(params, " \t\r\n")) return RV_SDPSTATUS_ILLEGAL_SET;
    int off = addText(r->msg, params);
    if (off < 0) return RV_SDPSTATUS_ALLOCFAIL;
    r->s2 = static_cast<RvUint16>(off);
    return RV_SDPSTATUS_OK;
}

RvSdpAttribute* rvSdpMediaDescrAddAttr(RvSdpMediaDescr* d, const char* name, const char* value) {
    // Adds a media-level attribute under the same name and value rules as rvSdpMsgAddAttr.
    return constDescr(d) ? addAttrText(d->msg, ownerOf(d), name, value) : nullptr;
}
int rvSdpMediaDescrGetNumOfAttr(const RvSdpMediaDescr* d) {
    return constDescr(d) ? countItems(d->msg, ownerOf(d), isPlainAttr) : 0;
}
RvSdpAttribute* rvSdpMediaDescrGetAttribute(const RvSdpMediaDescr* d, int index) {
    return constDescr(d) ? nthItem(d->msg, ownerOf(d), index, isPlainAttr) : nullptr;
}
const char* rvSdpAttributeGetName(const RvSdpAttribute* a) { return a ? textAt(a->msg, a->s1) : ""; }
// An attribute without a value reads as "", because s2 stayed at 0.
const char* rvSdpAttributeGetValue(const RvSdpAttribute* a) { return a ? textAt(a->msg, a->s2) : ""; }

// An enum value missing from its table gives "".
const char* rvSdpNetTypeToStr(RvSdpNetType t) { return nameOf(kNetTypes, t); }
const char* rvSdpAddrTypeToStr(RvSdpAddrType t) { return nameOf(kAddrTypes, t); }
const char* rvSdpMediaTypeToStr(RvSdpMediaType t) { return nameOf(kMediaTypes, t); }
const char* rvSdpProtocolToStr(RvSdpProtocol t) { return nameOf(kProtocols, t); }
