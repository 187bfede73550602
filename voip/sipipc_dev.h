// The MMI's device requests 0x800D-0x802C: each handler takes the received request, reads its payload
// and calls one operation of the media handler, the registration supervisor or the SIP configuration,
// or writes a switch. 0 success, -1 failure.
#pragma once
#include "sipipc.h"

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

// Links the call control's state (call record, system model, registration mode, start and call-test
// flags) to the media handler; start-up calls it before the media handler starts.
void sip_linkMedia(void);
