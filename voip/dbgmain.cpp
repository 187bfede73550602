// Module 18 "SIP" of the log and debug service.
#include "dbgmain.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dbg_sip.h"
#include "epthandler.h"
#include "polyhandler.h"

// The console commands; HELP lists them in this order. Help texts are shown as they stand.
const SipDbgCmd g_sipDbgCmdTable[] = {
    {"HELP", "Print Help", sip_cmd_help},
    {"EPT", "EndPoint Start up and query Status", sip_cmd_eptStartup},
    {"RING", "Ring Tone Start/Stop", sip_cmd_ringtone},
    {"PROG", "Progress Tone Start/Stop", sip_cmd_progressTone},
    {"KEY", "keyTone play", sip_cmd_keyTone},
    {"STACK", "stack trace on/off", sip_cmd_stack_trace},
    {"RTP", "RTP Statistics on/off", sip_cmd_rtp_stats},
    {"LB", "LoopBack Test on/off", sip_cmd_loopback_test},
    {"SETDB", "set DSP hardware/software db Setting", sip_cmd_setdb},
    {"SETDV", "set device Setting(handset/headset)", sip_cmd_setdv},
    {"SETEPT", "set endpoint Power Level", sip_cmd_setept},
    {"AEC", "Acoustic Echo Canceller On/Off", sip_cmd_aec},
    {"AECCNG", "set, query Acoustic Echo Canceller Configure", sip_cmd_aecCng},
    {"MSGSIZE", "query sipipc msg size", sip_cmd_msgSize},
    {"ST", "set sidetone On/Off", sip_cmd_sidetone},
    {"CT", "codec test (G.711U, G.711A, G.729A", sip_cmd_codecTest},
    {"SF", "show sleep mode flag ", sip_cmd_sleepFlag},
    {"NOISE", "set noise level in Voice Stream ", sip_cmd_comfortNoise},
    {"SS", "SIP State ", sip_cmd_callState},
    {nullptr, nullptr, nullptr},
};

// Brings the log service up, then registers this module; each failure is printed to standard
// output with its error text and gives -1, and success gives 0.
int sip_dbg_init(void)
{
    if (s_dbg_init() < 0) {
        // Taken at once, before printf can change errno.
        int e = errno;
        printf("s_dbg_init() failed !!! (errno=%d, error=%s)\n", e, strerror(e));
        return -1;
    }
    S_DBG_MODULE reg;
    // Zeroed first so every field not set below reaches the service as 0.
    memset(&reg, 0, sizeof reg);
    reg.id = S_DBG_ID_SIP;
    // Four bytes: the three letters and their ending zero.
    memcpy(reg.tag, "SIP", 4);
    // Colours outside 0..7: the service's defaults apply.
    reg.tag_color = 8;
    for (int32_t &c : reg.level_color)
        c = 8;
    reg.cmd_proc = s_dbg_cmd_token(sip_cmd_proc);
    reg.exit_proc = s_dbg_exit_token(sip_exit_proc);
    // A nonzero result is printed as an error number through strerror.
    int rc = s_dbg_module_init(&reg);
    if (rc != 0) {
        printf("s_dbg_module_init() failed !!! (errno=%d, error=%s)\n", rc, strerror(rc));
        return -1;
    }
    return 0;
}

// Takes the first word of the line, looks it up in the table and runs the first matching handler
// with the whole line, ignoring what the handler returns; for "RING 1" the word is "RING" and
// sip_cmd_ringtone gets "RING 1".
int sip_cmd_proc(S_DBG_MSG *msg)
{
    if (msg == nullptr || msg->kind != S_DBG_KIND_CMD)
        return -1;
    // The first word of the line, bounded by the text field.
    char word[S_DBG_TEXT_SIZE];
    size_t n = 0;
    // A word is cut at S_DBG_TEXT_SIZE - 1 characters so the buffer always keeps room for its
    // ending zero.
    while (n < sizeof word - 1 && msg->text[n] != '\0' && !isspace(static_cast<unsigned char>(msg->text[n]))) {
        word[n] = msg->text[n];
        n++;
    }
    word[n] = '\0';
    // An empty first word (an empty line, or one that starts with white space) matches nothing and
    // falls through to the error line.
    if (n > 0) {
        for (const SipDbgCmd *c = g_sipDbgCmdTable; c->name != nullptr; c++) {
            if (s_dbg_str_equal(word, c->name)) {
                c->handler(msg->text);
                return 0;
            }
        }
    }
    S_DBG(S_DBG_ID_DBG, 0, "invalid command !!!");
    return -1;
}

// Runs its three shutdown steps in this order and returns 0 whatever they do.
int sip_exit_proc(void)
{
    poly_exitPolyProc();
    ept_detachDevice();
    ept_deleteStream();
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>SIPMAIN is Terminated..  EndPoint Stream is Terminated.. ^^)v");
    return 0;
}
