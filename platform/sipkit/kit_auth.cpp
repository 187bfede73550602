// Authenticator: Digest challenges kept, credentials built through the application's callbacks.
#include "kit_stack.h"

#include <cctype>
#include <cstdio>

namespace sipkit {

namespace {

constexpr size_t kSecretMax = 1024;

bool fieldOk(const AuthParam* p) { return p && !p->value.empty() && p->value.size() <= kChallengeFieldMax; }

bool isLowerHex32(const std::string& s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
    return true;
}

// One MD5 through the application: the text with its NUL on a kit page in, 32 hex digits out.
bool md5Hex(Stack& s, const std::string& text, std::string& out) {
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
    if (in) {
        poolWipe(s.pool, in);  // the first text holds the password
        RPOOL_FreePage(s.pool, in);
    }
    if (res) RPOOL_FreePage(s.pool, res);
    return ok;
}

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

void wipe(std::string& s) {
    for (auto& c : s) c = '\0';
    s.clear();
}

}  // namespace

bool authKeepChallenge(const Message& response, Challenge& out) {
    const char* want = response.status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate";
    for (auto& h : response.headers) {
        if (h.type != RVSIP_HEADERTYPE_AUTHENTICATION || !iequals(h.name, want)) continue;
        AuthValue v;
        if (!authParse(h.value, v) || !iequals(v.scheme, "Digest")) continue;
        const AuthParam* realm = v.find("realm");
        const AuthParam* nonce = v.find("nonce");
        const AuthParam* opaque = v.find("opaque");
        const AuthParam* algorithm = v.find("algorithm");
        const AuthParam* qop = v.find("qop");
        if (!fieldOk(realm) || !fieldOk(nonce)) continue;
        if (opaque && opaque->value.size() > kChallengeFieldMax) continue;
        if (algorithm && !iequals(algorithm->value, "MD5")) continue;  // MD5 only
        Challenge c;
        if (qop) {
            if (qop->value.size() > kChallengeFieldMax) continue;
            // A list of options: take "auth"; a challenge that offers only others is not usable.
            std::string list = qop->value;
            size_t pos = 0;
            while (pos <= list.size()) {
                size_t comma = list.find(',', pos);
                std::string opt = trim(list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
                if (iequals(opt, "auth")) c.qopAuth = true;
                if (comma == std::string::npos) break;
                pos = comma + 1;
            }
            if (!c.qopAuth) continue;
        }
        c.valid = true;
        c.proxy = response.status == 407;
        c.realm = realm->value;
        c.nonce = nonce->value;
        if (opaque) c.opaque = opaque->value;
        if (algorithm) c.algorithm = algorithm->value;
        out = c;
        return true;
    }
    return false;
}

bool authBuildCredentials(Stack& s, Challenge& ch, const std::string& method, const std::string& uri,
                          RvSipCommonStackObjectType objType, void* hObject, std::string& value) {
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
    AuthValue v;
    v.scheme = "Digest";
    v.set("username", user, true);
    v.set("realm", ch.realm, true);
    v.set("nonce", ch.nonce, true);
    v.set("uri", uri, true);
    v.set("response", response, true);
    v.set("algorithm", ch.algorithm.empty() ? "MD5" : ch.algorithm, false);
    if (ch.qopAuth) {
        v.set("cnonce", cnonce, true);
        v.set("qop", "auth", false);
        v.set("nc", nc, false);
    }
    if (!ch.opaque.empty()) v.set("opaque", ch.opaque, true);
    value = authRender(v);
    return true;
}

}  // namespace sipkit
