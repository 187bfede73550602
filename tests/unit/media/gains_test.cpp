// Every gain, volume, echo and side-tone value that the device and tone operations compute, for every
// level of every table, as the audio and endpoint drivers received it.
#include "handler_fixture.h"

#include <functional>
#include <string>

namespace {

// The gains as the drivers saw them: the audio driver's gain records by path, the endpoint's digital
// gains and echo pairs.
struct Seen {
  std::vector<int32_t> ear, aux, mic, hsMic, sideTone, rx, tx;
  std::vector<std::pair<int16_t, int16_t>> echo, spkEcho;
};

class Gains : public HandlerTest {
protected:
  Seen seen() const {
    Seen s;
    for (const auto &g : halGains()) {
      switch (g[0]) {
      case HAL_PATH_EAR: s.ear.push_back(g[1]); break;
      case HAL_PATH_AUX: s.aux.push_back(g[1]); break;
      case HAL_PATH_MIC: s.mic.push_back(g[1]); break;
      case HAL_PATH_HEADSET_MIC: s.hsMic.push_back(g[1]); break;
      case HAL_GAIN_SIDETONE: s.sideTone.push_back(g[2]); break;
      default: break;
      }
    }
    for (const devsim::Call &c : ioctls(kSetParm)) {
      const uint32_t parm = u32(c.rec, 4);
      if (parm == EPTPARAM_RXGAIN)
        s.rx.push_back(i32(c.ref, 0));
      else if (parm == EPTPARAM_TXGAIN)
        s.tx.push_back(i32(c.ref, 0));
      else if (parm == 28)
        s.echo.emplace_back(i16(c.ref, 0), i16(c.ref, 2));
      else if (parm == 14)
        s.spkEcho.emplace_back(i16(c.ref, 0), i16(c.ref, 2));
    }
    return s;
  }
  static int32_t last(const std::vector<int32_t> &v) { return v.empty() ? 9999 : v.back(); }

  // Runs `op` from a clean record and returns what the drivers saw.
  Seen run(const std::function<void()> &op) {
    sim.clear_calls();
    op();
    return seen();
  }
  void inCall(bool on) { g_rtpSockfd = on ? 99 : -1; }
};

TEST_F(Gains, EveryLevelOfEveryTableReachesTheDrivers) {
  const int32_t ring[10] = {-21, -18, -15, -12, -9, -6, -3, 0, 3, 6};
  const int32_t sms[8] = {-21, -18, -15, -12, -9, -6, -3, 0};
  const int32_t keyHandset[6] = {-21, -18, -15, -12, -9, -6}, keyHeadset[6] = {-18, -15, -12, -9, -6, -6};
  const int32_t rx[14] = {-38, -34, -30, -26, -22, -18, -14, -10, -6, -2, 2, 6, 10, 14};
  const int32_t rxAus[14] = {-44, -41, -38, -35, -32, -29, -26, -24, -22, -20, -18, -16, -14, -12};
  const int32_t spkRx[5] = {0, 3, 6, 10, 14};

  for (int l = 1; l <= 10; ++l) {
    Seen s = run([&] { ept_ringToneVolumeChange(static_cast<uint8_t>(l)); });
    EXPECT_EQ(last(s.ear), ring[l - 1]) << "ring level " << l;
    EXPECT_EQ(last(s.aux), -1000) << "ring level " << l;
  }
  for (int l = 1; l <= 8; ++l)
    EXPECT_EQ(last(run([&] { ept_smsVolumeChange(static_cast<uint8_t>(l)); }).ear), sms[l - 1]) << "sms " << l;
  for (uint8_t device : {0, 1}) {
    ept_changeDevice(device);
    for (int l = 1; l <= 5; ++l) {
      Seen s = run([&] { ept_keyVolumeChange(static_cast<uint8_t>(l)); });
      EXPECT_EQ(last(device == 1 ? s.aux : s.ear), (device == 1 ? keyHeadset : keyHandset)[l])
          << "key level " << l << " device " << int(device);
    }
  }
  ept_changeDevice(0);
  // Key level 0 on the handset mutes key tones: nothing plays.
  sim.clear_calls();
  ept_keyVolumeChange(0);
  EXPECT_TRUE(ioctls(kRingPlay).empty());

  // Voice levels: handset, handset on the AUS platform, headset, speakerphone.
  for (int l = 1; l <= 14; ++l) {
    Seen s = run([&] { ept_voiceVolumeChange(static_cast<uint8_t>(l)); });
    EXPECT_EQ(last(s.rx), rx[l - 1]) << "handset level " << l;
    EXPECT_EQ(last(s.ear), -18) << "handset level " << l;
  }
  ept_changeDevice(1);
  for (int l = 1; l <= 14; ++l) {
    Seen s = run([&] { ept_voiceVolumeChange(static_cast<uint8_t>(l)); });
    EXPECT_EQ(last(s.rx), rx[l - 1]) << "headset level " << l;
    EXPECT_EQ(last(s.aux), 0) << "headset level " << l;
  }
  ept_changeDevice(0);
  ept_speakerPhoneMode(1);
  for (int l = 1; l <= 5; ++l) {
    Seen s = run([&] { ept_voiceVolumeChange(static_cast<uint8_t>(l)); });
    EXPECT_EQ(last(s.rx), spkRx[l - 1]) << "speakerphone level " << l;
    EXPECT_EQ(last(s.ear), 3) << "speakerphone level " << l;
  }
  ept_speakerPhoneMode(0);
  ept_setPlatformAus();
  for (int l = 1; l <= 14; ++l)
    EXPECT_EQ(last(run([&] { ept_voiceVolumeChange(static_cast<uint8_t>(l)); }).rx), rxAus[l - 1]) << "aus " << l;
}

TEST_F(Gains, TransmitTablesDuringACall) {
  inCall(true);
  for (uint32_t i = 0; i <= 7; ++i) {
    SCOPED_TRACE(i);
    gCurDevice = 0;
    gPhoneMode = 0;
    Seen s = run([&] { ept_initConfig3(1, 1, 1, i, i, i, 6, 2, 1); });
    EXPECT_EQ(s.tx, std::vector<int32_t>{static_cast<int32_t>(2 * i)});
    EXPECT_EQ(s.mic, std::vector<int32_t>{24});
    gPhoneMode = 1;
    s = run([&] { ept_initConfig3(1, 1, 1, i, i, i, 6, 2, 1); });
    EXPECT_EQ(s.tx, std::vector<int32_t>{static_cast<int32_t>(4 + 2 * i)});
    EXPECT_EQ(s.mic, std::vector<int32_t>{30});
    gPhoneMode = 0;
    gCurDevice = 1;
    s = run([&] { ept_initConfig3(1, 1, 1, i, i, i, 6, 2, 1); });
    EXPECT_EQ(s.tx, std::vector<int32_t>{static_cast<int32_t>(-6 + 3 * i)});
    EXPECT_EQ(s.hsMic, std::vector<int32_t>{30});
  }
  inCall(false);
  gCurDevice = 0;
}

TEST_F(Gains, EchoTablesSideToneAndMusicOnHold) {
  using Pairs = std::vector<std::pair<int16_t, int16_t>>;
  const Pairs on = {{3, 528}, {4, 720}, {5, 96}, {6, 256}, {12, 64}, {13, 96}};
  const Pairs other = {{3, 240}, {4, 480}, {5, 192}, {6, 480}, {7, 480}, {8, 720}};
  const Pairs speaker = {{3, 48}, {4, 192}, {5, 400}, {6, 640}, {7, 480}, {8, 720}, {12, 0}, {13, 96}};
  ept_SideToneVolumeChange(3); // -12 dB
  volumeParam.handsetVolume = volumeParam.voiceVolume.voiceLevel = 4;

  // Handset, side tone on: on/off word and volume both carry the level; the side-tone echo table.
  gSTFlag = 0;
  Seen s = run([] { ept_speakerPhoneMode(0); });
  EXPECT_EQ(s.sideTone, (std::vector<int32_t>{-12, -12}));
  EXPECT_EQ(s.echo, on);
  EXPECT_EQ(s.mic, std::vector<int32_t>{24});
  // Side tone off: switched off (-1001), the other table, microphone 21.
  gSTFlag = 1;
  s = run([] { ept_speakerPhoneMode(0); });
  EXPECT_EQ(s.sideTone, (std::vector<int32_t>{-1001, -12}));
  EXPECT_EQ(s.echo, other);
  EXPECT_EQ(s.mic, std::vector<int32_t>{21});
  // Speakerphone: side tone off, then the speakerphone table.
  s = run([] { ept_speakerPhoneMode(1); });
  EXPECT_EQ(s.sideTone, std::vector<int32_t>{-1001});
  EXPECT_EQ(s.echo, other);
  EXPECT_EQ(s.spkEcho, speaker);
  // A playout switches the side tone off before it starts (the handler start-up registered).
  gSTFlag = 0;
  ept_speakerPhoneMode(0);
  sim.clear_calls();
  ept_playDTMFTone(1, 5);
  auto calls = sim.calls();
  size_t off = calls.size(), play = calls.size();
  for (size_t n = 0; n < calls.size(); ++n) {
    if (off == calls.size() && calls[n].request == kHalGain && i32(calls[n].rec, 0) == HAL_GAIN_SIDETONE &&
        i32(calls[n].rec, 8) == -1001)
      off = n;
    if (calls[n].request == kRingPlay)
      play = n;
  }
  EXPECT_LT(off, play);
  ASSERT_LT(play, calls.size());

  // Music on hold: the earpiece at -21 dB, or -6 dB in speakerphone mode.
  EXPECT_EQ(last(run([] { ept_playMOHReq(); }).ear), -21);
  ept_speakerPhoneMode(1);
  EXPECT_EQ(last(run([] { ept_playMOHReq(); }).ear), -6);
  ept_speakerPhoneMode(0);

  // Speakerphone off with the headset bound: 255 mutes the headset output, any other mode gives 0 dB.
  ept_changeDevice(1);
  EXPECT_EQ(last(run([] { ept_speakerPhoneMode(255); }).aux), -1000);
  EXPECT_EQ(last(run([] { ept_speakerPhoneMode(0); }).aux), 0);
}

TEST_F(Gains, DeviceChangeDuringACallReappliesTheGains) {
  volumeParam.handsetVolume = 2;
  volumeParam.headsetVolume = 12;
  volumeParam.voiceVolume.voiceLevel = 2;
  handset_tx_gain = 8;
  headset_tx_gain = 3;
  gSTFlag = 0;
  inCall(true);
  Seen s = run([] { ept_changeDevice(1); });
  EXPECT_EQ(s.rx, std::vector<int32_t>{6});    // headset level 12
  EXPECT_EQ(s.aux, std::vector<int32_t>{0});
  EXPECT_EQ(s.hsMic, std::vector<int32_t>{30});
  EXPECT_EQ(last(s.tx), 3);
  volumeParam.voiceVolume.voiceLevel = 2;
  s = run([] { ept_changeDevice(0); });
  EXPECT_EQ(s.rx, std::vector<int32_t>{-34}); // handset level 2
  EXPECT_EQ(s.ear, std::vector<int32_t>{-18});
  EXPECT_EQ(s.mic, std::vector<int32_t>{24});
  EXPECT_EQ(last(s.tx), 8);
  inCall(false);
  // Without a call only the path moves.
  s = run([] { ept_changeDevice(1); });
  EXPECT_TRUE(s.rx.empty() && s.tx.empty() && s.aux.empty());
}

} // namespace
