// Authenticator: Digest challenges kept, credentials built through the application's callbacks.
#include "kit_stack.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <osipparser2/osip_message.h>
#include <osipparser2/osip_port.h>

namespace sipkit {

namespace {

// Longest user name or password read back from the application's shared-secret callback.
constexpr size_t kSecretMax = 1024;


// Only lowercase hex is accepted, so a digest written in uppercase by the callback makes md5Hex
// fail.
bool isLowerHex32(const std::string& s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
    return true;
}

// One MD5 through the application: the text with its NUL on a kit page in, 32 hex digits out.
bool md5Hex(Stack& s, const std::string& text, std::string& out) {
    // The text goes onto one page with its NUL, and the length passed counts that NUL (text.size()
    // + 1). The callback writes the digest onto a second page and sets dst.offset, which stays -1
    // if it writes nothing. Success needs that offset, a read of at most 32 characters, and
    // exactly 32 lowercase hex digits.
    auto cb = s.authEv.pfnMD5AuthenticationHandler;
    if (!cb) return false;
    HPAGE in = 0, res = 0;
    bool ok = false;
    RPOOL_Ptr src{s.pool, 0, -1}, dst{s.pool, 0, -1};
    if (RPOOL_GetPage(s.pool, 0, &in) == RV_OK && RPOOL_GetPage(s.pool, 0, &res) == RV_OK) {
        src.hPage = in;
        dst.hPage = res;
        if (poolAppendString(s.pool, in, text, &src.offset) == RV_OK) {
            cb(s.managers[static_cast<int>(MgrKind::Authenticator)], nullptr, &src,
               static_cast<RvUint32>(text.size() + 1), &dst);
            ok = dst.offset >= 0 && poolReadString(s.pool, res, dst.offset, out, 32) && isLowerHex32(out);
        }
    }
    // in stays 0 when the first GetPage failed. Otherwise the page is wiped on every path, failed
    // ones included.
    if (in) {
        poolWipe(s.pool, in);  // the first text holds the password
        RPOOL_FreePage(s.pool, in);
    }
    if (res) RPOOL_FreePage(s.pool, res);
    return ok;
}

// The realm goes on one page, and the user and password pointers start on that page at offset -1.
// This fails when the callback leaves either offset unset or returns an empty user. The page is
// wiped whatever the outcome, because it may hold the password.
bool sharedSecret(Stack& s, const std::string& realm, RvSipCommonStackObjectType objType, void* hObject,
                  std::string& user, std::string& password) {
    auto cb = s.authEv.pfnSharedSecretAuthenticationHandler;
    if (!cb) return false;
    HPAGE page = 0;
    if (RPOOL_GetPage(s.pool, 0, &page) != RV_OK) return false;
    RPOOL_Ptr realmPtr{s.pool, page, -1}, userPtr{s.pool, page, -1}, passPtr{s.pool, page, -1};
    bool ok = false;
    if (poolAppendString(s.pool, page, realm, &realmPtr.offset) == RV_OK) {
        cb(s.managers[static_cast<int>(MgrKind::Authenticator)], nullptr, hObject, objType, &realmPtr, &userPtr,
           &passPtr);
        ok = userPtr.offset >= 0 && passPtr.offset >= 0 &&
             poolReadString(s.pool, page, userPtr.offset, user, kSecretMax) &&
             poolReadString(s.pool, page, passPtr.offset, password, kSecretMax) && !user.empty();
    }
    poolWipe(s.pool, page);
    RPOOL_FreePage(s.pool, page);
    return ok;
}

// Overwrites the characters before clearing, since clear alone leaves the old bytes in the
// string's buffer.
void wipe(std::string& s) {
    for (auto& c : s) c = '\0';
    s.clear();
}

}  // namespace

// Strips one pair of surrounding double quotes and undoes backslash escapes: the quoted text a\"b
// gives a"b. Text that does not both start and end with a quote is returned as is, and null gives
// "". A backslash just before the closing quote is kept, because of the i + 2 < n test.
std::string unquote(const char* s) {
    if (!s) return "";
    size_t n = strlen(s);
    if (n < 2 || s[0] != '"' || s[n - 1] != '"') return s;
    std::string out;
    for (size_t i = 1; i + 1 < n; ++i) {
        if (s[i] == '\\' && i + 2 < n) ++i;
        out.push_back(s[i]);
    }
    return out;
}

namespace {

// The field of oSIP's credentials record that holds a parameter.
char** credentialsField(osip_authorization_t* a, const char* name) {
    // Maps parameter names, case-insensitively, to fields of the record through member pointers;
    // "qop" maps to message_qop and "nc" to nonce_count. An unknown name gives null, which makes
    // credentialsSet fail.
    struct Row {
        const char* name;
        char* osip_authorization_t::*field;
    };
    static const Row rows[] = {{"username", &osip_authorization_t::username},
                               {"realm", &osip_authorization_t::realm},
                               {"nonce", &osip_authorization_t::nonce},
                               {"uri", &osip_authorization_t::uri},
                               {"response", &osip_authorization_t::response},
                               {"algorithm", &osip_authorization_t::algorithm},
                               {"cnonce", &osip_authorization_t::cnonce},
                               {"opaque", &osip_authorization_t::opaque},
                               {"qop", &osip_authorization_t::message_qop},
                               {"nc", &osip_authorization_t::nonce_count}};
    for (auto& r : rows)
        if (strcasecmp(r.name, name) == 0) return &(a->*r.field);
    return nullptr;
}

struct ParsedCredentials {
    osip_authorization_t* a = nullptr;
    ~ParsedCredentials() {
        if (a) osip_authorization_free(a);
    }
    // Empty text is not parsed, so credentialsSet can build a header value starting from nothing.
    bool parse(const std::string& text) {
        return osip_authorization_init(&a) == 0 && (text.empty() || osip_authorization_parse(a, text.c_str()) == 0);
    }
};

// Wraps the value in quotes and escapes quote and backslash, the inverse of unquote.
std::string quote(const std::string& v) {
    std::string out = "\"";
    for (char c : v) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// Valid only when the value parses and names a scheme.
bool credentialsValid(const std::string& value) {
    ParsedCredentials p;
    return p.parse(value) && p.a->auth_type;
}

// Re-parses value, sets the scheme (the given one, or "Digest" when the record has none), replaces
// one named field and renders the whole value again. Quoted values are escaped and wrapped. Each
// parameter costs one parse and one render, and value changes only when all of these succeed.
bool credentialsSet(std::string& value, const char* scheme, const char* name, const std::string& v, bool quoted) {
    ParsedCredentials p;
    if (!p.parse(value)) return false;
    if (scheme || !p.a->auth_type) {
        osip_free(p.a->auth_type);
        p.a->auth_type = osip_strdup(scheme ? scheme : "Digest");
    }
    if (name) {
        char** f = credentialsField(p.a, name);
        if (!f) return false;
        osip_free(*f);
        *f = osip_strdup((quoted ? quote(v) : v).c_str());
    }
    char* text = nullptr;
    if (osip_authorization_to_str(p.a, &text) != 0 || !text) return false;
    value = text;
    osip_free(text);
    return true;
}

// Uses the caller's already parsed record when one is given, and parses value only otherwise.
// Results are unquoted, so quoted and token forms read alike. False for an unknown name or an
// absent field.
bool credentialsGet(const std::string& value, void* parsed, const char* name, std::string& out) {
    ParsedCredentials own;
    auto* a = static_cast<osip_authorization_t*>(parsed);
    if (!a) {
        if (!own.parse(value)) return false;
        a = own.a;
    }
    char** f = credentialsField(a, name);
    if (!f || !*f) return false;
    out = unquote(*f);
    return true;
}

// A 407 reads Proxy-Authenticate, and any other status reads WWW-Authenticate. Keeps the first
// Digest challenge that has a realm and a nonce, with fields no longer than kChallengeFieldMax,
// MD5 or no algorithm, and "auth" among any qop options. For example, qop="auth-int, auth" is
// usable, but qop="auth-int" alone is skipped.
bool authKeepChallenge(const Message& response, Challenge& out) {
    if (!response.sip) return false;
    osip_list_t* list =
        response.status == 407 ? &response.sip->proxy_authenticates : &response.sip->www_authenticates;
    osip_list_iterator_t it;
    for (auto* w = static_cast<osip_www_authenticate_t*>(osip_list_get_first(list, &it)); w;
         w = static_cast<osip_www_authenticate_t*>(osip_list_get_next(&it))) {
        if (!w->auth_type || strcasecmp(w->auth_type, "Digest") != 0) continue;
        std::string realm = unquote(w->realm), nonce = unquote(w->nonce), opaque = unquote(w->opaque);
        std::string algorithm = unquote(w->algorithm), qop = unquote(w->qop_options);
        auto bounded = [](const std::string& v) { return v.size() <= kChallengeFieldMax; };
        if (realm.empty() || nonce.empty() || !bounded(realm) || !bounded(nonce) || !bounded(opaque)) continue;
        if (!algorithm.empty() && !iequals(algorithm, "MD5")) continue;  // MD5 only
        Challenge c;
        if (w->qop_options) {
            if (!bounded(qop)) continue;
            // A list of options: take "auth"; a challenge that offers only others is not usable.
            size_t pos = 0;
            // The <= test also examines an empty item after a trailing comma; the last item ends
            // the loop through the break.
            while (pos <= qop.size()) {
                size_t comma = qop.find(',', pos);
                std::string opt = trim(qop.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
                if (iequals(opt, "auth")) c.qopAuth = true;
                if (comma == std::string::npos) break;
                pos = comma + 1;
            }
            if (!c.qopAuth) continue;
        }
        c.valid = true;
        c.proxy = response.status == 407;
        c.realm = realm;
        c.nonce = nonce;
        c.opaque = opaque;
        c.algorithm = algorithm;
        // A fresh Challenge replaces everything in out, including its nonce count.
        out = c;
        return true;
    }
    return false;
}

bool authBuildCredentials(Stack& s, Challenge& ch, const std::string& method, const std::string& uri,
                          RvSipCommonStackObjectType objType, void* hObject, std::string& value) {
    // HA1 = MD5(user:realm:password) and HA2 = MD5(method:uri). The response is
    // MD5(HA1:nonce:nc:cnonce:auth:HA2) with qop auth, and MD5(HA1:nonce:HA2) otherwise. Each step
    // depends on ok, so the first failure skips the rest while the wipes still run.
    if (!ch.valid) return false;
    // HA1 and every text it enters are wiped after use, like the password.
    std::string user, password, ha1, ha2, response, text;
    bool ok = sharedSecret(s, ch.realm, objType, hObject, user, password);
    if (ok) text = user + ":" + ch.realm + ":" + password;
    wipe(password);
    ok = ok && md5Hex(s, text, ha1);
    wipe(text);
    ok = ok && md5Hex(s, method + ":" + uri, ha2);
    char nc[9] = {0};
    std::string cnonce;
    if (ok && ch.qopAuth) {
        // ch is updated in place, so each request built on the same challenge counts up: the
        // second one sends nc=00000002. nc holds eight hex digits and the NUL.
        ++ch.nonceCount;
        snprintf(nc, sizeof nc, "%08x", ch.nonceCount);
        cnonce = randomHex(16);
        text = ha1 + ":" + ch.nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2;
    } else if (ok) {
        text = ha1 + ":" + ch.nonce + ":" + ha2;
    }
    ok = ok && md5Hex(s, text, response);
    wipe(text);
    wipe(ha1);
    wipe(ha2);
    if (!ok) return false;
    std::string v;
    // The first call sets the scheme to Digest. The algorithm is MD5 when the challenge named
    // none. value is assigned only when every parameter was set.
    bool built = credentialsSet(v, "Digest", "username", user, true) && credentialsSet(v, nullptr, "realm", ch.realm, true) &&
                 credentialsSet(v, nullptr, "nonce", ch.nonce, true) && credentialsSet(v, nullptr, "uri", uri, true) &&
                 credentialsSet(v, nullptr, "response", response, true) &&
                 credentialsSet(v, nullptr, "algorithm", ch.algorithm.empty() ? "MD5" : ch.algorithm, false);
    if (built && ch.qopAuth)
        built = credentialsSet(v, nullptr, "cnonce", cnonce, true) && credentialsSet(v, nullptr, "qop", "auth", false) &&
                credentialsSet(v, nullptr, "nc", nc, false);
    if (built && !ch.opaque.empty()) built = credentialsSet(v, nullptr, "opaque", ch.opaque, true);
    if (!built) return false;
    value = v;
    return true;
}

}  // namespace sipkit
