// Operations of the media handler and the MMI's device requests that the call control calls. Until they
// are in the tree, the definitions in interim_media.cpp answer failure and log what is missing.
#pragma once
#include <atomic>
#include <cstdint>

#include "sipipc.h"

// 1 while start or end music / a key tone plays: the call thread then polls instead of blocking.
extern std::atomic<int32_t> gStartMusicFlag;
extern std::atomic<int32_t> gKeyToneFlag;

// Address text of the number directory's entry for tel, or null.
const char *get_ip_from_tel(const char *tel);
// Codec of the next stream modify, by payload type (0, 8, 18); 0.
int ept_setCodec(int codecValue);
// Starts the voice stream (may decipher the key blocks in place); 0 / -1.
int ept_rtpStart(rtpStart *req);
// Stops the voice stream; 0 / -1.
int ept_rtpStop(void);

// The MMI's device requests 0x800D-0x802C: each takes the received request, 0 success, -1 failure.
int SET_MUTEMODE(const MmiSip_ipc_msg_type *req);
int PLAY_KEYTONE(const MmiSip_ipc_msg_type *req);
int CHANGE_KEYVOLUME(const MmiSip_ipc_msg_type *req);
int PLAY_RINGTONE(const MmiSip_ipc_msg_type *req);
int CHANGE_RINGTONETYPE(const MmiSip_ipc_msg_type *req);
int CHANGE_RINGTONEVOLUME(const MmiSip_ipc_msg_type *req);
int PLAY_PROGRESSTONE(const MmiSip_ipc_msg_type *req);
int CHANGE_ECHOMODE(const MmiSip_ipc_msg_type *req);
int CHANGE_VOICEVOLUME(const MmiSip_ipc_msg_type *req);
int CHANGE_BINDDEVICE(const MmiSip_ipc_msg_type *req);
int CHANGE_PHONEMODE(const MmiSip_ipc_msg_type *req);
int SET_EPTSLEEPMODE(const MmiSip_ipc_msg_type *req);
int SET_EPTDEEPSLEEPMODE(const MmiSip_ipc_msg_type *req);
int SET_TELNUMBER(const MmiSip_ipc_msg_type *req);
int SET_RESETALL(const MmiSip_ipc_msg_type *req);
int PHONETEST(const MmiSip_ipc_msg_type *req);
int PLAY_MOH(const MmiSip_ipc_msg_type *req);
int SEND_DTMF_REQ(const MmiSip_ipc_msg_type *req);
int LINK_STATUS_IND(const MmiSip_ipc_msg_type *req);
int SYSTEM_MODEL_IND(const MmiSip_ipc_msg_type *req);
int CHANGE_BASEVOLUME(const MmiSip_ipc_msg_type *req);
int CHANGE_RINGBASEVOLUME(const MmiSip_ipc_msg_type *req);
int CHANGE_SIDETONEVOLUME(const MmiSip_ipc_msg_type *req);
int CHANGE_PKTPERIOD(const MmiSip_ipc_msg_type *req);
int SET_EPTPARAM(const MmiSip_ipc_msg_type *req);
int SET_EPTSTATE(const MmiSip_ipc_msg_type *req);
int CHANGE_SMSVOLUME(const MmiSip_ipc_msg_type *req);
int CHANGE_TONE(const MmiSip_ipc_msg_type *req);
int SET_DEBUGFILTER(const MmiSip_ipc_msg_type *req);
int PLAY_STARTMUSIC(const MmiSip_ipc_msg_type *req);
int SET_EPT_AUS(const MmiSip_ipc_msg_type *req);
