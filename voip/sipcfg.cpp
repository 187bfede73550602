// The SIP configuration record: defaults at start-up, the MMI's start message, the own number.
#include "sipcfg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Qel_app.h"
#include "porting.h"
#include "s_debug.h"
#include "sipmain.h"

// The task's one configuration record; every function here reaches it through g_pSipInfo, so
// readers elsewhere see the same fields.
SipInfo g_SipInfo;
SipInfo *g_pSipInfo = &g_SipInfo;

// Test switches of the task; start-up leaves them 0 and nothing sets them.
static int AUTO_RINGING;
static int AUTO_ANSWER;
static int RTP_RX_SAVE;
static char s_rtpRxFile[64];
static char s_rtpTxFile[64];

void SipInfo_clear(SipInfo *info)
{
    // All-zero bytes are the value 0 of the lock-free atomic byte, so one memset clears every field.
    std::memset(static_cast<void *>(info), 0, sizeof(*info));
}

// Writes one '*' per character of secret and stops one byte short of out_size, so the terminator
// always fits. For example, secret "abcd" with out_size 3 gives "**". A null secret gives an empty
// string, and out_size 0 writes nothing at all.
void sipcfg_mask(char *out, unsigned out_size, const char *secret)
{
    unsigned n = 0;
    if (out_size == 0)
        return;
    while (secret != nullptr && secret[n] != '\0' && n + 1 < out_size) {
        out[n] = '*';
        n++;
    }
    out[n] = '\0';
}

int sip_main_getconf(void)
{
    // Indexed together with codecTypes. The fourth type is -1, the end marker of codec_pt, and the
    // loop below skips the name copy for it, so only the three names are ever read.
    static const char *const codecNames[] = {"G729A", "PCMU", "PCMA"};
    static const int32_t codecTypes[SIP_CODEC_MAX] = {18, 0, 8, -1};
    SipInfo *cfg = g_pSipInfo;
    const unsigned model = gSystemModel.load();

    S_DBG(S_DBG_MOD_SIP, 4, "System Model type is %d", model);
    // Models 5 and 1 take port 5060 for both registrar and proxy, and every other model takes
    // 5080. The start message later overwrites both ports with its own proxy port.
    if (model == 5 || model == 1) {
        cfg->registrar_port = 5060;
        cfg->proxy_port = 5060;
    } else {
        cfg->registrar_port = 5080;
        cfg->proxy_port = 5080;
    }
    cfg->sip_port = 5060;
    cfg->rtp_port = (model == 5) ? 9000 : 8004;

    for (int i = 0; i < SIP_CODEC_MAX; i++) {
        cfg->codec_pt[i] = codecTypes[i];
        if (codecTypes[i] != -1)
            copyText(cfg->codec_name[i], sizeof(cfg->codec_name[i]), codecNames[i], sizeof(cfg->codec_name[i]));
    }

    // The own number starts as SIP_PLACEHOLDER_TEL_NUMBER; mmiTosipconf or a registration result
    // replaces it.
    copyText(cfg->my_tel_number, sizeof(cfg->my_tel_number), SIP_PLACEHOLDER_TEL_NUMBER, sizeof(cfg->my_tel_number));
    cfg->default_expire = 150;
    copyText(cfg->auth_name, sizeof(cfg->auth_name), "1212", sizeof(cfg->auth_name));
    // The password comes from the environment setting when it is present, else from the build
    // default; mmiTosipconf replaces it with the start message's password.
    const char *password = std::getenv(SIP_PASSWORD_SETTING);
    if (password == nullptr)
        password = SIP_DEFAULT_PASSWORD;
    copyText(cfg->auth_password, sizeof(cfg->auth_password), password, sizeof(cfg->auth_password));

    copyText(cfg->hw_version, sizeof(cfg->hw_version), "HW_V1.0.0", sizeof(cfg->hw_version));
    copyText(cfg->fw_version, sizeof(cfg->fw_version), "20100 ", 4);
    copyText(cfg->sw_version, sizeof(cfg->sw_version), "SW_V1.0.0", sizeof(cfg->sw_version));
    return 0;
}

int mmiTosipconf(const MmiSip_sipStart_msg_Type *msg)
{
    SipInfo *cfg = g_pSipInfo;
    // One byte longer than the message's number field, so a number that fills the whole field
    // still has room for its terminator.
    char tel[sizeof(msg->telNumber) + 1];
    // Both masks have the size of auth_response, which is larger than auth_password, so a masked
    // password, nonce or response always fits whole.
    char mask[sizeof(cfg->auth_response)];
    char mask2[sizeof(cfg->auth_response)];

    std::snprintf(cfg->my_ip_addr, sizeof(cfg->my_ip_addr), "%d.%d.%d.%d", msg->myIpAddr[0], msg->myIpAddr[1],
                  msg->myIpAddr[2], msg->myIpAddr[3]);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>MyIP from MMI : %s", cfg->my_ip_addr);

    copyText(cfg->proxy_addr, sizeof(cfg->proxy_addr), msg->proxyAddr, sizeof(msg->proxyAddr));
    cfg->proxy_port = msg->proxyPort;
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Proxy IP and Port from MMI : %s(%d)", cfg->proxy_addr, (int)cfg->proxy_port);

    // The registrar is set from the proxy's address and port, so after the start message both
    // point at the same server.
    copyText(cfg->registrar_addr, sizeof(cfg->registrar_addr), msg->proxyAddr, sizeof(msg->proxyAddr));
    cfg->registrar_port = msg->proxyPort;
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Registrar IP and Port from MMI : %s(%d)", cfg->registrar_addr,
          (int)cfg->registrar_port);

    copyText(cfg->auth_name, sizeof(cfg->auth_name), msg->authName, sizeof(msg->authName));
    copyText(cfg->auth_password, sizeof(cfg->auth_password), msg->password, sizeof(msg->password));
    sipcfg_mask(mask, sizeof(mask), cfg->auth_password);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Authname and password from MMI : %s(%s)", cfg->auth_name, mask);

    copyText(tel, sizeof(tel), msg->telNumber, sizeof(msg->telNumber));
    S_DBG(S_DBG_MOD_SIP, 3, "mmiTosipconf : g_pSipInfo->my_tel_number, ipc_msg->telNumber : %s, %s",
          cfg->my_tel_number, tel);

    // Only model 5 takes the number from the message here. For other models, this function changes
    // the own number only when authFlag is 1.
    if (gSystemModel.load() == 5)
        copyText(cfg->my_tel_number, sizeof(cfg->my_tel_number), tel, sizeof(tel));

    // authFlag 1 marks the four Authorization texts as valid. Any other value leaves those texts
    // as they were and only clears auth_flag.
    if (msg->authFlag == 1) {
        cfg->auth_flag = 1;
        copyText(cfg->auth_user, sizeof(cfg->auth_user), msg->authUser, sizeof(msg->authUser));
        copyText(cfg->auth_realm, sizeof(cfg->auth_realm), msg->authRealm, sizeof(msg->authRealm));
        copyText(cfg->auth_nonce, sizeof(cfg->auth_nonce), msg->authNonce, sizeof(msg->authNonce));
        copyText(cfg->auth_response, sizeof(cfg->auth_response), msg->authResponse, sizeof(msg->authResponse));
        copyText(cfg->my_tel_number, sizeof(cfg->my_tel_number), tel, sizeof(tel));
        S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Authorization header flag is 0x01 ^^)v  (name : %s, realm : %s)",
              cfg->auth_user, cfg->auth_realm);
        // The nonce and the response are credentials: logged masked, like the password.
        sipcfg_mask(mask, sizeof(mask), cfg->auth_nonce);
        sipcfg_mask(mask2, sizeof(mask2), cfg->auth_response);
        S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>(nonce : %s, response : %s)", mask, mask2);
    } else {
        cfg->auth_flag = 0;
    }
    return 0;
}

int change_telnumber(const char *tel)
{
    SipInfo *cfg = g_pSipInfo;
    if (tel == nullptr)
        tel = "";
    // The adapter gets the stored, length-bounded copy rather than the caller's text, so both hold
    // the same number. A null tel stores an empty number.
    copyText(cfg->my_tel_number, sizeof(cfg->my_tel_number), tel, sizeof(cfg->my_tel_number));
    SIP_ChangeTelNumber(cfg->my_tel_number);
    S_DBG(S_DBG_MOD_SIP, 4, "g_pSipInfo->my_tel_number (%s) in chage_telnumber", cfg->my_tel_number);
    return 0;
}

int sip_printRtpState(void)
{
    std::printf("\n<VoIP> ------------------------- RTP State --------------------------");
    std::printf("\n<VoIP> AUTO_RINGING = %d", AUTO_RINGING);
    std::printf("\n<VoIP> AUTO_ANSWER  = %d", AUTO_ANSWER);
    std::printf("\n<VoIP> RTP_RX_SAVE  = %d", RTP_RX_SAVE);
    std::printf("\n<VoIP> RTP_RX_FILE  = %s", s_rtpRxFile);
    std::printf("\n<VoIP> RTP_TX_FILE  = %s", s_rtpTxFile);
    std::printf("\n");
    return 0;
}
