/*
 * The fixture's shared pieces live here. g_task holds the call-control state, and the handler
 * reads it only through the link table that SetUp installs. The decoders turn the simulator's
 * recorded requests into parameters, gain records, power levels and stream records. SetUp resets
 * every handler global the tests rely on, starts the handler, and then clears the record. TearDown
 * stops any call left open before it unlinks the task.
 */
#include "handler_fixture.h"

#include "eptdrv.h"

#include <cstring>

FakeTask g_task;

namespace {
// Each lambda reads or writes a field of g_task. A test therefore changes what the handler sees by
// assigning to g_task, without calling into the handler.
const EptTaskLink kLink = {
    [] { return g_task.callState; },
    [](int s) { g_task.callState = s; },
    [] { return g_task.model; },
    [] { return g_task.regMode; },
    [] { return g_task.started; },
    [] { return g_task.callTest; },
};
} // namespace

std::ostream &operator<<(std::ostream &os, const Parm &p) { return os << "(" << p.parm << "," << p.value << ")"; }

void HandlerTest::SetUp() {
  MediaTest::SetUp();
  g_task = FakeTask{};
  ept_setTaskLink(&kLink);
  g_platformAus = 0;
  gPrePhoneMode = 0;
  gSTFlag = 0;
  g_loopbackTest = 0;
  g_micMuteFlag = 0;
  gStartMusicFlag = 0;
  gKeyToneFlag = 0;
  eptState = 0;
  handset_tx_gain = 6;
  headset_tx_gain = 18;
  speaker_tx_gain = 12;
  packetizationPrd = 20;
  // Start-up runs after the globals are reset, so the gains it sends come from the same known
  // values in every test.
  ASSERT_EQ(ept_init(), 0);
  sim.clear_calls();
  clear_logs();
}

void HandlerTest::TearDown() {
  // The stop runs only while an RTP or RTCP socket is still open, so a test that already stopped
  // its call is not stopped a second time.
  if (g_rtpSockfd != -1 || g_rtcpSockfd != -1)
    ept_rtpStop();
  g_peerRtpPort = 0;
  memset(g_peerIPAddr, 0, 4);
  ept_setTaskLink(nullptr);
  MediaTest::TearDown();
}

std::vector<Parm> HandlerTest::eptParms() const {
  std::vector<Parm> out;
  // Only requests with a 4-byte reference count. The parameter id is taken from the record's
  // second word and the value from the reference's first word.
  for (const devsim::Call &c : ioctls(kSetParm))
    if (c.ref.size() == 4)
      out.push_back({u32(c.rec, 4), i32(c.ref, 0)});
  return out;
}

std::optional<int32_t> HandlerTest::lastEpt(uint32_t parm) const {
  std::optional<int32_t> v;
  // Every match overwrites v, so the last value set wins. v stays empty when the parameter was
  // never set.
  for (const Parm &p : eptParms())
    if (p.parm == parm)
      v = p.value;
  return v;
}

std::vector<std::vector<int32_t>> HandlerTest::halGains() const {
  std::vector<std::vector<int32_t>> out;
  for (const devsim::Call &c : ioctls(kHalGain))
    out.push_back({i32(c.rec, 0), i32(c.rec, 4), i32(c.rec, 8)});
  return out;
}

std::vector<uint32_t> HandlerTest::powers() const {
  std::vector<uint32_t> out;
  for (const devsim::Call &c : ioctls(kHalPower))
    out.push_back(static_cast<uint32_t>(c.arg));
  return out;
}

std::vector<uint8_t> HandlerTest::lastModify() const {
  auto m = ioctls(kModify);
  return m.empty() ? std::vector<uint8_t>{} : m.back().ref;
}

rtpStart HandlerTest::startRec(uint32_t codec, const uint8_t addr[4], uint32_t port, uint8_t algoR, uint8_t algoL) {
  rtpStart r{};
  r.magic = 0x8765CDEF;
  r.ev_id = 3;
  memcpy(r.peer_rtp_addr, addr, 4);
  r.peer_rtp_port = port;
  r.peer_rtp_codec = codec;
  r.srtp_algo_remote = algoR;
  r.srtp_algo_local = algoL;
  return r;
}
