// Audio driver client against the simulator: gain records and clamping, path order, power, table.
#include "halaudio.h"
#include "media_fixture.h"

using devsim::Dev;
using devsim::Op;

namespace {

// Each name is matched against the request codes the simulator records. kGain and kTable hold the
// same codes as kHalGain and kHalTable in the handler fixture, so both test files decode the same
// gain and table records.
constexpr unsigned long kMode = 0xC0044170, kGain = 0xC00C4173, kConnect = 0xC0044175, kDisconnect = 0xC0044176,
                        kPower = 0xC0044178, kGetPower = 0xC0044179, kTable = 0xC2944199;

// Opens the client before every test, and stops the test if the open fails. It then clears the
// simulator's record, so each test sees only the requests its own calls cause.
class HalTest : public MediaTest {
protected:
  void SetUp() override {
    MediaTest::SetUp();
    ASSERT_EQ(halaudio_open(), 0);
    sim.clear_calls();
  }
};

// Each case lists the parameter id, the value passed in, and the three words of the record that
// goes out. For example, parameter 161 with 10 is capped to {0, 6, 0}, while -1000 passes through
// unchanged. 163 raises 0 to 6 and lowers 40 to 33. For 164 and 165 the second word is fixed at
// -1000 and the input lands in the third word, so 164 with -2000 gives -1001 and 165 with 5 gives
// 0.
TEST_F(HalTest, GainRecordsAreClampedToEachParametersRange) {
  struct Case {
    uint32_t parm;
    int32_t in;
    int32_t w0, w1, w2; // the 12-byte record sent
  };
  const Case cases[] = {
      {161, 10, 0, 6, 0},        {161, -1002, 0, -1001, 0}, {161, -1000, 0, -1000, 0},
      {162, 7, 1, 6, 0},         {163, 40, 5, 33, 0},       {163, 0, 5, 6, 0},
      {163, 20, 5, 20, 0},       {164, -2000, 10, -1000, -1001}, {164, -12, 10, -1000, -12},
      {165, 5, 10, -1000, 0},    {165, -1001, 10, -1000, -1001}, {166, 34, 5, 33, 0},
      {167, 5, 6, 6, 0},         {167, 15, 6, 15, 0},
  };
  for (const Case &k : cases) {
    sim.clear_calls();
    int32_t v = k.in;
    // halaudio_setGain takes the value by pointer. One request per call is checked below, and each
    // record must be exactly 12 bytes.
    EXPECT_GE(halaudio_setGain(k.parm, &v), 0);
    auto g = ioctls(kGain);
    ASSERT_EQ(g.size(), 1u);
    ASSERT_EQ(g[0].rec.size(), 12u);
    EXPECT_EQ(i32(g[0].rec, 0), k.w0) << k.parm << " " << k.in;
    EXPECT_EQ(i32(g[0].rec, 4), k.w1) << k.parm << " " << k.in;
    EXPECT_EQ(i32(g[0].rec, 8), k.w2) << k.parm << " " << k.in;
  }
  // The ids on either side of 161..167 are refused with -1 before any request is sent.
  // halaudio_clampGain leaves a value for id 20 untouched, even 99999.
  sim.clear_calls();
  int32_t v = 0;
  EXPECT_EQ(halaudio_setGain(160, &v), -1);
  EXPECT_EQ(halaudio_setGain(168, &v), -1);
  EXPECT_TRUE(sim.calls().empty());
  EXPECT_EQ(halaudio_clampGain(20, 99999), 99999);
}

// Route 0 connects paths 0 and 5, then disconnects 1 and 6. Route 1 does the opposite: it
// disconnects 0 and 5, then connects 1 and 6. Each request carries the path as its plain argument.
TEST_F(HalTest, PathSelectionSendsFourRequestsInOrderAndReportsAnyFailure) {
  struct Step {
    unsigned long code;
    unsigned long path;
  };
  const Step ear[] = {{kConnect, 0}, {kConnect, 5}, {kDisconnect, 1}, {kDisconnect, 6}};
  const Step aux[] = {{kDisconnect, 0}, {kDisconnect, 5}, {kConnect, 1}, {kConnect, 6}};
  for (int route = 0; route <= 1; ++route) {
    sim.clear_calls();
    int32_t r = route;
    EXPECT_EQ(halaudio_selectPath(&r), 0);
    auto c = ioctls(Dev::Audio);
    ASSERT_EQ(c.size(), 4u);
    for (int n = 0; n < 4; ++n) {
      const Step &s = route == 0 ? ear[n] : aux[n];
      EXPECT_EQ(c[n].request, s.code) << route << " " << n;
      EXPECT_EQ(c[n].arg, s.path) << route << " " << n;
    }
  }
  // Route 1 ran last, so the simulator is left with exactly paths 1 and 6 connected.
  EXPECT_EQ(sim.audio().connected, (std::set<uint32_t>{1, 6}));

  // A failure of the first request fails the selection, and all four still go out.
  sim.clear_calls();
  // Connect requests now fail with EIO. Route 0 starts with a connect, so the selection returns
  // -1, yet the count below shows that the remaining requests are still sent.
  sim.fail(Dev::Audio, Op::Ioctl, kConnect, EIO);
  int32_t r = 0;
  EXPECT_EQ(halaudio_selectPath(&r), -1);
  EXPECT_EQ(ioctls(Dev::Audio).size(), 4u);

  sim.clear_calls();
  // Route 2 is neither route, so it is refused before any request reaches the driver.
  r = 2;
  EXPECT_EQ(halaudio_selectPath(&r), -1);
  EXPECT_TRUE(sim.calls().empty());
}

// Each pair is a level passed in and the argument sent. Levels go out unchanged except 1, which is
// sent as 2. halaudio_getPower sends 0 as its argument and returns the level the simulator holds.
TEST_F(HalTest, PowerLevelOneIsSentAsTwo) {
  const std::pair<int32_t, unsigned long> cases[] = {{0, 0}, {1, 2}, {2, 2}, {7, 7}};
  for (auto &k : cases) {
    sim.clear_calls();
    EXPECT_EQ(halaudio_setPower(k.first), 0);
    auto c = ioctls(kPower);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].arg, k.second) << k.first;
  }
  sim.set_power(5);
  EXPECT_EQ(halaudio_getPower(), 5);
  EXPECT_EQ(ioctls(kGetPower).back().arg, 0u);
  sim.fail(Dev::Audio, Op::Ioctl, kPower, EIO);
  EXPECT_EQ(halaudio_setPower(2), -1);
}

// The load runs twice to show that a second load sends the same 660-byte record. The record is
// five zero words, then 160 words split into two halves of 80.
TEST_F(HalTest, PlatformTableRecord) {
  for (int round = 0; round < 2; ++round) {
    sim.clear_calls();
    ASSERT_EQ(halaudio_loadTable(), 0);
    auto c = ioctls(kTable);
    ASSERT_EQ(c.size(), 1u);
    const auto &r = c[0].rec;
    ASSERT_EQ(r.size(), 660u);
    for (size_t off = 0; off < 20; off += 4)
      EXPECT_EQ(u32(r, off), 0u);
    auto word = [&](int n) { return i32(r, 20 + 4 * static_cast<size_t>(n)); };
    EXPECT_EQ(word(0), 16343);
    EXPECT_EQ(word(4), 730);
    EXPECT_EQ(word(34), 28887);
    EXPECT_EQ(word(35), 0);
    EXPECT_EQ(word(79), 0);
    EXPECT_EQ(word(80), 368);
    EXPECT_EQ(word(81), 220);
    EXPECT_EQ(word(100), 512);
    EXPECT_EQ(word(114), 28952);
    EXPECT_EQ(word(115), 0);
    EXPECT_EQ(word(159), 0);
    // Each half: 35 listed words, then zeros; four of the 70 listed words are themselves 0.
    int nonZero = 0;
    for (int n = 0; n < 160; ++n) {
      nonZero += word(n) != 0;
      // n % 80 >= 35 selects the tail of each half, which is words 35..79 and 115..159.
      if (n % 80 >= 35) {
        EXPECT_EQ(word(n), 0) << n;
      }
    }
    // Of the 70 listed words, four are zero, so 66 are non-zero.
    EXPECT_EQ(nonZero, 66);
  }
  sim.fail(Dev::Audio, Op::Ioctl, kTable, EIO);
  EXPECT_EQ(halaudio_loadTable(), -1);
}

TEST_F(HalTest, OwnerRequestsAndFailedOpen) {
  // The owner is passed as the request's argument, and the simulator stores it as the audio
  // device's owner.
  EXPECT_EQ(halaudio_setMode(3), 0);
  EXPECT_EQ(sim.audio().owner, 3u);
  EXPECT_EQ(ioctls(kMode).back().arg, 3u);
  sim.fail(Dev::Audio, Op::Ioctl, kMode, EIO);
  EXPECT_EQ(halaudio_setMode(1), -1);

  // A failed open leaves the descriptor at -1, prints its line and fails the owner request.
  ASSERT_EQ(halaudio_close(), 0);
  // The open now fails with ENOENT. The captured output must match the message exactly, so no
  // newline may follow it.
  sim.fail(Dev::Audio, Op::Open, 0, ENOENT);
  testing::internal::CaptureStdout();
  EXPECT_EQ(halaudio_open(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open the halaudio driver");
  EXPECT_EQ(halaudio_fd(), -1);
}

} // namespace
