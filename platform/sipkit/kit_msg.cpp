// Messages: parsing and encoding, header lists by type and by name, and message-level operations.
#include "kit_internal.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <osipparser2/osip_headers.h>
#include <osipparser2/osip_parser.h>
#include <osipparser2/osip_port.h>

namespace sipkit {

namespace {

// One row of a name table: the full header name, its compact one-letter form (nullptr when it has
// none) and the kit's header type.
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

// Maps any spelling of a header name to the spelling the kit stores, comparing without regard to
// case: kNames is searched before kOtherCompact, and a name in neither comes back as given. For
// example "m" gives "Contact", "I" gives "Call-ID" and "X-Foo" stays "X-Foo". The compact field
// needs no null check in the second loop because every kOtherCompact row has one.
std::string canonicalName(const std::string& name) {
    for (auto& r : kNames)
        if (iequals(name, r.name) || (r.compact && iequals(name, r.compact))) return r.name;
    for (auto& r : kOtherCompact)
        if (iequals(name, r.name) || iequals(name, r.compact)) return r.name;
    return name;
}

}  // namespace

// Returns the first row's name for a type, so types with two rows write their first name:
// ROUTE_HOP gives "Route", AUTHENTICATION gives "WWW-Authenticate" and AUTHORIZATION gives
// "Authorization". A type with no row, such as OTHER, gives nullptr.
const char* headerTypeName(RvSipHeaderType type) {
    for (auto& r : kNames)
        if (r.type == type) return r.name;
    return nullptr;
}

// Only kNames is consulted, so names kept as "other" headers, such as "Call-ID" or its compact
// "i", map to RVSIP_HEADERTYPE_OTHER.
RvSipHeaderType headerTypeFromName(const std::string& name) {
    for (auto& r : kNames)
        if (iequals(name, r.name) || (r.compact && iequals(name, r.compact))) return r.type;
    return RVSIP_HEADERTYPE_OTHER;
}

// The raw pointer is taken before ownership moves into the handle table. *out is set to it only
// when a handle came back, so a caller that sees 0 also gets a null object.
uint32_t messageCreate(Message** out, uint32_t owner) {
    auto m = std::make_unique<Message>();
    Message* raw = m.get();
    uint32_t h = handleAlloc(std::move(m), Kind::Message, owner);
    if (out) *out = h ? raw : nullptr;
    return h;
}

// Only a parse this message owns is freed (messageParse sets ownsSip). A parse handed in through
// messageFromOsip is borrowed and stays with its giver.
Message::~Message() {
    if (ownsSip && sip) osip_message_free(sip);
}

namespace {

// Adds a header of the received message with oSIP's text of it and its parsed record.
template <class T>
void addParsed(Message& m, RvSipHeaderType type, const char* name, T* rec, int (*toStr)(const T*, char**)) {
    // Nothing is added when the record is absent or oSIP cannot render it. The header's value is
    // oSIP's rendering of the record, not the datagram's text. parsed points into the oSIP
    // message, so it stays usable only while that message lives. oSIP's string is freed once
    // messageAddHeader has copied it.
    char* text = nullptr;
    if (!rec || toStr(rec, &text) != 0 || !text) return;
    Header* h = messageAddHeader(m, type, name, text, false);
    h->parsed = rec;
    osip_free(text);
}

template <class T>
void addList(Message& m, RvSipHeaderType type, const char* name, osip_list_t* list, int (*toStr)(const T*, char**)) {
    // Adds one header for each record, in oSIP's list order.
    osip_list_iterator_t it;
    for (auto* rec = static_cast<T*>(osip_list_get_first(list, &it)); rec;
         rec = static_cast<T*>(osip_list_get_next(&it)))
        addParsed(m, type, name, rec, toStr);
}

}  // namespace

// Fills m from a parse it borrows (ownsSip is left alone). Headers are added kind by kind in the
// fixed order below, not in the order they stood in the datagram, and messageEncode later writes
// them in that order. A response takes its method from CSeq. A request whose URI is missing or
// cannot be rendered fails after m.sip has been set and the headers cleared; messageParse clears
// m.sip again on that path.
bool messageFromOsip(osip_message_t* sip, Message& m) {
    if (!sip) return false;
    m.sip = sip;
    // Clearing first makes a second fill replace the header list rather than add to it.
    m.headers.clear();
    if (MSG_IS_RESPONSE(sip)) {
        m.request = false;
        m.status = sip->status_code;
        m.reason = sip->reason_phrase ? sip->reason_phrase : "";
        m.method = (sip->cseq && sip->cseq->method) ? sip->cseq->method : "";
    } else {
        m.request = true;
        m.method = sip->sip_method ? sip->sip_method : "";
        char* uri = nullptr;
        if (!sip->req_uri || osip_uri_to_str(sip->req_uri, &uri) != 0) return false;
        m.uri = uri;
        osip_free(uri);
    }
    addList<osip_via_t>(m, RVSIP_HEADERTYPE_VIA, "Via", &sip->vias, osip_via_to_str);
    addParsed<osip_from_t>(m, RVSIP_HEADERTYPE_FROM, "From", sip->from, osip_from_to_str);
    addParsed<osip_to_t>(m, RVSIP_HEADERTYPE_TO, "To", sip->to, osip_to_to_str);
    addParsed<osip_call_id_t>(m, RVSIP_HEADERTYPE_OTHER, "Call-ID", sip->call_id, osip_call_id_to_str);
    addParsed<osip_cseq_t>(m, RVSIP_HEADERTYPE_CSEQ, "CSeq", sip->cseq, osip_cseq_to_str);
    addList<osip_contact_t>(m, RVSIP_HEADERTYPE_CONTACT, "Contact", &sip->contacts, osip_contact_to_str);
    addList<osip_record_route_t>(m, RVSIP_HEADERTYPE_ROUTE_HOP, "Record-Route", &sip->record_routes,
                                 osip_record_route_to_str);
    addList<osip_route_t>(m, RVSIP_HEADERTYPE_ROUTE_HOP, "Route", &sip->routes, osip_route_to_str);
    // WWW-Authenticate and Proxy-Authenticate share the AUTHENTICATION type; only the header name
    // tells them apart. Authorization and Proxy-Authorization below work the same way.
    addList<osip_www_authenticate_t>(m, RVSIP_HEADERTYPE_AUTHENTICATION, "WWW-Authenticate", &sip->www_authenticates,
                                     osip_www_authenticate_to_str);
    addList<osip_www_authenticate_t>(m, RVSIP_HEADERTYPE_AUTHENTICATION, "Proxy-Authenticate",
                                       &sip->proxy_authenticates, osip_www_authenticate_to_str);
    addList<osip_authorization_t>(m, RVSIP_HEADERTYPE_AUTHORIZATION, "Authorization", &sip->authorizations,
                                  osip_authorization_to_str);
    addList<osip_authorization_t>(m, RVSIP_HEADERTYPE_AUTHORIZATION, "Proxy-Authorization",
                                        &sip->proxy_authorizations, osip_authorization_to_str);
    addList<osip_allow_t>(m, RVSIP_HEADERTYPE_ALLOW, "Allow", &sip->allows, osip_allow_to_str);
    addParsed<osip_content_type_t>(m, RVSIP_HEADERTYPE_CONTENT_TYPE, "Content-Type", sip->content_type,
                                   osip_content_type_to_str);
    // Further headers oSIP parses itself, kept by name here.
    addList<osip_call_info_t>(m, RVSIP_HEADERTYPE_OTHER, "Alert-Info", &sip->alert_infos, osip_call_info_to_str);
    addList<osip_call_info_t>(m, RVSIP_HEADERTYPE_OTHER, "Call-Info", &sip->call_infos, osip_call_info_to_str);
    addList<osip_call_info_t>(m, RVSIP_HEADERTYPE_OTHER, "Error-Info", &sip->error_infos, osip_call_info_to_str);
    addList<osip_content_type_t>(m, RVSIP_HEADERTYPE_OTHER, "Accept", &sip->accepts, osip_content_type_to_str);
    addList<osip_accept_encoding_t>(m, RVSIP_HEADERTYPE_OTHER, "Accept-Encoding", &sip->accept_encodings,
                                    osip_accept_encoding_to_str);
    addList<osip_accept_encoding_t>(m, RVSIP_HEADERTYPE_OTHER, "Accept-Language", &sip->accept_languages,
                                    osip_accept_encoding_to_str);
    // Content-Encoding entries are read with the Content-Length record type and renderer, and so
    // is MIME-Version below.
    addList<osip_content_length_t>(m, RVSIP_HEADERTYPE_OTHER, "Content-Encoding", &sip->content_encodings,
                                   osip_content_length_to_str);
    addList<osip_authentication_info_t>(m, RVSIP_HEADERTYPE_OTHER, "Authentication-Info", &sip->authentication_infos,
                                        osip_authentication_info_to_str);
    addParsed<osip_content_length_t>(m, RVSIP_HEADERTYPE_OTHER, "MIME-Version", sip->mime_version,
                                     osip_content_length_to_str);
    // The headers oSIP keeps by name.
    osip_list_iterator_t it;
    // Names oSIP keeps as plain headers are canonicalised and then typed by that name. A compact
    // "o" is therefore stored as "Event" with the EVENT type, and a name unknown to both tables
    // keeps the OTHER type under its own spelling.
    for (auto* h = static_cast<osip_header_t*>(osip_list_get_first(&sip->headers, &it)); h;
         h = static_cast<osip_header_t*>(osip_list_get_next(&it))) {
        if (!h->hname) continue;
        std::string name = canonicalName(h->hname);
        Header* added = messageAddHeader(m, headerTypeFromName(name), name, h->hvalue ? h->hvalue : "", false);
        added->parsed = h;
    }
    // Only body 0 is read, copied with its byte length so that NUL bytes inside it survive.
    // osipParseMessage hands oSIP the whole body as one text, so this is all of it.
    osip_body_t* body = nullptr;
    m.body.clear();
    if (osip_message_get_body(sip, 0, &body) >= 0 && body && body->body) m.body.assign(body->body, body->length);
    return true;
}

namespace {

// oSIP keeps the names of the headers it does not know in lower case: such a header takes back the
// spelling of the text it came from, so that a message goes out under the names it was written with.
void spellNamesAsWritten(const char* text, size_t len, Message& m) {
    // For each header line of the raw text, every stored header with the same name length that
    // matches it without regard to case, differs in case and holds no upper-case letter takes the
    // written spelling. For example, a datagram line "X-Custom: 1" that oSIP stored as "x-custom"
    // goes back to "X-Custom". Canonical names such as "Contact" hold capitals and are left alone.
    // A compact "i" never matches the stored "Call-ID" because the lengths differ.
    forEachHeaderLine(text, len, [&m](const char* name, size_t n, const char*, const char*) {
        for (auto& h : m.headers)
            if (h.name.size() == n && strncasecmp(h.name.c_str(), name, n) == 0 && h.name.compare(0, n, name, n) != 0 &&
                std::none_of(h.name.begin(), h.name.end(), [](char ch) { return std::isupper(static_cast<unsigned char>(ch)); }))
                h.name.assign(name, n);
    });
}

}  // namespace

bool isContentLengthName(const char* name, size_t n) {
    // The length must match exactly, so "Content-Lengths" is not taken, while "l" and "L" are.
    return (n == 14 && strncasecmp(name, "Content-Length", 14) == 0) || (n == 1 && (*name == 'l' || *name == 'L'));
}

// Builds the head from the start line and every header line except Content-Length headers and
// their folded lines, then the blank line. The body starts after the blank line. Its length is the
// last Content-Length value given, capped at the bytes that remain, or all remaining bytes when no
// value was given. Example: "Content-Length: 5" with 12 bytes after the blank line gives 5; a
// value of 50 gives 12; no header gives 12.
bool splitMessageText(const char* text, size_t len, MessageText& out) {
    const char* end = text + len;
    while (text < end && (*text == '\r' || *text == '\n')) ++text;  // as oSIP passes over them
    out.head.clear();
    out.head.reserve(static_cast<size_t>(end - text));
    // -1 means no usable Content-Length was seen; each later Content-Length header overwrites the
    // value.
    long length = -1;
    bool dropping = false;  // inside a Content-Length header (its folded lines go with it)
    for (const char* line = text; line < end;) {
        const char* nl = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        const char* next = nl ? nl + 1 : end;
        // A line beginning with CR or LF after the start line is the blank line that ends the
        // headers. It is kept in the head so that oSIP sees where the headers end.
        if (line != text && (*line == '\r' || *line == '\n')) {
            out.head.append(line, static_cast<size_t>(next - line));
            out.body = next;
            size_t rest = static_cast<size_t>(end - next);
            out.bodyLength = length < 0 || static_cast<size_t>(length) > rest ? rest : static_cast<size_t>(length);
            return true;
        }
        // Only a line that starts a header resets dropping. Folded lines, which begin with a space
        // or tab, keep the value of the header they continue, so a folded Content-Length is
        // dropped whole.
        if (line != text && *line != ' ' && *line != '\t') {
            const char* colon = static_cast<const char*>(memchr(line, ':', static_cast<size_t>(next - line)));
            const char* nameEnd = colon;
            while (nameEnd && nameEnd > line && (nameEnd[-1] == ' ' || nameEnd[-1] == '\t')) --nameEnd;
            // A line with no colon cannot be Content-Length. The short-circuit keeps the null
            // nameEnd from being used.
            dropping = colon && isContentLengthName(line, static_cast<size_t>(nameEnd - line));
            if (dropping) {
                // Its digits, as the datagram's check reads them; an empty value counts as none (as in oSIP).
                long v = 0;
                bool given = false;
                // Every digit in the value is joined in order, with other characters passed over;
                // " 42\r" gives 42. The scan stops once v passes one million, so long digit runs
                // cannot overflow. Any character that is not whitespace marks the value as given,
                // so "abc" gives a length of 0 and an empty body.
                for (const char* p = colon + 1; p < next && v <= 1000000; ++p) {
                    if (*p >= '0' && *p <= '9') v = v * 10 + (*p - '0');
                    given = given || (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n');
                }
                if (given) length = v;
            }
        }
        // Everything outside a Content-Length header, the start line included, is copied into the
        // head as it stands.
        if (!dropping) out.head.append(line, static_cast<size_t>(next - line));
        line = next;
    }
    return false;
}

// An empty body adds nothing and counts as success. Otherwise the body is set as one text, and
// whatever Content-Length record the parse holds is replaced by the byte count of that body.
bool osipKeepBody(osip_message_t* sip, const char* body, size_t len) {
    if (len == 0) return true;
    if (osip_message_set_body(sip, body, len) != 0) return false;
    osip_content_length_free(sip->content_length);
    sip->content_length = nullptr;
    return osip_message_set_content_length(sip, std::to_string(len).c_str()) == 0;
}

// Without a blank line the original text goes to oSIP unchanged. Otherwise only the head is
// parsed, so oSIP's body parser never runs, and the body is attached afterwards as text. Failing
// to attach it reports OSIP_NOMEM.
int osipParseMessage(osip_message_t* sip, const char* text, size_t len) {
    MessageText parts;
    if (!splitMessageText(text, len, parts)) return osip_message_parse(sip, text, len);
    int rv = osip_message_parse(sip, parts.head.data(), parts.head.size());
    if (rv != 0) return rv;
    return osipKeepBody(sip, parts.body, parts.bodyLength) ? 0 : OSIP_NOMEM;
}

bool messageParse(const char* text, size_t len, Message& m) {
    static std::once_flag parserUp;  // oSIP's header table, also without a stack
    std::call_once(parserUp, [] { parser_init(); });
    // On failure the parse is freed and m.sip cleared, because messageFromOsip may already have
    // stored the pointer; ownsSip is set only on success. The respelling reads the original text,
    // not the head, and forEachHeaderLine stops at the blank line, so a body is never scanned.
    osip_message_t* sip = nullptr;
    if (osip_message_init(&sip) != 0) return false;
    if (osipParseMessage(sip, text, len) != 0 || !messageFromOsip(sip, m)) {
        osip_message_free(sip);
        m.sip = nullptr;
        return false;
    }
    m.ownsSip = true;
    spellNamesAsWritten(text, len, m);
    return true;
}

// Writes the start line, then each header in list order, then a Content-Length computed from the
// body's byte count, then the body. The status code is zero-padded to three digits: 180 gives
// "180", 5 gives "005". An unnamed header is skipped, and so is a typed header with an empty
// value; an OTHER header with a name but no value is still written.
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

// The header is copied into a std::list. The returned pointer stays valid while other headers are
// inserted or erased, and ends only when this header is erased.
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

// Returns the first header of the type in list order, or nullptr.
Header* messageFindHeader(Message& m, RvSipHeaderType type) {
    for (auto& h : m.headers)
        if (h.type == type) return &h;
    return nullptr;
}

// A header keeps one handle while it resolves. A missing or stale one is replaced by a new
// HeaderObj owned by the message's handle, so releasing the message also releases it. When the
// table is full, 0 is stored and returned.
uint32_t headerHandleFor(Message& m, Header& h) {
    if (h.handle && lookup<HeaderObj>(h.handle, Kind::Header)) return h.handle;
    auto obj = std::make_unique<HeaderObj>();
    obj->msg = &m;
    obj->hdr = &h;
    h.handle = handleAlloc(std::move(obj), Kind::Header, m.handle);
    return h.handle;
}

// A header outside any message: hdr points at the object's own record, and its name comes from the
// type table, empty for types with no row such as OTHER.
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

// Looks only at the text before the first colon. Example: "Contact: <sip:a@b>" with
// {"Contact","m"} gives "<sip:a@b>", while "sip:a@b" is returned whole because "sip" is not a
// listed name.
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

// normalised is the trimmed value, except for token lists, which are rebuilt. Types that oSIP can
// parse are checked by parsing into a scratch record that is freed straight away.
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
        // Address-like values go through oSIP's From parser and must yield a URL. A Contact of "*"
        // is accepted without parsing.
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
    // Checks only that the value begins with a digit. A non-numeric Expires passes when it
    // contains "GMT", taken as a date.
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
    case RVSIP_HEADERTYPE_AUTHENTICATION: {
        osip_www_authenticate_t* w = nullptr;
        if (osip_www_authenticate_init(&w) != 0) return false;
        bool ok = osip_www_authenticate_parse(w, v.c_str()) == 0;
        osip_www_authenticate_free(w);
        return ok;
    }
    case RVSIP_HEADERTYPE_AUTHORIZATION:
        return credentialsValid(v);
    // Each comma-separated token is trimmed; an empty token, or one holding a space, tab, quote,
    // angle bracket, semicolon or colon, fails the whole value. Example: "INVITE ,ACK,BYE" is
    // normalised to "INVITE, ACK, BYE"; "INVITE,,ACK" and a trailing comma fail.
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
    // Any other type accepts any value that is not empty after trimming.
    default:
        return !v.empty();
    }
}

}  // namespace sipkit

using namespace sipkit;

namespace {

// Resolves only handles registered as Message; anything else gives nullptr.
Message* msgOf(RvSipMsgHandle h) { return lookup<Message>(h, Kind::Message); }

// Finds the list position of a header handle inside its message.
std::list<Header>::iterator positionOf(Message& m, uint32_t elem, bool& found) {
    // The handle must be a header whose msg is this message, and its record must still be in the
    // list, found by address in a linear scan. A 0, stale or foreign handle returns end() with
    // found false.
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

// A walk moves on while the handle table is more than half full: the header it leaves gives back its
// handle and what hangs on it (addresses, parameters), so a message with thousands of headers of a
// kind (a 200 listing every binding of a registrar) never fills the table.
void leaveHeader(Message& m, uint32_t left) {
    // Releases the handle of the header a walk is leaving, together with everything it owns, and
    // zeroes the stored handle so that headerHandleFor makes a fresh one if the walk comes back to
    // it.
    bool ok = false;
    auto at = positionOf(m, left, ok);
    if (!ok) return;
    handleFree(at->handle);
    at->handle = 0;
}

// FIRST takes the first match and LAST scans the whole list, keeping the last. NEXT takes the
// first match after *elem, and PREV the last match before it; *elem must be a header handle of
// this message, or 0 is returned. The found header's handle is written back to *elem so that the
// caller can keep stepping.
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
    // With 4096 slots, stepping by NEXT or PREV while more than 2048 handles are live releases the
    // handle the caller passed in. That handle does not resolve afterwards. found is a list
    // iterator, so releasing the handle does not move it.
    if ((location == RVSIP_NEXT_HEADER || location == RVSIP_PREV_HEADER) && handleInUse() > kHandleSlots / 2)
        leaveHeader(m, elem ? *elem : 0);
    uint32_t h = headerHandleFor(m, *found);
    if (elem) *elem = h;
    return h;
}

}  // namespace

// An unresolved handle reads as UNDEFINED, not as a request or a response.
RvSipMsgType RvSipMsgGetMsgType(RvSipMsgHandle hMsg) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m) return RVSIP_MSG_UNDEFINED;
    return m->request ? RVSIP_MSG_REQUEST : RVSIP_MSG_RESPONSE;
}

// -1 covers both a request and an unresolved handle.
RvInt16 RvSipMsgGetStatusCode(RvSipMsgHandle hMsg) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m || m->request) return -1;
    return static_cast<RvInt16>(m->status);
}

// For a response this is the method taken from CSeq.
RvStatus RvSipMsgGetMethodStr(RvSipMsgHandle hMsg, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m) return badHandle();
    return copyOut(m->method, buf, bufSize, actualLen);
}

// The Request-URI handle is made once and cached. It holds only its place and owner, while the
// text stays in the message's uri. Its type comes from a case-sensitive prefix at creation: "sip:"
// or "sips:" gives URL, while "tel:123" or "SIP:x" gives ABS_URI. A response gives 0, and a full
// table stores and returns 0.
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

// The first To header in list order; the From getter below works the same way.
RvSipPartyHeaderHandle RvSipMsgGetToHeader(RvSipMsgHandle hMsg) {
    return RvSipMsgGetHeaderByType(hMsg, RVSIP_HEADERTYPE_TO, RVSIP_FIRST_HEADER, nullptr);
}

RvSipPartyHeaderHandle RvSipMsgGetFromHeader(RvSipMsgHandle hMsg) {
    return RvSipMsgGetHeaderByType(hMsg, RVSIP_HEADERTYPE_FROM, RVSIP_FIRST_HEADER, nullptr);
}

// Null output pointers are refused before the handle is looked up. When page placement fails, no
// page stays taken.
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

// The wanted name is canonicalised first, so "m" finds the stored "Contact" headers, and the
// stored names are compared without regard to case.
RvSipHeaderHandle RvSipMsgGetHeaderByName(RvSipMsgHandle hMsg, const char* name, RvSipHeadersLocation location,
                                          RvSipHeaderListElemHandle* elem) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m || !name) return 0;
    std::string want = canonicalName(name);
    return walk(*m, location, elem, [&want](const Header& h) { return iequals(h.name, want); });
}

// *hHeader is 0 on every failure. Types outside the enum range from ALLOW to CONTENT_TYPE are
// refused. The new header has an empty value, so messageEncode skips it until it is filled. If no
// handle can be had, the header is taken out again and the message is left as it was.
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

// Copies the source header's record into this message with its handle zeroed, so the copy gets its
// own. The given type must match the source's. FIRST and LAST place it at the ends, NEXT right
// after *elem and any other location right before it; *elem must belong to this message. Both
// *elem and *hNew receive the copy's handle.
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

// The header's handle is released before its list node is erased. Its object is deleted only when
// the outermost lock holder leaves, so no live handle is left pointing at the erased record.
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

// The body is taken as a C string, so it ends at the first NUL, and null sets it empty. Encoding
// derives Content-Length from it.
RvStatus RvSipMsgSetBody(RvSipMsgHandle hMsg, const char* body) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m) return badHandle();
    m->body = body ? body : "";
    return RV_OK;
}

// When the buffer is too small, copyOut reports it and *actualLen gives the size needed, NUL
// included.
RvStatus RvSipMsgGetBody(RvSipMsgHandle hMsg, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    if (!m) return badHandle();
    return copyOut(m->body, buf, bufSize, actualLen);
}

// Byte length of the body, or -1 when the handle does not resolve.
RvInt32 RvSipMsgGetBodyLength(RvSipMsgHandle hMsg) {
    KitGuard g;
    Message* m = msgOf(hMsg);
    return m ? static_cast<RvInt32>(m->body.size()) : -1;
}
