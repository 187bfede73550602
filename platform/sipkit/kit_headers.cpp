// Header operations: verbatim and parsed values, extension, party, Contact, Expires, Digest.
#include "kit_internal.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <osipparser2/osip_parser.h>

using namespace sipkit;

namespace {

// Resolves only a live handle of Kind::Header. One handle kind covers every header type, so each
// caller still checks the header type itself.
HeaderObj* hdrOf(RvSipHeaderHandle h) { return lookup<HeaderObj>(h, Kind::Header); }

// Verbatim text for a header of the given type (or of a type that shares the operation).
RvStatus setVerbatim(RvSipHeaderHandle h, const char* text, std::initializer_list<RvSipHeaderType> types) {
    // KitGuard holds the recursive kit lock for the whole call, so helpers that lock again on the
    // same thread do not block.
    KitGuard g;
    HeaderObj* o = hdrOf(h);
    if (!o) return badHandle();
    if (!text) return RV_ERROR_NULLPTR;
    bool typeOk = false;
    // The header passes if its type is any one of the listed types; this is how one operation
    // serves both To and From.
    for (auto t : types) typeOk = typeOk || o->hdr->type == t;
    if (!typeOk) return RV_ERROR_BADPARAM;
    if (strpbrk(text, "\r\n")) return RV_ERROR_ILLEGAL_SYNTAX;  // one header line only
    // The text is stored as given, with no parsing, which is what makes it a verbatim value.
    o->hdr->value = text;
    // Dropping the parsed form makes later readers work from the new text instead of an older
    // parse.
    o->hdr->parsed = nullptr;
    // A name already set, such as Record-Route or Proxy-Authorization, is kept; only an empty name
    // is filled from the header type.
    if (o->hdr->name.empty()) {
        const char* n = headerTypeName(o->hdr->type);
        o->hdr->name = n ? n : "";
    }
    return RV_OK;
}

// Sub-objects are allocated with the header's handle as their owner, so freeing the header frees
// them first.
uint32_t ownerOfSubObjects(HeaderObj* o) { return o->handle; }

// A parameter of a Contact: from oSIP's parse of the received header, else of the header's text.
bool contactParam(HeaderObj* o, const char* name, std::string& out) {
    // own holds a temporary parse of the stored text. It is made only when no parse from reception
    // exists, and it is freed on every path out.
    osip_contact_t* own = nullptr;
    auto* c = static_cast<osip_contact_t*>(o->hdr->parsed);
    if (!c) {
        if (osip_contact_init(&own) != 0) return false;
        if (osip_contact_parse(own, o->hdr->value.c_str()) != 0) {
            osip_contact_free(own);
            return false;
        }
        c = own;
    }
    osip_generic_param_t* p = nullptr;
    // A negative result and a null parameter both count as not found. The cast is needed only
    // because oSIP takes a non-const name.
    bool found = osip_contact_param_get_byname(c, const_cast<char*>(name), &p) >= 0 && p;
    if (found) out = unquote(p->gvalue);
    if (own) osip_contact_free(own);
    return found;
}

// ---- Authorization -----------------------------------------------------------------------------
HeaderObj* authzOf(RvSipAuthorizationHeaderHandle h) {
    HeaderObj* o = hdrOf(h);
    return (o && o->hdr->type == RVSIP_HEADERTYPE_AUTHORIZATION) ? o : nullptr;
}

// Text that is not valid credentials is dropped and the header is rebuilt from empty, so setting
// one parameter on a bad value discards the rest of it. credentialsSet then sets the named
// parameter, quoted when asked.
RvStatus authzSet(RvSipAuthorizationHeaderHandle h, const char* name, const char* value, bool quoted) {
    KitGuard g;
    HeaderObj* o = authzOf(h);
    if (!o) return badHandle();
    if (!value) return RV_ERROR_NULLPTR;
    std::string v = o->hdr->value;
    if (!credentialsValid(v)) v.clear();
    if (!credentialsSet(v, nullptr, name, value, quoted)) return RV_ERROR_ILLEGAL_SYNTAX;
    o->hdr->value = v;
    o->hdr->parsed = nullptr;
    return RV_OK;
}

RvStatus authzGet(RvSipAuthorizationHeaderHandle h, const char* name, char* buf, RvUint32 size, RvUint32* len) {
    KitGuard g;
    HeaderObj* o = authzOf(h);
    if (!o) return badHandle();
    // Unreadable text is an error only when there is no parsed form to read from. A missing
    // parameter gives RV_ERROR_NOT_FOUND, and copyOut handles the buffer and the reported length.
    if (!o->hdr->parsed && !credentialsValid(o->hdr->value)) return RV_ERROR_ILLEGAL_SYNTAX;
    std::string v;
    if (!credentialsGet(o->hdr->value, o->hdr->parsed, name, v)) return RV_ERROR_NOT_FOUND;
    return copyOut(v, buf, size, len);
}

}  // namespace

// ---- Verbatim texts ----------------------------------------------------------------------------
#define KIT_VERBATIM(fn, ...) \
    RvStatus fn(RvSipHeaderHandle h, const char* text) { return setVerbatim(h, text, {__VA_ARGS__}); }

// Each line defines one public setter taking a header handle and text. The listed types are the
// ones that setter accepts, and setVerbatim checks them at run time.
KIT_VERBATIM(RvSipAllowHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_ALLOW)
KIT_VERBATIM(RvSipContactHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_CONTACT)
KIT_VERBATIM(RvSipViaHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_VIA)
KIT_VERBATIM(RvSipExpiresHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_EXPIRES)
KIT_VERBATIM(RvSipDateHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_DATE)
KIT_VERBATIM(RvSipRouteHopHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_ROUTE_HOP)
KIT_VERBATIM(RvSipAuthenticationHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_AUTHENTICATION)
KIT_VERBATIM(RvSipAuthorizationHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_AUTHORIZATION)
KIT_VERBATIM(RvSipReferToHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_REFER_TO)
KIT_VERBATIM(RvSipReferredByHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_REFERRED_BY)
KIT_VERBATIM(RvSipContentDispositionHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_CONTENT_DISPOSITION)
KIT_VERBATIM(RvSipRetryAfterHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_RETRY_AFTER)
KIT_VERBATIM(RvSipRSeqHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_RSEQ)
KIT_VERBATIM(RvSipRAckHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_RACK)
KIT_VERBATIM(RvSipPartyHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_TO, RVSIP_HEADERTYPE_FROM)
KIT_VERBATIM(RvSipCSeqHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_CSEQ)
KIT_VERBATIM(RvSipSubscriptionStateHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_SUBSCRIPTION_STATE)
KIT_VERBATIM(RvSipEventHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_EVENT)
KIT_VERBATIM(RvSipAllowEventsHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_ALLOW_EVENTS)
KIT_VERBATIM(RvSipSessionExpiresHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_SESSION_EXPIRES)
KIT_VERBATIM(RvSipMinSEHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_MINSE)
KIT_VERBATIM(RvSipReplacesHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_REPLACES)
KIT_VERBATIM(RvSipContentTypeHeaderSetStrBadSyntax, RVSIP_HEADERTYPE_CONTENT_TYPE)

RvStatus RvSipRouteHopHeaderSetHeaderType(RvSipRouteHopHeaderHandle h, RvSipRouteHopHeaderType type) {
    KitGuard g;
    HeaderObj* o = hdrOf(h);
    if (!o) return badHandle();
    if (o->hdr->type != RVSIP_HEADERTYPE_ROUTE_HOP) return RV_ERROR_BADPARAM;
    if (type != RVSIP_ROUTE_HOP_ROUTE_HEADER && type != RVSIP_ROUTE_HOP_RECORD_ROUTE_HEADER) return RV_ERROR_BADPARAM;
    // Only the printed name changes. The type stays ROUTE_HOP, so Route and Record-Route share
    // every other operation.
    o->hdr->name = type == RVSIP_ROUTE_HOP_RECORD_ROUTE_HEADER ? "Record-Route" : "Route";
    return RV_OK;
}

RvStatus RvSipAuthorizationHeaderSetHeaderType(RvSipAuthorizationHeaderHandle h, RvSipAuthorizationHeaderType type) {
    KitGuard g;
    HeaderObj* o = hdrOf(h);
    if (!o) return badHandle();
    if (o->hdr->type != RVSIP_HEADERTYPE_AUTHORIZATION) return RV_ERROR_BADPARAM;
    if (type != RVSIP_AUTH_AUTHORIZATION_HEADER && type != RVSIP_AUTH_PROXY_AUTHORIZATION_HEADER)
        return RV_ERROR_BADPARAM;
    // As with Route, only the name switches; the header keeps the Authorization type.
    o->hdr->name = type == RVSIP_AUTH_PROXY_AUTHORIZATION_HEADER ? "Proxy-Authorization" : "Authorization";
    return RV_OK;
}

RvStatus RvSipAuthenticationHeaderSetHeaderType(RvSipAuthenticationHeaderHandle h,
                                                RvSipAuthenticationHeaderType type) {
    KitGuard g;
    HeaderObj* o = hdrOf(h);
    if (!o) return badHandle();
    if (o->hdr->type != RVSIP_HEADERTYPE_AUTHENTICATION) return RV_ERROR_BADPARAM;
    if (type != RVSIP_AUTH_WWW_AUTHENTICATION_HEADER && type != RVSIP_AUTH_PROXY_AUTHENTICATION_HEADER)
        return RV_ERROR_BADPARAM;
    o->hdr->name = type == RVSIP_AUTH_PROXY_AUTHENTICATION_HEADER ? "Proxy-Authenticate" : "WWW-Authenticate";
    return RV_OK;
}

// The requested type must equal the header's own. The value is stored in the normalised form that
// parseHeaderValue returns, not as given, and a value that fails to parse leaves the header
// unchanged.
RvStatus RvSipHeaderParseValue(RvSipHeaderHandle hHeader, RvSipHeaderType type, const char* value) {
    KitGuard g;
    HeaderObj* o = hdrOf(hHeader);
    if (!o) return badHandle();
    if (!value) return RV_ERROR_NULLPTR;
    if (o->hdr->type != type) return RV_ERROR_BADPARAM;
    std::string norm;
    if (!parseHeaderValue(type, value, norm)) return RV_ERROR_ILLEGAL_SYNTAX;
    o->hdr->parsed = nullptr;
    o->hdr->value = norm;
    if (o->hdr->name.empty()) {
        const char* n = headerTypeName(type);
        o->hdr->name = n ? n : "";
    }
    return RV_OK;
}

RvStatus RvSipHeaderEncode(RvSipHeaderHandle hHeader, RvSipHeaderType type, HRPOOL pool, HPAGE* page,
                           RvUint32* length) {
    KitGuard g;
    // The outputs are checked before the handle, so a null page or length is reported even for a
    // bad handle.
    if (!page || !length) return RV_ERROR_NULLPTR;
    HeaderObj* o = hdrOf(hHeader);
    if (!o) return badHandle();
    if (o->hdr->type != type) return RV_ERROR_BADPARAM;
    // The encoded text is the name, a colon and a space, then the value, with no line ending
    // added.
    std::string text = o->hdr->name + ": " + o->hdr->value;
    return poolEncodeOnPage(pool, text, page, length);
}

RvSipHeaderType RvSipHeaderGetType(RvSipHeaderHandle hHeader) {
    KitGuard g;
    HeaderObj* o = hdrOf(hHeader);
    // A stale or non-header handle reads as RVSIP_HEADERTYPE_UNDEFINED rather than as an error
    // code.
    return o ? o->hdr->type : RVSIP_HEADERTYPE_UNDEFINED;
}

// ---- Extension headers -------------------------------------------------------------------------
RvStatus RvSipOtherHeaderConstructInMsg(RvSipMsgHandle hMsg, RvBool pushAtHead, RvSipOtherHeaderHandle* h) {
    return RvSipMsgConstructHeaderInMsgByType(hMsg, RVSIP_HEADERTYPE_OTHER, pushAtHead, h);
}

RvStatus RvSipOtherHeaderSetName(RvSipOtherHeaderHandle h, const char* name) {
    KitGuard g;
    HeaderObj* o = hdrOf(h);
    if (!o) return badHandle();
    if (!name) return RV_ERROR_NULLPTR;
    if (o->hdr->type != RVSIP_HEADERTYPE_OTHER) return RV_ERROR_BADPARAM;
    // Space is trimmed from both ends before the token check. An empty result is a bad parameter,
    // not a syntax error.
    std::string n = trim(name);
    if (n.empty()) return RV_ERROR_BADPARAM;
    // Where char is signed, bytes 128 to 255 are negative and are caught by c <= ' '. Either way,
    // only printable ASCII other than the colon passes.
    for (char c : n)  // a token: no separators that would change the message
        if (c <= ' ' || c == ':' || c >= 127) return RV_ERROR_ILLEGAL_SYNTAX;
    o->hdr->parsed = nullptr;
    o->hdr->name = n;
    return RV_OK;
}

RvStatus RvSipOtherHeaderSetValue(RvSipOtherHeaderHandle h, const char* value) {
    KitGuard g;
    HeaderObj* o = hdrOf(h);
    if (!o) return badHandle();
    if (!value) return RV_ERROR_NULLPTR;
    if (o->hdr->type != RVSIP_HEADERTYPE_OTHER) return RV_ERROR_BADPARAM;
    if (strpbrk(value, "\r\n")) return RV_ERROR_ILLEGAL_SYNTAX;  // one header line only
    o->hdr->parsed = nullptr;
    // The value is stored verbatim; unlike the name, it is not trimmed.
    o->hdr->value = value;
    return RV_OK;
}

RvStatus RvSipOtherHeaderGetName(RvSipOtherHeaderHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    KitGuard g;
    HeaderObj* o = hdrOf(h);
    if (!o) return badHandle();
    return copyOut(o->hdr->name, buf, bufSize, actualLen);
}

RvStatus RvSipOtherHeaderGetValue(RvSipOtherHeaderHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    KitGuard g;
    HeaderObj* o = hdrOf(h);
    if (!o) return badHandle();
    return copyOut(o->hdr->value, buf, bufSize, actualLen);
}

// ---- To, From and Contact ----------------------------------------------------------------------
namespace {

// Each call allocates a new Address object under the header, so repeated calls use one handle slot
// apiece until the header is freed. It returns 0 for a bad handle, a wrong type, a full table or
// text that yields no address.
RvSipAddressHandle addrSpecOf(RvSipHeaderHandle h, std::initializer_list<RvSipHeaderType> types) {
    KitGuard g;
    HeaderObj* o = hdrOf(h);
    if (!o) return 0;
    bool ok = false;
    for (auto t : types) ok = ok || o->hdr->type == t;
    if (!ok) return 0;
    std::string uri;
    auto a = std::make_unique<AddressObj>();
    a->where = AddressObj::Where::InHeader;
    a->ownerHandle = h;
    uint32_t ha = handleAlloc(std::move(a), Kind::Address, ownerOfSubObjects(o));
    if (!ha) return 0;
    // The half-made address is freed before returning 0, so no slot is left holding it.
    if (!addressText(ha, uri)) {
        handleFree(ha);
        return 0;
    }
    // The scheme test is case-sensitive: sip: and sips: give URL, and anything else, such as tel:
    // or an upper-case SIP:, gives ABS_URI.
    lookup<AddressObj>(ha, Kind::Address)->type =
        (uri.compare(0, 4, "sip:") == 0 || uri.compare(0, 5, "sips:") == 0) ? RVSIP_ADDRTYPE_URL : RVSIP_ADDRTYPE_ABS_URI;
    return ha;
}

}  // namespace

RvStatus RvSipPartyHeaderParse(RvSipPartyHeaderHandle h, RvBool bIsTo, const char* text) {
    KitGuard g;
    HeaderObj* o = hdrOf(h);
    if (!o) return badHandle();
    if (!text) return RV_ERROR_NULLPTR;
    if (o->hdr->type != RVSIP_HEADERTYPE_TO && o->hdr->type != RVSIP_HEADERTYPE_FROM) return RV_ERROR_BADPARAM;
    // The header name is stripped according to bIsTo, not the header's current type, and both
    // parties are checked with the To grammar.
    std::string v = bIsTo ? stripHeaderName(text, {"To", "t"}) : stripHeaderName(text, {"From", "f"});
    std::string norm;
    if (!parseHeaderValue(RVSIP_HEADERTYPE_TO, v, norm)) return RV_ERROR_ILLEGAL_SYNTAX;
    // Type and name then follow bIsTo, so parsing a From text into a To header turns it into a
    // From header.
    o->hdr->type = bIsTo ? RVSIP_HEADERTYPE_TO : RVSIP_HEADERTYPE_FROM;
    o->hdr->name = bIsTo ? "To" : "From";
    o->hdr->value = norm;
    o->hdr->parsed = nullptr;
    return RV_OK;
}

RvSipAddressHandle RvSipPartyHeaderGetAddrSpec(RvSipPartyHeaderHandle h) {
    return addrSpecOf(h, {RVSIP_HEADERTYPE_TO, RVSIP_HEADERTYPE_FROM});
}

RvStatus RvSipContactHeaderParse(RvSipContactHeaderHandle h, const char* text) {
    KitGuard g;
    HeaderObj* o = hdrOf(h);
    if (!o) return badHandle();
    if (!text) return RV_ERROR_NULLPTR;
    if (o->hdr->type != RVSIP_HEADERTYPE_CONTACT) return RV_ERROR_BADPARAM;
    std::string norm;
    // The text is accepted with or without a leading Contact or compact m name, and the normalised
    // form is stored.
    if (!parseHeaderValue(RVSIP_HEADERTYPE_CONTACT, stripHeaderName(text, {"Contact", "m"}), norm))
        return RV_ERROR_ILLEGAL_SYNTAX;
    o->hdr->parsed = nullptr;
    o->hdr->value = norm;
    // The name is reset to Contact, whatever it was before.
    o->hdr->name = "Contact";
    return RV_OK;
}

RvSipAddressHandle RvSipContactHeaderGetAddrSpec(RvSipContactHeaderHandle h) {
    return addrSpecOf(h, {RVSIP_HEADERTYPE_CONTACT});
}

// The out handle is cleared before any other check. Each successful call creates a new standalone
// Expires header owned by the Contact. It holds its own copy of the expires parameter's text.
RvStatus RvSipContactHeaderGetExpires(RvSipContactHeaderHandle h, RvSipExpiresHeaderHandle* hExpires) {
    KitGuard g;
    if (!hExpires) return RV_ERROR_NULLPTR;
    *hExpires = 0;
    HeaderObj* o = hdrOf(h);
    if (!o) return badHandle();
    if (o->hdr->type != RVSIP_HEADERTYPE_CONTACT) return RV_ERROR_BADPARAM;
    std::string value;
    if (!contactParam(o, "expires", value)) return RV_ERROR_NOT_FOUND;
    HeaderObj* e = nullptr;
    uint32_t he = headerCreateStandalone(RVSIP_HEADERTYPE_EXPIRES, o->handle, &e);
    // A full handle table is reported as out of resources.
    if (!he) return RV_ERROR_OUTOFRESOURCES;
    e->own.value = value;
    *hExpires = he;
    return RV_OK;
}

// ---- Expires -----------------------------------------------------------------------------------
namespace {
HeaderObj* expiresOf(RvSipExpiresHeaderHandle h) {
    HeaderObj* o = hdrOf(h);
    return (o && o->hdr->type == RVSIP_HEADERTYPE_EXPIRES) ? o : nullptr;
}
// Delta seconds are 1 to 10 ASCII digits with a value up to 4294967295. The length check comes
// first so stoull never sees a number it cannot hold: 11 digits are rejected outright, while
// 4294967296 has 10 digits and fails only the final compare.
bool isDelta(const std::string& v) {
    if (v.empty() || v.size() > 10) return false;
    for (char c : v)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return std::stoull(v) <= 0xFFFFFFFFull;
}
}  // namespace

// Any earlier value, the date form included, is replaced by the decimal text; the name is filled
// only if empty.
RvStatus RvSipExpiresHeaderSetDeltaSeconds(RvSipExpiresHeaderHandle h, RvUint32 seconds) {
    KitGuard g;
    HeaderObj* o = expiresOf(h);
    if (!o) return badHandle();
    o->hdr->parsed = nullptr;
    o->hdr->value = std::to_string(seconds);
    if (o->hdr->name.empty()) o->hdr->name = "Expires";
    return RV_OK;
}

// Delta is tried before date, both on the trimmed text. Text matching neither reads as UNDEFINED
// rather than as an error.
RvSipExpiresFormat RvSipExpiresHeaderGetFormat(RvSipExpiresHeaderHandle h) {
    KitGuard g;
    HeaderObj* o = expiresOf(h);
    if (!o) return RVSIP_EXPIRES_FORMAT_UNDEFINED;
    std::string v = trim(o->hdr->value);
    if (isDelta(v)) return RVSIP_EXPIRES_FORMAT_DELTA_SECONDS;
    DateFields d;
    return dateParse(v, d) ? RVSIP_EXPIRES_FORMAT_DATE : RVSIP_EXPIRES_FORMAT_UNDEFINED;
}

RvStatus RvSipExpiresHeaderGetDeltaSeconds(RvSipExpiresHeaderHandle h, RvUint32* seconds) {
    KitGuard g;
    if (!seconds) return RV_ERROR_NULLPTR;
    HeaderObj* o = expiresOf(h);
    if (!o) return badHandle();
    std::string v = trim(o->hdr->value);
    // A date-form value is not converted and reports RV_ERROR_NOT_FOUND.
    if (!isDelta(v)) return RV_ERROR_NOT_FOUND;
    *seconds = static_cast<RvUint32>(std::stoull(v));
    return RV_OK;
}

// Returns 0 unless the value parses as a date. Otherwise it creates a new Date header owned by
// this Expires and holding the trimmed text; each call makes another one.
RvSipDateHeaderHandle RvSipExpiresHeaderGetDateHandle(RvSipExpiresHeaderHandle h) {
    KitGuard g;
    HeaderObj* o = expiresOf(h);
    if (!o) return 0;
    DateFields d;
    if (!dateParse(o->hdr->value, d)) return 0;
    HeaderObj* dh = nullptr;
    uint32_t hd = headerCreateStandalone(RVSIP_HEADERTYPE_DATE, o->handle, &dh);
    if (!hd) return 0;
    dh->own.value = trim(o->hdr->value);
    return hd;
}

// ---- Authorization -----------------------------------------------------------------------------
RvStatus RvSipAuthorizationHeaderConstructInMsg(RvSipMsgHandle hMsg, RvBool pushAtHead,
                                                RvSipAuthorizationHeaderHandle* h) {
    return RvSipMsgConstructHeaderInMsgByType(hMsg, RVSIP_HEADERTYPE_AUTHORIZATION, pushAtHead, h);
}

RvStatus RvSipAuthorizationHeaderSetAuthScheme(RvSipAuthorizationHeaderHandle h, RvSipAuthScheme scheme,
                                               const char* otherScheme) {
    KitGuard g;
    HeaderObj* o = authzOf(h);
    if (!o) return badHandle();
    std::string s;
    // Only Digest or a non-empty other scheme name is accepted. OTHER with a null or empty name is
    // a bad parameter.
    if (scheme == RVSIP_AUTH_SCHEME_DIGEST) s = "Digest";
    else if (scheme == RVSIP_AUTH_SCHEME_OTHER && otherScheme && *otherScheme) s = otherScheme;
    else return RV_ERROR_BADPARAM;
    std::string v = o->hdr->value;
    if (!credentialsValid(v)) v.clear();
    // The scheme is passed with no parameter name. Invalid stored text is cleared first, as in
    // authzSet.
    if (!credentialsSet(v, s.c_str(), nullptr, "", false)) return RV_ERROR_ILLEGAL_SYNTAX;
    o->hdr->value = v;
    o->hdr->parsed = nullptr;
    return RV_OK;
}

// The text setters all go through authzSet with quoting on, so a null text gives RV_ERROR_NULLPTR.
RvStatus RvSipAuthorizationHeaderSetUserName(RvSipAuthorizationHeaderHandle h, const char* t) {
    return authzSet(h, "username", t, true);
}
RvStatus RvSipAuthorizationHeaderSetRealm(RvSipAuthorizationHeaderHandle h, const char* t) {
    return authzSet(h, "realm", t, true);
}
RvStatus RvSipAuthorizationHeaderSetNonce(RvSipAuthorizationHeaderHandle h, const char* t) {
    return authzSet(h, "nonce", t, true);
}
RvStatus RvSipAuthorizationHeaderSetResponse(RvSipAuthorizationHeaderHandle h, const char* t) {
    return authzSet(h, "response", t, true);
}
// The URI is the address's text. An address handle that yields none is reported as a bad handle
// before the Authorization handle is checked.
RvStatus RvSipAuthorizationHeaderSetDigestUri(RvSipAuthorizationHeaderHandle h, RvSipAddressHandle hUri) {
    KitGuard g;
    std::string uri;
    if (!addressText(hUri, uri)) return badHandle();
    return authzSet(h, "uri", uri.c_str(), true);
}
// The getters differ only in the parameter name they pass to authzGet.
RvStatus RvSipAuthorizationHeaderGetUserName(RvSipAuthorizationHeaderHandle h, char* b, RvUint32 s, RvUint32* l) {
    return authzGet(h, "username", b, s, l);
}
RvStatus RvSipAuthorizationHeaderGetRealm(RvSipAuthorizationHeaderHandle h, char* b, RvUint32 s, RvUint32* l) {
    return authzGet(h, "realm", b, s, l);
}
RvStatus RvSipAuthorizationHeaderGetNonce(RvSipAuthorizationHeaderHandle h, char* b, RvUint32 s, RvUint32* l) {
    return authzGet(h, "nonce", b, s, l);
}
RvStatus RvSipAuthorizationHeaderGetStrQop(RvSipAuthorizationHeaderHandle h, char* b, RvUint32 s, RvUint32* l) {
    return authzGet(h, "qop", b, s, l);
}
RvStatus RvSipAuthorizationHeaderGetResponse(RvSipAuthorizationHeaderHandle h, char* b, RvUint32 s, RvUint32* l) {
    return authzGet(h, "response", b, s, l);
}
