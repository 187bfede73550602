// Tones: endpoint tones (hold tone, custom dial and hold tones, DTMF digits, progress tones) and the
// file player's key, effect and ring tones, music on hold and the start and end music.
#include "ept_internal.h"
#include "eptdrv.h"
#include "halaudio.h"
#include "polyhandler.h"
#include "s_debug.h"

#include <cstring>

// Plays tones by two paths. Endpoint tones go to the driver as signal or tone-program requests on
// the stream from ept_createStream; key, ring, hold-music and start tones are files loaded into
// the poly player. g_tonePlayParam is the play record shared by progress-tone and ring-test
// requests, and its fields carry over between calls. Key, ring and hold-music paths first stop any
// progress tone with ept_playProgressTone(0, 255), then set gains and power, route audio, cancel
// the player and load a file before playing. gKeyToneFlag and gStartMusicFlag tell the call thread
// that a key tone or start music has begun.
EptTonePlayParam g_tonePlayParam;

namespace {

// Driver tone slots: the start-up hold tone, then the custom dial and hold tones that
// ept_ToneChange programs.
constexpr uint32_t kSlotHold = 18, kSlotDial = 19, kSlotCustomHold = 20;
// Signal number sent to stop the endpoint tone that is playing.
constexpr uint32_t kToneStop = 1;
constexpr uint8_t kTuneMoh = 18;

// The names live as long as the process: the driver may read them after the request.
const char kHoldName[] = "HOLDTONE";
const char kDialName[] = "S_DIALTONE";
const char kCustomHoldName[] = "S_HOLDTONE";

// Fills the fields every programmed tone shares, with the name passed through devio_ptr_keep;
// step() then adds the cadence.
EptToneDef baseDef(const char *name, int16_t level, uint16_t cadenceCtl) {
  EptToneDef d{};
  d.name_ptr = devio_ptr_keep(name);
  d.two = 2;
  d.level = level;
  d.w14 = 16020;
  d.w16 = 16020;
  d.cadenceCtl = cadenceCtl;
  return d;
}

// The second field is the index of the step that follows, so a last step with 0 returns to the
// first and the cadence repeats.
void step(EptToneDef &d, int n, uint16_t on, uint16_t next, uint16_t ms) { d.step[n] = EptCadenceStep{on, next, 1, ms}; }

int playEndpointTone(uint32_t tone, EptTonePlayParam *rec) { return eptdrv_signal(g_streamId, tone, rec); }

// The endpoint tone number of a DTMF character, or -1.
int dtmfTone(uint8_t digit) {
  // Digits map in order, '0' to 2 up to '9' to 11; then * is 12, # is 13 and A to D, in either
  // case, are 14 to 17.
  if (digit >= '0' && digit <= '9')
    return 2 + (digit - '0');
  switch (digit) {
  case '*':
    return 12;
  case '#':
    return 13;
  case 'A':
  case 'a':
    return 14;
  case 'B':
  case 'b':
    return 15;
  case 'C':
  case 'c':
    return 16;
  case 'D':
  case 'd':
    return 17;
  default:
    return -1;
  }
}

// Loads a file into the player; a failed load leaves the player cancelled with its counters reset.
int loadOrReset(const char *path) {
  if (poly_writeData(path) == 0)
    return 0;
  poly_cancel();
  poly_resetEvents();
  return -1;
}

} // namespace

int ept_programHoldTone(void) {
  // Two steps: 500 ms, then 4000 ms, then back to the first step.
  EptToneDef d = baseDef(kHoldName, 360, 3);
  step(d, 0, 1, 1, 500);
  step(d, 1, 0, 0, 4000);
  return eptdrv_programTone(kSlotHold, &d);
}

int ept_ToneChange(uint8_t on1, uint8_t off1, uint8_t on2, uint8_t off2, uint8_t, uint8_t kind, uint8_t level,
                   uint8_t, uint8_t, uint8_t) {
  // Only kind 3 (dial) and kind 11 (custom hold) are programmed; any other kind returns 0 and
  // sends nothing.
  if (kind != 3 && kind != 11)
    return 0;
  const bool dial = kind == 3;
  // Level is given in tens and times in units of 50 ms: on1 = 4 gives 200 ms, and 255 gives 12750
  // ms, which still fits uint16.
  EptToneDef d = baseDef(dial ? kDialName : kCustomHoldName, static_cast<int16_t>(level * 10), 4);
  step(d, 0, 1, 1, static_cast<uint16_t>(on1 * 50));
  step(d, 1, 0, 2, static_cast<uint16_t>(off1 * 50));
  step(d, 2, 1, 3, static_cast<uint16_t>(on2 * 50));
  step(d, 3, 0, 0, static_cast<uint16_t>(off2 * 50));
  // The driver's result is only logged; the function returns 0 either way.
  if (eptdrv_programTone(dial ? kSlotDial : kSlotCustomHold, &d) == 0)
    S_DBG(S_DBG_MOD_SIP, 3, "<EPT_H>%s programing success ^^)v", dial ? kDialName : kCustomHoldName);
  else
    S_DBG(S_DBG_MOD_SIP, 3, "<EPT_H>%s programing failed '_')/", dial ? kDialName : kCustomHoldName);
  return 0;
}

int ept_SendDtmfReq(uint8_t digit, uint8_t) {
  const int tone = dtmfTone(digit);
  // Two requests go out for one digit: first with play 0, then after 100 ms the same record with
  // play 1. An unknown character sends nothing but still waits 100 ms.
  EptTonePlayParam rec{};
  rec.duration = 100;
  rec.level1 = -10;
  rec.level2 = -10;
  rec.mode = 2;
  if (tone >= 0)
    playEndpointTone(static_cast<uint32_t>(tone), &rec);
  devio_sleep_ms(100);
  rec.play = 1;
  if (tone >= 0)
    playEndpointTone(static_cast<uint32_t>(tone), &rec);
  S_DBG(S_DBG_MOD_SIP, 4, "<EPT>Send Dtmf : %02x ", digit);
  return 0;
}

int ept_playProgressTone(uint8_t type, uint8_t flag) {
  // Flag 255 stops the current endpoint tone and ignores `type`; only duration is reset, so level2
  // and flag keep the values of the last start.
  if (flag == 255) {
    g_tonePlayParam.duration = 100;
    if (playEndpointTone(kToneStop, &g_tonePlayParam) != 0) {
      S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! Call Progress Tone Stop Fail... '_')/");
      return -1;
    }
    return 0;
  }
  ept::setParm(EPTPARM_HW_EAR_GAIN, -18);
  ept::setParm(EPTPARAM_RXGAIN, -63);
  devio_sleep_ms(200);
  S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>%02x Type Progress Tone Generation ^^)v (flag : %02x)", type, flag);
  // These fields stay in the shared record for later requests.
  g_tonePlayParam.duration = -1;
  g_tonePlayParam.level2 = -12;
  g_tonePlayParam.flag = 1;
  halaudio_setPower(EPTPOW_DIGITAL_ANALOG_FULL);
  ept_speakerPhoneMode(gPhoneMode.load() == 1 ? 17 : 0);
  if (playEndpointTone(type, &g_tonePlayParam) != 0) {
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! ProgressTone Generation Fail... '_')/");
    return -1;
  }
  return 0;
}

int ept_playDTMFTone(uint8_t type, uint8_t key) {
  // A key-tone volume of -21 mutes key tones: nothing plays and 0 is returned.
  if (volumeParam.keyTone.keytoneVolume == -21) {
    S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>keyTone Volume Level is 0, So Mute... ^^)v");
    return 0;
  }
  if (g_loopbackTest.load() == 1) {
    S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>Return Keytone Generation. Now Doing Loopback Test");
    return 0;
  }
  ept_bindDevice();
  ept_playProgressTone(0, 255);
  ept::setBoundOutputGain(volumeParam.keyTone.keytoneVolume);
  halaudio_setPower(EPTPOW_DIGITAL_ANALOG_FULL);
  S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>%02d Type %02d Tone Generation ^^)v", type, key);
  poly_cancel();
  ept::boundDevicePreset();
  const char *path;
  // Type 80 picks a progress-tone file by `key`; any other type picks a DTMF file and is stored as
  // the key-tone type.
  if (type == 80) {
    path = poly_SelectProgressType(key);
  } else {
    path = poly_SelectDtmf(type, key);
    volumeParam.keyTone.keytoneType = type;
  }
  loadOrReset(path);
  poly_play();
  gKeyToneFlag = 1;
  return 0;
}

int ept_playRingTone(uint8_t type, uint8_t flag) {
  EptRingTone &r = volumeParam.ringTone;
  // Flag 170 only reapplies the ring volume as ear gain, flag 255 stops the ring, and any other
  // flag starts ring type `type`.
  if (flag == 170) {
    ept::setParm(EPTPARM_HW_EAR_GAIN, r.ringVolume);
    return 0;
  }
  if (flag == 255) {
    ept_playProgressTone(0, 255);
    poly_cancel();
    // After a stop, the device is rebound only when the headset is current, and the phone mode is
    // reapplied only while an RTP socket is open.
    if (gCurDevice.load() == 1)
      ept_bindDevice();
    if (g_rtpSockfd != -1)
      ept_speakerPhoneMode(gPhoneMode.load() == 1 ? 17 : 0);
    return 0;
  }
  ept_playProgressTone(0, 255);
  r.ringType = type;
  ept::setParm(EPTPARM_HW_EAR_GAIN, r.ringVolume);
  ept::setParm(EPTPARM_HW_AUX_GAIN, -1000);
  ept::setParm(EPTPARAM_RXGAIN, -63);
  halaudio_setPower(EPTPOW_DIGITAL_ANALOG_FULL);
  // Flag 85 plays at -18 instead of the ring volume, overriding the ear gain set above.
  ept::setParm(EPTPARM_HW_EAR_GAIN, flag == 85 ? -18 : r.ringVolume);
  ept::pathToHandsetForPlayer();
  poly_cancel();
  poly_setRingDac();
  poly_writeData(poly_SelectRingType(type));
  poly_playRepeat();
  return 0;
}

int ept_ringToneTypeChange(uint8_t type) {
  // Stops the current ring, then starts the new type with flag 0, at the ring volume.
  ept_playRingTone(type, 255);
  ept_playRingTone(type, 0);
  return 0;
}

int ept_playMOHReq(void) {
  ept_playProgressTone(0, 255);
  // Speakerphone gets -6, any other phone mode -21.
  ept::setParm(EPTPARM_HW_EAR_GAIN, gPhoneMode.load() == 1 ? -6 : -21);
  halaudio_setPower(EPTPOW_DIGITAL_ANALOG_FULL);
  ept::pathToHandsetForPlayer();
  poly_cancel();
  ept::boundDevicePreset();
  poly_writeData(poly_SelectRingType(kTuneMoh));
  poly_playRepeat();
  return 0;
}

int ept_phoneStartMusic(uint8_t tune) {
  // In the call-test model nothing plays and 0 is returned.
  if (ept::callTestModel() == 1)
    return 0;
  ept::setParm(EPTPARM_HW_EAR_GAIN, -21);
  poly_cancel();
  halaudio_setPower(EPTPOW_DIGITAL_ANALOG_FULL);
  ept::pathToHandsetForPlayer();
  poly_cancel();
  poly_resetEvents();
  ept::boundDevicePreset();
  // The load result is returned, after play has been started and the flag raised.
  int rc = loadOrReset(poly_SelectRingType(tune));
  poly_play();
  gStartMusicFlag = 1;
  return rc;
}

int ept_playRingTest(void) {
  constexpr uint32_t kFirstRing = 59, kLastRing = 107;
  // Tones 59 to 107, 49 in all, each play for 3 s at the ring volume. The first refusal ends the
  // run with -1, leaving ringType at that tone.
  for (uint32_t tone = kFirstRing; tone <= kLastRing; ++tone) {
    volumeParam.ringTone.ringType = static_cast<int32_t>(tone);
    g_tonePlayParam.duration = -1;
    g_tonePlayParam.level2 = volumeParam.ringTone.ringVolume;
    g_tonePlayParam.flag = 1;
    if (playEndpointTone(tone, &g_tonePlayParam) != 0) {
      S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! Ring Tone Generation Fail... '_')/");
      return -1;
    }
    devio_sleep_ms(3000);
  }
  return 0;
}
