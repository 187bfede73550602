// The SIP configuration record: defaults at start-up, then the values of the MMI's start message.
#pragma once
#include <atomic>
#include <cstdint>

#include "sipipc.h"

// Own number until the start message or the registrar gives the real one: the environment setting
// below when it holds a plain number (1 to 31 digits), else the default.
#define SIP_PLACEHOLDER_SETTING "VOIP_SIP_PLACEHOLDER_NUMBER"
#define SIP_DEFAULT_PLACEHOLDER_NUMBER "0000"

// SIP password until the start message replaces it: the environment setting below when present, else
// the build's default. Never logged in clear.
#define SIP_PASSWORD_SETTING "VOIP_SIP_PASSWORD"
#ifndef SIP_DEFAULT_PASSWORD
#define SIP_DEFAULT_PASSWORD "7315"
#endif

enum { SIP_CODEC_MAX = 4 };

struct SipInfo {
    char auth_name[16];
    char auth_password[16];
    std::atomic<uint8_t> use_proxy;   // set by the start wait, read by the dial
    uint32_t proxy_port;
    char proxy_addr[256];
    uint32_t default_expire;          // seconds
    uint32_t registered;              // 1 after a registration result, 0 after a failure
    uint32_t registrar_port;
    char registrar_addr[128];
    int32_t codec_pt[SIP_CODEC_MAX];  // payload types, -1 ends the list
    char codec_name[SIP_CODEC_MAX][64];
    uint32_t sip_port;
    uint32_t rtp_port;
    char my_ip_addr[128];
    char my_tel_number[128];
    char hw_version[128];
    char fw_version[128];
    char sw_version[128];
    uint32_t auth_flag;               // 1: the four Authorization texts below are valid
    char auth_user[101];
    char auth_realm[101];
    char auth_nonce[101];
    char auth_response[101];
};

extern SipInfo g_SipInfo;
extern SipInfo *g_pSipInfo;

// Zeroes the record (every text empty).
void SipInfo_clear(SipInfo *info);

// Fills the defaults (ports by gSystemModel, codecs, own number, account, versions); returns 0.
int sip_main_getconf(void);
// Takes over the start message's values; returns 0.
int mmiTosipconf(const MmiSip_sipStart_msg_Type *msg);
// Replaces the own number here and in the SIP adapter; returns 0.
int change_telnumber(const char *tel);
// Prints the task's test switches.
int sip_printRtpState(void);

// The placeholder number, read from its setting by sip_main_getconf (the default before that).
const char *sipcfg_placeholderNumber(void);

// Writes a masked copy of `secret` (one '*' per character, at most out_size - 1) into out.
void sipcfg_mask(char *out, unsigned out_size, const char *secret);
