// Message bodies and Content-Type headers as objects, the outgoing message an application fills
// before the kit sends it, CSeq and party-header readers.
#include "kit_stack.h"

#include <arpa/inet.h>
#include <cstring>

namespace sipkit {

namespace {

// A body: inside a message (its text and Content-Type are the message's) or stand-alone.
struct BodyObj : KitObject {
    // A nonzero msg makes this a view of that message's body and Content-Type. text and
    // contentType serve only a stand-alone body, or one whose message handle no longer resolves.
    uint32_t msg = 0;
    std::string text;
    std::string contentType;
};

// A Content-Type header of a body: edits go straight into the body's Content-Type.
struct ContentTypeObj : KitObject {
    // Handle of the body whose Content-Type this header reads and edits; it holds no value of its
    // own.
    uint32_t body = 0;
};

Message* msgOf(uint32_t h) { return lookup<Message>(h, Kind::Message); }
BodyObj* bodyOf(uint32_t h) { return lookup<BodyObj>(h, Kind::Body); }

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Returns a reference, so callers write straight into the message's body; it falls back to the
// object's own text when the message is gone.
std::string& bodyText(BodyObj& b) {
    Message* m = b.msg ? msgOf(b.msg) : nullptr;
    return m ? m->body : b.text;
}

// A message-bound body reads the value of its message's Content-Type header, "" when there is
// none.
std::string bodyContentType(BodyObj& b) {
    Message* m = b.msg ? msgOf(b.msg) : nullptr;
    if (!m) return b.contentType;
    Header* h = messageFindHeader(*m, RVSIP_HEADERTYPE_CONTENT_TYPE);
    return h ? h->value : "";
}

// Creates the header when it is missing, then clears parsed so a stale oSIP parse of the old value
// is not used again.
void setContentTypeIn(Message& m, const std::string& value) {
    Header* h = messageFindHeader(m, RVSIP_HEADERTYPE_CONTENT_TYPE);
    if (!h) h = messageAddHeader(m, RVSIP_HEADERTYPE_CONTENT_TYPE, "Content-Type", value, false);
    h->value = value;
    h->parsed = nullptr;
}

void setBodyContentType(BodyObj& b, const std::string& value) {
    Message* m = b.msg ? msgOf(b.msg) : nullptr;
    if (m)
        setContentTypeIn(*m, value);
    else
        b.contentType = value;
}

// Resolves two handles in turn; null when either the header or its body is gone.
BodyObj* bodyOfContentType(uint32_t hCt) {
    auto* c = lookup<ContentTypeObj>(hCt, Kind::ContentType);
    return c ? bodyOf(c->body) : nullptr;
}

// Content-Type value: "type/subtype" and ";name=value" parameters.
struct CtParts {
    std::string type, subtype, params;
};

// params keeps its leading ';' and raw spacing, so joinCt writes it back as it was.
// "application/sdp ; charset=x" gives application, sdp and "; charset=x". With no slash the
// subtype is empty, and joinCt then writes "type/".
CtParts splitCt(const std::string& v) {
    CtParts p;
    size_t semi = v.find(';');
    std::string media = trim(v.substr(0, semi));
    if (semi != std::string::npos) p.params = v.substr(semi);
    size_t slash = media.find('/');
    p.type = trim(media.substr(0, slash));
    if (slash != std::string::npos) p.subtype = trim(media.substr(slash + 1));
    return p;
}

std::string joinCt(const CtParts& p) { return p.type + "/" + p.subtype + p.params; }

// The setters index these with enum values and the getters cast an index back to the enum, so the
// order has to follow RvSipMediaType and RvSipMediaSubType.
const char* const kTypes[] = {"text", "image", "audio", "video", "application", "multipart", "message"};
const char* const kSubTypes[] = {"plain", "sdp", "isup", "qsig", "mixed", "alternative", "digest", "related", "sipfrag"};

template <size_t N>
int indexOf(const char* const (&names)[N], const std::string& s) {
    for (size_t i = 0; i < N; ++i)
        if (iequals(s, names[i])) return static_cast<int>(i);
    return -1;
}

// The boundary parameter's value (unquoted); false without one.
bool findBoundary(const std::string& params, std::string& out, size_t* begin = nullptr, size_t* end = nullptr) {
    size_t pos = 0;
    while ((pos = params.find(';', pos)) != std::string::npos) {
        size_t start = pos;
        size_t next = params.find(';', pos + 1);
        std::string item = trim(params.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1));
        size_t eq = item.find('=');
        if (eq != std::string::npos && iequals(trim(item.substr(0, eq)), "boundary")) {
            out = unquote(trim(item.substr(eq + 1)).c_str());
            if (begin) *begin = start;
            if (end) *end = next == std::string::npos ? params.size() : next;
            return true;
        }
        pos = pos + 1;
    }
    return false;
}

}  // namespace

// Makes a deep copy: the borrowed oSIP message is encoded to text and parsed afresh into a new
// Message, so the copy owns its parse. On any failure the new handle is freed and 0 is returned.
uint32_t messageCopy(osip_message_t* sip, uint32_t owner) {
    Message* m = nullptr;
    uint32_t h = messageCreate(&m, owner);
    if (!h) return 0;
    bool ok = messageFromOsip(sip, *m);
    std::string text = ok ? messageEncode(*m) : "";
    // The headers are cleared so messageParse starts from an empty message.
    m->sip = nullptr;  // borrowed: the copy below owns its own parse
    m->headers.clear();
    if (ok && messageParse(text.data(), text.size(), *m)) return h;
    handleFree(h);
    return 0;
}

// Returns the pending message while its handle still resolves. Otherwise it creates one and stores
// the handle in hPending, which is 0 when creation fails.
uint32_t outboundMessage(uint32_t& hPending, uint32_t owner) {
    if (hPending && msgOf(hPending)) return hPending;
    Message* m = nullptr;
    hPending = messageCreate(&m, owner);
    return hPending;
}

// Parses the encoded text and appends each named header of the pending message; Content-Type
// replaces the existing header instead of adding one, and a non-empty pending body replaces the
// body. text is unchanged when nothing is pending or it does not parse.
void mergeOutbound(uint32_t hPending, std::string& text) {
    Message* p = hPending ? msgOf(hPending) : nullptr;
    if (!p || (p->headers.empty() && p->body.empty())) return;
    Message m;
    if (!messageParse(text.data(), text.size(), m)) return;
    for (auto& hdr : p->headers) {
        if (hdr.name.empty()) continue;
        if (hdr.type == RVSIP_HEADERTYPE_CONTENT_TYPE) {
            setContentTypeIn(m, hdr.value);
            continue;
        }
        messageAddHeader(m, hdr.type, hdr.name, hdr.value, false);
    }
    if (!p->body.empty()) m.body = p->body;
    text = messageEncode(m);
}

void applyOutbound(uint32_t& hPending, std::string& text) {
    if (!hPending) return;
    // hPending is cleared before the merge and the free, so the caller's slot never names a freed
    // handle and the pending message is applied once.
    uint32_t h = hPending;
    hPending = 0;
    mergeOutbound(h, text);
    handleFree(h);
}

}  // namespace sipkit

using namespace sipkit;

// A negative RPOOL_GetSize marks a page that is not valid. The page becomes the body's owner; the
// text itself is kept in the BodyObj.
RvStatus RvSipBodyConstruct(RvSipMsgMgrHandle hMsgMgr, HRPOOL hPool, HPAGE hPage, RvSipBodyHandle* hBody) {
    KitGuard g;
    if (!hBody) return RV_ERROR_NULLPTR;
    *hBody = 0;
    if (!stackOfManager(hMsgMgr, MgrKind::Message)) return badHandle();
    if (!hPool || RPOOL_GetSize(hPool, hPage) < 0) return RV_ERROR_BADPARAM;
    // The body lives as long as its page.
    *hBody = handleAlloc(std::make_unique<BodyObj>(), Kind::Body, hPage);
    return *hBody ? RV_OK : RV_ERROR_OUTOFRESOURCES;
}

// The body keeps no text of its own; every read and write goes to the message.
RvStatus RvSipBodyConstructInMsg(RvSipMsgHandle hMsg, RvSipBodyHandle* hBody) {
    KitGuard g;
    if (!hBody) return RV_ERROR_NULLPTR;
    *hBody = 0;
    if (!msgOf(hMsg)) return badHandle();
    auto b = std::make_unique<BodyObj>();
    b->msg = hMsg;
    *hBody = handleAlloc(std::move(b), Kind::Body, hMsg);
    return *hBody ? RV_OK : RV_ERROR_OUTOFRESOURCES;
}

RvStatus RvSipBodyCopy(RvSipBodyHandle hDest, RvSipBodyHandle hSource) {
    KitGuard g;
    BodyObj* d = bodyOf(hDest);
    BodyObj* s = bodyOf(hSource);
    if (!d || !s) return badHandle();
    // Values are taken into locals before writing, so a copy between two views of the same message
    // reads before it writes.
    std::string text = bodyText(*s), ct = bodyContentType(*s);
    bodyText(*d) = text;
    setBodyContentType(*d, ct);
    return RV_OK;
}

RvStatus RvSipBodyGetBodyStr(RvSipBodyHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    KitGuard g;
    BodyObj* b = bodyOf(h);
    if (!b) return badHandle();
    return copyOut(bodyText(*b), buf, bufSize, actualLen);
}

RvStatus RvSipBodySetBodyStr(RvSipBodyHandle h, const char* text, RvInt32 length) {
    KitGuard g;
    BodyObj* b = bodyOf(h);
    if (!b) return badHandle();
    if (!text) return RV_ERROR_NULLPTR;
    // A negative length means NUL-terminated; otherwise exactly length bytes are taken, embedded
    // NULs included.
    size_t n = length < 0 ? strlen(text) : static_cast<size_t>(length);
    bodyText(*b).assign(text, n);
    return RV_OK;
}

// Returns 0 when the body has no Content-Type; RvSipContentTypeHeaderConstructInBody gives a
// handle regardless. Each call allocates a new handle owned by the body.
RvSipContentTypeHeaderHandle RvSipBodyGetContentType(RvSipBodyHandle h) {
    KitGuard g;
    BodyObj* b = bodyOf(h);
    if (!b || bodyContentType(*b).empty()) return 0;
    auto c = std::make_unique<ContentTypeObj>();
    c->body = h;
    return handleAlloc(std::move(c), Kind::ContentType, h);
}

RvStatus RvSipBodySetContentType(RvSipBodyHandle h, RvSipContentTypeHeaderHandle hContentType) {
    KitGuard g;
    BodyObj* b = bodyOf(h);
    BodyObj* from = bodyOfContentType(hContentType);
    if (!b || !from) return badHandle();
    // The Content-Type is copied by value; a header of this same body leaves it unchanged.
    if (from != b) setBodyContentType(*b, bodyContentType(*from));
    return RV_OK;
}

RvSipBodyHandle RvSipMsgGetBodyObject(RvSipMsgHandle hMsg) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    // 0 when the message has neither a body nor a Content-Type. Each call allocates a fresh view
    // handle owned by the message.
    if (!m || (m->body.empty() && !messageFindHeader(*m, RVSIP_HEADERTYPE_CONTENT_TYPE))) return 0;
    auto b = std::make_unique<BodyObj>();
    b->msg = hMsg;
    return handleAlloc(std::move(b), Kind::Body, hMsg);
}

RvStatus RvSipMsgSetBodyObject(RvSipMsgHandle hMsg, RvSipBodyHandle hBody) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    BodyObj* b = bodyOf(hBody);
    if (!m || !b) return badHandle();
    // A body that already views this message needs no copy. Otherwise its text replaces the
    // message body even when empty, but the Content-Type is set only when the source has one.
    if (b->msg == hMsg) return RV_OK;
    std::string text = bodyText(*b), ct = bodyContentType(*b);
    m->body = text;
    if (!ct.empty()) setContentTypeIn(*m, ct);
    return RV_OK;
}

RvStatus RvSipMsgSetContentTypeHeader(RvSipMsgHandle hMsg, const char* text) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m) return badHandle();
    if (!text) return RV_ERROR_NULLPTR;
    // Accepts "Content-Type: x/y", the compact "c: x/y" or the bare value. A value without a slash
    // is refused, and so is one with a line break, which would end the header line early.
    std::string v = trim(stripHeaderName(text, {"Content-Type", "c"}));
    if (v.empty() || hasLineBreak(v) || v.find('/') == std::string::npos) return RV_ERROR_ILLEGAL_SYNTAX;
    setContentTypeIn(*m, v);
    return RV_OK;
}

RvStatus RvSipGetBody(RvSipMsgHandle hMsg, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m) return badHandle();
    // An empty body is reported as not found here, while RvSipBodyGetBodyStr copies "".
    if (m->body.empty()) return RV_ERROR_NOT_FOUND;
    return copyOut(m->body, buf, bufSize, actualLen);
}

RvStatus ContentTypeHeaderConsecutiveEncode(RvSipMsgHandle hMsg, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m) return badHandle();
    Header* h = messageFindHeader(*m, RVSIP_HEADERTYPE_CONTENT_TYPE);
    if (!h || h->value.empty()) return RV_ERROR_NOT_FOUND;
    return copyOut(h->value, buf, bufSize, actualLen);
}

RvStatus RvSipContentTypeHeaderConstructInBody(RvSipBodyHandle hBody, RvSipContentTypeHeaderHandle* hContentType) {
    KitGuard g;
    if (!hContentType) return RV_ERROR_NULLPTR;
    *hContentType = 0;
    BodyObj* b = bodyOf(hBody);
    if (!b) return badHandle();
    auto c = std::make_unique<ContentTypeObj>();
    c->body = hBody;
    *hContentType = handleAlloc(std::move(c), Kind::ContentType, hBody);
    return *hContentType ? RV_OK : RV_ERROR_OUTOFRESOURCES;
}

namespace {

// Reads, edits and writes back the Content-Type of a header handle.
template <class Edit>
RvStatus editCt(RvSipContentTypeHeaderHandle h, Edit edit) {
    // Reads the current value, splits it, applies the edit and joins it back. When the edit
    // returns an error nothing is written.
    KitGuard g;
    BodyObj* b = bodyOfContentType(h);
    if (!b) return badHandle();
    CtParts p = splitCt(bodyContentType(*b));
    RvStatus rv = edit(p);
    if (rv == RV_OK) setBodyContentType(*b, joinCt(p));
    return rv;
}

// Accepts only letters, digits and the listed punctuation, with at least one character.
bool tokenOk(const char* s) {
    if (!s || !*s) return false;
    for (const char* c = s; *c; ++c)
        if (!(isalnum(static_cast<unsigned char>(*c)) || strchr("!#$%&'*+-.^_`{|}~", *c))) return false;
    return true;
}

}  // namespace

RvStatus RvSipContentTypeHeaderSetMediaType(RvSipContentTypeHeaderHandle h, RvSipMediaType type, const char* text) {
    return editCt(h, [&](CtParts& p) {
        // OTHER takes free text that must pass tokenOk; a value below OTHER picks its name from
        // kTypes.
        if (type == RVSIP_MEDIATYPE_OTHER) {
            if (!tokenOk(text)) return RV_ERROR_BADPARAM;
            p.type = text;
        } else if (type >= 0 && type < RVSIP_MEDIATYPE_OTHER) {
            p.type = kTypes[type];
        } else {
            return RV_ERROR_BADPARAM;
        }
        return RV_OK;
    });
}

RvStatus RvSipContentTypeHeaderSetMediaSubType(RvSipContentTypeHeaderHandle h, RvSipMediaSubType subType,
                                               const char* text) {
    return editCt(h, [&](CtParts& p) {
        if (subType == RVSIP_MEDIASUBTYPE_OTHER) {
            if (!tokenOk(text)) return RV_ERROR_BADPARAM;
            p.subtype = text;
        } else if (subType >= 0 && subType < RVSIP_MEDIASUBTYPE_OTHER) {
            p.subtype = kSubTypes[subType];
        } else {
            return RV_ERROR_BADPARAM;
        }
        return RV_OK;
    });
}

RvSipMediaType RvSipContentTypeHeaderGetMediaType(RvSipContentTypeHeaderHandle h) {
    KitGuard g;
    BodyObj* b = bodyOfContentType(h);
    if (!b) return RVSIP_MEDIATYPE_UNDEFINED;
    std::string t = splitCt(bodyContentType(*b)).type;
    if (t.empty()) return RVSIP_MEDIATYPE_UNDEFINED;
    int i = indexOf(kTypes, t);
    return i < 0 ? RVSIP_MEDIATYPE_OTHER : static_cast<RvSipMediaType>(i);
}

RvSipMediaSubType RvSipContentTypeHeaderGetMediaSubType(RvSipContentTypeHeaderHandle h) {
    KitGuard g;
    BodyObj* b = bodyOfContentType(h);
    if (!b) return RVSIP_MEDIASUBTYPE_UNDEFINED;
    std::string t = splitCt(bodyContentType(*b)).subtype;
    if (t.empty()) return RVSIP_MEDIASUBTYPE_UNDEFINED;
    int i = indexOf(kSubTypes, t);
    return i < 0 ? RVSIP_MEDIASUBTYPE_OTHER : static_cast<RvSipMediaSubType>(i);
}

RvStatus RvSipContentTypeHeaderSetBoundary(RvSipContentTypeHeaderHandle h, const char* boundary) {
    if (!boundary) return RV_ERROR_NULLPTR;
    std::string v = boundary;
    // The boundary is written inside quotes, so quotes, backslashes and line breaks are refused,
    // as is any length outside 1 to 70. An existing boundary item is removed before the new one is
    // appended, so setting it twice leaves one.
    if (v.empty() || v.size() > 70 || v.find_first_of("\"\\\r\n") != std::string::npos) return RV_ERROR_BADPARAM;
    return editCt(h, [&](CtParts& p) {
        std::string old;
        size_t b = 0, e = 0;
        if (findBoundary(p.params, old, &b, &e)) p.params.erase(b, e - b);
        p.params += ";boundary=\"" + v + "\"";
        return RV_OK;
    });
}

RvStatus RvSipContentTypeHeaderGetBoundary(RvSipContentTypeHeaderHandle h, char* buf, RvUint32 bufSize,
                                           RvUint32* actualLen) {
    KitGuard g;
    BodyObj* b = bodyOfContentType(h);
    if (!b) return badHandle();
    std::string v;
    if (!findBoundary(splitCt(bodyContentType(*b)).params, v)) return RV_ERROR_NOT_FOUND;
    return copyOut(v, buf, bufSize, actualLen);
}

// ---- CSeq and party headers --------------------------------------------------------------------

RvSipCSeqHeaderHandle RvSipMsgGetCSeqHeader(RvSipMsgHandle hMsg) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m) return 0;
    Header* h = messageFindHeader(*m, RVSIP_HEADERTYPE_CSEQ);
    // headerHandleFor gives the handle of this header within the message.
    return h ? headerHandleFor(*m, *h) : 0;
}

namespace {

bool cseqMethod(RvSipCSeqHeaderHandle h, std::string& method) {
    auto* o = lookup<HeaderObj>(h, Kind::Header);
    if (!o || o->hdr->type != RVSIP_HEADERTYPE_CSEQ) return false;
    // The method is the text after the first space or tab of the value: "42 INVITE" gives INVITE.
    std::string v = trim(o->hdr->value);
    size_t sp = v.find_first_of(" \t");
    if (sp == std::string::npos) return false;
    method = trim(v.substr(sp));
    return !method.empty();
}

}  // namespace

RvSipMethodType RvSipCSeqHeaderGetMethodType(RvSipCSeqHeaderHandle h) {
    KitGuard g;
    std::string m;
    if (!cseqMethod(h, m)) return RVSIP_METHOD_UNDEFINED;
    static const char* const kMethods[] = {"INVITE", "ACK", "BYE", "REGISTER", "REFER", "NOTIFY", "", "PRACK", "CANCEL",
                                           "SUBSCRIBE"};
    // The index of RVSIP_METHOD_OTHER is never matched. The comparison is case-sensitive, so
    // "invite" gives OTHER.
    for (int i = 0; i < 10; ++i)
        if (i != RVSIP_METHOD_OTHER && m == kMethods[i]) return static_cast<RvSipMethodType>(i);
    return RVSIP_METHOD_OTHER;
}

RvStatus RvSipCSeqHeaderGetStrMethod(RvSipCSeqHeaderHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    KitGuard g;
    std::string m;
    if (!cseqMethod(h, m)) return badHandle();
    return copyOut(m, buf, bufSize, actualLen);
}

namespace {

HeaderObj* partyOf(RvSipPartyHeaderHandle h) {
    auto* o = lookup<HeaderObj>(h, Kind::Header);
    // Only To and From count as party headers; any other header handle is refused.
    if (!o || (o->hdr->type != RVSIP_HEADERTYPE_TO && o->hdr->type != RVSIP_HEADERTYPE_FROM)) return nullptr;
    return o;
}

// Display name of a name-addr: a quoted string, or the tokens before '<'; false without one.
bool displayName(const std::string& value, std::string& out) {
    // A quoted name is unescaped up to its closing quote and fails when unterminated. Otherwise
    // the trimmed text before '<' is the name: Bob <sip:b@x> gives Bob. A bare addr-spec has no
    // name.
    std::string v = trim(value);
    if (!v.empty() && v[0] == '"') {
        size_t i = 1;
        std::string name;
        for (; i < v.size() && v[i] != '"'; ++i) {
            if (v[i] == '\\' && i + 1 < v.size()) ++i;
            name += v[i];
        }
        if (i >= v.size()) return false;
        out = name;
        return true;
    }
    size_t lt = v.find('<');
    if (lt == std::string::npos) return false;
    out = trim(v.substr(0, lt));
    return !out.empty();
}

bool tagOf(const std::string& value, std::string& out) {
    // The search starts after the last '>', so a ;tag inside the angle brackets is ignored:
    // <sip:a@x;tag=1>;tag=9;x gives 9. A present but empty tag still returns true, with "".
    size_t gt = value.rfind('>');
    size_t p = value.find(";tag=", gt == std::string::npos ? 0 : gt);
    if (p == std::string::npos) return false;
    size_t e = value.find(';', p + 5);
    out = trim(value.substr(p + 5, e == std::string::npos ? std::string::npos : e - p - 5));
    return true;
}

}  // namespace

RvStatus RvSipPartyHeaderEncode(RvSipPartyHeaderHandle h, HRPOOL hPool, HPAGE* hPage, RvUint32* length) {
    KitGuard g;
    if (!hPage || !length) return RV_ERROR_NULLPTR;
    *hPage = 0;
    HeaderObj* o = partyOf(h);
    if (!o) return badHandle();
    // Encodes "Name: value" onto a page from hPool and reports its length.
    return poolEncodeOnPage(hPool, o->hdr->name + ": " + o->hdr->value, hPage, length);
}

RvUint32 RvSipPartyHeaderGetStringLength(RvSipPartyHeaderHandle h, RvSipPartyHeaderStringName name) {
    KitGuard g;
    HeaderObj* o = partyOf(h);
    if (!o) return 0;
    std::string s;
    // The count includes the NUL, and is 0 when the part is absent. Any name other than the
    // display name reads the tag.
    bool found = name == RVSIP_PARTY_DISPLAY_NAME ? displayName(o->hdr->value, s) : tagOf(o->hdr->value, s);
    return found ? static_cast<RvUint32>(s.size() + 1) : 0;
}

RvStatus RvSipPartyHeaderGetDisplayName(RvSipPartyHeaderHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    KitGuard g;
    HeaderObj* o = partyOf(h);
    if (!o) return badHandle();
    std::string s;
    if (!displayName(o->hdr->value, s)) return RV_ERROR_NOT_FOUND;
    return copyOut(s, buf, bufSize, actualLen);
}

RvStatus RvSipTransportConvertStringToIp(RvSipTransportMgrHandle hTransportMgr, const char* text,
                                         RvSipTransportAddressType addrType, RvUint8* ip) {
    KitGuard g;
    if (!stackOfManager(hTransportMgr, MgrKind::Transport)) return badHandle();
    if (!text || !ip) return RV_ERROR_NULLPTR;
    if (!*text) return RV_ERROR_BADPARAM;
    if (addrType != RVSIP_TRANSPORT_ADDRESS_TYPE_IP) return RV_ERROR_BADPARAM;
    // Any text converts: one that is no dotted quad (a host name in an o= line) gives 0.0.0.0.
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1) a.s_addr = 0;
    memcpy(ip, &a.s_addr, 4);  // network order, byte for byte
    return RV_OK;
}
