// Addresses: the Request-URI, the address inside a header, or a stand-alone URI, read and edited.
#include "kit_internal.h"

#include <osipparser2/osip_headers.h>
#include <osipparser2/osip_parser.h>
#include <osipparser2/osip_port.h>

namespace sipkit {

namespace {

// The URI inside a name-addr or addr-spec header value.
bool uriOfHeaderValue(const std::string& value, std::string& uri) {
    osip_from_t* f = nullptr;
    if (osip_from_init(&f) != 0) return false;
    bool ok = osip_from_parse(f, value.c_str()) == 0 && f->url;
    char* s = nullptr;
    if (ok) ok = osip_uri_to_str(f->url, &s) == 0;
    if (ok) uri = s;
    osip_free(s);
    osip_from_free(f);
    return ok;
}

// Parses the header value, swaps its URI for a freshly parsed one and renders the whole value
// again, so the display name and header parameters are kept around the new URI. For example, "Bob"
// <sip:a@x>;tag=1 with sip:b@y keeps "Bob" and ;tag=1. On any failure value is left unchanged.
bool replaceUriInHeaderValue(std::string& value, const std::string& uri) {
    osip_from_t* f = nullptr;
    if (osip_from_init(&f) != 0) return false;
    bool ok = osip_from_parse(f, value.c_str()) == 0 && f->url;
    osip_uri_t* u = nullptr;
    if (ok) ok = osip_uri_init(&u) == 0 && osip_uri_parse(u, uri.c_str()) == 0;
    char* s = nullptr;
    if (ok) {
        // The old URI is freed and ownership of u moves into f; nulling u keeps the cleanup below
        // from freeing the URI that f now owns.
        osip_uri_free(f->url);
        f->url = u;
        u = nullptr;
        ok = osip_from_to_str(f, &s) == 0;
    }
    if (ok) value = s;
    osip_free(s);
    if (u) osip_uri_free(u);
    osip_from_free(f);
    return ok;
}

// The URI of a header of a received message, as oSIP parsed it (null when the header has none).
const osip_uri_t* parsedUrl(const HeaderObj& h) {
    // Only these four header kinds keep an osip_from_t in parsed; for every other type the parsed
    // pointer is never read as one.
    switch (h.hdr->type) {
    case RVSIP_HEADERTYPE_TO:
    case RVSIP_HEADERTYPE_FROM:
    case RVSIP_HEADERTYPE_CONTACT:
    case RVSIP_HEADERTYPE_ROUTE_HOP:
        return h.hdr->parsed ? static_cast<const osip_from_t*>(h.hdr->parsed)->url : nullptr;
    default:
        return nullptr;
    }
}

// The parsed URI of an address, read in place when its header was parsed by oSIP.
const osip_uri_t* parsedUrlOf(AddressObj& a) {
    // Own and RequestUri addresses have no oSIP parse to borrow, so callers fall back to parsing
    // the URI text.
    if (a.where != AddressObj::Where::InHeader) return nullptr;
    HeaderObj* h = lookup<HeaderObj>(a.ownerHandle, Kind::Header);
    return h ? parsedUrl(*h) : nullptr;
}

// Reads the URI from wherever the address lives: its own text, its message's Request-URI, or its
// header. For a header, oSIP's kept parse is rendered when there is one, and the raw value is
// parsed otherwise. Returns false when the owning message or header handle no longer resolves.
bool readUri(AddressObj& a, std::string& out) {
    switch (a.where) {
    case AddressObj::Where::Own:
        out = a.text;
        return true;
    case AddressObj::Where::RequestUri: {
        Message* m = lookup<Message>(a.ownerHandle, Kind::Message);
        if (!m) return false;
        out = m->uri;
        return true;
    }
    case AddressObj::Where::InHeader: {
        HeaderObj* h = lookup<HeaderObj>(a.ownerHandle, Kind::Header);
        if (!h) return false;
        if (const osip_uri_t* u = parsedUrl(*h)) {
            char* s = nullptr;
            if (osip_uri_to_str(u, &s) != 0) return false;
            out = s;
            osip_free(s);
            return true;
        }
        return uriOfHeaderValue(h->hdr->value, out);
    }
    }
    return false;
}

bool writeUri(AddressObj& a, const std::string& uri) {
    switch (a.where) {
    case AddressObj::Where::Own:
        a.text = uri;
        return true;
    case AddressObj::Where::RequestUri: {
        Message* m = lookup<Message>(a.ownerHandle, Kind::Message);
        if (!m) return false;
        m->uri = uri;
        return true;
    }
    case AddressObj::Where::InHeader: {
        HeaderObj* h = lookup<HeaderObj>(a.ownerHandle, Kind::Header);
        if (!h || !replaceUriInHeaderValue(h->hdr->value, uri)) return false;
        // The kept parse still describes the old URI; clearing it makes parsedUrl return null, so
        // later reads go through the edited value text.
        h->hdr->parsed = nullptr;
        return true;
    }
    }
    return false;
}

// Parses the address's URI for reading or editing one of its parts.
struct ParsedUri {
    // Owned: the destructor frees it, including when init succeeded but parse failed.
    osip_uri_t* u = nullptr;
    ~ParsedUri() {
        if (u) osip_uri_free(u);
    }
    bool parse(const std::string& s) { return osip_uri_init(&u) == 0 && osip_uri_parse(u, s.c_str()) == 0; }
    // Gives "" when rendering fails; writeUri stores that as is for Own and RequestUri addresses.
    std::string str() const {
        char* s = nullptr;
        std::string out;
        if (osip_uri_to_str(u, &s) == 0) out = s;
        osip_free(s);
        return out;
    }
};

}  // namespace

// The URI lives in the object's own text; the handle is registered under owner through
// handleAlloc.
uint32_t addressCreateStandalone(RvSipAddressType type, uint32_t owner) {
    auto a = std::make_unique<AddressObj>();
    a->where = AddressObj::Where::Own;
    a->type = type;
    return handleAlloc(std::move(a), Kind::Address, owner);
}

// False for an unknown handle or when the URI cannot be read from its owner.
bool addressText(uint32_t hAddr, std::string& out) {
    KitGuard g;
    AddressObj* a = lookup<AddressObj>(hAddr, Kind::Address);
    return a && readUri(*a, out);
}

}  // namespace sipkit

using namespace sipkit;

namespace {
AddressObj* addrOf(RvSipAddressHandle h) { return lookup<AddressObj>(h, Kind::Address); }
}  // namespace

// A URL-type address must parse with oSIP and have a host and a sip or sips scheme. Any other type
// needs only a non-empty scheme before a colon: "tel:+123" passes, ":x" and "abc" fail. The
// trimmed text is stored as given, not oSIP's rendering of it.
RvStatus RvSipAddrParse(RvSipAddressHandle hAddr, const char* text) {
    KitGuard g;
    AddressObj* a = addrOf(hAddr);
    if (!a) return badHandle();
    if (!text) return RV_ERROR_NULLPTR;
    std::string t = trim(text);
    if (a->type == RVSIP_ADDRTYPE_URL) {
        ParsedUri p;
        if (!p.parse(t) || !p.u->host || !p.u->scheme) return RV_ERROR_ILLEGAL_SYNTAX;
        if (!iequals(p.u->scheme, "sip") && !iequals(p.u->scheme, "sips")) return RV_ERROR_ILLEGAL_SYNTAX;
    } else {
        size_t colon = t.find(':');
        if (colon == std::string::npos || colon == 0) return RV_ERROR_ILLEGAL_SYNTAX;
    }
    return writeUri(*a, t) ? RV_OK : RV_ERROR_ILLEGAL_SYNTAX;
}

RvSipAddressType RvSipAddrGetAddrType(RvSipAddressHandle hAddr) {
    KitGuard g;
    AddressObj* a = addrOf(hAddr);
    return a ? a->type : RVSIP_ADDRTYPE_UNDEFINED;
}

// Encodes the URI only, even for an address inside a header.
RvStatus RvSipAddrEncode(RvSipAddressHandle hAddr, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    KitGuard g;
    AddressObj* a = addrOf(hAddr);
    if (!a) return badHandle();
    std::string s;
    if (!readUri(*a, s)) return RV_ERROR_NOT_FOUND;
    return copyOut(s, buf, bufSize, actualLen);
}

// Reads the URI, parses it, replaces the user part and writes the rendered URI back. A null or
// empty user removes the user part, so sip:alice@host becomes sip:host.
RvStatus RvSipAddrUrlSetUser(RvSipAddressHandle hAddr, const char* user) {
    KitGuard g;
    AddressObj* a = addrOf(hAddr);
    if (!a) return badHandle();
    std::string s;
    if (!readUri(*a, s)) return RV_ERROR_NOT_FOUND;
    ParsedUri p;
    if (!p.parse(s)) return RV_ERROR_ILLEGAL_SYNTAX;
    osip_free(p.u->username);
    p.u->username = (user && *user) ? osip_strdup(user) : nullptr;
    return writeUri(*a, p.str()) ? RV_OK : RV_ERROR_ILLEGAL_SYNTAX;
}

RvStatus RvSipAddrUrlGetUser(RvSipAddressHandle hAddr, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    KitGuard g;
    AddressObj* a = addrOf(hAddr);
    if (!a) return badHandle();
    // Reads straight from the header's kept parse when it has one, with no rendering or reparsing.
    if (const osip_uri_t* u = parsedUrlOf(*a)) {
        if (!u->username) return RV_ERROR_NOT_FOUND;
        return copyOut(u->username, buf, bufSize, actualLen);
    }
    std::string s;
    ParsedUri p;
    if (!readUri(*a, s) || !p.parse(s)) return RV_ERROR_NOT_FOUND;
    if (!p.u->username) return RV_ERROR_NOT_FOUND;
    return copyOut(p.u->username, buf, bufSize, actualLen);
}

RvStatus RvSipAddrUrlGetHost(RvSipAddressHandle hAddr, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    KitGuard g;
    AddressObj* a = addrOf(hAddr);
    if (!a) return badHandle();
    if (const osip_uri_t* u = parsedUrlOf(*a)) {
        if (!u->host) return RV_ERROR_NOT_FOUND;
        return copyOut(u->host, buf, bufSize, actualLen);
    }
    std::string s;
    ParsedUri p;
    if (!readUri(*a, s) || !p.parse(s) || !p.u->host) return RV_ERROR_NOT_FOUND;
    return copyOut(p.u->host, buf, bufSize, actualLen);
}

// -1 for an unknown handle, an unreadable URI or no explicit port. atoi gives 0 for port text that
// is not numeric.
RvInt32 RvSipAddrUrlGetPortNum(RvSipAddressHandle hAddr) {
    KitGuard g;
    AddressObj* a = addrOf(hAddr);
    if (!a) return -1;
    std::string s;
    ParsedUri p;
    if (!readUri(*a, s) || !p.parse(s) || !p.u->port) return -1;
    return atoi(p.u->port);
}
