// The MMI's device requests 0x800D-0x802C, each reaching its operation on the simulator (or its switch).
#include "handler_fixture.h"

#include "s_debug.h"
#include "sipipc_dev.h"

#include <cstring>
#include <functional>
#include <string>

// Stand-ins of the call control's operations that three requests reach.
static std::string g_reached;
// Records the text it was given, so the SET_TELNUMBER case can check that the request's digits
// arrived.
int change_telnumber(const char *tel) {
  g_reached = std::string("tel ") + tel;
  return 0;
}
// Records the status byte, so 0xFF can be checked to arrive as 255.
int linkStatusInd(uint8_t status) {
  g_reached = "link " + std::to_string(status);
  return 0;
}
// Records the model byte, so the SYSTEM_MODEL_IND case can check the value passed through.
int systemModelInd(uint8_t model) {
  g_reached = "model " + std::to_string(model);
  return 0;
}

namespace {

using Handler = int (*)(const MmiSip_ipc_msg_type *);

// One request per row: its id, the handler under test, and payload bytes and words placed at
// offsets counted from the message start. It also holds the expected result and an optional check
// run afterwards.
struct Case {
  uint32_t id;
  Handler handler;
  std::vector<std::pair<size_t, uint32_t>> bytes; // (offset, byte)
  std::vector<std::pair<size_t, uint32_t>> words; // (offset, word)
  int result;
  // Takes the fixture so the check can inspect the simulator and the recorded calls.
  std::function<void(class DevReq &)> check;
};

// Re-exports the fixture's protected helpers publicly, so that check lambdas outside the class can
// call them.
class DevReq : public HandlerTest {
public:
  using HandlerTest::eptParms;
  using HandlerTest::halGains;
  using HandlerTest::ioctls;
  using HandlerTest::lastEpt;
  using HandlerTest::powers;
  devsim::Simulator &simulator() { return sim; }
};

// Offsets in the cases count from the message start, where the payload begins at 12, so offset 12
// is raw[0]. Words are copied in host byte order.
MmiSip_ipc_msg_type build(const Case &c) {
  MmiSip_ipc_msg_type m;
  memset(&m, 0, sizeof m);
  m.msgId = c.id;
  for (auto [off, b] : c.bytes)
    m.msg.raw[off - 12] = static_cast<uint8_t>(b);
  for (auto [off, w] : c.words)
    memcpy(m.msg.raw + (off - 12), &w, 4);
  return m;
}

TEST_F(DevReq, EachRequestReachesItsOperation) {
  // The rows with -1 send values the handler refuses, such as key volume 11, ring volume 11 and
  // voice volume 0.
  const Case cases[] = {
      {0x800D, SET_MUTEMODE, {{12, 1}}, {}, 0, [](DevReq &t) { EXPECT_EQ(t.ioctls(kSignal).size(), 1u); }},
      {0x800E, PLAY_KEYTONE, {{12, 7}, {13, 2}}, {}, 0,
       [](DevReq &) { EXPECT_EQ(volumeParam.keyTone.keytoneType, 2); EXPECT_EQ(gKeyToneFlag, 1); }},
      {0x800F, CHANGE_KEYVOLUME, {{12, 1}}, {}, 0, [](DevReq &) { EXPECT_EQ(volumeParam.keyTone.keytoneLevel, 1); }},
      {0x800F, CHANGE_KEYVOLUME, {{12, 11}}, {}, -1, [](DevReq &) { EXPECT_TRUE(logged(1, "Key Volume Change Fail")); }},
      {0x8010, PLAY_RINGTONE, {{12, 4}, {13, 0}}, {}, 0,
       [](DevReq &t) { EXPECT_EQ(t.ioctls(kRingRepeat).size(), 1u); EXPECT_EQ(volumeParam.ringTone.ringType, 4); }},
      {0x8011, CHANGE_RINGTONETYPE, {{12, 6}}, {}, 0, [](DevReq &) { EXPECT_EQ(volumeParam.ringTone.ringType, 6); }},
      {0x8012, CHANGE_RINGTONEVOLUME, {{12, 10}}, {}, 0, [](DevReq &) { EXPECT_EQ(volumeParam.ringTone.ringVolume, 6); }},
      {0x8012, CHANGE_RINGTONEVOLUME, {{12, 11}}, {}, -1, nullptr},
      {0x8013, PLAY_PROGRESSTONE, {{12, 40}, {13, 0}}, {}, 0,
       [](DevReq &t) { EXPECT_EQ(u32(t.ioctls(kSignal).back().rec, 4), 40u); }},
      {0x8014, CHANGE_ECHOMODE, {{12, 255}}, {}, 0, [](DevReq &t) { EXPECT_EQ(t.lastEpt(EPTPARM_ECHO_CANCEL), 0); }},
      {0x8015, CHANGE_VOICEVOLUME, {{12, 2}}, {}, 0, [](DevReq &t) { EXPECT_EQ(t.lastEpt(EPTPARAM_RXGAIN), -34); }},
      {0x8015, CHANGE_VOICEVOLUME, {{12, 0}}, {}, -1, nullptr},
      {0x8016, CHANGE_BINDDEVICE, {{12, 2}}, {}, 0, [](DevReq &) { EXPECT_EQ(gCurDevice, 1); }},
      {0x8017, CHANGE_PHONEMODE, {{12, 17}}, {}, 0, [](DevReq &) { EXPECT_EQ(gPhoneMode, 1); }},
      {0x8018, SET_EPTSLEEPMODE, {}, {{12, 0xFEFF}}, 0, [](DevReq &) { EXPECT_EQ(gStartMusicFlag, 1); }},
      {0x8018, SET_EPTSLEEPMODE, {}, {{12, 0xFEFE}}, 0,
       [](DevReq &t) { EXPECT_EQ(gStartMusicFlag, 0); EXPECT_EQ(t.powers(), std::vector<uint32_t>{2}); }},
      {0x8019, SET_EPTDEEPSLEEPMODE, {}, {}, 0, [](DevReq &t) { EXPECT_EQ(t.powers(), std::vector<uint32_t>{0}); }},
      {0x801A, SET_TELNUMBER, {{12, '4'}, {13, '2'}}, {}, 0, [](DevReq &) { EXPECT_EQ(g_reached, "tel 42"); }},
      {0x801B, SET_RESETALL, {{32, 1}, {33, 1}}, {{12, 7}, {16, 10}, {20, 3}, {24, 2}, {28, 5}, {36, 6}, {40, 4}}, 0,
       [](DevReq &) {
         // The ring volume here comes out 6 from the word 10 at offset 16, the same mapping
         // CHANGE_RINGTONEVOLUME shows for 10.
         EXPECT_EQ(volumeParam.ringTone.ringType, 7);
         EXPECT_EQ(volumeParam.ringTone.ringVolume, 6);
         EXPECT_EQ(volumeParam.keyTone.keytoneType, 3);
         EXPECT_EQ(volumeParam.keyTone.keytoneLevel, 2);
         EXPECT_EQ(volumeParam.handsetVolume, 5);
         EXPECT_EQ(volumeParam.headsetVolume, 6);
         EXPECT_EQ(volumeParam.voiceVolume.speakerVolume, 4);
       }},
      {0x801C, PHONETEST, {{12, 5}, {13, 2}}, {}, 0, [](DevReq &) { EXPECT_EQ(gSTFlag, 1); }},
      {0x801C, PHONETEST, {{12, 5}, {13, 3}}, {}, 0,
       [](DevReq &) { EXPECT_EQ(gSTFlag, 0); EXPECT_TRUE(logged(4, "Phone Test Start")); }},
      {0x801C, PHONETEST, {{12, 2}}, {}, 0, [](DevReq &) { EXPECT_TRUE(logged(1, "Invalid Message ID in PHONETEST")); }},
      {0x801C, PHONETEST, {{12, 1}, {13, 1}}, {}, 0,
       [](DevReq &t) { EXPECT_EQ(t.ioctls(kLoop).size(), 1u); EXPECT_EQ(g_task.callState, 4); ept_loopbackStop(); }},
      {0x801D, PLAY_MOH, {}, {}, 0, [](DevReq &t) { EXPECT_EQ(t.ioctls(kRingRepeat).size(), 1u); }},
      {0x801E, SEND_DTMF_REQ, {{12, '#'}}, {}, 0, [](DevReq &t) { EXPECT_EQ(u32(t.ioctls(kSignal)[0].rec, 4), 13u); }},
      {0x801F, LINK_STATUS_IND, {{12, 0xFF}}, {}, 0, [](DevReq &) { EXPECT_EQ(g_reached, "link 255"); }},
      {0x8020, SYSTEM_MODEL_IND, {{12, 5}}, {}, 0, [](DevReq &) { EXPECT_EQ(g_reached, "model 5"); }},
      {0x8022, CHANGE_BASEVOLUME, {{12, 3}}, {}, 0, [](DevReq &t) { EXPECT_TRUE(t.simulator().calls().empty()); }},
      {0x8023, CHANGE_RINGBASEVOLUME, {{12, 3}}, {}, 0, [](DevReq &t) { EXPECT_TRUE(t.simulator().calls().empty()); }},
      {0x8024, CHANGE_SIDETONEVOLUME, {{12, 5}}, {}, 0, [](DevReq &) { EXPECT_EQ(volumeParam.sidetone_level, -4); }},
      {0x8025, CHANGE_PKTPERIOD, {{12, 2}}, {}, 0, [](DevReq &) { EXPECT_EQ(packetizationPrd, 40); }},
      {0x8026, SET_EPTPARAM, {}, {{12, 1}, {16, 2}, {20, 3}, {24, 1}, {28, 2}, {32, 3}, {36, 4}, {40, 3}, {44, 1}}, 0,
       [](DevReq &) {
         // SET_EPTPARAM spreads its nine words over the volumes, the transmit gains, the sidetone
         // and the packet period in one request.
         EXPECT_EQ(volumeParam.handsetVolume, 1);
         EXPECT_EQ(volumeParam.voiceVolume.speakerVolume, 2);
         EXPECT_EQ(volumeParam.headsetVolume, 3);
         EXPECT_EQ(handset_tx_gain, 2);
         EXPECT_EQ(speaker_tx_gain, 8);
         EXPECT_EQ(headset_tx_gain, 3);
         EXPECT_EQ(volumeParam.sidetone_level, -8);
         EXPECT_EQ(packetizationPrd, 30);
       }},
      {0x8027, SET_EPTSTATE, {}, {{12, 0xFFFFFFFE}}, 0, [](DevReq &) { EXPECT_EQ(eptState, -2); }},
      {0x8028, CHANGE_SMSVOLUME, {{12, 8}}, {}, 0,
       [](DevReq &) { EXPECT_EQ(volumeParam.smsTone.smsVolume, 0); EXPECT_EQ(volumeParam.smsTone.smsLevel, 8); }},
      {0x8028, CHANGE_SMSVOLUME, {{12, 9}}, {}, -1, nullptr},
      {0x8029, CHANGE_TONE, {{12, 1}, {13, 2}, {14, 3}, {15, 4}, {17, 11}, {18, 2}}, {}, 0,
       [](DevReq &t) {
         // Exactly one tone request must reach the simulator, with the values checked in both its
         // record and its referenced block.
         auto tone = t.ioctls(kTone);
         ASSERT_EQ(tone.size(), 1u);
         EXPECT_EQ(u32(tone[0].rec, 0), 20u);
         EXPECT_EQ(u16(tone[0].ref, 28 + 6), 50);
         EXPECT_EQ(u16(tone[0].ref, 52 + 6), 200);
       }},
      {0x802A, SET_DEBUGFILTER, {{20, 1}}, {{12, 0}, {16, 0x1F}}, 0,
       [](DevReq &) {
         // The filter request sets the module mask, level mask and on flag from its two words and
         // one byte.
         EXPECT_EQ(s_dbg_capture_modules, 0u);
         EXPECT_EQ(s_dbg_capture_levels, 0x1Fu);
         EXPECT_EQ(s_dbg_capture_on, 1);
         // Capture is switched off again so that later cases' log lines are not filtered.
         s_dbg_capture_on = 0;
       }},
      {0x802B, PLAY_STARTMUSIC, {}, {}, -1, [](DevReq &) { EXPECT_EQ(gStartMusicFlag, 1); }},
      {0x802C, SET_EPT_AUS, {}, {}, 0, [](DevReq &t) { EXPECT_EQ(t.ioctls(kHalTable).size(), 1u); }},
  };
  for (const Case &c : cases) {
    // The trace tags every failure inside the loop with the request id in hex.
    SCOPED_TRACE(testing::Message() << std::hex << "request 0x" << c.id);
    // Each request starts from the state after start-up.
    TearDown();
    // The fixture's own TearDown still runs once at the end of the test, after the last SetUp
    // here.
    SetUp();
    g_reached.clear();
    MmiSip_ipc_msg_type m = build(c);
    EXPECT_EQ(c.handler(&m), c.result);
    // A null check means the handler's result is all that the row verifies.
    if (c.check)
      c.check(*this);
  }
}

} // namespace
