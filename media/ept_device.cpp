// Audio devices, volumes and gains: the bound device, speakerphone mode, the volume record and the
// gains, side tone and echo tables that follow from them.
#include "ept_internal.h"
#include "eptdrv.h"
#include "halaudio.h"
#include "polyhandler.h"
#include "s_debug.h"

#include <cstdio>

// The shared volume record. These functions write levels into it, and speakerphone and device
// changes read them back when gains are reapplied.
EptVolumeParam volumeParam;
// gCurDevice is 0 for the handset and 1 for the headset (ept_changeDevice folds device 2 into 1).
// gPhoneMode 1 means speakerphone. gPrePhoneMode remembers that speakerphone was on when a headset
// was plugged in, so it can be restored when the device returns to the handset. gSTFlag is the
// handset's side-tone mode when speakerphone is off. g_platformAus selects the other receive gain
// table.
std::atomic<uint8_t> gCurDevice{0};
std::atomic<uint8_t> gPhoneMode{0};
std::atomic<uint8_t> gPrePhoneMode{0};
std::atomic<uint8_t> gSTFlag{0};
std::atomic<int32_t> g_platformAus{0};
// Transmit gains in dB, sent as EPTPARAM_TXGAIN by the mic gain functions. ept_initConfig3
// replaces them from its per-device tables.
int32_t handset_tx_gain = 6;
int32_t headset_tx_gain = 18;
int32_t speaker_tx_gain = 12;

namespace {

// Gain tables in dB, looked up by level: level n uses row n-1. Ring level 1 gives -21 and level 10
// gives 6, in steps of 3.
constexpr int32_t ringVolumeTable[10] = {-21, -18, -15, -12, -9, -6, -3, 0, 3, 6};
constexpr int32_t smsVolumeTable[8] = {-21, -18, -15, -12, -9, -6, -3, 0};
// Receive gain for voice levels 1..14, looked up through gainAt. Level 8 gives -10 in rxGainTable
// and -24 in rxGainTableAus.
constexpr int32_t rxGainTable[14] = {-38, -34, -30, -26, -22, -18, -14, -10, -6, -2, 2, 6, 10, 14};
constexpr int32_t rxGainTableAus[14] = {-44, -41, -38, -35, -32, -29, -26, -24, -22, -20, -18, -16, -14, -12};
// The speakerphone tables have only five rows, so any voice level above 5 finds no row in them.
constexpr int32_t spkRxGainTable[5] = {0, 3, 6, 10, 14};
constexpr int32_t spkEarGainTable[5] = {3, 3, 3, 3, 3};
// Indexed directly by key level 0..5, with no offset. Each headset entry is 3 dB above the
// handset's, except the last one.
constexpr int32_t kKeyHandset[6] = {-21, -18, -15, -12, -9, -6};
constexpr int32_t kKeyHeadset[6] = {-18, -15, -12, -9, -6, -6};

// One index/value pair sent to the driver under an echo parameter. Each table's pairs are sent in
// array order.
struct Pair {
  int16_t index, value;
};
constexpr Pair kEchoSidetoneOn[6] = {{3, 528}, {4, 720}, {5, 96}, {6, 256}, {12, 64}, {13, 96}};
constexpr Pair kEchoOther[6] = {{3, 240}, {4, 480}, {5, 192}, {6, 480}, {7, 480}, {8, 720}};
constexpr Pair kEchoSpeaker[8] = {{3, 48}, {4, 192}, {5, 400}, {6, 640}, {7, 480}, {8, 720}, {12, 0}, {13, 96}};

// N comes from the array's type, so every entry of the table is sent.
template <size_t N> void sendPairs(uint32_t parm, const Pair (&t)[N]) {
  for (const Pair &p : t)
    eptdrv_setParmPair(0, parm, p.index, p.value);
}

} // namespace

// Resets the whole record to zero and then sets the defaults. The tone-play parameters are reset
// to their own defaults as well.
int ept_initVolumeParam(void) {
  EptVolumeParam &v = volumeParam;
  v = EptVolumeParam{};
  v.keyTone.keytoneLevel = 3;
  v.keyTone.keytoneType = 0;
  v.keyTone.keytoneVolume = -12;
  v.ringTone.ringType = 59;
  v.progressVolume = -18;
  v.swGain = -5;
  v.hwGain = -18;
  g_tonePlayParam = EptTonePlayParam{};
  g_tonePlayParam.duration = 100;
  g_tonePlayParam.level1 = -95;
  g_tonePlayParam.level2 = -12;
  return 0;
}

// Forces handset and normal mode before binding, so the route sent is the handset's. It then sets
// the ear and aux gains, side-tone mode 1 and the remaining start-up parameters.
int ept_setDeviceToInit(void) {
  gPhoneMode = 0;
  gCurDevice = 0;
  ept_bindDevice();
  ept::setParm(EPTPARM_HW_EAR_GAIN, -18);
  ept::setParm(EPTPARM_HW_AUX_GAIN, -15);
  ept_setSidetone(1);
  S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>sidetone sidetone sidetone : %02x ^^)v", volumeParam.sidetone_level);
  ept::setParm(EPTPARM_ECHO_CANCEL, 1);
  ept::setParm(EPTPARM_SPEAKERPHONE, 1);
  ept::setParm(EPTPARM_START, 1);
  ept::setParm(EPTPARAM_RXGAIN, -5);
  return 0;
}

void ept_bindDevice(void) {
  // While the player is busy the route is left unchanged. gCurDevice keeps the wanted device, so
  // the next bind applies it.
  if (poly_Status() != 0) {
    S_DBG(S_DBG_MOD_SIP, 4, "<EPT>Return bind device nothing to do.. poly playing ringtone");
    return;
  }
  // The route is the numeric device value itself. A failure is only logged, and gCurDevice is not
  // rolled back.
  if (ept::setParm(EPTPARM_AUDIO_ROUTE, gCurDevice.load()) != 0)
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT>Change Device Mode Fail... '_')/");
}

int ept_applyDeviceGain(void) {
  ept_bindDevice();
  EptVolumeParam &v = volumeParam;
  // The headset wins over speakerphone when choosing which stored level becomes the active voice
  // level.
  if (gCurDevice.load() == 1)
    v.voiceVolume.voiceLevel = v.headsetVolume;
  else if (gPhoneMode.load() == 1)
    v.voiceVolume.voiceLevel = v.voiceVolume.speakerVolume;
  else
    v.voiceVolume.voiceLevel = v.handsetVolume;
  // 17 re-enables speakerphone (logged as the call-active case), and 0 takes the normal path that
  // reapplies the device's gains.
  ept_speakerPhoneMode(gPhoneMode.load() == 1 ? 17 : 0);
  halaudio_setPower(EPTPOW_DIGITAL_ANALOG_FULL);
  return 0;
}

// Device 0 is the handset, and 1 or 2 is the headset. Any other value leaves the mode flags alone
// but still rebinds. For example, with speakerphone on, a headset (1) clears gPhoneMode and sets
// gPrePhoneMode; returning to the handset (0) then turns speakerphone back on.
int ept_changeDevice(uint8_t device) {
  const uint8_t before = gCurDevice.load();
  if (device == 0) {
    gCurDevice = 0;
    if (gPrePhoneMode.load() == 1) {
      gPhoneMode = 1;
      gPrePhoneMode = 0;
      S_DBG(S_DBG_MOD_SIP, 4, "<EPT>HeadSet Mode -> Speaker Phone Mode ");
    }
  } else if (device == 1 || device == 2) {
    gCurDevice = 1;
    if (gPhoneMode.load() == 1) {
      gPhoneMode = 0;
      gPrePhoneMode = 1;
      S_DBG(S_DBG_MOD_SIP, 4, "<EPT>Speaker Phone Mode -> HeadSet Mode ");
    }
  }
  // The key-tone gain moves to the other device's gain only when the device really changed.
  if (gCurDevice.load() != before)
    ept_keyVolumeDeviceShift(gCurDevice.load());
  // Gains are reapplied only while the RTP socket is open, that is, during a call.
  if (g_rtpSockfd != -1)
    ept_speakerPhoneMode(gPhoneMode.load() == 1 ? 17 : 0);
  ept_bindDevice();
  S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>headState ID : %02x ^^)v", device);
  return 0;
}

int ept_speakerPhoneMode(uint8_t mode) {
  EptVolumeParam &v = volumeParam;
  // Modes 1 and 17 enable speakerphone, and every other value disables it. 255 also silences the
  // headset's aux output.
  if (mode == 1 || mode == 17) {
    gPhoneMode = 1;
    ept::setParm(EPTPARM_SPEAKERPHONE, 1);
    ept_setSidetone(1);
    ept_setSPMicGainTxGain();
    const int level = v.voiceVolume.voiceLevel;
    // Both speakerphone tables have the same five rows: one lookup decides for both gains.
    int32_t ear;
    // Level 0 takes row 0, and levels 1..5 take row level-1 in both tables. Above 5, gainAt logs
    // and both gains stay as they were. Level 3, for example, sets ear 3 and rx 6.
    if (ept::gainAt(spkEarGainTable, 5, level, "spkEarGainTable", &ear)) {
      ept::setParm(EPTPARM_HW_EAR_GAIN, ear);
      ept::setParm(EPTPARAM_RXGAIN, spkRxGainTable[level == 0 ? 0 : level - 1]);
    }
    ept_setSpeakerTable();
    if (mode == 1)
      S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>Speaker Phone Enable in IDLE STATE... ^^)v");
    else
      S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>Speaker Phone Enable in CALL ACTIVE STATE... ^^)v");
    return 0;
  }
  // The disable path: the headset gets side-tone mode 2 and its stored level, while the handset
  // takes gSTFlag's mode and the side-tone volume.
  gPhoneMode = 0;
  ept::setParm(EPTPARM_SPEAKERPHONE, 0);
  if (gCurDevice.load() == 1) {
    ept_setSidetone(2);
    // 255 mutes the headset output with -1000. Any other disabling mode sets it to 0.
    ept::setParm(EPTPARM_HW_AUX_GAIN, mode == 255 ? -1000 : 0);
    v.voiceVolume.voiceLevel = v.headsetVolume;
  } else {
    ept_setSidetone(gSTFlag.load());
    if (ept::setParm(EPTPARAM_SIDETONE_VOLUME, v.sidetone_level) != 0)
      S_DBG(S_DBG_MOD_SIP, 0, "<EPT>Sidetone Set Gain Fail... (%d)", v.sidetone_level);
    ept::setParm(EPTPARM_HW_EAR_GAIN, -18);
  }
  int32_t rx = 0;
  const bool aus = g_platformAus.load() == 1;
  // Level 14 gives 14 dB in rxGainTable and -12 dB in the Australian table. Level 0 gives each
  // table's first row.
  if (ept::gainAt(aus ? rxGainTableAus : rxGainTable, 14, v.voiceVolume.voiceLevel,
                  aus ? "rxGainTableAus" : "rxGainTable", &rx))
    ept::setParm(EPTPARAM_RXGAIN, rx);
  // The loopback test overrides whatever the table gave with 16, after the table value has been
  // sent.
  if (g_loopbackTest.load() == 1) {
    rx = 16;
    ept::setParm(EPTPARAM_RXGAIN, rx);
  }
  S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>Speaker Phone Disable... ^^)v");
  S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>H/W, S/W dB set normal mode Value... (%d)", rx);
  return 0;
}

int ept_setSidetone(int mode) {
  // Mode 0 sends the stored side-tone level, and any other mode sends -1001. The echo table and
  // mic gains then follow the same mode.
  ept::setParm(EPTPARM_SIDETONE_ONOFF, mode == 0 ? volumeParam.sidetone_level : -1001);
  ept_setEchoTable(mode);
  ept_setMicGainTxGain(mode);
  return 0;
}

int ept_setEchoTable(int mode) {
  // Mode 0 gets the side-tone-on pairs, and every other mode gets the other table.
  if (mode == 0)
    sendPairs(EPTPARM_ECHO, kEchoSidetoneOn);
  else
    sendPairs(EPTPARM_ECHO, kEchoOther);
  return 0;
}

int ept_setSpeakerTable(void) {
  sendPairs(EPTPARM_SPK_ECHO, kEchoSpeaker);
  return 0;
}

// While the mic is muted, the mute's gains are kept. Modes 0 and 1 set handset mic gain 24 or 21
// with the handset transmit gain, mode 2 sets the headset's, and any other mode sends nothing.
int ept_setMicGainTxGain(int mode) {
  if (g_micMuteFlag.load() == 1)
    return 0;
  switch (mode) {
  case 0:
  case 1:
    ept::setParm(EPTPARM_HW_MIC_GAIN, mode == 0 ? 24 : 21);
    ept::setParm(EPTPARAM_TXGAIN, handset_tx_gain);
    S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>handset mic gain %d dB, tx gain %d dB", mode == 0 ? 24 : 21, handset_tx_gain);
    break;
  case 2:
    ept::setParm(EPTPARM_HW_HEADSET_MIC_GAIN, 30);
    ept::setParm(EPTPARAM_TXGAIN, headset_tx_gain);
    S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>headset mic gain 30 dB, tx gain %d dB", headset_tx_gain);
    break;
  default:
    break;
  }
  return 0;
}

int ept_setSPMicGainTxGain(void) {
  if (g_micMuteFlag.load() == 1)
    return 0;
  ept::setParm(EPTPARM_HW_MIC_GAIN, 30);
  ept::setParm(EPTPARAM_TXGAIN, speaker_tx_gain);
  S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>speakerphone mic gain 30 dB, tx gain %d dB", speaker_tx_gain);
  return 0;
}

// Accepts levels 1..14 only. The level is stored in the bound device's slot (headset, then
// speakerphone, then handset) and as the active level, then applied through ept_speakerPhoneMode.
int ept_voiceVolumeChange(uint8_t level) {
  if (level < 1 || level > 14) {
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!!  Volume Level is out of Range... '_')/  (volumeLevel : %2x)", level);
    return -1;
  }
  EptVolumeParam &v = volumeParam;
  if (gCurDevice.load() == 1)
    v.headsetVolume = level;
  else if (gPhoneMode.load() == 1)
    v.voiceVolume.speakerVolume = level;
  else
    v.handsetVolume = level;
  v.voiceVolume.voiceLevel = level;
  ept_speakerPhoneMode(gPhoneMode.load() == 1 ? 17 : 0);
  S_DBG(S_DBG_MOD_SIP, 3, "<EPT_H>EPT Voice Volume Change Success.. ^^)v (current voice speaker level : %d dB)",
        v.voiceVolume.speakerVolume);
  return 0;
}

// Accepts 0..10. Levels 6..10 map to 1..5 (8 becomes 3, for example) and play no preview tone;
// levels 0..5 play one.
int ept_keyVolumeChange(uint8_t level) {
  if (level > 10) {
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!!  Volume Level is out of Range... '_')/  (volumeLevel : %2x)", level);
    return -1;
  }
  int l = level;
  if (level >= 6) {
    S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>Key Volume Change in Manner Mode  (volumeLevel : %2x)", level);
    l = level - 5;
  }
  ept_keyVolumeToDb(gCurDevice.load(), 0, l);
  volumeParam.keyTone.keytoneLevel = l;
  if (level <= 5)
    ept_playDTMFTone(static_cast<uint8_t>(volumeParam.keyTone.keytoneType), 5);
  return 0;
}

// Kind 0 sets the key tone for device 0 or 1 at levels 0..5 from the device's table. Kind 1 sets
// the ring volume through gainAt. Every other combination changes nothing.
int ept_keyVolumeToDb(int device, int kind, int level) {
  if (kind == 0 && (device == 0 || device == 1)) {
    if (level >= 0 && level <= 5)
      volumeParam.keyTone.keytoneVolume = (device == 1 ? kKeyHeadset : kKeyHandset)[level];
  } else if (kind == 1) {
    int32_t db;
    if (ept::gainAt(ringVolumeTable, 10, level, "ringVolumeTable", &db))
      volumeParam.ringTone.ringVolume = db;
  }
  return 0;
}

// Moves a key-tone gain that sits on the 3 dB grid to the other device's row. For the headset,
// -21..-9 rise by 3 (-12 becomes -9). For the handset, -18..-6 drop by 3. Other values are left
// alone.
int ept_keyVolumeDeviceShift(int device) {
  int32_t &k = volumeParam.keyTone.keytoneVolume;
  if (device == 1) {
    if (k >= -21 && k <= -9 && k % 3 == 0)
      k += 3;
  } else if (device == 0) {
    if (k >= -18 && k <= -6 && k % 3 == 0)
      k -= 3;
  }
  return 0;
}

// Accepts 1..10, stores the level and its row (level 4 gives -12). The ring tone is then played
// with 255 and then 0 as its second argument.
int ept_ringToneVolumeChange(uint8_t level) {
  if (level < 1 || level > 10) {
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! Ring Volume Level is out of Range... '_')/  (ringVolumeLevel : %2x)",
          level);
    return -1;
  }
  EptRingTone &r = volumeParam.ringTone;
  S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>Ring Volume Change %02x -> %02x", r.ringLevel, level);
  r.ringLevel = level;
  r.ringVolume = ringVolumeTable[level - 1];
  ept_playRingTone(static_cast<uint8_t>(r.ringType), 255);
  ept_playRingTone(static_cast<uint8_t>(r.ringType), 0);
  return 0;
}

// Accepts 1..8. The gain goes to the bound device's output and the player is reset and preset for
// that device. poly_play runs even when writing the progress data failed.
int ept_smsVolumeChange(uint8_t level) {
  if (level < 1 || level > 8)
    return -1;
  EptSmsTone &s = volumeParam.smsTone;
  s.smsVolume = smsVolumeTable[level - 1];
  s.smsLevel = level;
  ept_bindDevice();
  ept_playProgressTone(1, 255);
  ept::setBoundOutputGain(s.smsVolume);
  halaudio_setPower(EPTPOW_DIGITAL_ANALOG_FULL);
  poly_cancel();
  ept::boundDevicePreset();
  if (poly_writeData(poly_SelectProgressType(6)) != 0) {
    poly_cancel();
    poly_resetEvents();
  }
  poly_play();
  return 0;
}

int ept_SideToneVolumeChange(uint8_t setting) {
  // setting * 4 - 24 is computed in int: 0 gives -24, 6 gives 0 and 255 gives 996.
  volumeParam.sidetone_level = setting * 4 - 24;
  return 0;
}

// Both requests are accepted and ignored, always returning 0.
int ept_baseVolumeChange(uint8_t) { return 0; }
int ept_ringBaseVolumeChange(uint8_t) { return 0; }

// Indexes 1..3 only store a value and return 0. Indexes 4..9 send it to the driver and return the
// driver's result. An unknown index prints a message and still returns 0. Only a result of -1 is
// logged.
int ept_set_device_DB(int index, int value) {
  EptVolumeParam &v = volumeParam;
  int rc = 0;
  switch (index) {
  case 1:
    v.keyTone.keytoneVolume = value;
    break;
  case 2:
    v.ringTone.ringVolume = value;
    break;
  case 3:
    v.voiceVolume.speakerVolume = value;
    break;
  case 4:
    rc = ept::setParm(EPTPARAM_SIDETONE_VOLUME, value);
    break;
  case 5:
    rc = ept::setParm(EPTPARAM_TXGAIN, value);
    break;
  case 6:
    rc = ept::setParm(EPTPARAM_RXGAIN, value);
    v.swGain = value;
    break;
  case 7:
    // The hardware gain goes to the bound device's output: aux for the headset, ear otherwise.
    rc = ept::setBoundOutputGain(value);
    v.hwGain = value;
    break;
  case 8:
    rc = ept::setParm(EPTPARM_HW_MIC_GAIN, value);
    v.voiceVolume.micVolume = value;
    break;
  case 9:
    eptStreamParam.egressVoiceLevelDb = value;
    rc = eptdrv_modifyStream(g_streamId, &eptStreamParam);
    break;
  default:
    printf("\n<EPT_H>Invalid Index Value : %02x '_')/", index);
    fflush(stdout);
    return 0;
  }
  if (rc == -1)
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT>setting Gain is failed... '_')/");
  return rc;
}

// The flag is set before the table load, so it stays set even when the load fails and -1 is
// returned.
int ept_setPlatformAus(void) {
  g_platformAus = 1;
  if (halaudio_loadTable() != 0) {
    printf("ioctl failed\n");
    fflush(stdout);
    return -1;
  }
  return 0;
}
