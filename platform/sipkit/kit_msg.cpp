// Messages: parsing and encoding, header lists by type and by name, and message-level operations.
#include "kit_internal.h"

#include <cctype>
#include <cstring>
#include <osipparser2/osip_headers.h>
#include <osipparser2/osip_parser.h>

namespace sipkit {

namespace {

struct NameRow {
    const char* name;
    const char* compact;
    RvSipHeaderType type;
};

// Header names the kit knows by type; the first name of a type is the one it writes.
const NameRow kNames[] = {
    {"Allow", nullptr, RVSIP_HEADERTYPE_ALLOW},
    {"Contact", "m", RVSIP_HEADERTYPE_CONTACT},
    {"Via", "v", RVSIP_HEADERTYPE_VIA},
    {"Expires", nullptr, RVSIP_HEADERTYPE_EXPIRES},
    {"Date", nullptr, RVSIP_HEADERTYPE_DATE},
    {"Route", nullptr, RVSIP_HEADERTYPE_ROUTE_HOP},
    {"Record-Route", nullptr, RVSIP_HEADERTYPE_ROUTE_HOP},
    {"WWW-Authenticate", nullptr, RVSIP_HEADERTYPE_AUTHENTICATION},
    {"Proxy-Authenticate", nullptr, RVSIP_HEADERTYPE_AUTHENTICATION},
    {"Authorization", nullptr, RVSIP_HEADERTYPE_AUTHORIZATION},
    {"Proxy-Authorization", nullptr, RVSIP_HEADERTYPE_AUTHORIZATION},
    {"Refer-To", "r", RVSIP_HEADERTYPE_REFER_TO},
    {"Referred-By", "b", RVSIP_HEADERTYPE_REFERRED_BY},
    {"Content-Disposition", nullptr, RVSIP_HEADERTYPE_CONTENT_DISPOSITION},
    {"Retry-After", nullptr, RVSIP_HEADERTYPE_RETRY_AFTER},
    {"RSeq", nullptr, RVSIP_HEADERTYPE_RSEQ},
    {"RAck", nullptr, RVSIP_HEADERTYPE_RACK},
    {"To", "t", RVSIP_HEADERTYPE_TO},
    {"From", "f", RVSIP_HEADERTYPE_FROM},
    {"CSeq", nullptr, RVSIP_HEADERTYPE_CSEQ},
    {"Subscription-State", nullptr, RVSIP_HEADERTYPE_SUBSCRIPTION_STATE},
    {"Event", "o", RVSIP_HEADERTYPE_EVENT},
    {"Allow-Events", "u", RVSIP_HEADERTYPE_ALLOW_EVENTS},
    {"Session-Expires", "x", RVSIP_HEADERTYPE_SESSION_EXPIRES},
    {"Min-SE", nullptr, RVSIP_HEADERTYPE_MINSE},
    {"Replaces", nullptr, RVSIP_HEADERTYPE_REPLACES},
    {"Content-Type", "c", RVSIP_HEADERTYPE_CONTENT_TYPE},
};

// Compact forms of headers the kit keeps as "other" headers.
const NameRow kOtherCompact[] = {
    {"Call-ID", "i", RVSIP_HEADERTYPE_OTHER},      {"Content-Length", "l", RVSIP_HEADERTYPE_OTHER},
    {"Supported", "k", RVSIP_HEADERTYPE_OTHER},    {"Subject", "s", RVSIP_HEADERTYPE_OTHER},
    {"Content-Encoding", "e", RVSIP_HEADERTYPE_OTHER},
};

std::string canonicalName(const std::string& name) {
    for (auto& r : kNames)
        if (iequals(name, r.name) || (r.compact && iequals(name, r.compact))) return r.name;
    for (auto& r : kOtherCompact)
        if (iequals(name, r.name) || iequals(name, r.compact)) return r.name;
    return name;
}

// Splits a header value at commas outside quotes and angle brackets.
std::vector<std::string> splitList(const std::string& v) {
    std::vector<std::string> out;
    bool q = false;
    int angle = 0;
    size_t start = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        if (q) {
            if (c == '\\' && i + 1 < v.size()) ++i;
            else if (c == '"') q = false;
        } else if (c == '"') {
            q = true;
        } else if (c == '<') {
            ++angle;
        } else if (c == '>') {
            if (angle > 0) --angle;
        } else if (c == ',' && angle == 0) {
            out.push_back(trim(v.substr(start, i - start)));
            start = i + 1;
        }
    }
    out.push_back(trim(v.substr(start)));
    return out;
}

bool isListType(RvSipHeaderType t) {
    return t == RVSIP_HEADERTYPE_CONTACT || t == RVSIP_HEADERTYPE_VIA || t == RVSIP_HEADERTYPE_ROUTE_HOP;
}

}  // namespace

const char* headerTypeName(RvSipHeaderType type) {
    for (auto& r : kNames)
        if (r.type == type) return r.name;
    return nullptr;
}

RvSipHeaderType headerTypeFromName(const std::string& name) {
    for (auto& r : kNames)
        if (iequals(name, r.name) || (r.compact && iequals(name, r.compact))) return r.type;
    return RVSIP_HEADERTYPE_OTHER;
}

uint32_t messageCreate(Message** out, uint32_t owner) {
    auto m = std::make_unique<Message>();
    Message* raw = m.get();
    uint32_t h = handleAlloc(std::move(m), Kind::Message, owner);
    if (out) *out = h ? raw : nullptr;
    return h;
}

bool messageParse(const char* text, size_t len, Message& m) {
    std::string all(text, len);
    size_t headEnd = all.find("\r\n\r\n");
    size_t sepLen = 4;
    if (headEnd == std::string::npos) {
        headEnd = all.find("\n\n");
        sepLen = 2;
    }
    std::string head = headEnd == std::string::npos ? all : all.substr(0, headEnd);
    std::string body = headEnd == std::string::npos ? "" : all.substr(headEnd + sepLen);
    // Unfold and split lines.
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos <= head.size()) {
        size_t nl = head.find('\n', pos);
        std::string line = head.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!lines.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t'))
            lines.back() += " " + trim(line);
        else if (!line.empty())
            lines.push_back(line);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    if (lines.empty()) return false;
    const std::string& start = lines[0];
    if (start.compare(0, 8, "SIP/2.0 ") == 0) {
        m.request = false;
        if (start.size() < 11) return false;
        for (int i = 8; i < 11; ++i)
            if (!std::isdigit(static_cast<unsigned char>(start[i]))) return false;
        m.status = std::stoi(start.substr(8, 3));
        m.reason = start.size() > 12 ? start.substr(12) : "";
    } else {
        size_t s1 = start.find(' ');
        size_t s2 = s1 == std::string::npos ? s1 : start.find(' ', s1 + 1);
        if (s2 == std::string::npos || start.compare(s2 + 1, std::string::npos, "SIP/2.0") != 0) return false;
        m.request = true;
        m.method = start.substr(0, s1);
        m.uri = start.substr(s1 + 1, s2 - s1 - 1);
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        size_t colon = lines[i].find(':');
        if (colon == std::string::npos || colon == 0) return false;
        std::string name = canonicalName(trim(lines[i].substr(0, colon)));
        std::string value = trim(lines[i].substr(colon + 1));
        if (iequals(name, "Content-Length")) continue;  // recomputed when encoded
        RvSipHeaderType type = headerTypeFromName(name);
        if (isListType(type)) {
            for (auto& part : splitList(value)) messageAddHeader(m, type, name, part, false);
        } else {
            messageAddHeader(m, type, name, value, false);
        }
    }
    if (!m.request) {
        if (Header* cseq = messageFindHeader(m, RVSIP_HEADERTYPE_CSEQ)) {
            size_t sp = cseq->value.find(' ');
            if (sp != std::string::npos) m.method = trim(cseq->value.substr(sp + 1));
        }
    }
    m.body = body;
    return true;
}

std::string messageEncode(const Message& m) {
    std::string out;
    out.reserve(512 + m.body.size());
    if (m.request) {
        out += m.method + " " + m.uri + " SIP/2.0\r\n";
    } else {
        char code[8];
        snprintf(code, sizeof code, "%03d", m.status);
        out += std::string("SIP/2.0 ") + code + " " + m.reason + "\r\n";
    }
    for (auto& h : m.headers) {
        // A header constructed but never filled is not written.
        if (h.name.empty() || (h.value.empty() && h.type != RVSIP_HEADERTYPE_OTHER)) continue;
        out += h.name + ": " + h.value + "\r\n";
    }
    out += "Content-Length: " + std::to_string(m.body.size()) + "\r\n\r\n";
    out += m.body;
    return out;
}

Header* messageAddHeader(Message& m, RvSipHeaderType type, const std::string& name, const std::string& value,
                         bool atHead) {
    Header h;
    h.type = type;
    h.name = name;
    h.value = value;
    if (atHead) {
        m.headers.push_front(h);
        return &m.headers.front();
    }
    m.headers.push_back(h);
    return &m.headers.back();
}

Header* messageFindHeader(Message& m, RvSipHeaderType type) {
    for (auto& h : m.headers)
        if (h.type == type) return &h;
    return nullptr;
}

uint32_t headerHandleFor(Message& m, Header& h) {
    if (h.handle && lookup<HeaderObj>(h.handle, Kind::Header)) return h.handle;
    auto obj = std::make_unique<HeaderObj>();
    obj->msg = &m;
    obj->hdr = &h;
    h.handle = handleAlloc(std::move(obj), Kind::Header, m.handle);
    return h.handle;
}

uint32_t headerCreateStandalone(RvSipHeaderType type, uint32_t owner, HeaderObj** out) {
    auto obj = std::make_unique<HeaderObj>();
    HeaderObj* raw = obj.get();
    obj->own.type = type;
    const char* n = headerTypeName(type);
    obj->own.name = n ? n : "";
    obj->hdr = &obj->own;
    uint32_t h = handleAlloc(std::move(obj), Kind::Header, owner);
    if (out) *out = h ? raw : nullptr;
    return h;
}

std::string stripHeaderName(const std::string& text, std::initializer_list<const char*> names) {
    std::string t = trim(text);
    size_t colon = t.find(':');
    if (colon != std::string::npos) {
        std::string n = trim(t.substr(0, colon));
        for (const char* want : names)
            if (iequals(n, want)) return trim(t.substr(colon + 1));
    }
    return t;
}

bool parseHeaderValue(RvSipHeaderType type, const std::string& value, std::string& normalised) {
    std::string v = trim(value);
    normalised = v;
    switch (type) {
    case RVSIP_HEADERTYPE_TO:
    case RVSIP_HEADERTYPE_FROM:
    case RVSIP_HEADERTYPE_CONTACT:
    case RVSIP_HEADERTYPE_ROUTE_HOP:
    case RVSIP_HEADERTYPE_REFER_TO:
    case RVSIP_HEADERTYPE_REFERRED_BY: {
        if (type == RVSIP_HEADERTYPE_CONTACT && v == "*") return true;
        osip_from_t* f = nullptr;
        if (osip_from_init(&f) != 0) return false;
        bool ok = osip_from_parse(f, v.c_str()) == 0 && f->url;
        osip_from_free(f);
        return ok;
    }
    case RVSIP_HEADERTYPE_VIA: {
        osip_via_t* via = nullptr;
        if (osip_via_init(&via) != 0) return false;
        bool ok = osip_via_parse(via, v.c_str()) == 0;
        osip_via_free(via);
        return ok;
    }
    case RVSIP_HEADERTYPE_CSEQ: {
        osip_cseq_t* c = nullptr;
        if (osip_cseq_init(&c) != 0) return false;
        bool ok = osip_cseq_parse(c, v.c_str()) == 0;
        osip_cseq_free(c);
        return ok;
    }
    case RVSIP_HEADERTYPE_CONTENT_TYPE: {
        osip_content_type_t* c = nullptr;
        if (osip_content_type_init(&c) != 0) return false;
        bool ok = osip_content_type_parse(c, v.c_str()) == 0;
        osip_content_type_free(c);
        return ok;
    }
    case RVSIP_HEADERTYPE_EXPIRES:
    case RVSIP_HEADERTYPE_RSEQ:
    case RVSIP_HEADERTYPE_MINSE:
    case RVSIP_HEADERTYPE_SESSION_EXPIRES: {
        if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0]))) {
            // Expires may also be a date.
            return type == RVSIP_HEADERTYPE_EXPIRES && v.find("GMT") != std::string::npos;
        }
        return true;
    }
    case RVSIP_HEADERTYPE_AUTHENTICATION:
    case RVSIP_HEADERTYPE_AUTHORIZATION: {
        AuthValue a;
        return authParse(v, a);
    }
    case RVSIP_HEADERTYPE_ALLOW:
    case RVSIP_HEADERTYPE_ALLOW_EVENTS: {
        // A list of tokens, written back as "A, B, C".
        std::string out;
        size_t pos = 0;
        for (;;) {
            size_t comma = v.find(',', pos);
            std::string tok = trim(v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
            if (tok.empty() || tok.find_first_of(" \t\"<>;:") != std::string::npos) return false;
            out += (out.empty() ? "" : ", ") + tok;
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
        normalised = out;
        return true;
    }
    default:
        return !v.empty();
    }
}

// ---- Digest header parameters ----------------------------------------------------------------

const AuthParam* AuthValue::find(const char* name) const {
    for (auto& p : params)
        if (iequals(p.name, name)) return &p;
    return nullptr;
}

void AuthValue::set(const char* name, const std::string& value, bool quoted) {
    for (auto& p : params)
        if (iequals(p.name, name)) {
            p.value = value;
            p.quoted = quoted;
            return;
        }
    params.push_back(AuthParam{name, value, quoted});
}

bool authParse(const std::string& text, AuthValue& out) {
    out = AuthValue{};
    size_t i = 0, n = text.size();
    auto skipWs = [&] {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    skipWs();
    size_t s = i;
    while (i < n && text[i] != ' ' && text[i] != '\t') ++i;
    out.scheme = text.substr(s, i - s);
    if (out.scheme.empty()) return false;
    for (;;) {
        skipWs();
        if (i >= n) break;
        s = i;
        while (i < n && text[i] != '=' && text[i] != ',' && text[i] != ' ') ++i;
        AuthParam p;
        p.name = text.substr(s, i - s);
        skipWs();
        if (p.name.empty() || i >= n || text[i] != '=') return false;
        ++i;
        skipWs();
        if (i < n && text[i] == '"') {
            p.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                char c = text[i++];
                if (c == '\\' && i < n) {
                    p.value.push_back(text[i++]);
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    p.value.push_back(c);
                }
            }
            if (!closed) return false;
        } else {
            s = i;
            while (i < n && text[i] != ',' && text[i] != ' ' && text[i] != '\t') ++i;
            p.value = text.substr(s, i - s);
        }
        out.params.push_back(std::move(p));
        skipWs();
        if (i < n) {
            if (text[i] != ',') return false;
            ++i;
        }
    }
    return true;
}

std::string authRender(const AuthValue& v) {
    std::string out = v.scheme;
    bool first = true;
    for (auto& p : v.params) {
        out += first ? " " : ", ";
        first = false;
        out += p.name + "=";
        if (p.quoted) {
            out += '"';
            for (char c : p.value) {
                if (c == '"' || c == '\\') out += '\\';
                out += c;
            }
            out += '"';
        } else {
            out += p.value;
        }
    }
    return out;
}

}  // namespace sipkit

using namespace sipkit;

namespace {

Message* msgOf(RvSipMsgHandle h) { return lookup<Message>(h, Kind::Message); }

// Finds the list position of a header handle inside its message.
std::list<Header>::iterator positionOf(Message& m, uint32_t elem, bool& found) {
    found = false;
    HeaderObj* ho = lookup<HeaderObj>(elem, Kind::Header);
    if (!ho || ho->msg != &m) return m.headers.end();
    for (auto it = m.headers.begin(); it != m.headers.end(); ++it)
        if (&*it == ho->hdr) {
            found = true;
            return it;
        }
    return m.headers.end();
}

template <class Match>
RvSipHeaderHandle walk(Message& m, RvSipHeadersLocation location, RvSipHeaderListElemHandle* elem, Match match) {
    auto found = m.headers.end();
    if (location == RVSIP_FIRST_HEADER) {
        for (auto it = m.headers.begin(); it != m.headers.end(); ++it)
            if (match(*it)) {
                found = it;
                break;
            }
    } else if (location == RVSIP_LAST_HEADER) {
        for (auto it = m.headers.begin(); it != m.headers.end(); ++it)
            if (match(*it)) found = it;
    } else {
        bool ok = false;
        auto at = positionOf(m, elem ? *elem : 0, ok);
        if (!ok) return 0;
        if (location == RVSIP_NEXT_HEADER) {
            for (auto it = std::next(at); it != m.headers.end(); ++it)
                if (match(*it)) {
                    found = it;
                    break;
                }
        } else {
            for (auto it = m.headers.begin(); it != at; ++it)
                if (match(*it)) found = it;
        }
    }
    if (found == m.headers.end()) return 0;
    uint32_t h = headerHandleFor(m, *found);
    if (elem) *elem = h;
    return h;
}

}  // namespace

RvSipMsgType RvSipMsgGetMsgType(RvSipMsgHandle hMsg) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m) return RVSIP_MSG_UNDEFINED;
    return m->request ? RVSIP_MSG_REQUEST : RVSIP_MSG_RESPONSE;
}

RvInt16 RvSipMsgGetStatusCode(RvSipMsgHandle hMsg) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m || m->request) return -1;
    return static_cast<RvInt16>(m->status);
}

RvStatus RvSipMsgGetMethodStr(RvSipMsgHandle hMsg, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m) return badHandle();
    return copyOut(m->method, buf, bufSize, actualLen);
}

RvSipAddressHandle RvSipMsgGetRequestUri(RvSipMsgHandle hMsg) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m || !m->request) return 0;
    if (m->uriHandle && lookup<AddressObj>(m->uriHandle, Kind::Address)) return m->uriHandle;
    auto a = std::make_unique<AddressObj>();
    a->where = AddressObj::Where::RequestUri;
    a->ownerHandle = hMsg;
    a->type = (m->uri.compare(0, 4, "sip:") == 0 || m->uri.compare(0, 5, "sips:") == 0) ? RVSIP_ADDRTYPE_URL
                                                                                        : RVSIP_ADDRTYPE_ABS_URI;
    m->uriHandle = handleAlloc(std::move(a), Kind::Address, hMsg);
    return m->uriHandle;
}

RvSipPartyHeaderHandle RvSipMsgGetToHeader(RvSipMsgHandle hMsg) {
    return RvSipMsgGetHeaderByType(hMsg, RVSIP_HEADERTYPE_TO, RVSIP_FIRST_HEADER, nullptr);
}

RvSipPartyHeaderHandle RvSipMsgGetFromHeader(RvSipMsgHandle hMsg) {
    return RvSipMsgGetHeaderByType(hMsg, RVSIP_HEADERTYPE_FROM, RVSIP_FIRST_HEADER, nullptr);
}

RvStatus RvSipMsgEncode(RvSipMsgHandle hMsg, HRPOOL pool, HPAGE* page, RvUint32* length) {
    KitGuard g;
    if (!page || !length) return RV_ERROR_NULLPTR;
    Message* m = msgOf(hMsg);
    if (!m) return badHandle();
    std::string text = messageEncode(*m);
    return poolEncodeOnPage(pool, text, page, length);
}

RvSipHeaderHandle RvSipMsgGetHeaderByType(RvSipMsgHandle hMsg, RvSipHeaderType type, RvSipHeadersLocation location,
                                          RvSipHeaderListElemHandle* elem) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m) return 0;
    return walk(*m, location, elem, [type](const Header& h) { return h.type == type; });
}

RvSipHeaderHandle RvSipMsgGetHeaderByName(RvSipMsgHandle hMsg, const char* name, RvSipHeadersLocation location,
                                          RvSipHeaderListElemHandle* elem) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m || !name) return 0;
    std::string want = canonicalName(name);
    return walk(*m, location, elem, [&want](const Header& h) { return iequals(h.name, want); });
}

RvStatus RvSipMsgConstructHeaderInMsgByType(RvSipMsgHandle hMsg, RvSipHeaderType type, RvBool pushAtHead,
                                            RvSipHeaderHandle* hHeader) {
    KitGuard g;
    if (!hHeader) return RV_ERROR_NULLPTR;
    *hHeader = 0;
    Message* m = msgOf(hMsg);
    if (!m) return badHandle();
    if (type < RVSIP_HEADERTYPE_ALLOW || type > RVSIP_HEADERTYPE_CONTENT_TYPE) return RV_ERROR_BADPARAM;
    const char* n = headerTypeName(type);
    Header* h = messageAddHeader(*m, type, "", "", pushAtHead != 0);
    h->name = (type == RVSIP_HEADERTYPE_OTHER || !n) ? "" : n;
    *hHeader = headerHandleFor(*m, *h);
    if (!*hHeader) {
        m->headers.remove_if([h](const Header& x) { return &x == h; });
        return RV_ERROR_OUTOFRESOURCES;
    }
    return RV_OK;
}

RvStatus RvSipMsgPushHeader(RvSipMsgHandle hMsg, RvSipHeadersLocation location, RvSipHeaderHandle hHeader,
                            RvSipHeaderType type, RvSipHeaderListElemHandle* elem, RvSipHeaderHandle* hNew) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    HeaderObj* src = lookup<HeaderObj>(hHeader, Kind::Header);
    if (!m || !src) return badHandle();
    if (src->hdr->type != type) return RV_ERROR_BADPARAM;
    Header copy = *src->hdr;
    copy.handle = 0;
    Header* placed = nullptr;
    if (location == RVSIP_FIRST_HEADER) {
        m->headers.push_front(copy);
        placed = &m->headers.front();
    } else if (location == RVSIP_LAST_HEADER) {
        m->headers.push_back(copy);
        placed = &m->headers.back();
    } else {
        bool ok = false;
        auto at = positionOf(*m, elem ? *elem : 0, ok);
        if (!ok) return RV_ERROR_BADPARAM;
        if (location == RVSIP_NEXT_HEADER) ++at;
        placed = &*m->headers.insert(at, copy);
    }
    uint32_t h = headerHandleFor(*m, *placed);
    if (elem) *elem = h;
    if (hNew) *hNew = h;
    return RV_OK;
}

RvStatus RvSipMsgRemoveHeaderAt(RvSipMsgHandle hMsg, RvSipHeaderListElemHandle elem) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m) return badHandle();
    bool ok = false;
    auto at = positionOf(*m, elem, ok);
    if (!ok) return RV_ERROR_NOT_FOUND;
    handleFree(at->handle);
    m->headers.erase(at);
    return RV_OK;
}

RvStatus RvSipMsgSetBody(RvSipMsgHandle hMsg, const char* body) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m) return badHandle();
    m->body = body ? body : "";
    return RV_OK;
}

RvStatus RvSipMsgGetBody(RvSipMsgHandle hMsg, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m) return badHandle();
    return copyOut(m->body, buf, bufSize, actualLen);
}

RvInt32 RvSipMsgGetBodyLength(RvSipMsgHandle hMsg) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    return m ? static_cast<RvInt32>(m->body.size()) : -1;
}
