// Endpoint driver client against the simulator: open, the requests' records, the diversion of the
// audio parameters, and the event thread.
#include "eptdrv.h"
#include "halaudio.h"
#include "media_fixture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#include <dirent.h>
#include <mutex>

using devsim::Dev;
using devsim::Op;

namespace {

// Request codes as the driver defines them: 0xC0044500 + n.
constexpr unsigned long kEpt(unsigned n) { return 0xC0044500ul + n; }
// Audio-driver request codes, under which the simulator records calls.
constexpr unsigned long kHalMode = 0xC0044170, kHalGain = 0xC00C4173, kHalConnect = 0xC0044175,
                        kHalDisconnect = 0xC0044176;

// Linux lists one entry per thread under /proc/self/task. Skipping names that start with '.' drops
// "." and "..".
int threadCount() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d))
      n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Maps a 32-bit token found in a record back to the pointer it was made from.
void *resolve(uint32_t token) { return devio_token_to_ptr(token); }

class EptTest : public MediaTest {
protected:
  // The ASSERT returns only from this helper, so a failed open does not end the test by itself.
  void open() {
    uint32_t c = 0;
    ASSERT_EQ(eptdrv_open(0, 0, &c), 0);
  }
};

TEST_F(EptTest, OpenSendsInitWithTheCallersWordsAndOpensTheAudioDriver) {
  uint32_t c = 7;
  ASSERT_EQ(eptdrv_open(5, 6, &c), 0);
  // The init record is three words: the two caller words, then the value *c held on entry, here 7.
  auto init = ioctls(kEpt(0));
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].rec.size(), 12u);
  EXPECT_EQ(u32(init[0].rec, 0), 5u);
  EXPECT_EQ(u32(init[0].rec, 4), 6u);
  EXPECT_EQ(u32(init[0].rec, 8), 7u);
  EXPECT_TRUE(sim.audio().open);
  EXPECT_EQ(sim.audio().owner, 1u); // the path is the endpoint's
}

TEST_F(EptTest, SecondOpenSendsInitAgainWithoutASecondThreadOrDevice) {
  open();
  // The count of threads after the first open, against which the second open is measured.
  const int threads = threadCount();
  uint32_t c = 0;
  ASSERT_EQ(eptdrv_open(0, 0, &c), 0);
  EXPECT_EQ(threadCount(), threads);
  int eptOpens = 0, audioOpens = 0;
  for (const auto &call : sim.calls())
    if (call.op == Op::Open) {
      eptOpens += call.dev == Dev::Ept;
      audioOpens += call.dev == Dev::Audio;
    }
  EXPECT_EQ(eptOpens, 1);
  EXPECT_EQ(audioOpens, 1); // the audio driver is opened once
  EXPECT_EQ(ioctls(kEpt(0)).size(), 2u);
}

TEST_F(EptTest, OpenFailures) {
  uint32_t c = 0;
  // The device itself fails to open. The audio driver is never opened, and the endpoint descriptor
  // stays -1.
  sim.fail(Dev::Ept, Op::Open, 0, ENOENT);
  EXPECT_EQ(eptdrv_open(0, 0, &c), -1);
  EXPECT_FALSE(sim.audio().open); // nothing more is done
  EXPECT_EQ(eptdrv_fd(), -1);

  // The init request is refused after the device opened, so the call fails but the descriptor
  // stays open.
  sim.fail(Dev::Ept, Op::Ioctl, kEpt(0), EIO);
  EXPECT_EQ(eptdrv_open(0, 0, &c), -1); // the init is refused
  EXPECT_NE(eptdrv_fd(), -1);
}

TEST_F(EptTest, ParametersGoToTheRightDriver) {
  open();
  struct Case {
    uint32_t parm;
    int32_t value;
    bool toEndpoint;
    int32_t gainId; // audio gain request's first word, when not to the endpoint
  };
  // Parameters 160 and 168 go to the endpoint's set request. The others go to the audio gain
  // request, whose first word is gainId.
  const Case cases[] = {{160, -3, true, 0},  {161, -5, false, 0}, {162, -5, false, 1}, {163, 20, false, 5},
                        {164, -5, false, 10}, {165, -5, false, 10}, {166, 20, false, 5}, {167, 20, false, 6},
                        {168, 4, true, 0}};
  for (const Case &k : cases) {
    sim.clear_calls();
    int32_t v = k.value;
    EXPECT_EQ(eptdrv_setParm(0, k.parm, &v), 0) << k.parm;
    auto ept = ioctls(kEpt(1));
    auto gain = ioctls(kHalGain);
    if (k.toEndpoint) {
      ASSERT_EQ(ept.size(), 1u) << k.parm;
      EXPECT_TRUE(gain.empty());
      EXPECT_EQ(u32(ept[0].rec, 0), 0u);
      EXPECT_EQ(u32(ept[0].rec, 4), k.parm);
      EXPECT_EQ(i32(ept[0].ref, 0), k.value);
    } else {
      EXPECT_TRUE(ept.empty()) << k.parm;
      ASSERT_EQ(gain.size(), 1u) << k.parm;
      EXPECT_EQ(i32(gain[0].rec, 0), k.gainId) << k.parm;
    }
  }
}

TEST_F(EptTest, AudioRouteParameterSelectsPathsOrFailsWithoutRequests) {
  open();
  sim.clear_calls();
  int32_t aux = 1;
  // Route value 1 sends four audio requests and nothing to the endpoint.
  EXPECT_EQ(eptdrv_setParm(0, 36, &aux), 0);
  EXPECT_TRUE(ioctls(Dev::Ept).empty());
  EXPECT_EQ(ioctls(Dev::Audio).size(), 4u);

  sim.clear_calls();
  int32_t bad = 2;
  // Value 2 is refused before any request is made.
  EXPECT_EQ(eptdrv_setParm(0, 36, &bad), -1);
  EXPECT_TRUE(sim.calls().empty());

  // The fault stays armed, so the following route change fails at the disconnect request.
  sim.fail(Dev::Audio, Op::Ioctl, kHalDisconnect, EIO);
  EXPECT_EQ(eptdrv_setParm(0, 36, &aux), -1);
  sim.fail(Dev::Audio, Op::Ioctl, kHalGain, EIO);
  int32_t g = 0;
  EXPECT_EQ(eptdrv_setParm(0, 161, &g), -1);
  (void)kHalConnect;
  (void)kHalMode;
}

TEST_F(EptTest, StreamAndToneRequestRecords) {
  open();
  EptStreamParam param{};
  param.codec = 6;
  uint32_t id = 0;
  ASSERT_EQ(eptdrv_createStream(&param, 0, &id), 0);
  EXPECT_NE(id, 0u);
  auto create = ioctls(kEpt(4));
  ASSERT_EQ(create.size(), 1u);
  // The create record carries tokens for the id's address and the parameter block, followed by the
  // caller's second argument.
  EXPECT_EQ(resolve(u32(create[0].rec, 0)), &id);
  EXPECT_EQ(resolve(u32(create[0].rec, 4)), &param);
  EXPECT_EQ(u32(create[0].rec, 8), 0u);
  EXPECT_EQ(create[0].ref.size(), 1468u);

  ASSERT_EQ(eptdrv_modifyStream(id, &param), 0);
  auto modify = ioctls(kEpt(5));
  ASSERT_EQ(modify.size(), 1u);
  EXPECT_EQ(modify[0].rec.size(), 8u);
  EXPECT_EQ(u32(modify[0].rec, 0), id);

  EXPECT_EQ(eptdrv_attachDevice(0, id), 0);
  EXPECT_EQ(eptdrv_detachDevice(0, 0), 0); // the exit procedure names stream 0
  auto detach = ioctls(kEpt(8));
  ASSERT_EQ(detach.size(), 1u);
  EXPECT_EQ(u32(detach[0].rec, 0), 0u);
  EXPECT_EQ(u32(detach[0].rec, 4), 0u);

  EptRtpStats want{};
  want.ingressRtpPkt = 11;
  want.egressRtpJitter = 160;
  // The simulator returns these statistics, and getStats copies them back. The record's second
  // word is the caller's 51.
  sim.set_stats(want);
  EptRtpStats got{};
  ASSERT_EQ(eptdrv_getStats(id, 51, &got), 0);
  EXPECT_EQ(got.ingressRtpPkt, 11);
  EXPECT_EQ(got.egressRtpJitter, 160);
  EXPECT_EQ(u32(ioctls(kEpt(3))[0].rec, 4), 51u);

  EptTonePlayParam play{};
  play.duration = -1;
  ASSERT_EQ(eptdrv_signal(id, 9, &play), 0);
  auto sig = ioctls(kEpt(10));
  EXPECT_EQ(u32(sig[0].rec, 4), 9u);
  EXPECT_EQ(i32(sig[0].ref, 4), -1);

  static const char name[] = "hold";
  EptToneDef def{};
  // The name is passed as a kept pointer token, so the simulator can read the text "hold" back
  // through it.
  def.name_ptr = devio_ptr_keep(name);
  def.two = 2;
  ASSERT_EQ(eptdrv_programTone(18, &def), 0);
  auto tone = ioctls(kEpt(17));
  EXPECT_EQ(u32(tone[0].rec, 0), 18u);
  EXPECT_EQ(tone[0].text, "hold");
  EXPECT_EQ(u16(tone[0].ref, 4), 2u);

  ASSERT_EQ(eptdrv_setLoopback(id, 0), 0);
  EXPECT_EQ(u32(ioctls(kEpt(18))[0].rec, 0), id);

  ASSERT_EQ(eptdrv_deleteStream(id), 0);
  auto del = ioctls(kEpt(6));
  // Delete passes the stream id as the request argument rather than inside a record.
  EXPECT_EQ(del[0].arg, id); // the id is the argument itself
  EXPECT_EQ(eptdrv_deleteStream(id), -1); // the driver no longer knows it
}

TEST_F(EptTest, ParameterPairAndReadBack) {
  open();
  // The pair is packed as two signed 16-bit values at offsets 0 and 2 of the referenced block.
  ASSERT_EQ(eptdrv_setParmPair(0, 14, 3, -200), 0);
  auto set = ioctls(kEpt(1));
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(u32(set[0].rec, 4), 14u);
  EXPECT_EQ(static_cast<int16_t>(u16(set[0].ref, 0)), 3);
  EXPECT_EQ(static_cast<int16_t>(u16(set[0].ref, 2)), -200);

  sim.set_parm(11, 2);
  int32_t mode = -1;
  ASSERT_EQ(eptdrv_getParm(0, 11, &mode), 0);
  EXPECT_EQ(mode, 2);
  // With the read-back request failing, getParm returns -1.
  sim.fail(Dev::Ept, Op::Ioctl, kEpt(2), EIO);
  EXPECT_EQ(eptdrv_getParm(0, 11, &mode), -1);
}

TEST_F(EptTest, RawWriteNeedsTheWholeLength) {
  open();
  const uint8_t data[10] = {1, 2, 3};
  EXPECT_EQ(eptdrv_write(0, data, 10), 0);
  // Writes then complete only 4 bytes, and anything short of all 10 is a failure.
  sim.short_writes(Dev::Ept, 4);
  EXPECT_EQ(eptdrv_write(0, data, 10), -1);
}

// ---- the event thread --------------------------------------------------------------------------

std::mutex g_evLock;
// g_evLock guards g_seen and g_thread, which the event thread fills and the test thread reads.
std::condition_variable g_evCv;
std::vector<std::string> g_seen;

// Runs on the event thread. It appends under the lock and wakes every waiter.
void note(const std::string &s) {
  std::lock_guard<std::mutex> lk(g_evLock);
  g_seen.push_back(s);
  g_evCv.notify_all();
}

void onKind0(uint32_t a, uint32_t b, uint16_t c, uint16_t d) {
  note("k0 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d));
}

// The record starts at buffer offset 8, so record offsets 20 and 24 are buffer offsets 28 and 32.
// The text is printed only when the token points just past the record. Otherwise the raw token is
// shown.
void onKind1(void *rec) {
  const uint8_t *r = static_cast<const uint8_t *>(rec);
  uint32_t ptr, len;
  memcpy(&ptr, r + 20, 4); // buffer offset 28
  memcpy(&len, r + 24, 4); // buffer offset 32
  const char *data = static_cast<const char *>(devio_token_to_ptr(ptr));
  // The data pointer must name the data right after the record (buffer offset 36).
  bool pointsAtData = data == reinterpret_cast<const char *>(r + 28);
  note("k1 len=" + std::to_string(static_cast<int32_t>(len)) + " ptr=" +
       (pointsAtData ? std::string(data, len) : std::to_string(ptr)));
}

// The packet is "ptr-ok" only when the token in the record resolves to the data pointer given, and
// that data lies 16 bytes into the record.
void onPacket(uint32_t stream, void *rec, int32_t len, void *data) {
  const uint8_t *r = static_cast<const uint8_t *>(rec);
  uint32_t type, ptr;
  memcpy(&type, r, 4);
  memcpy(&ptr, r + 4, 4);
  bool ok = devio_token_to_ptr(ptr) == data && data == r + 16;
  note("pkt s=" + std::to_string(stream) + " t=" + std::to_string(type) + " " +
       std::string(static_cast<const char *>(data), static_cast<size_t>(len)) + (ok ? " ptr-ok" : " ptr-bad"));
}

// Waits until `n` events were handled.
bool waitSeen(size_t n) {
  std::unique_lock<std::mutex> lk(g_evLock);
  // Gives up after five seconds and returns false, so a stuck thread fails the test rather than
  // hanging it.
  return g_evCv.wait_for(lk, std::chrono::seconds(5), [n] { return g_seen.size() >= n; });
}

// Registers a handler as a code token, the form the event records carry.
template <typename F> uint32_t tok(F fn) { return devio_code_keep(reinterpret_cast<DevioCode>(fn)); }

std::vector<uint8_t> body(std::initializer_list<std::pair<size_t, uint32_t>> words, size_t size,
                          const char *data = nullptr, size_t dataOff = 0) {
  std::vector<uint8_t> b(size, 0);
  for (auto &w : words)
    memcpy(b.data() + w.first - 8, &w.second, 4); // offsets given from the buffer's start
  if (data)
    memcpy(b.data() + dataOff - 8, data, strlen(data));
  return b;
}

class EptEventTest : public EptTest {
protected:
  void SetUp() override {
    EptTest::SetUp();
    // Events from earlier tests must not count toward this test's waits.
    std::lock_guard<std::mutex> lk(g_evLock);
    g_seen.clear();
  }
};

TEST_F(EptEventTest, EachKindCallsItsHandlerWithItsRecord) {
  open();
  // Kind 0: 32-bit values at 8 and 12, 16-bit values at 16 and 18.
  std::vector<uint8_t> k0(12, 0);
  // 70000 does not fit in 16 bits and 65535 is the 16-bit maximum, so truncation or sign errors
  // would show.
  uint32_t a = 70000, b = 3;
  uint16_t c = 9, d = 65535;
  memcpy(&k0[0], &a, 4);
  memcpy(&k0[4], &b, 4);
  memcpy(&k0[8], &c, 2);
  memcpy(&k0[10], &d, 2);
  sim.inject_event(0, tok(onKind0), k0.data(), k0.size());
  // The pointer word is 0x1234, yet the handler prints "hello", so the pointer is rewritten to the
  // data.
  auto k1 = body({{28, 0x1234}, {32, 5}}, 40, "hello", 36);
  sim.inject_event(1, tok(onKind1), k1.data(), k1.size());
  // With length 0 the pointer word is not rewritten.
  auto k1zero = body({{28, 0x1234}, {32, 0}}, 40);
  sim.inject_event(1, tok(onKind1), k1zero.data(), k1zero.size());
  for (uint32_t kind = 2; kind <= 4; ++kind) {
    // The type is kind + 100, the stream is 42 and the length is 3, followed by "rtp".
    auto p = body({{8, kind + 100}, {12, 0}, {16, 42}, {20, 3}}, 24, "rtp", 24);
    sim.inject_event(kind, tok(onPacket), p.data(), p.size());
  }
  // Events are handled in the order they were injected.
  ASSERT_TRUE(waitSeen(6));
  std::lock_guard<std::mutex> lk(g_evLock);
  EXPECT_EQ(g_seen[0], "k0 70000 3 9 65535");
  EXPECT_EQ(g_seen[1], "k1 len=5 ptr=hello");
  EXPECT_EQ(g_seen[2], "k1 len=0 ptr=4660"); // left as the driver wrote it
  EXPECT_EQ(g_seen[3], "pkt s=42 t=102 rtp ptr-ok");
  EXPECT_EQ(g_seen[4], "pkt s=42 t=103 rtp ptr-ok");
  EXPECT_EQ(g_seen[5], "pkt s=42 t=104 rtp ptr-ok");
}

TEST_F(EptEventTest, UnusableEventsAreDroppedAndReadingGoesOn) {
  testing::internal::CaptureStdout();
  // The first read is interrupted: it is retried without a line.
  sim.fail(Dev::Ept, Op::Ioctl, kEpt(21), EINTR);
  open();
  size_t events = 0;
  auto inject = [&](uint32_t kind, uint32_t handler, const std::vector<uint8_t> &b) {
    sim.inject_event(kind, handler, b.data(), b.size());
    ++events;
  };
  auto k0 = body({}, 12);
  inject(5, tok(onKind0), k0); // unknown kind
  inject(0, 0, k0);            // no handler
#if UINTPTR_MAX > 0xFFFFFFFFu
  // A token this process never gave. On a 32-bit build the handler word is the function's own
  // address, so an unknown one cannot be told from a real one.
  inject(0, 0xFFFFFF00u, k0);
  // A data token that names the handler's code: never called as code.
  inject(0, devio_ptr_keep(reinterpret_cast<const void *>(onKind0)), k0);
#endif
  // Data at offset 36 plus this length ends one byte past 64024.
  inject(1, tok(onKind1), body({{32, 64024 - 36 + 1}}, 40)); // length beyond the buffer
  // A length far beyond any buffer.
  inject(3, tok(onPacket), body({{20, 0x7FFFFFFF}}, 24));
  inject(2, tok(onPacket), body({{20, 0xFFFFFFFF}}, 24)); // negative length
  // The marker is handled only after the bad events, so seeing it alone proves that none of them
  // reached a handler.
  inject(0, tok(onKind0), k0);                            // the marker
  ASSERT_TRUE(waitSeen(1));
  {
    std::lock_guard<std::mutex> lk(g_evLock);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], "k0 0 0 0 0");
  }
  // Each injected event costs one read, plus the single interrupted read.
  EXPECT_EQ(ioctls(kEpt(21)).size(), 1 + events); // the interrupted read and every event
  std::string out = testing::internal::GetCapturedStdout();
  // None of the bad events made the thread stop.
  EXPECT_EQ(out.find("quitting"), std::string::npos);
}

TEST_F(EptEventTest, CloseEndsTheThreadAndClosesBothDevices) {
  open();
  const int threads = threadCount();
  testing::internal::CaptureStdout();
  ASSERT_EQ(eptdrv_close(), 0);
  std::string out = testing::internal::GetCapturedStdout();
  // Closing makes the thread's read fail, and the thread prints this line before it exits.
  EXPECT_EQ(out, "eptMsgThread ioctl rc = -1.  received, quitting\n");
  EXPECT_EQ(threadCount(), threads - 1);
  auto shut = ioctls(kEpt(29));
  ASSERT_EQ(shut.size(), 1u);
  // The shutdown request goes with argument 0.
  EXPECT_EQ(shut[0].arg, 0u);
  EXPECT_FALSE(sim.ept().open);
  EXPECT_FALSE(sim.audio().open);
  EXPECT_EQ(eptdrv_fd(), -1);
  EXPECT_EQ(halaudio_fd(), -1);
}

} // namespace

namespace {

// What the event thread looks like from inside a handler.
struct ThreadSeen {
  // Filled by the event thread from its own view of itself, then read by the test.
  int policy = -1, priority = -1;
  size_t stack = 0;
  char name[16] = {};
  bool done = false;
} g_thread;

// The attributes are gathered into a local first and published under the lock in one step.
// pthread_getattr_np and pthread_getname_np are GNU extensions.
void onAttrs(uint32_t, uint32_t, uint16_t, uint16_t) {
  ThreadSeen t;
  sched_param sp{};
  pthread_getschedparam(pthread_self(), &t.policy, &sp);
  t.priority = sp.sched_priority;
  pthread_attr_t a;
  if (pthread_getattr_np(pthread_self(), &a) == 0) {
    pthread_attr_getstacksize(&a, &t.stack);
    pthread_attr_destroy(&a);
  }
  pthread_getname_np(pthread_self(), t.name, sizeof t.name);
  t.done = true;
  std::lock_guard<std::mutex> lk(g_evLock);
  g_thread = t;
  g_evCv.notify_all();
}

TEST_F(EptEventTest, EventThreadClassPriorityStackAndName) {
  open();
  sim.inject_event(0, tok(onAttrs), nullptr, 0);
  std::unique_lock<std::mutex> lk(g_evLock);
  // Waits until the handler has published what it saw, for at most five seconds.
  ASSERT_TRUE(g_evCv.wait_for(lk, std::chrono::seconds(5), [] { return g_thread.done; }));
  EXPECT_EQ(g_thread.policy, SCHED_FIFO);
  EXPECT_EQ(g_thread.priority, 54);
  // 32 KiB, unless the system's minimum stack is larger (128 KiB on PowerPC with 64 KiB pages).
  const long sysMin = sysconf(_SC_THREAD_STACK_MIN);
  EXPECT_EQ(g_thread.stack, std::max<size_t>(32768u, sysMin > 0 ? static_cast<size_t>(sysMin) : 0));
  EXPECT_STREQ(g_thread.name, "eptMsg");
}

TEST_F(EptTest, OpenFlagsAndEachDriversSuccessRule) {
  open();
  auto opens = sim.calls(Dev::Ept);
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens[0].op, Op::Open);
  // Both devices are opened read-write.
  EXPECT_EQ(opens[0].flags, O_RDWR);
  EXPECT_EQ(sim.calls(Dev::Audio)[0].flags, O_RDWR);
  // The endpoint succeeds with exactly 0: a positive result is a failure.
  sim.force(Dev::Ept, Op::Ioctl, kEpt(7), 1);
  // Attach is treated as failed when the endpoint returns 1.
  EXPECT_EQ(eptdrv_attachDevice(0, 1), -1);
  sim.force(Dev::Ept, Op::Ioctl, kEpt(6), 3);
  EXPECT_EQ(eptdrv_deleteStream(1), -1);
  // The audio driver succeeds with 0 or above.
  sim.force(Dev::Audio, Op::Ioctl, kHalMode, 5);
  // The audio driver's positive 5 counts as success.
  EXPECT_EQ(halaudio_setMode(1), 0);
  sim.force(Dev::Audio, Op::Ioctl, kHalMode, -1);
  EXPECT_EQ(halaudio_setMode(1), -1);
  int32_t g = 0;
  sim.force(Dev::Audio, Op::Ioctl, kHalGain, 2);
  // Parameter 161 goes to the audio gain request, so its positive result of 2 succeeds.
  EXPECT_EQ(eptdrv_setParm(0, 161, &g), 0);
}

} // namespace
