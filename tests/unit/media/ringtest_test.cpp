// The ring tone test: every ring tone of the endpoint in turn, through the shared play record.
#include "handler_fixture.h"

namespace {

class RingTest : public HandlerTest {};

TEST_F(RingTest, PlaysRingTones59To107ThreeSecondsEachAtTheRingGain) {
  volumeParam.ringTone.ringVolume = -9;
  EXPECT_EQ(ept_playRingTest(), 0);
  const auto s = ioctls(kSignal);
  ASSERT_EQ(s.size(), 49u);
  for (size_t n = 0; n < s.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(u32(s[n].rec, 4), 59u + n); // tone number
    EXPECT_EQ(i32(s[n].ref, 4), -1);      // until stopped
    EXPECT_EQ(i32(s[n].ref, 12), -9);     // the ring gain
    EXPECT_EQ(u8(s[n].ref, 24), 1);
  }
  const auto sleeps = sim.calls(devsim::Dev::Sleep);
  ASSERT_EQ(sleeps.size(), 49u);
  for (const auto &c : sleeps)
    EXPECT_EQ(c.ms, 3000u);
  EXPECT_EQ(volumeParam.ringTone.ringType, 107);
  EXPECT_FALSE(logged(1, "Ring Tone Generation Fail"));
}

TEST_F(RingTest, RefusedToneEndsTheTestWithItsLine) {
  sim.fail(devsim::Dev::Ept, devsim::Op::Ioctl, kSignal, EIO);
  EXPECT_EQ(ept_playRingTest(), -1);
  EXPECT_EQ(ioctls(kSignal).size(), 1u);
  EXPECT_TRUE(sim.calls(devsim::Dev::Sleep).empty());
  EXPECT_EQ(volumeParam.ringTone.ringType, 59);
  EXPECT_TRUE(logged(1, "<EPT_H>ERROR!! Ring Tone Generation Fail... '_')/"));
}

} // namespace
