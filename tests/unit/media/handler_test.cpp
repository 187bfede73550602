// Start-up, devices and gains, tones, sleep modes and the call settings against the simulator.
#include "handler_fixture.h"

#include "eptdrv.h"
#include "polyhandler.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

class Handler : public HandlerTest {};

// The handler is closed and started again from scratch. Only four request kinds are picked out, so
// the order check ignores the parameter requests sent between them.
TEST_F(Handler, StartUpRequestsInOrder) {
  ept_close();
  sim.clear_calls();
  ASSERT_EQ(ept_init(), 0);
  std::vector<unsigned long> eptOrder;
  for (const devsim::Call &c : ioctls(devsim::Dev::Ept))
    if (c.request == kEptReq(0) || c.request == kCreate || c.request == kAttach || c.request == kTone)
      eptOrder.push_back(c.request);
  EXPECT_EQ(eptOrder, (std::vector<unsigned long>{kEptReq(0), kCreate, kAttach, kTone}));
  EXPECT_EQ(powers().front(), 2u); // level 1 goes to the driver as 2
  // Start-up sends exactly one tone request. It programs slot 18, named HOLDTONE, and the test
  // pins a few fixed words of its reference.
  auto tone = ioctls(kTone);
  ASSERT_EQ(tone.size(), 1u);
  EXPECT_EQ(u32(tone[0].rec, 0), 18u);
  EXPECT_EQ(tone[0].text, "HOLDTONE");
  EXPECT_EQ(i16(tone[0].ref, 6), 360);
  EXPECT_EQ(u16(tone[0].ref, 26), 3);
  EXPECT_EQ(u16(tone[0].ref, 28 + 6), 500);
  EXPECT_EQ(u16(tone[0].ref, 36 + 6), 4000);
  // Initial devices: the handset path, earpiece -18, headset output -15, side tone off, then 20, 9, 35
  // on and the receive gain -5.
  auto parms = eptParms();
  // The four parameter requests checked here are the last ones start-up sends, so this needs at
  // least four.
  std::vector<Parm> tail(parms.end() - 4, parms.end());
  EXPECT_EQ(tail, (std::vector<Parm>{{20, 1}, {9, 1}, {35, 1}, {1, -5}}));
  EXPECT_EQ(sim.ept().attached.at(0), g_streamId);
}

TEST_F(Handler, EndpointThatDoesNotOpenStopsStartUp) {
  ept_close();
  sim.fail(devsim::Dev::Ept, devsim::Op::Open, 0, ENODEV);
  sim.clear_calls();
  // When the endpoint fails to open, start-up returns -1, logs at level 0 and never creates a
  // stream.
  EXPECT_EQ(ept_init(), -1);
  EXPECT_TRUE(logged(0, "Could not start the endpoint"));
  EXPECT_TRUE(ioctls(kCreate).empty());
}

TEST_F(Handler, StartMessageAndParameterRequestSettings) {
  // Through this call the period is 20 + 10 × flag, so flag 1 gives 30 ms. A side-tone argument of
  // 3 stores -12.
  ept_initConfig(3, 4, 2, 5, 7, 0, 0, 8, 9, 1, 3);
  EXPECT_EQ(volumeParam.ringTone.ringType, 3);
  EXPECT_EQ(volumeParam.ringTone.ringVolume, -12);
  EXPECT_EQ(volumeParam.keyTone.keytoneType, 2);
  EXPECT_EQ(volumeParam.keyTone.keytoneLevel, 5);
  EXPECT_EQ(volumeParam.keyTone.keytoneVolume, -6);
  EXPECT_EQ(packetizationPrd, 30);
  EXPECT_EQ(volumeParam.sidetone_level, -12);
  // Out-of-range values leave their fields; the others are still taken. A period flag whose period
  // would overflow or leave 10..60 ms keeps the period.
  ept_initConfig(25, 0, 4, 6, 1, 0, 0, 2, 3, 0x80000000u, 6);
  EXPECT_EQ(volumeParam.ringTone.ringType, 3);
  EXPECT_EQ(volumeParam.ringTone.ringVolume, -12);
  EXPECT_EQ(volumeParam.keyTone.keytoneType, 2);
  EXPECT_EQ(volumeParam.keyTone.keytoneLevel, 5);
  EXPECT_EQ(volumeParam.handsetVolume, 1);
  EXPECT_EQ(volumeParam.headsetVolume, 2);
  EXPECT_EQ(volumeParam.voiceVolume.speakerVolume, 3);
  EXPECT_EQ(packetizationPrd, 30);
  EXPECT_TRUE(logged(1, "packet period out of range"));
  EXPECT_EQ(volumeParam.sidetone_level, 0);
  // A side-tone word wider than the side-tone request's byte leaves the level.
  ept_initConfig(25, 0, 4, 6, 1, 0, 0, 2, 3, 0x80000000u, 0xA1A1A1A1u);
  EXPECT_EQ(volumeParam.sidetone_level, 0);
  // 0x8026: tx tables, period without the 20 ms, no driver gain while no call is up.
  sim.clear_calls();
  // The transmit tables come out as 2i for the handset, 4 + 2i for the speaker and -6 + 3i for the
  // headset, so index 7 gives 14, 18 and 15. The period here is 10 × flag, so flag 2 gives 20.
  // With no call up, no parameter is sent.
  ept_initConfig3(1, 2, 3, 7, 7, 7, 6, 2, 1);
  EXPECT_EQ(handset_tx_gain, 14);
  EXPECT_EQ(speaker_tx_gain, 18);
  EXPECT_EQ(headset_tx_gain, 15);
  EXPECT_EQ(packetizationPrd, 20);
  EXPECT_TRUE(eptParms().empty());
  ept_initConfig3(1, 2, 3, 8, 0, 0, 6, 7, 1); // index 8 has no entry; 70 ms is refused
  EXPECT_EQ(handset_tx_gain, 14);
  EXPECT_EQ(packetizationPrd, 20);
  // The period's bounds at both ends: 10 and 60 ms are taken, 0 and 70 ms are not.
  for (auto [flag, ms] : {std::pair<uint32_t, int32_t>{1, 10}, {0, 10}, {6, 60}, {7, 60}, {2, 20}}) {
    // Each expectation depends on the run before it. Flag 0 would give 0 ms, so it keeps the 10 ms
    // set by flag 1. Flag 7 would give 70 ms, so it keeps the 60 ms set by flag 6. Flag 2 then
    // sets 20 ms.
    ept_initConfig3(1, 2, 3, 7, 7, 7, 6, flag, 1);
    EXPECT_EQ(packetizationPrd, ms) << "flag " << flag;
  }
  for (uint8_t flag : {0, 4, 5}) {
    // ept_setPktPeriod uses 20 + 10 × flag, so 0 gives 20 and 4 gives 60. Flag 5 would be 70, and
    // the period reads 60 afterwards, as it does after 255.
    ept_setPktPeriod(flag);
    EXPECT_EQ(packetizationPrd, flag == 5 ? 60 : 20 + 10 * flag);
  }
  ept_setPktPeriod(255);
  EXPECT_EQ(packetizationPrd, 60);
}

// An empty rx or ear means that request must not be sent at all.
struct VoiceCase {
  uint8_t device;   // 0 handset, 1 headset
  uint8_t speaker;  // speakerphone mode
  int aus;
  int level;        // the voice level the gains are applied with
  std::optional<int32_t> rx;
  std::optional<int32_t> ear; // parameter 161 on the audio driver
};

TEST_F(Handler, VoiceGainsForEachDeviceAndLevelWithBounds) {
  // Level 0 gives the same gains as level 1. The handset table ends at 14, so level 15 is refused.
  // On the AUS platform, level 3 gives -38 and level 14 gives -12. For the headset, level 7 gives
  // -14, and no earpiece gain is sent. The speakerphone table has five rows, from 0 dB at level 1
  // to 14 dB at level 5, so levels 6 and 14 send nothing.
  const VoiceCase cases[] = {
      {0, 0, 0, 1, -38, -18},        {0, 0, 0, 14, 14, -18},       {0, 0, 0, 0, -38, -18},
      {0, 0, 0, 15, std::nullopt, -18}, {0, 0, 1, 3, -38, -18},    {0, 0, 1, 14, -12, -18},
      {1, 0, 0, 7, -14, std::nullopt}, {0, 1, 0, 1, 0, 3},         {0, 1, 0, 5, 14, 3},
      {0, 1, 0, 0, 0, 3},             {0, 1, 0, 6, std::nullopt, std::nullopt},
      {0, 1, 0, 14, std::nullopt, std::nullopt},
  };
  for (const VoiceCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "device " << int(c.device) << " speaker " << int(c.speaker) << " aus "
                                    << c.aus << " level " << c.level);
    gCurDevice = c.device;
    g_platformAus = c.aus;
    volumeParam.voiceVolume.voiceLevel = c.level;
    volumeParam.headsetVolume = c.level;
    sim.clear_calls();
    clear_logs();
    ept_speakerPhoneMode(c.speaker ? 17 : 0);
    EXPECT_EQ(lastEpt(EPTPARAM_RXGAIN), c.rx);
    std::optional<int32_t> ear;
    for (auto &g : halGains())
      if (g[0] == HAL_PATH_EAR)
        ear = g[1];
    EXPECT_EQ(ear, c.ear);
    // A level is refused exactly when no receive gain is expected. In that case, and only then, a
    // level-1 line reports the missing row.
    const bool refused = !c.rx.has_value();
    EXPECT_EQ(logged(1, "has no row for level"), refused);
  }
  // The voice volume request refuses 0 and 15 and changes nothing.
  volumeParam.handsetVolume = 4;
  gCurDevice = 0;
  gPhoneMode = 0;
  g_platformAus = 0;
  // Unlike the speakerphone call above, which maps level 0 to the first row, this request rejects
  // 0 and 15 without storing them. Level 9 is stored and sends -6.
  EXPECT_EQ(ept_voiceVolumeChange(0), -1);
  EXPECT_EQ(ept_voiceVolumeChange(15), -1);
  EXPECT_EQ(volumeParam.handsetVolume, 4);
  sim.clear_calls();
  EXPECT_EQ(ept_voiceVolumeChange(9), 0);
  EXPECT_EQ(volumeParam.handsetVolume, 9);
  EXPECT_EQ(lastEpt(EPTPARAM_RXGAIN), -6);
}

TEST_F(Handler, KeyToneGainFollowsLevelAndRealDeviceChanges) {
  struct {
    int device, level;
    int32_t db;
  } table[] = {{0, 0, -21}, {0, 3, -12}, {0, 5, -6}, {1, 0, -18}, {1, 4, -6}, {1, 5, -6}};
  // On the handset, levels 0..5 run from -21 dB in steps of 3. On the headset they start at -18 dB
  // and hold -6 dB at levels 4 and 5.
  for (auto &t : table) {
    ept_keyVolumeToDb(t.device, 0, t.level);
    EXPECT_EQ(volumeParam.keyTone.keytoneVolume, t.db) << t.device << "/" << t.level;
  }
  ept_keyVolumeToDb(0, 0, 6); // no such level: unchanged
  EXPECT_EQ(volumeParam.keyTone.keytoneVolume, -6);

  // The stored key volume moves by 3 dB only when the device really changes: -12 on the handset
  // becomes -9 on the headset and returns to -12.
  gCurDevice = 0;
  volumeParam.keyTone.keytoneVolume = -12;
  ept_changeDevice(0); // already the handset: no shift
  EXPECT_EQ(volumeParam.keyTone.keytoneVolume, -12);
  ept_changeDevice(1);
  EXPECT_EQ(volumeParam.keyTone.keytoneVolume, -9);
  ept_changeDevice(2); // still the headset
  EXPECT_EQ(volumeParam.keyTone.keytoneVolume, -9);
  ept_changeDevice(0);
  EXPECT_EQ(volumeParam.keyTone.keytoneVolume, -12);
  // Manner mode: level 7 stores 2 and plays no preview.
  sim.clear_calls();
  // Level 7 is stored as level 2 and takes the handset's -15 dB. Level 11 is refused.
  EXPECT_EQ(ept_keyVolumeChange(7), 0);
  EXPECT_EQ(volumeParam.keyTone.keytoneLevel, 2);
  EXPECT_EQ(volumeParam.keyTone.keytoneVolume, -15);
  EXPECT_TRUE(ioctls(kRingPlay).empty());
  EXPECT_EQ(ept_keyVolumeChange(11), -1);
}

TEST_F(Handler, DeviceChangeSuspendsAndResumesSpeakerphone) {
  // Moving to the headset turns speakerphone off and saves it in gPrePhoneMode. Moving back to the
  // handset restores it and clears the saved mode.
  ept_speakerPhoneMode(1);
  ept_changeDevice(1);
  EXPECT_EQ(gPhoneMode, 0);
  EXPECT_EQ(gPrePhoneMode, 1);
  sim.clear_calls();
  ept_changeDevice(0);
  EXPECT_EQ(gPhoneMode, 1);
  EXPECT_EQ(gPrePhoneMode, 0);
  // With no call only the path moves: no gain reaches a driver.
  EXPECT_TRUE(eptParms().empty());
  EXPECT_TRUE(halGains().empty());
  // The four path requests are the connect and disconnect pairs of a path selection.
  EXPECT_EQ(ioctls(kHalConnect).size() + ioctls(kHalDisconnect).size(), 4u);
}

TEST_F(Handler, DtmfDigitsAndProgressTones) {
  // Both cases of 'a' send two signal requests, whose first reference words are 0 and 1. Each
  // carries 100, -10, -10 and 2.
  for (uint8_t d : {uint8_t('a'), uint8_t('A')}) {
    sim.clear_calls();
    ept_SendDtmfReq(d, 0);
    auto s = ioctls(kSignal);
    ASSERT_EQ(s.size(), 2u);
    for (int n = 0; n < 2; ++n) {
      EXPECT_EQ(u32(s[n].rec, 4), 14u);
      EXPECT_EQ(u32(s[n].ref, 0), static_cast<uint32_t>(n));
      EXPECT_EQ(i32(s[n].ref, 4), 100);
      EXPECT_EQ(i32(s[n].ref, 8), -10);
      EXPECT_EQ(i32(s[n].ref, 12), -10);
      EXPECT_EQ(u32(s[n].ref, 16), 2u);
    }
  }
  // The whole digit map: "0".."9" are tones 2..11, then "*", "#" and A to D in either case.
  const std::string digits = "0123456789*#AaBbCcDd";
  // Each entry is the tone for the digit at the same position. Letters pair up, so 'A' and 'a'
  // both give 14, and so on up to 'D' and 'd', which give 17.
  const uint32_t tones[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 14, 15, 15, 16, 16, 17, 17};
  for (size_t n = 0; n < digits.size(); ++n) {
    sim.clear_calls();
    ept_SendDtmfReq(static_cast<uint8_t>(digits[n]), 0);
    auto s = ioctls(kSignal);
    ASSERT_EQ(s.size(), 2u) << digits[n];
    EXPECT_EQ(u32(s[0].rec, 4), tones[n]) << digits[n];
    EXPECT_EQ(u32(s[1].rec, 4), tones[n]) << digits[n];
  }
  sim.clear_calls();
  // An unknown digit sends no signal, yet it still waits once for 100 ms.
  ept_SendDtmfReq('x', 0);
  EXPECT_TRUE(ioctls(kSignal).empty());
  auto sleeps = sim.calls(devsim::Dev::Sleep);
  ASSERT_EQ(sleeps.size(), 1u);
  EXPECT_EQ(sleeps[0].ms, 100u);

  sim.clear_calls();
  // Flag 0 sends tone 40 once, with -1 at reference offset 4, -12 at offset 12 and byte 1 at
  // offset 24.
  EXPECT_EQ(ept_playProgressTone(40, 0), 0);
  auto p = ioctls(kSignal);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(u32(p[0].rec, 4), 40u);
  EXPECT_EQ(i32(p[0].ref, 4), -1);
  EXPECT_EQ(i32(p[0].ref, 12), -12);
  EXPECT_EQ(u8(p[0].ref, 24), 1);
  // With the signal request failing, flag 255 returns -1 and logs the stop failure.
  // g_tonePlayParam.duration reads 100 afterwards.
  sim.fail(devsim::Dev::Ept, devsim::Op::Ioctl, kSignal, EIO);
  EXPECT_EQ(ept_playProgressTone(0, 255), -1);
  EXPECT_EQ(g_tonePlayParam.duration, 100);
  EXPECT_TRUE(logged(1, "Call Progress Tone Stop Fail"));
}

TEST_F(Handler, CustomTonesProgramTheirSlots) {
  for (uint8_t kind : {3, 11, 5}) {
    sim.clear_calls();
    // Kind 3 programs slot 19 and kind 11 programs slot 20. Kind 5 sends no tone request at all.
    EXPECT_EQ(ept_ToneChange(10, 10, 10, 20, 0, kind, 4, 0, 0, 0), 0);
    auto t = ioctls(kTone);
    if (kind == 5) {
      EXPECT_TRUE(t.empty());
      continue;
    }
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(u32(t[0].rec, 0), kind == 3 ? 19u : 20u);
    EXPECT_EQ(t[0].text, kind == 3 ? "S_DIALTONE" : "S_HOLDTONE");
    EXPECT_EQ(i16(t[0].ref, 6), 40);
    EXPECT_EQ(u16(t[0].ref, 26), 4);
    // Four steps of four 16-bit words each start at reference offset 28. The fifth step's last
    // word, at offset 66, must be 0.
    const uint16_t want[4][4] = {{1, 1, 1, 500}, {0, 2, 1, 500}, {1, 3, 1, 500}, {0, 0, 1, 1000}};
    for (int s = 0; s < 4; ++s)
      for (int w = 0; w < 4; ++w)
        EXPECT_EQ(u16(t[0].ref, 28 + 8 * s + 2 * w), want[s][w]) << "step " << s << " word " << w;
    EXPECT_EQ(u16(t[0].ref, 28 + 8 * 4 + 6), 0);
  }
}

TEST_F(Handler, RingWithEachFlagAndTheHeadsetBound) {
  volumeParam.ringTone.ringVolume = -9;
  struct {
    uint8_t flag;
    int32_t ear; // the last earpiece gain
    bool plays;
  } cases[] = {{0, -9, true}, {85, -18, true}, {170, -9, false}, {255, 0, false}};
  for (auto &c : cases) {
    sim.clear_calls();
    ept_playRingTone(5, c.flag);
    std::optional<int32_t> ear;
    for (auto &g : halGains())
      if (g[0] == HAL_PATH_EAR)
        ear = g[1];
    if (c.flag != 255) {
      EXPECT_EQ(ear, c.ear) << int(c.flag);
    }
    EXPECT_EQ(ioctls(kRingRepeat).size(), c.plays ? 1u : 0u) << int(c.flag);
  }
  EXPECT_EQ(volumeParam.ringTone.ringType, 5);
  // Each ring type loads its own file; a type without one loads nothing and still plays.
  for (uint8_t type : {0, 7, 18, 20, 21}) {
    sim.clear_calls();
    ept_playRingTone(type, 0);
    std::string opened;
    for (const devsim::Call &c : sim.calls(devsim::Dev::File))
      if (c.op == devsim::Op::Open)
        opened = c.text;
    // Each type's expected file comes from poly_SelectRingType. A null name means no file is
    // opened, yet the repeat request is still sent.
    const char *want = poly_SelectRingType(type);
    EXPECT_EQ(opened, want ? want : "") << int(type);
    EXPECT_EQ(ioctls(kRingRepeat).size(), 1u) << int(type);
  }
  // Headset bound: the ring mutes the headset output and takes the handset path; the stop returns it.
  gCurDevice = 1;
  sim.clear_calls();
  ept_playRingTone(2, 0);
  bool muted = false;
  for (auto &g : halGains())
    muted |= g[0] == HAL_PATH_AUX && g[1] == -1000;
  EXPECT_TRUE(muted);
  EXPECT_TRUE(sim.audio().connected.count(HAL_PATH_EAR));
  sim.set_ringer_state(RINGER_IDLE);
  ept_playRingTone(2, 255);
  EXPECT_TRUE(sim.audio().connected.count(HAL_PATH_AUX));
}

TEST_F(Handler, KeyTonesAndStartMusicSetTheirFlags) {
  // The record has not been cleared since SetUp, so two ring plays across these three key tones
  // means exactly one of them played nothing.
  volumeParam.keyTone.keytoneVolume = -21;
  ept_playDTMFTone(2, 5);
  EXPECT_EQ(gKeyToneFlag, 0);
  volumeParam.keyTone.keytoneVolume = -12;
  ept_playDTMFTone(80, 1); // effect tone: the key type stays
  EXPECT_EQ(gKeyToneFlag, 1);
  EXPECT_EQ(volumeParam.keyTone.keytoneType, 0);
  ept_playDTMFTone(2, 5);
  EXPECT_EQ(volumeParam.keyTone.keytoneType, 2);
  EXPECT_EQ(ioctls(kRingPlay).size(), 2u);

  // While the call test is set, start music sends no request and leaves gStartMusicFlag clear.
  g_task.callTest = 1;
  sim.clear_calls();
  EXPECT_EQ(ept_phoneStartMusic(19), 0);
  EXPECT_TRUE(sim.calls().empty());
  EXPECT_EQ(gStartMusicFlag, 0);
  g_task.callTest = 0;
  EXPECT_EQ(ept_phoneStartMusic(19), -1); // no tune file here: the load fails, the flag is set all the same
  EXPECT_EQ(gStartMusicFlag, 1);
  EXPECT_EQ(ioctls(kRingPlay).size(), 1u);
}

struct SleepCase {
  uint8_t regMode;
  bool call;     // RTP socket open
  uint32_t player;
  int callState;
  int32_t eptState;
  bool sleeps;
};

// In mode 1 the phone sleeps only with call state 0, the player idle and no socket open, whatever
// the eptState (9 still sleeps). In mode 2, eptState 1 with call state 3 sleeps, eptState 2 does
// not, and eptState 0 does. Mode 3 never sleeps. A sleep shows as a single power request of 2.
TEST_F(Handler, SleepDecisions) {
  const SleepCase cases[] = {
      {1, false, 0, 0, 9, true},  {1, false, 0, 1, 0, false}, {1, false, 2, 0, 0, false},
      {1, true, 0, 0, 0, false},  {2, false, 0, 3, 1, true},  {2, false, 0, 0, 2, false},
      {2, false, 0, 0, 0, true},  {3, false, 0, 0, 0, false},
  };
  for (const SleepCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.regMode) << " call " << c.call << " player " << c.player
                                    << " state " << c.callState << " ept " << c.eptState);
    g_task.regMode = c.regMode;
    g_task.callState = c.callState;
    eptState = c.eptState;
    g_rtpSockfd = c.call ? 99 : -1;
    sim.set_ringer_state(c.player);
    sim.clear_calls();
    ept_setSleepMode(0);
    EXPECT_EQ(powers(), c.sleeps ? std::vector<uint32_t>{2} : std::vector<uint32_t>{});
    // The socket is reset after every case so that the next case and TearDown do not treat
    // descriptor 99 as an open call.
    g_rtpSockfd = -1;
  }
  // Deep sleep: whatever the call state, only with no call audio and the player idle.
  sim.set_ringer_state(0);
  g_task.callState = 2;
  gCurDevice = 1;
  sim.clear_calls();
  // Deep sleep sends power 0 and, with the headset bound, mutes the headset output, even though
  // the call state is 2.
  ept_setDeepSleepMode();
  EXPECT_EQ(powers(), std::vector<uint32_t>{0});
  EXPECT_EQ(halGains(), (std::vector<std::vector<int32_t>>{{HAL_PATH_AUX, -1000, 0}}));
  g_rtpSockfd = 99;
  sim.clear_calls();
  ept_setDeepSleepMode();
  EXPECT_TRUE(powers().empty());
  g_rtpSockfd = -1;
  // 255 plays the end music.
  sim.clear_calls();
  ept_setSleepMode(255);
  EXPECT_EQ(gStartMusicFlag, 1);
}

TEST_F(Handler, MuteHoldAndNormal) {
  // With no call up, mute returns -1, yet the progress tone is still stopped and no modify is
  // sent.
  EXPECT_EQ(ept_setMuteMode(1), -1);
  EXPECT_EQ(ioctls(kSignal).size(), 1u); // the progress tone is stopped all the same
  EXPECT_TRUE(ioctls(kModify).empty());
  g_task.callState = 4;
  const uint8_t peer[4] = {127, 0, 0, 3};
  rtpStart r = startRec(0, peer, 5000);
  ASSERT_EQ(ept_rtpStart(&r), 0);
  sim.clear_calls();
  // Mode 2 sends a transmit gain of -63 and a microphone gain of 6, and writes 0 at stream-record
  // offset 316. Mode 0 restores handset_tx_gain, and mode 1 writes 3 at offset 316.
  EXPECT_EQ(ept_setMuteMode(2), 0);
  EXPECT_EQ(lastEpt(EPTPARAM_TXGAIN), -63);
  EXPECT_EQ(halGains().back(), (std::vector<int32_t>{HAL_PATH_MIC, 6, 0}));
  EXPECT_EQ(u32(lastModify(), 316), 0u);
  sim.clear_calls();
  EXPECT_EQ(ept_setMuteMode(0), 0);
  EXPECT_EQ(g_micMuteFlag, 0);
  EXPECT_EQ(lastEpt(EPTPARAM_TXGAIN), handset_tx_gain);
  EXPECT_EQ(ept_setMuteMode(1), 0);
  EXPECT_EQ(u32(lastModify(), 316), 3u);
  ept_rtpStop();
}

TEST_F(Handler, DebugGainSettingAndStreamSettings) {
  sim.clear_calls();
  // Item 9 writes -10 into the stream record at offset 36. With parameter requests failing, item 6
  // returns -1, which shows it goes through a parameter request instead.
  EXPECT_EQ(ept_set_device_DB(9, -10), 0);
  EXPECT_EQ(i32(lastModify(), 36), -10);
  EXPECT_EQ(ept_set_device_DB(10, 1), 0);
  sim.fail(devsim::Dev::Ept, devsim::Op::Ioctl, kSetParm, EIO);
  EXPECT_EQ(ept_set_device_DB(6, -3), -1);
  EXPECT_TRUE(logged(1, "setting Gain is failed"));
  EXPECT_EQ(ept_setComfortNoise(7), 0);
  EXPECT_EQ(u32(lastModify(), 20), 0u);
  // Type 8 is stored and g_codecTest reads 0. Type 5 leaves the stored type at 8.
  ept_CodecTest(8);
  EXPECT_EQ(g_codecTest, 0);
  EXPECT_EQ(g_codecTestType, 8);
  ept_CodecTest(5);
  EXPECT_EQ(g_codecTestType, 8);
  ept_CodecTest(255);
  // The first call returns -1. Once the simulator holds 2 for the parameter, the second call
  // returns that value.
  EXPECT_EQ(ept_aec_cng(2, 1), -1);
  sim.set_parm(EPTPARM_AEC_CNG, 2);
  EXPECT_EQ(ept_aec_cng(1, 0), 2);
  // The AUS platform: the flag stays even when the driver refuses the table.
  sim.fail(devsim::Dev::Audio, devsim::Op::Ioctl, kHalTable, EIO);
  EXPECT_EQ(ept_setPlatformAus(), -1);
  EXPECT_EQ(g_platformAus, 1);
}

TEST_F(Handler, SecondStartUpKeepsWhatIsOpenAndCreatesNothingTwice) {
  g_task.callState = 4;
  const uint8_t peer[4] = {127, 0, 0, 2};
  rtpStart r = startRec(0, peer, 4000);
  ASSERT_EQ(ept_rtpStart(&r), 0);
  ept_initConfig(3, 4, 2, 5, 7, 0, 0, 8, 9, 1, 3);
  ept_changeDevice(1);
  const int rtpFd = g_rtpSockfd, rtcpFd = g_rtcpSockfd, ringer = poly_fd();
  const EptVolumeParam before = volumeParam;
  // The record is cleared here so that everything below is caused by the second start-up alone: no
  // create, attach, tone or ringer request, and the same stream, sockets, volumes and device.
  sim.clear_calls();
  EXPECT_EQ(ept_init(), 0);
  EXPECT_TRUE(ioctls(kCreate).empty());
  EXPECT_TRUE(ioctls(kAttach).empty());
  EXPECT_TRUE(ioctls(kTone).empty());
  EXPECT_TRUE(sim.calls(devsim::Dev::Ringer).empty());
  EXPECT_EQ(sim.ept().streams.size(), 1u);
  EXPECT_EQ(poly_fd(), ringer);
  EXPECT_EQ(g_rtpSockfd, rtpFd);
  EXPECT_EQ(g_rtcpSockfd, rtcpFd);
  EXPECT_EQ(memcmp(&volumeParam, &before, sizeof before), 0);
  EXPECT_EQ(gCurDevice, 1);
  EXPECT_TRUE(powers().empty()); // the running call keeps its power level
  // The stop still closes the call's sockets: their ports can be bound again.
  ASSERT_EQ(ept_rtpStop(), 0);
  for (uint16_t port : {8004, 8005}) {
    // Binding fails while a socket still holds the port, so a successful bind shows the stop
    // closed both of them.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << port;
    close(fd);
  }
  // After the exit procedure's release the stream and device are made again.
  ept_detachDevice();
  ept_deleteStream();
  sim.clear_calls();
  // Once the device is detached and the stream deleted, start-up creates and attaches exactly one
  // new stream.
  EXPECT_EQ(ept_init(), 0);
  EXPECT_EQ(ioctls(kCreate).size(), 1u);
  EXPECT_EQ(ioctls(kAttach).size(), 1u);
  EXPECT_EQ(sim.ept().attached.at(0), g_streamId);
}

TEST_F(Handler, ReleaseDetachesThenDeletesAndReopens) {
  sim.clear_calls();
  // Detach is sent first, with both record words 0, and then a single kEptReq(6) removes the
  // stream from the simulator.
  ept_detachDevice();
  ept_deleteStream();
  auto d = ioctls(kDetach);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(u32(d[0].rec, 0), 0u);
  EXPECT_EQ(u32(d[0].rec, 4), 0u);
  EXPECT_EQ(ioctls(kEptReq(6)).size(), 1u);
  EXPECT_TRUE(sim.ept().streams.empty());
  // A closed endpoint opens again.
  EXPECT_EQ(ept_close(), 0);
  EXPECT_EQ(ept_init(), 0);
  EXPECT_EQ(sim.ept().streams.size(), 1u);
}

} // namespace
