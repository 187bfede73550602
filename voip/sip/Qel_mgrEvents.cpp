// The authenticator's callbacks: the configured credentials for any realm, and MD5 as hexadecimal
// text, with which the kit computes Digest answers to 401 and 407 challenges.
#include <cstring>

#include "MD5.h"
#include "Qel_app.h"
#include "s_debug.h"

// Appends the configured user name and password to the kit's pool pages, each with its terminating
// NUL, and points each RPOOL_Ptr at the offset where its text landed.
void AppAuthenticatorSharedSecretEv(RvSipAuthenticatorHandle hAuth, RvSipAppAuthenticatorHandle hApp,
                                    void *hObject, RvSipCommonStackObjectType eObjectType,
                                    RPOOL_Ptr *pRpoolRealm, RPOOL_Ptr *pRpoolUserName,
                                    RPOOL_Ptr *pRpoolPassword)
{
    (void)hApp;
    (void)hObject;
    (void)eObjectType;
    (void)pRpoolRealm; // the same account answers every realm
    S_DBG(S_DBG_MOD_SIP, 4, "AppAuthenticatorSharedSecretEv()");
    // Without a loaded configuration, both values fall back to empty text.
    const char *user = g_pCfg ? g_pCfg->auth_name : "";
    const char *password = g_pCfg ? g_pCfg->password : "";
    int32_t offset = 0;
    RvStatus rv = RPOOL_AppendFromExternalToPage(pRpoolUserName->hPool, pRpoolUserName->hPage, user,
                                                 static_cast<int32_t>(strlen(user) + 1), &offset);
    if (rv != RV_OK) {
        MgrLogLine(0, "%d 0x%x RPOOL_AppendFromExternalToPage() #1 failed in AppAuthenticatorSharedSecretEv() (rv=%d)",
                   0, AppHandleWord(hAuth), rv);
        return;
    }
    // The offset is written only after a successful append; if the password append then fails, the
    // user name is set but the password pointer keeps its earlier offset.
    pRpoolUserName->offset = offset;
    rv = RPOOL_AppendFromExternalToPage(pRpoolPassword->hPool, pRpoolPassword->hPage, password,
                                        static_cast<int32_t>(strlen(password) + 1), &offset);
    if (rv != RV_OK) {
        MgrLogLine(0, "%d 0x%x RPOOL_AppendFromExternalToPage() #2 failed in AppAuthenticatorSharedSecretEv() (rv=%d)",
                   0, AppHandleWord(hAuth), rv);
        return;
    }
    pRpoolPassword->offset = offset;
}

// Copies `length` bytes of input out of the pool, hashes them up to the first NUL, and appends the
// 32 hexadecimal digits plus a NUL to the output page.
void AppAuthenticatorMD5Ev(RvSipAuthenticatorHandle hAuth, RvSipAppAuthenticatorHandle hApp,
                           RPOOL_Ptr *pRpoolMD5Input, uint32_t length, RPOOL_Ptr *pRpoolMD5Output)
{
    (void)hApp;
    S_DBG(S_DBG_MOD_SIP, 4, "AppAuthenticatorMD5Ev()");
    char text[2048];
    // A length of 2048 still fits exactly; 2049 is refused, logged with the copy's message and
    // RV_ERROR_INSUFFICIENT_BUFFER.
    if (length > sizeof text) {
        // Refused rather than cut: a hash of part of the text would be a wrong answer.
        MgrLogLine(0, "%d 0x%x RPOOL_CopyToExternal() failed in AppAuthenticatorMD5Ev() (rv=%d)", 0,
                   AppHandleWord(hAuth), RV_ERROR_INSUFFICIENT_BUFFER);
        return;
    }
    RvStatus rv = RPOOL_CopyToExternal(pRpoolMD5Input->hPool, pRpoolMD5Input->hPage, pRpoolMD5Input->offset, text,
                                       static_cast<int32_t>(length));
    if (rv != RV_OK) {
        MgrLogLine(0, "%d 0x%x RPOOL_CopyToExternal() failed in AppAuthenticatorMD5Ev() (rv=%d)", 0,
                   AppHandleWord(hAuth), rv);
        return;
    }
    const size_t n = strnlen(text, length); // the text ends with its NUL inside the length
    MD5_CTX ctx;
    MD5Init(&ctx);
    // For example, input "a:b:c" copied with length 6 gives n = 5, so the NUL itself is not
    // hashed; without any NUL, all `length` bytes are hashed.
    MD5Update(&ctx, reinterpret_cast<const uint8_t *>(text), n);
    uint8_t digest[16];
    MD5Final(digest, &ctx);
    char hex[33];
    MD5HexString(digest, hex);
    // Cleared before the append, so a failed append still returns with the buffer wiped.
    memset(text, 0, sizeof text); // the text holds the password
    int32_t offset = 0;
    // All 33 bytes are written, so the text in the pool ends with its NUL.
    rv = RPOOL_AppendFromExternalToPage(pRpoolMD5Output->hPool, pRpoolMD5Output->hPage, hex, 33, &offset);
    if (rv != RV_OK) {
        MgrLogLine(0, "%d 0x%x RPOOL_AppendFromExternalToPage() failed in AppAuthenticatorMD5Ev() (rv=%d)", 0,
                   AppHandleWord(hAuth), rv);
        return;
    }
    pRpoolMD5Output->offset = offset;
}
