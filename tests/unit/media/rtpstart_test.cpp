// Voice stream start and stop against the simulator: the modify records, the sockets' addresses,
// the session rules, failures that undo what they opened, the statistics history and the loopback test.
#include "handler_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

constexpr uint8_t kPeer[4] = {127, 0, 0, 2};
constexpr size_t kCodec = 0, kMode = 316, kStopMark = 1356, kSrtpOn = 1360, kRemoteKey = 1364 + 16,
                 kRemoteSalt = 1364 + 33, kLocalKey = 1412 + 16, kLocalSalt = 1412 + 33, kRtpFd = 1460,
                 kRtcpFd = 1464;

int start(rtpStart &r) { return ept_rtpStart(&r); }

// A socket that holds a UDP port on every address without the reuse option, so no other bind gets it.
int holdPort(uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::vector<uint8_t> bytes(const std::vector<uint8_t> &r, size_t off, size_t n) {
  return off + n <= r.size() ? std::vector<uint8_t>(r.begin() + off, r.begin() + off + n) : std::vector<uint8_t>{};
}

class RtpTest : public HandlerTest {};

struct StartCase {
  uint32_t codec;
  uint32_t endpointCodec;
  bool srtp;
  uint8_t model;
  const char *rtpLocal, *rtcpLocal;
};

TEST_F(RtpTest, StartProgramsCodecSocketsPeerAndKeys) {
  const StartCase cases[] = {
      {0, 0, false, 0, "127.0.0.1:8004", "127.0.0.1:8005"},  {8, 1, false, 0, "127.0.0.1:8004", "127.0.0.1:8005"},
      {18, 6, false, 0, "127.0.0.1:8004", "127.0.0.1:8005"}, {0, 0, true, 0, "127.0.0.1:8004", "127.0.0.1:8005"},
      {8, 1, true, 5, "127.0.0.1:9000", "127.0.0.1:9001"},   {18, 6, true, 5, "127.0.0.1:9000", "127.0.0.1:9001"},
  };
  // Plain master key and salt of each direction; the MMI sends them enciphered with the key setting.
  uint8_t plainR[30], plainL[30];
  for (int n = 0; n < 30; ++n) {
    plainR[n] = static_cast<uint8_t>('Q');
    plainL[n] = static_cast<uint8_t>(0xA0 + n);
  }
  char key[SRTP_CIPHER_KEY_BUF];
  int keyLen = ept_getSrtpCipherKey(key);
  for (const StartCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "codec " << c.codec << " srtp " << c.srtp << " model " << int(c.model));
    g_task.model = c.model;
    g_task.callState = 4;
    sim.clear_calls();
    clear_logs();
    rtpStart r = startRec(c.codec, kPeer, 4000 + c.codec, c.srtp ? 1 : 255, c.srtp ? 1 : 255);
    memcpy(r.srtp_remote_key, plainR, 30);
    memcpy(r.srtp_local_key, plainL, 30);
    mRC4_Encrypt(reinterpret_cast<uint8_t *>(key), keyLen, r.srtp_remote_key, 30);
    mRC4_Encrypt(reinterpret_cast<uint8_t *>(key), keyLen, r.srtp_local_key, 30);
    ASSERT_EQ(start(r), 0);
    auto m = ioctls(kModify);
    ASSERT_EQ(m.size(), 1u);
    const auto &rec = m[0].ref;
    EXPECT_EQ(u32(rec, kCodec), c.endpointCodec);
    EXPECT_EQ(u32(rec, kMode), 0u);
    EXPECT_EQ(u8(rec, kSrtpOn), c.srtp ? 1 : 0);
    EXPECT_NE(i32(rec, kRtpFd), -1);
    EXPECT_NE(i32(rec, kRtcpFd), -1);
    EXPECT_EQ(m[0].rtp_local, c.rtpLocal);
    EXPECT_EQ(m[0].rtcp_local, c.rtcpLocal);
    const std::string peer = "127.0.0.2:" + std::to_string(4000 + c.codec);
    EXPECT_EQ(m[0].rtp_peer, peer);
    EXPECT_EQ(m[0].rtcp_peer, "127.0.0.2:" + std::to_string(4001 + c.codec));
    if (c.srtp) {
      EXPECT_EQ(bytes(rec, kRemoteKey, 16), std::vector<uint8_t>(plainR, plainR + 16));
      EXPECT_EQ(bytes(rec, kRemoteSalt, 14), std::vector<uint8_t>(plainR + 16, plainR + 30));
      EXPECT_EQ(bytes(rec, kLocalKey, 16), std::vector<uint8_t>(plainL, plainL + 16));
      EXPECT_EQ(bytes(rec, kLocalSalt, 14), std::vector<uint8_t>(plainL + 16, plainL + 30));
      // The request keeps no deciphered byte.
      EXPECT_EQ(std::vector<uint8_t>(r.srtp_remote_key, r.srtp_remote_key + 30), std::vector<uint8_t>(30, 0));
    } else {
      EXPECT_EQ(bytes(rec, kRemoteKey, 16), std::vector<uint8_t>(16, 0));
    }
    // No key or salt byte reaches a log line, in any form.
    for (const LogLine &l : captured_logs()) {
      EXPECT_EQ(l.text.find("QQQQ"), std::string::npos) << l.text;
      EXPECT_EQ(l.text.find("51 51"), std::string::npos) << l.text;
      EXPECT_EQ(l.text.find("5151"), std::string::npos) << l.text;
      EXPECT_EQ(l.text.find("a0a1"), std::string::npos) << l.text;
      EXPECT_EQ(l.text.find("a0 a1"), std::string::npos) << l.text;
    }
    // The stream log holds the start as received.
    EXPECT_EQ(ept_rtpLogEntry((g_rtpLogCount - 1) % 10).port, 4000 + c.codec);
    ASSERT_EQ(ept_rtpStop(), 0);
    auto stop = ioctls(kModify);
    ASSERT_EQ(stop.size(), 2u);
    EXPECT_EQ(u32(stop[1].ref, kMode), 3u);
    EXPECT_EQ(i32(stop[1].ref, kRtpFd), -1);
    EXPECT_EQ(i32(stop[1].ref, kRtcpFd), -1);
    EXPECT_EQ(u8(stop[1].ref, kStopMark), 1);
    EXPECT_EQ(bytes(stop[1].ref, kRemoteKey, 16), std::vector<uint8_t>(16, 0)); // keys gone with the call
    EXPECT_EQ(g_rtpSockfd, -1);
    EXPECT_EQ(g_peerRtpPort, 0);
  }
}

TEST_F(RtpTest, SessionRules) {
  g_task.callState = 4;
  rtpStart r = startRec(0, kPeer, 5000);
  ASSERT_EQ(start(r), 0);
  ASSERT_EQ(ioctls(kModify).size(), 1u);
  // The same session again changes nothing.
  rtpStart same = r;
  EXPECT_EQ(start(same), 0);
  EXPECT_EQ(ioctls(kModify).size(), 1u);
  EXPECT_TRUE(logged(4, "Second rtpStart Case with Same IP and Port"));
  // Another port: the old session ends with an inactive modify, then the new one becomes active.
  rtpStart other = startRec(0, kPeer, 5002);
  EXPECT_EQ(start(other), 0);
  auto m = ioctls(kModify);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(u32(m[1].ref, kMode), 3u);
  EXPECT_EQ(i32(m[1].ref, kRtpFd), -1);
  EXPECT_EQ(u32(m[2].ref, kMode), 0u);
  EXPECT_EQ(m[2].rtp_peer, "127.0.0.2:5002");
  // SIP mode, after the start message, with the call idle: ignored.
  ept_rtpStop();
  g_task.started = 1;
  g_task.callState = 0;
  sim.clear_calls();
  rtpStart idle = startRec(8, kPeer, 6000);
  EXPECT_EQ(start(idle), 0);
  EXPECT_TRUE(ioctls(kModify).empty());
  EXPECT_EQ(g_rtpSockfd, -1);
  // In PA mode the call state is not consulted.
  g_task.regMode = 2;
  EXPECT_EQ(start(idle), 0);
  EXPECT_EQ(ioctls(kModify).size(), 1u);
}

TEST_F(RtpTest, FailedStartUndoesWhatItOpenedAndCanBeRetried) {
  g_task.callState = 4;
  int holder = holdPort(8005);
  ASSERT_GE(holder, 0);
  rtpStart r = startRec(18, kPeer, 7000);
  EXPECT_EQ(start(r), -1);
  EXPECT_TRUE(logged(1, "RTCP_udp_open Error"));
  EXPECT_EQ(g_rtpSockfd, -1);
  EXPECT_EQ(g_rtcpSockfd, -1);
  EXPECT_EQ(g_peerRtpPort, 0);
  // The RTP socket is closed again: its port can be held once more.
  int rtpHolder = holdPort(8004);
  EXPECT_GE(rtpHolder, 0);
  close(rtpHolder);
  close(holder);
  // The same request is a new start, not a repeat of a session.
  rtpStart again = startRec(18, kPeer, 7000);
  EXPECT_EQ(start(again), 0);
  EXPECT_EQ(ioctls(kModify).size(), 1u);

  // An activating modify that fails is a failure, and nothing of the session stays.
  ept_rtpStop();
  sim.clear_calls();
  sim.fail(devsim::Dev::Ept, devsim::Op::Ioctl, kModify, EIO);
  rtpStart third = startRec(0, kPeer, 7100);
  EXPECT_EQ(start(third), -1);
  EXPECT_EQ(g_rtpSockfd, -1);
  EXPECT_EQ(g_peerRtpPort, 0);
  EXPECT_EQ(u32(lastModify(), kMode), 3u);
  EXPECT_EQ(start(third), 0);
  EXPECT_EQ(u32(lastModify(), kMode), 0u);
}

TEST_F(RtpTest, StopKeepsStatisticsWhileTheDisplayIsOn) {
  g_task.callState = 4;
  EptRtpStats s{};
  s.ingressRtpPkt = 11;
  s.egressRtpPkt = 12;
  sim.set_stats(s);
  g_rtpStatsIndex = 49;
  ept_displayRTPStatistics(255);
  rtpStart r = startRec(0, kPeer, 5000);
  start(r);
  ept_rtpStop();
  EXPECT_TRUE(ioctls(kStats).empty());
  EXPECT_EQ(g_rtpStatsIndex, 49);
  ept_displayRTPStatistics(0);
  start(r);
  ept_rtpStop();
  ASSERT_EQ(ioctls(kStats).size(), 1u);
  EXPECT_EQ(u32(ioctls(kStats)[0].rec, 4), 51u);
  EXPECT_EQ(g_rtpStatsHistory[49].egressRtpPkt, 12);
  EXPECT_EQ(g_rtpStatsIndex, 0); // wraps after slot 49
  // A failed statistics request leaves the slot and the index as they were, even when the driver
  // wrote before it failed.
  g_rtpStatsHistory[0].egressRtpPkt = 77;
  start(r);
  sim.fail_after(kStats, EIO);
  ept_rtpStop();
  EXPECT_EQ(g_rtpStatsHistory[0].egressRtpPkt, 77);
  EXPECT_EQ(g_rtpStatsIndex, 0);
  // A stop without a call still makes the stream inactive and succeeds.
  EXPECT_EQ(ept_rtpStop(), 0);
  EXPECT_TRUE(logged(4, "RTP and RTCP is not opened"));
  sim.fail(devsim::Dev::Ept, devsim::Op::Ioctl, kModify, EIO);
  EXPECT_EQ(ept_rtpStop(), -1);
}

TEST_F(RtpTest, LoopbackRunsOnlyFromIdleAndEndsIdle) {
  g_task.callState = 2;
  EXPECT_EQ(ept_loopbackStart(), -1);
  EXPECT_TRUE(ioctls(kModify).empty());
  EXPECT_EQ(g_task.callState, 2);
  EXPECT_EQ(ept_loopbackStop(), -1); // no test runs: a live call's stream is left alone
  EXPECT_EQ(g_task.callState, 2);

  g_task.callState = 0;
  g_task.started = 1;
  gKeyToneFlag = 1;
  EXPECT_EQ(ept_loopbackStart(), 0);
  EXPECT_EQ(g_task.callState, 4);
  EXPECT_EQ(gKeyToneFlag, 0);
  auto m = ioctls(kModify);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].rtp_peer, "127.0.0.1:8004");
  EXPECT_EQ(u32(m[0].ref, kCodec), 6u);
  EXPECT_EQ(u8(m[0].ref, kSrtpOn), 1);
  auto loop = ioctls(kLoop);
  ASSERT_EQ(loop.size(), 1u);
  EXPECT_EQ(u32(loop[0].rec, 0), g_streamId);
  EXPECT_EQ(u32(loop[0].rec, 4), 0u);
  EXPECT_EQ(lastEpt(EPTPARAM_RXGAIN), 16); // the loopback's receive gain
  EXPECT_EQ(ept_loopbackStop(), 0);
  EXPECT_EQ(g_task.callState, 0);
  EXPECT_EQ(g_loopbackTest, 0);
  EXPECT_EQ(u32(lastModify(), kMode), 3u);
}

TEST_F(RtpTest, LoopbackNeverTakesARunningStreamAndAFailedStartLeavesNothing) {
  // PA mode: a stream runs while the call record is idle.
  g_task.regMode = 2;
  rtpStart r = startRec(0, kPeer, 4000);
  ASSERT_EQ(start(r), 0);
  const int rtpFd = g_rtpSockfd;
  EXPECT_EQ(ept_loopbackStart(), -1);
  EXPECT_EQ(ioctls(kModify).size(), 1u);
  EXPECT_TRUE(ioctls(kLoop).empty());
  EXPECT_EQ(g_rtpSockfd, rtpFd);
  EXPECT_EQ(g_loopbackTest, 0);
  EXPECT_EQ(g_task.callState, 0);
  ASSERT_EQ(ept_rtpStop(), 0);

  // The loopback's own port is taken: the start fails, and neither the test nor the voice state stays.
  int holder = holdPort(8004);
  ASSERT_GE(holder, 0);
  sim.clear_calls();
  EXPECT_EQ(ept_loopbackStart(), -1);
  close(holder);
  EXPECT_TRUE(logged(1, "RTP_udp_open Error"));
  EXPECT_TRUE(ioctls(kLoop).empty());
  EXPECT_EQ(g_loopbackTest, 0);
  EXPECT_EQ(g_task.callState, 0);
  EXPECT_EQ(g_rtpSockfd, -1);

  // A plain stream stop ends the test: the next start goes to its own peer, with the call record idle.
  ASSERT_EQ(ept_loopbackStart(), 0);
  EXPECT_EQ(g_task.callState, 4);
  ASSERT_EQ(ept_rtpStop(), 0);
  EXPECT_EQ(g_loopbackTest, 0);
  EXPECT_EQ(g_task.callState, 0);
  const uint8_t other[4] = {127, 0, 0, 9};
  rtpStart next = startRec(0, other, 4000);
  ASSERT_EQ(start(next), 0);
  EXPECT_EQ(ioctls(kModify).back().rtp_peer, "127.0.0.9:4000");
  EXPECT_NE(lastEpt(EPTPARAM_RXGAIN), 16);
}

TEST_F(RtpTest, PeerPortsWithoutRoomForRtcpAreRefusedBeforeAnySocketOpens) {
  g_task.callState = 4;
  for (uint32_t port : {0u, 65535u, 65536u}) {
    SCOPED_TRACE(port);
    rtpStart r = startRec(0, kPeer, port);
    EXPECT_EQ(start(r), -1);
    EXPECT_EQ(g_rtpSockfd, -1);
    EXPECT_EQ(g_rtcpSockfd, -1);
  }
  EXPECT_TRUE(ioctls(kModify).empty());
  // The highest usable port has its RTCP port just above it.
  rtpStart top = startRec(0, kPeer, 65534);
  ASSERT_EQ(start(top), 0);
  EXPECT_EQ(ioctls(kModify).back().rtcp_peer, "127.0.0.2:65535");
  // A refused start leaves the running stream alone.
  const int rtpFd = g_rtpSockfd;
  rtpStart zero = startRec(0, kPeer, 0);
  EXPECT_EQ(start(zero), -1);
  EXPECT_EQ(g_rtpSockfd, rtpFd);
  EXPECT_EQ(ioctls(kModify).size(), 1u);
}

TEST_F(RtpTest, ConnectionLogWrapsAtTenMillion) {
  g_rtpLogCount = 10000000;
  rtpStart r = startRec(8, kPeer, 1234);
  ept_rtpLogAdd(&r);
  EXPECT_EQ(g_rtpLogCount, 1);
  EXPECT_EQ(ept_rtpLogEntry(0).seq, 1);
  EXPECT_EQ(ept_rtpLogEntry(0).codec, 8u);
  EXPECT_EQ(ept_rtpLogEntry(1).seq, 0);
}

} // namespace
