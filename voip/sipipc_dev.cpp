// The MMI's device requests: payload readers and the operation each one reaches.
#include "sipipc_dev.h"

#include <cstring>

#include "Qel_app.h"
#include "epthandler.h"
#include "s_debug.h"
#include "sipcfg.h"

namespace {

// Holds the handlers that the dispatcher's device table reaches for ids from 0x800D on. Each reads
// its arguments through byteAt and wordAt, at byte offsets counted from the start of the message,
// and calls one endpoint or configuration operation. Most pass the operation's return code through
// result, which logs the handler's own line and gives -1 when the code was -1, else 0. The
// dispatcher then logs the table's line as well on failure.
uint8_t byteAt(const MmiSip_ipc_msg_type *req, size_t off)
{
    // Offsets count from byte 0 of the message while raw starts at byte 12, hence the subtraction;
    // off must be at least 12.
    return req->msg.raw[off - 12];
}

// Payload words are in the host's byte order, read from their offsets.
uint32_t wordAt(const MmiSip_ipc_msg_type *req, size_t off)
{
    uint32_t w;
    // memcpy reads the word at any offset without relying on alignment.
    std::memcpy(&w, req->msg.raw + (off - 12), sizeof w);
    return w;
}

// The handler's result: -1 exactly when the operation failed, after the handler's own line.
int result(int rc, const char *failLine)
{
    // Only -1 counts as failure; any other code, other negatives included, becomes 0.
    if (rc == -1) {
        S_DBG(S_DBG_MOD_SIP, 1, "%s", failLine);
        return -1;
    }
    return 0;
}

}  // namespace

int SET_MUTEMODE(const MmiSip_ipc_msg_type *req)
{
    // The operation's result is not read, so this request always reports success.
    ept_setMuteMode(byteAt(req, 12));
    return 0;
}

int PLAY_KEYTONE(const MmiSip_ipc_msg_type *req)
{
    // The byte at 13 is passed first and the byte at 12 second.
    return result(ept_playDTMFTone(byteAt(req, 13), byteAt(req, 12)),
                  "<VoIP_Interface>ERROR!! DTMF Tone Generation Fail...   '_')/");
}

int CHANGE_KEYVOLUME(const MmiSip_ipc_msg_type *req)
{
    return result(ept_keyVolumeChange(byteAt(req, 12)), "<VoIP_Interface>ERROR!! Key Volume Change Fail....   '_')/");
}

int PLAY_RINGTONE(const MmiSip_ipc_msg_type *req)
{
    return result(ept_playRingTone(byteAt(req, 12), byteAt(req, 13)),
                  "<VoIP_Interface>ERROR Ring Tone Generation/Stop Fail...   '_')/");
}

int CHANGE_RINGTONETYPE(const MmiSip_ipc_msg_type *req)
{
    return result(ept_ringToneTypeChange(byteAt(req, 12)),
                  "<VoIP_Interface>ERROR!! Ring Tone Type Chagne Fail...   '_')/");
}

int CHANGE_RINGTONEVOLUME(const MmiSip_ipc_msg_type *req)
{
    return result(ept_ringToneVolumeChange(byteAt(req, 12)),
                  "<VoIP_Interface>ERROR!! Ring Tone Generation/Stop Fail...   '_')/");
}

int PLAY_PROGRESSTONE(const MmiSip_ipc_msg_type *req)
{
    return result(ept_playProgressTone(byteAt(req, 12), byteAt(req, 13)),
                  "<VoIP_Interface>ERROR!!  Progress Tone Generation/Stop Fail...   '_')/");
}

int CHANGE_ECHOMODE(const MmiSip_ipc_msg_type *req)
{
    return result(ept_setEchoCancel(byteAt(req, 12)),
                  "<VoIP_Interface>ERROR!! Echo Cancellation ON/OFF Fail...   '_')/");
}

int CHANGE_VOICEVOLUME(const MmiSip_ipc_msg_type *req)
{
    return result(ept_voiceVolumeChange(byteAt(req, 12)),
                  "<VoIP_Interface>ERROR!! Voice Volume Change Fail...   '_')/");
}

int CHANGE_BINDDEVICE(const MmiSip_ipc_msg_type *req)
{
    return result(ept_changeDevice(byteAt(req, 12)), "<VoIP_Interface>ERROR!! Device Change Fail...   '_')/");
}

int CHANGE_PHONEMODE(const MmiSip_ipc_msg_type *req)
{
    return result(ept_speakerPhoneMode(byteAt(req, 12)),
                  "<VoIP_Interface>ERROR!! Set SpeakerPhone Mode Fail...   '_')/");
}

int SET_EPTSLEEPMODE(const MmiSip_ipc_msg_type *req)
{
    // Only the word 0xFEFF asks for 255; every other value, 0 included, passes 0.
    const uint8_t request = wordAt(req, 12) == 0xFEFF ? 255 : 0;
    return result(ept_setSleepMode(request), "<VoIP_Interface>ERROR!! Set EPT Sleep Mode Fail...   '_')/");
}

int SET_EPTDEEPSLEEPMODE(const MmiSip_ipc_msg_type *)
{
    return result(ept_setDeepSleepMode(), "<VoIP_Interface>ERROR!! Set EPT Deep Sleep Mode Fail...   '_')/");
}

int SET_TELNUMBER(const MmiSip_ipc_msg_type *req)
{
    // The text ends at its NUL; a longer one is cut to what the configuration record holds.
    char tel[sizeof g_SipInfo.my_tel_number];
    std::memcpy(tel, req->msg.raw, sizeof tel - 1);
    // Terminates the copy at the field's last byte.
    tel[sizeof tel - 1] = '\0';
    change_telnumber(tel);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP_Interface>Change Tel Number Message (%s)", tel);
    return 0;
}

int SET_RESETALL(const MmiSip_ipc_msg_type *req)
{
    // Five words at 12-28, two bytes at 32 and 33, then two words at 36 and 40; bytes 34 and 35
    // are skipped.
    const uint32_t ringType = wordAt(req, 12), ringVolume = wordAt(req, 16), keyType = wordAt(req, 20);
    const uint32_t keyVolume = wordAt(req, 24), callVolume = wordAt(req, 28);
    const uint8_t vibratorMode = byteAt(req, 32), bindingDeviceID = byteAt(req, 33);
    // Logs its own line and returns -1 without result(); the request values are logged only on
    // success.
    if (ept_resetAllConfig(ringType, ringVolume, keyType, keyVolume, callVolume, vibratorMode, bindingDeviceID,
                           wordAt(req, 36), wordAt(req, 40)) == -1) {
        S_DBG(S_DBG_MOD_SIP, 1, "<VoIP_Interface>ERROR!! reset All Request Fail...   '_')/");
        return -1;
    }
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP_Interface>reset All Requeset [ringType : %02x, ringVolume : %02x, keyType : %02x]",
          ringType, ringVolume, keyType);
    S_DBG(S_DBG_MOD_SIP, 3,
          "<VoIP_Interface>[keyVolume : %02x, callVolume : %02x, vibratorMode : %02x, bindingDeviceID : %02x]",
          keyVolume, callVolume, vibratorMode, bindingDeviceID);
    return 0;
}

int PHONETEST(const MmiSip_ipc_msg_type *req)
{
    const uint8_t menu = byteAt(req, 12), submenu = byteAt(req, 13);
    int rc = 0;
    // Menu 1 drives the loopback (submenu 1 starts it, 2 stops it). Any other submenu, menu 5 and
    // an unknown menu leave rc at 0, so they return 0.
    if (menu == 1) {
        if (submenu == 1)
            rc = ept_loopbackStart();
        else if (submenu == 2)
            rc = ept_loopbackStop();
    } else if (menu == 5) {
        // Submenu 1 sets the side-tone flag to 0 and submenu 2 sets it to 1, matching the log's 0
        // for on and 1 for off; other submenus leave it as it is.
        if (submenu == 1)
            gSTFlag = 0;
        else if (submenu == 2)
            gSTFlag = 1;
        S_DBG(S_DBG_MOD_SIP, 4, "<VoIP_Interface>Set Sidetone Status : %02x (0x00 : On 0x01 : Off)", gSTFlag.load());
    } else {
        S_DBG(S_DBG_MOD_SIP, 1, "<VoIP_Interface> Invalid Message ID in PHONETEST (%02x)", menu);
    }
    if (rc == -1) {
        S_DBG(S_DBG_MOD_SIP, 1, "<VoIP_Interface>ERROR!! Phone Test Fail.. (menu : %02x, submenu %02x)", menu, submenu);
        return -1;
    }
    S_DBG(S_DBG_MOD_SIP, 4, "<VoIP_Interface>Phone Test Start (menu : %02x, submenu %02x) ^^)v  ", menu, submenu);
    return 0;
}

int PLAY_MOH(const MmiSip_ipc_msg_type *)
{
    return result(ept_playMOHReq(), "<VoIP_Interface>ERROR Play MOH Fail...   '_')/");
}

int SEND_DTMF_REQ(const MmiSip_ipc_msg_type *req)
{
    return result(ept_SendDtmfReq(byteAt(req, 12), byteAt(req, 13)),
                  "<VoIP_Interface>ERROR!! Send Dtmf request Fail...   '_')/");
}

int LINK_STATUS_IND(const MmiSip_ipc_msg_type *req)
{
    return result(linkStatusInd(byteAt(req, 12)), "<VoIP_Interface>ERROR!! Link Status Fail...   '_')/");
}

int SYSTEM_MODEL_IND(const MmiSip_ipc_msg_type *req)
{
    return result(systemModelInd(byteAt(req, 12)), "<VoIP_Interface>ERROR!! System Model Fail...   '_')/");
}

int CHANGE_BASEVOLUME(const MmiSip_ipc_msg_type *req)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP_Interface>Change Base Volume (level : %02x)", byteAt(req, 12));
    return result(ept_baseVolumeChange(byteAt(req, 12)),
                  "<VoIP_Interface>ERROR!! BASE Volume Change Fail...   '_')/");
}

int CHANGE_RINGBASEVOLUME(const MmiSip_ipc_msg_type *req)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP_Interface>Change Ring Base Volume (level : %02x)", byteAt(req, 12));
    return result(ept_ringBaseVolumeChange(byteAt(req, 12)),
                  "<VoIP_Interface>ERROR!! RING Volume Change Fail...   '_')/");
}

int CHANGE_SIDETONEVOLUME(const MmiSip_ipc_msg_type *req)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP_CHANGE_SIDETONEVOLUME ::::::::::::%d   '_')/", byteAt(req, 12));
    return result(ept_SideToneVolumeChange(byteAt(req, 12)),
                  "<VoIP_Interface>ERROR!! Side Tone Volume Change Fail...   '_')/");
}

int CHANGE_PKTPERIOD(const MmiSip_ipc_msg_type *req)
{
    // As with the mute mode, the result is not read and 0 is returned.
    ept_setPktPeriod(byteAt(req, 12));
    return 0;
}

int SET_EPTPARAM(const MmiSip_ipc_msg_type *req)
{
    // Nine consecutive words, bytes 12 to 47, passed in order.
    return result(ept_initConfig3(wordAt(req, 12), wordAt(req, 16), wordAt(req, 20), wordAt(req, 24),
                                  wordAt(req, 28), wordAt(req, 32), wordAt(req, 36), wordAt(req, 40),
                                  wordAt(req, 44)),
                  "<VoIP_Interface>ERROR!! Set EPT Param Fail...   '_')/");
}

int SET_EPTSTATE(const MmiSip_ipc_msg_type *req)
{
    // The word is reinterpreted as signed for the call.
    return result(ept_setEPTstate(static_cast<int32_t>(wordAt(req, 12))),
                  "<VoIP_Interface>ERROR!! Set EPT State Fail...   '_')/");
}

int CHANGE_SMSVOLUME(const MmiSip_ipc_msg_type *req)
{
    return result(ept_smsVolumeChange(byteAt(req, 12)),
                  "<VoIP_Interface>ERROR!! SMS Volume Change Fail...   '_')/");
}

int CHANGE_TONE(const MmiSip_ipc_msg_type *req)
{
    uint8_t b[10];
    // Ten bytes, offsets 12 to 21, passed in order.
    for (size_t n = 0; n < 10; n++)
        b[n] = byteAt(req, 12 + n);
    return result(ept_ToneChange(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9]),
                  "<VoIP_Interface>ERROR!! Tone Change Fail....   '_')/");
}

int SET_DEBUGFILTER(const MmiSip_ipc_msg_type *req)
{
    // The module mask comes from the word at 12, the level mask from the word at 16 and the on
    // byte from byte 20; the result is always 0.
    s_dbg_capture_modules = wordAt(req, 12);
    s_dbg_capture_levels = wordAt(req, 16);
    s_dbg_capture_on = byteAt(req, 20);
    return 0;
}

int PLAY_STARTMUSIC(const MmiSip_ipc_msg_type *)
{
    return result(ept_phoneStartMusic(19), "<VoIP_Interface>ERROR!! play start music Fail....   '_')/");
}

int SET_EPT_AUS(const MmiSip_ipc_msg_type *)
{
    return result(ept_setPlatformAus(), "<VoIP_Interface>ERROR!! AUS setEptPlatform Fail..\t-_-)/");
}
