// Interim media handler operations and device requests: each answers failure and logs what is missing.
#include "interim_media.h"

#include "s_debug.h"

// Logs one level-1 line under the SIP module naming the enclosing function through __func__, so
// every call says which media operation is missing.
#define MEDIA_MISSING() S_DBG(S_DBG_MOD_SIP, 1, "<VoIP>%s: media handler not built in", __func__)
// The same for device requests, under the <VoIP_Interface> tag.
#define DEVREQ_MISSING() S_DBG(S_DBG_MOD_SIP, 1, "<VoIP_Interface>%s: device request not built in", __func__)

// Both flags start at 0 and nothing here sets them, so any thread polling them sees no music or
// key tone playing.
std::atomic<int32_t> gStartMusicFlag{0};
std::atomic<int32_t> gKeyToneFlag{0};

// Gives null for every number, so no directory address is ever found.
const char *get_ip_from_tel(const char *) { MEDIA_MISSING(); return nullptr; }
// Answers -1 for every payload type, 0, 8 and 18 included.
int ept_setCodec(int) { MEDIA_MISSING(); return -1; }
// The request is left as it came; nothing is deciphered and no stream starts.
int ept_rtpStart(rtpStart *) { MEDIA_MISSING(); return -1; }
int ept_rtpStop(void) { MEDIA_MISSING(); return -1; }

// Each device request below ignores its request, logs one line and answers -1.
int SET_MUTEMODE(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
// gKeyToneFlag stays 0, as no key tone starts.
int PLAY_KEYTONE(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int CHANGE_KEYVOLUME(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int PLAY_RINGTONE(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int CHANGE_RINGTONETYPE(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int CHANGE_RINGTONEVOLUME(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int PLAY_PROGRESSTONE(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int CHANGE_ECHOMODE(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int CHANGE_VOICEVOLUME(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int CHANGE_BINDDEVICE(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int CHANGE_PHONEMODE(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
// Sleep requests change nothing either; no sleep state is kept here.
int SET_EPTSLEEPMODE(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int SET_EPTDEEPSLEEPMODE(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int SET_TELNUMBER(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int SET_RESETALL(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int PHONETEST(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int PLAY_MOH(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int SEND_DTMF_REQ(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int LINK_STATUS_IND(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int SYSTEM_MODEL_IND(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int CHANGE_BASEVOLUME(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int CHANGE_RINGBASEVOLUME(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int CHANGE_SIDETONEVOLUME(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int CHANGE_PKTPERIOD(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int SET_EPTPARAM(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int SET_EPTSTATE(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int CHANGE_SMSVOLUME(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int CHANGE_TONE(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
int SET_DEBUGFILTER(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
// gStartMusicFlag is not raised.
int PLAY_STARTMUSIC(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
// Like the others, answers -1 whatever the request holds.
int SET_EPT_AUS(const MmiSip_ipc_msg_type *) { DEVREQ_MISSING(); return -1; }
