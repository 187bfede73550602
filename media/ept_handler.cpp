// Media handler start-up and configuration, sleep modes, mute, echo canceller, comfort noise, codec
// test, packet period, status dump and the endpoint's release; the link to the call control.
#include "ept_internal.h"
#include "eptdrv.h"
#include "halaudio.h"
#include "polyhandler.h"
#include "s_debug.h"

#include <cstdio>
#include <cstring>

std::atomic<int32_t> gStartMusicFlag{0};
std::atomic<int32_t> gKeyToneFlag{0};
// eptState is set only through ept_setEPTstate. In registration mode 2, ept_setSleepMode counts 0
// or 1 as idle.
std::atomic<int32_t> eptState{0};

namespace {

// Call-control callbacks. The pointer is null until ept_setTaskLink, and every ept:: accessor
// falls back to a fixed default when the link or its callback is missing.
const EptTaskLink *g_link = nullptr;

// Ring volume levels 1..10 and side-tone settings in dB.
int32_t ringLevelDb(uint32_t level) { return -21 + 3 * (static_cast<int32_t>(level) - 1); }
// A side-tone setting is one byte, as the side-tone request carries it: a wider word from the start
// message leaves the level as it is.
void takeSidetone(uint32_t setting) {
  // Setting 6 gives 0 dB and 255 gives 996. Setting 256 leaves the level unchanged.
  if (setting <= 255)
    volumeParam.sidetone_level = static_cast<int32_t>(setting) * 4 - 24;
}

// Transmit gains in dB for indexes 0..7, one table per device, used by ept_initConfig3.
constexpr int32_t kHandsetTx[8] = {0, 2, 4, 6, 8, 10, 12, 14};
constexpr int32_t kSpeakerTx[8] = {4, 6, 8, 10, 12, 14, 16, 18};
constexpr int32_t kHeadsetTx[8] = {-6, -3, 0, 3, 6, 9, 12, 15};

// A transmit index 0..7 gives its table's gain; another index leaves the gain and logs it.
void txGain(int32_t *gain, const int32_t *table, uint32_t index, const char *name) {
  // An out-of-range index logs and returns, so the previous gain stays in force.
  if (index > 7) {
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! %s index out of range : %u '_')/", name, index);
    return;
  }
  *gain = table[index];
}

// The packet period in ms, or -1 outside 10..60 ms (computed wide: a flag from the MMI is any word).
int32_t periodOf(uint32_t flag, int64_t base) {
  // Flag 2 with base 20 gives 40 ms, and flag 5 gives 70, which is rejected. With base 0, flag 0
  // gives 0, which is rejected too. Even the largest flag times 10 fits in int64_t.
  int64_t ms = static_cast<int64_t>(flag) * 10 + base;
  if (ms < 10 || ms > 60) {
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! packet period out of range (flag : %u) '_')/", flag);
    return -1;
  }
  return static_cast<int32_t>(ms);
}

// Steps 1 to 5 of the start message's settings, shared with the reset-all request.
void takeLevels(uint32_t ringType, uint32_t ringVolume, uint32_t keyType, uint32_t keyVolume, uint32_t callVolume,
                uint32_t headsetLevel, uint32_t speakerVolume) {
  // Each setting is checked against its own range, and an out-of-range value keeps the old one.
  // The three voice volumes are stored without any check.
  if (ringType <= 24)
    volumeParam.ringTone.ringType = static_cast<int32_t>(ringType);
  if (ringVolume >= 1 && ringVolume <= 10)
    volumeParam.ringTone.ringVolume = ringLevelDb(ringVolume);
  if (keyType <= 3)
    volumeParam.keyTone.keytoneType = static_cast<int32_t>(keyType);
  if (keyVolume <= 5) {
    volumeParam.keyTone.keytoneLevel = static_cast<int32_t>(keyVolume);
    ept_keyVolumeToDb(gCurDevice.load(), 0, static_cast<int>(keyVolume));
  }
  volumeParam.handsetVolume = static_cast<int32_t>(callVolume);
  volumeParam.voiceVolume.speakerVolume = static_cast<int32_t>(speakerVolume);
  volumeParam.headsetVolume = static_cast<int32_t>(headsetLevel);
}

} // namespace

// Only the pointer is stored, so the caller's link must outlive every later call through it.
void ept_setTaskLink(const EptTaskLink *link) { g_link = link; }

namespace ept {

// Without a link, the call state, model, start flag and test model read 0, while the registration
// mode reads 1.
int callState() { return g_link && g_link->callState ? g_link->callState() : 0; }
void setCallState(int state) {
  if (g_link && g_link->setCallState)
    g_link->setCallState(state);
}
uint8_t systemModel() { return g_link && g_link->systemModel ? g_link->systemModel() : 0; }
uint8_t registrationMode() { return g_link && g_link->registrationMode ? g_link->registrationMode() : 1; }
int sipMainStarted() { return g_link && g_link->sipMainStarted ? g_link->sipMainStarted() : 0; }
int callTestModel() { return g_link && g_link->callTestModel ? g_link->callTestModel() : 0; }

// Writes parameters on endpoint 0, passing the address of this local copy of the value.
int setParm(uint32_t parm, int32_t value) { return eptdrv_setParm(0, parm, &value); }

// Level 0 gives the first row, and levels 1..rows give row level-1. Anything else logs and returns
// false, leaving *out untouched. With 14 rows, for example, level 15 returns false.
bool gainAt(const int32_t *table, int rows, int level, const char *name, int32_t *out) {
  if (level == 0) {
    *out = table[0];
    return true;
  }
  if (level < 1 || level > rows) {
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! %s has no row for level %d, gain unchanged '_')/", name, level);
    return false;
  }
  *out = table[level - 1];
  return true;
}

int setBoundOutputGain(int32_t value) {
  return setParm(gCurDevice.load() == 1 ? EPTPARM_HW_AUX_GAIN : EPTPARM_HW_EAR_GAIN, value);
}

// Quiets the bound device: the headset's aux output goes to -1000, and the handset's ear gain to
// -18.
void setIdleOutputGain() {
  if (gCurDevice.load() == 1)
    setParm(EPTPARM_HW_AUX_GAIN, -1000);
  else
    setParm(EPTPARM_HW_EAR_GAIN, -18);
}

bool playerBusy() { return poly_Status() != 0; }

void boundDevicePreset() {
  if (gCurDevice.load() == 1)
    poly_setHeadsetDac();
  else
    poly_setHandsetDac();
}

// Routes audio to the handset only while a headset is bound, without changing gCurDevice. The next
// ept_bindDevice therefore restores the headset.
void pathToHandsetForPlayer() {
  if (gCurDevice.load() != 1)
    return;
  if (setParm(EPTPARM_AUDIO_ROUTE, 0) != 0)
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT>Change Device Mode Fail... '_')/");
}

} // namespace ept

// ---- Start-up and configuration --------------------------------------------------------------------

namespace {
// What the start-up made of the endpoint while it stays open: a second start-up (the debug console's
// "EPT on") makes only what is missing, so no stream is created twice and no open socket is lost.
std::atomic<bool> g_streamUp{false};
// Cleared again by ept_deleteStream and ept_detachDevice when the driver call succeeds. On a
// repeat start, attaching is then retried.
std::atomic<bool> g_deviceAttached{false};
} // namespace

int ept_init(void) {
  printf("ept_init \n");
  fflush(stdout);
  // An endpoint already open means the handler is up: its sockets, stream, levels and gains stay.
  const bool fresh = eptdrv_fd() == -1;
  // A fresh start clears both flags, sets digital power, sets up the device and the volume
  // defaults, clears the RTP statistics and programs the hold tone. A repeat start only makes what
  // is missing and starts the player again.
  if (fresh) {
    g_streamUp = false;
    g_deviceAttached = false;
  }
  uint32_t zero = 0;
  // The open runs on every start. Its failure returns -1 before any other step.
  if (eptdrv_open(0, 0, &zero) != 0) {
    S_DBG(S_DBG_MOD_SIP, 0, "<EPT_H>ERROR! Could not start the endpoint  '_')/");
    return -1;
  }
  if (fresh && halaudio_setPower(EPTPOW_ONLY_DIGITAL) != 0)
    S_DBG(S_DBG_MOD_SIP, 0, "<EPT_H>ERROR! Could not change the endpoint power level  '_')/");
  // When the stream is already up, no create is tried, and only the combined error message is
  // logged.
  if (g_streamUp || ept_createStream() != 0) {
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR! Could not Create EPT Stream OR already Created  '_')/");
  } else {
    g_streamUp = true;
    S_DBG(S_DBG_MOD_SIP, 3, "<EPT_H>Create Stream Success  ^^)v");
  }
  if (!g_deviceAttached) {
    if (ept_attachDevice(0) != 0) {
      S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! Could not attach device_%d  '_')/", 0);
    } else {
      g_deviceAttached = true;
      S_DBG(S_DBG_MOD_SIP, 3, "<EPT_H>Attach device_%d Success ^^)v", 0);
    }
  }
  // The player gets the side-tone handler before poly_init, on every start.
  poly_setSidetoneHandler(ept_setSidetone);
  poly_init();
  if (fresh) {
    // ept_initVolumeParam resets the whole record after device set-up. On a fresh start this drops
    // any levels taken earlier, for example by ept_initConfig.
    ept_setDeviceToInit();
    ept_initVolumeParam();
    memset(g_rtpStatsHistory, 0, sizeof g_rtpStatsHistory);
  }
  S_DBG(S_DBG_MOD_SIP, 3, "<EPT_H>ept handler start success  ^^)v ");
  // A repeat start ends here with 0 and does not program the hold tone again.
  if (!fresh)
    return 0;
  if (ept_programHoldTone() == 0)
    S_DBG(S_DBG_MOD_SIP, 3, "<EPT_H>ept handler  tone programing success^^)v ");
  else
    S_DBG(S_DBG_MOD_SIP, 3, "<EPT_H>ept handler  tone programing failed^^)v ");
  return 0;
}

int ept_initConfig(uint32_t ringType, uint32_t ringVolume, uint32_t keyType, uint32_t keyVolume, uint32_t callVolume,
                   uint8_t, uint8_t, uint32_t headsetLevel, uint32_t speakerVolume, uint32_t pktPeriodFlag,
                   uint32_t sidetoneLevel) {
  takeLevels(ringType, ringVolume, keyType, keyVolume, callVolume, headsetLevel, speakerVolume);
  int32_t ms = periodOf(pktPeriodFlag, 20);
  if (ms > 0)
    packetizationPrd = ms;
  takeSidetone(sidetoneLevel);
  S_DBG(S_DBG_MOD_SIP, 3, "ept_initConfig :sidetone_level : %d,  %d", volumeParam.sidetone_level, sidetoneLevel);
  S_DBG(S_DBG_MOD_SIP, 3, "ept_initConfig : packetizationPrd : %d,  %d", packetizationPrd.load(), pktPeriodFlag);
  S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>Ring Volume : %02x", ringVolume);
  S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>Key Volume : %02x", keyVolume);
  S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>call Volume : %02x", callVolume);
  return 0;
}

// Takes the same level steps as the start message, but leaves the packet period and side tone
// alone.
int ept_resetAllConfig(uint32_t ringType, uint32_t ringVolume, uint32_t keyType, uint32_t keyVolume,
                       uint32_t callVolume, uint8_t, uint8_t, uint32_t headsetLevel, uint32_t speakerVolume) {
  takeLevels(ringType, ringVolume, keyType, keyVolume, callVolume, headsetLevel, speakerVolume);
  return 0;
}

int ept_initConfig3(uint32_t oHandsetVolume, uint32_t oSpeakerVolume, uint32_t oHeadsetVolume, uint32_t handset_tx,
                    uint32_t speaker_tx, uint32_t headset_tx, uint32_t side_tone, uint32_t oPktPrdFlag,
                    uint32_t echo_cancel) {
  // The three volumes are stored unchecked. They are applied when the device's gains are next
  // reapplied.
  volumeParam.handsetVolume = static_cast<int32_t>(oHandsetVolume);
  volumeParam.voiceVolume.speakerVolume = static_cast<int32_t>(oSpeakerVolume);
  volumeParam.headsetVolume = static_cast<int32_t>(oHeadsetVolume);
  S_DBG(S_DBG_MOD_SIP, 3,
        "ept_initConfig3 : sUI.oHandsetVolume = %d, sUI.oSpeakerVolume = %d, sUI.oHeadsetVolume = %d, "
        "Sys_Phone_DB_1 .handset_tx = %d, Sys_Phone_DB_1.speaker_tx = %d, Sys_Phone_DB_1.headset_tx = %d, "
        "Sys_Phone_DB_1.side_tone = %d, sUI.oPktPrdFlag = %d, Sys_Vum_Dsppara.echo_cancel = %d",
        oHandsetVolume, oSpeakerVolume, oHeadsetVolume, handset_tx, speaker_tx, headset_tx, side_tone, oPktPrdFlag,
        echo_cancel);
  // The transmit indexes select from the device tables. echo_cancel only appears in the log.
  takeSidetone(side_tone);
  txGain(&handset_tx_gain, kHandsetTx, handset_tx, "handset_tx");
  txGain(&speaker_tx_gain, kSpeakerTx, speaker_tx, "speaker_tx");
  txGain(&headset_tx_gain, kHeadsetTx, headset_tx, "headset_tx");
  // With either socket open, the new gains are applied at once. Otherwise the next mic-gain call
  // picks them up.
  if (g_rtpSockfd != -1 || g_rtcpSockfd != -1) {
    if (gPhoneMode.load() == 1)
      ept_setSPMicGainTxGain();
    else
      ept_setMicGainTxGain(gCurDevice.load() == 1 ? 2 : 0);
  }
  // This period uses base 0, so flag 2 gives 20 ms, while flags 0 and 7 and above are rejected.
  int32_t ms = periodOf(oPktPrdFlag, 0);
  if (ms > 0)
    packetizationPrd = ms;
  return 0;
}

int ept_setEPTstate(int32_t state) {
  S_DBG(S_DBG_MOD_SIP, 3, "ept_setEPTstate : eptState = %d", state);
  eptState = state;
  return 0;
}

// ---- Sleep modes, power and idle gains ---------------------------------------------------------------

int ept_setSleepMode(uint8_t request) {
  // The lock is held for the whole request. Request 0 tries to sleep, 255 plays the end music, and
  // any other value does nothing.
  std::lock_guard<std::mutex> lk(ept::g_eptLock);
  S_DBG(S_DBG_MOD_SIP, 4, "ept_setSleepMode : g_pCallInfo[0].state : %02x", ept::callState());
  if (request == 0) {
    const uint8_t mode = ept::registrationMode();
    bool idle;
    // Mode 1 counts as idle only with no RTP socket, an idle player and call state 0. Mode 2 uses
    // eptState 0 or 1 in place of the call state. Any other mode returns without changing
    // anything.
    if (mode == 1) {
      idle = g_rtpSockfd == -1 && poly_Status() == 0 && ept::callState() == 0;
    } else if (mode == 2) {
      S_DBG(S_DBG_MOD_SIP, 4, "ept_setSleepMode : (PA_MODE) endpointStatus : %d", eptState.load());
      idle = g_rtpSockfd == -1 && poly_Status() == 0 && (eptState.load() == 0 || eptState.load() == 1);
    } else {
      return 0;
    }
    if (idle) {
      // Stops the progress tone, quiets the bound device and drops to digital-only power.
      ept_playProgressTone(0, 255);
      ept::setIdleOutputGain();
      halaudio_setPower(EPTPOW_ONLY_DIGITAL);
      S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>SET EPTPOW_ONLY_DIGITAL after keyTone Generation... ^^)v");
    } else {
      S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>Pass setSleepMode function. now Active State... ^^)v");
    }
  } else if (request == 255) {
    ept_phoneStartMusic(20);
    S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>Phone End Music play... ^^)v");
  }
  return 0;
}

// No lock is taken here, and the call state is not consulted: only the RTP socket and the player
// decide.
int ept_setDeepSleepMode(void) {
  if (g_rtpSockfd == -1 && poly_Status() == 0) {
    ept::setIdleOutputGain();
    halaudio_setPower(EPTPOW_DEEP_SLEEP);
    S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>SET EPTPOW_DEEP_SLEEP  ^^)v");
  } else {
    S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>ept_setDeepSleepMode function is called.. but now Active State.. ^^)v");
  }
  return 0;
}

// Applies only outside a call, leaving the bound device quiet and the receive gain at -63.
int ept_muteIdleGain(void) {
  if (g_rtpSockfd == -1) {
    ept::setIdleOutputGain();
    ept::setParm(EPTPARAM_RXGAIN, -63);
  }
  return 0;
}

int ept_getPowerLevel(void) { return halaudio_getPower(); }

// ---- Mute, echo canceller, comfort noise, codec test, packet period ---------------------------------

int ept_setMuteMode(uint8_t mode) {
  // Mode 1 stops the progress tone before the socket check, so even a rejected request stops it.
  if (mode == 1) {
    S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H> progress tone stopped.");
    ept_playProgressTone(0, 255);
  }
  if (g_rtpSockfd == -1 || g_rtcpSockfd == -1) {
    S_DBG(S_DBG_MOD_SIP, 4,
          "<EPT_H>ERROR!! Mute Mode Reject... Because RTP and RTCP is not opened '_')/  (flag : %02x)", mode);
    return -1;
  }
  // Mode 1 makes the stream inactive. Mode 2 mutes through gains and the flag, leaving the stream
  // mode alone. Mode 0 reactivates the stream, clears the flag, reapplies gains and cancels the
  // player in states 2 and 3. Any other mode still resends the stream unchanged.
  if (mode == 1) {
    eptStreamParam.mode = EPT_STREAM_INACTIVE;
    ept_playProgressTone(0, 255);
  } else if (mode == 2) {
    g_micMuteFlag = 1;
    if (ept::setParm(EPTPARM_HW_MIC_GAIN, 6) != 0)
      S_DBG(S_DBG_MOD_SIP, 4, "ept_setMuteMode : eptSetDevice Fail");
    if (ept::setParm(EPTPARAM_TXGAIN, -63) != 0)
      S_DBG(S_DBG_MOD_SIP, 4, "ept_setMuteMode : eptSetDevice Fail");
  } else if (mode == 0) {
    eptStreamParam.mode = EPT_STREAM_ACTIVE;
    g_micMuteFlag = 0;
    if (g_rtpSockfd != -1)
      ept_speakerPhoneMode(gPhoneMode.load() == 1 ? 17 : 0);
    int st = poly_Status();
    if (st == 2 || st == 3) {
      S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>Poly is Canceled in setMuteMode");
      poly_cancel();
    }
  }
  S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>Set Mute Mode : %02x", mode);
  // The stream update's result is not checked, and the request returns 0.
  eptdrv_modifyStream(g_streamId, &eptStreamParam);
  return 0;
}

int ept_setEchoCancel(uint8_t flag) {
  // Power drops to digital-only first. 255 turns echo cancelling off, and any other flag turns it
  // on.
  halaudio_setPower(EPTPOW_ONLY_DIGITAL);
  ept::setParm(EPTPARM_ECHO_CANCEL, flag == 255 ? 0 : 1);
  return 0;
}

// Operation 1 returns the mode that was read, or -1 when the read fails. Every other operation
// returns -1.
int ept_aec_cng(int operation, int value) {
  if (operation == 1) {
    int32_t mode = -1;
    if (eptdrv_getParm(0, EPTPARM_AEC_CNG, &mode) != 0) {
      S_DBG(S_DBG_MOD_SIP, 1, "<EPT>Quering EPTPARAM_AEC_CNG is Failed... '_')/");
      return -1;
    }
    return mode;
  }
  if (operation == 2) {
    // The endpoint offers no way to set the comfort-noise mode: the set always fails.
    if (value < 1 || value > 3)
      S_DBG(S_DBG_MOD_SIP, 4, "Invalid Value : %02x", value);
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT>Setting EPTPARAM_AEC_CNG is Failed... '_')/");
    return -1;
  }
  return -1;
}

int ept_setComfortNoise(int id) {
  // An id outside 0..2 becomes 0 and is still sent to the stream.
  if (id >= 0 && id <= 2) {
    eptStreamParam.comfortNoise = static_cast<uint32_t>(id);
  } else {
    S_DBG(S_DBG_MOD_DBG, 4, "<EPT>Invalid ID in Comforing Noise : %02x", id);
    eptStreamParam.comfortNoise = 0;
  }
  if (eptdrv_modifyStream(g_streamId, &eptStreamParam) != 0) {
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! EPT Modify Stream Error   '_')/");
    return -1;
  }
  S_DBG(S_DBG_MOD_SIP, 3, "<EPT_H>EPT Modify Stream Success   ^^)v");
  return 0;
}

// 255 turns the test off, while 0, 8 or 18 turn it on with that type. Any other value leaves both
// settings unchanged but is still logged.
int ept_CodecTest(uint8_t value) {
  if (value == 255) {
    g_codecTest = 255;
    g_codecTestType = 255;
  } else if (value == 0 || value == 8 || value == 18) {
    g_codecTest = 0;
    g_codecTestType = value;
  }
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT>Set Codec Test : %02x  (0x00 : Test on, 0xff : Test off)", g_codecTest.load());
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT>Set Codec Type : %02x  (0x00 : G.711U, 0x08: G.711A, 0x12 : G.729)",
        g_codecTestType.load());
  return 0;
}

int ept_setPktPeriod(uint8_t flag) {
  S_DBG(S_DBG_MOD_SIP, 3, "ept_setPktPeriod : flag : %d", flag);
  // Base 20 here, so flag 1 gives 30 ms.
  int32_t ms = periodOf(flag, 20);
  if (ms > 0)
    packetizationPrd = ms;
  S_DBG(S_DBG_MOD_SIP, 3, "ept_setPktPeriod : packetizationPrd : %d", packetizationPrd.load());
  return 0;
}

int ept_currentStatus(void) {
  const EptVolumeParam &v = volumeParam;
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT>gCurDevice : %02x (0x00 : Handset, 0x01 : Headset)", gCurDevice.load());
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT>gPhoneMode : %02x (0x00 : Normal, 0x01 : SpeakerPhone)", gPhoneMode.load());
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT>gPrePhoneMode : %02x (0x00 : Normal, 0x01 : SpeakerPhone)", gPrePhoneMode.load());
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT>gSTFlag : %02x (0x00 : Sidetone ON, 0x01 : Sidetone OFF)", gSTFlag.load());
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT>g_rtpSockfd : %d(-1 : socket closed, other : socket open)", g_rtpSockfd.load());
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT>g_loopbackTest : %02x(0x01 : loopback test on, 0x00 : off)", g_loopbackTest.load());
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT>gStartMusicFlag : %02x  gKeyToneFlag : %02x(Both 0x00, sipmain Block Mode)",
        gStartMusicFlag.load(), gKeyToneFlag.load());
  S_DBG(S_DBG_MOD_DBG, 4, "%s", "");
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT>volumeParam.voiceVolume.speakerVolume : %d dB", v.voiceVolume.speakerVolume);
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT>volumeParam.ringTone.ringVolume : %d dB", v.ringTone.ringVolume);
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT>volumeParam.keyTone.keytoneVolume : %d dB", v.keyTone.keytoneVolume);
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT>volumeParam.keyTone.keytoneType : %d dB", v.keyTone.keytoneType);
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT>volumeParam.progressVolume : %d dB", v.progressVolume);
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT>volumeParam.swGain : %d dB  (EPTPARM_RXGAIN)", v.swGain);
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT>volumeParam.hwGain : %d dB  (EPTPARM_HW_EAR_GAIN)", v.hwGain);
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT>volumeParam.voiceVolume.micVolume : %d dB  ", v.voiceVolume.micVolume);
  return 0;
}

// ---- Release --------------------------------------------------------------------------------------

int ept_deleteStream(void) {
  // The flags are cleared only when the delete succeeds, so the next ept_init creates the stream
  // and attaches the device again.
  if (eptdrv_deleteStream(g_streamId) == 0) {
    g_streamUp = false;
    g_deviceAttached = false; // the driver lets go of the stream's devices with it
  }
  return 0;
}

int ept_detachDevice(void) {
  if (eptdrv_detachDevice(0, 0) == 0)
    g_deviceAttached = false;
  return 0;
}

// The stream and device flags are left as they are. ept_init clears them when it finds no endpoint
// open.
int ept_close(void) { return eptdrv_close(); }
