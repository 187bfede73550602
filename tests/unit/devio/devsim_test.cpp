// The device seam and the driver simulator: requests answered from driver state, the ordered record
// with its copies, injection, the JSON-lines file and the pointer tokens.
#include "devio.h"
#include "devsim.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace devsim;

namespace {

// Makes the empty file that `path` (a mkstemp template) names, for a trace.
bool makeTempFile(char *path) {
  const int fd = mkstemp(path);
  if (fd < 0)
    return false;
  close(fd);
  return true;
}

class Sim : public ::testing::Test {
protected:
  Sim() : sim_(opts()) {}
  static Options opts() {
    Options o;
    o.keepCalls = true;
    o.realSleep = false;
    return o;
  }
  void SetUp() override {
    sim_.select();
    ept_ = devio_open(DEVIO_EPT_PATH, O_RDWR);
    hal_ = devio_open(DEVIO_HALAUDIO_PATH, O_RDWR);
    ring_ = devio_open(DEVIO_RINGER_PATH, O_WRONLY);
    ASSERT_GE(ept_, 0);
    ASSERT_GE(hal_, 0);
    ASSERT_GE(ring_, 0);
  }
  void TearDown() override {
    devio_close(ept_);
    devio_close(hal_);
    devio_close(ring_);
    sim_.deselect();
  }
  uint32_t create(EptStreamParam &sp) {
    uint32_t id = 0;
    EptCreateArgs a{devio_ptr_to_token(&id), devio_ptr_to_token(&sp), 0};
    EXPECT_EQ(devio_ioctl(ept_, EPT_IOC_CREATE_STREAM, &a), 0);
    return id;
  }
  Simulator sim_;
  int ept_ = -1, hal_ = -1, ring_ = -1;
};

TEST_F(Sim, StreamCreateModifyDeleteKeepTheLastRecordAndCopyItAtCallTime) {
  EptStreamParam sp{};
  sp.codec = 6;
  sp.mode = 3;
  sp.rtpFd = sp.rtcpFd = -1;
  uint32_t id = create(sp);
  EXPECT_NE(id, 0u);

  sp.codec = 1;
  sp.mode = 0;
  EptModifyArgs m{id, devio_ptr_to_token(&sp)};
  ASSERT_EQ(devio_ioctl(ept_, EPT_IOC_MODIFY_STREAM, &m), 0);
  sp.codec = 99; // changed after the call: neither the state nor the record may follow
  EXPECT_EQ(sim_.ept().streams.at(id).codec, 1u);
  Call last = sim_.calls().back();
  ASSERT_EQ(last.ref.size(), sizeof(EptStreamParam));
  uint32_t codec;
  std::memcpy(&codec, last.ref.data(), 4);
  EXPECT_EQ(codec, 1u);
  EXPECT_EQ(last.n(), 5u);

  EptModifyArgs bad{id + 100, devio_ptr_to_token(&sp)};
  EXPECT_EQ(devio_ioctl(ept_, EPT_IOC_MODIFY_STREAM, &bad), -1);
  EXPECT_EQ(errno, EINVAL);
  // The endpoint carries one stream: a second creation is refused until the first is deleted.
  uint32_t second = 0;
  EptCreateArgs again{devio_ptr_to_token(&second), devio_ptr_to_token(&sp), 0};
  EXPECT_EQ(devio_ioctl(ept_, EPT_IOC_CREATE_STREAM, &again), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(sim_.ept().streams.size(), 1u);
  EXPECT_EQ(devio_ioctl_val(ept_, EPT_IOC_DELETE_STREAM, id), 0);
  EXPECT_EQ(devio_ioctl_val(ept_, EPT_IOC_DELETE_STREAM, id), -1);
  EXPECT_TRUE(sim_.ept().streams.empty());
  EXPECT_NE(create(sp), 0u);
}

TEST_F(Sim, ModifyRecordsTheAddressesOfTheSocketsTheStreamNames) {
  EptStreamParam sp{};
  sp.rtpFd = sp.rtcpFd = -1;
  uint32_t id = create(sp);
  int rtp = socket(AF_INET, SOCK_DGRAM, 0), rtcp = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(rtp, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  a.sin_port = htons(4000);
  ASSERT_EQ(connect(rtp, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  sockaddr_in got{};
  socklen_t l = sizeof got;
  getsockname(rtp, reinterpret_cast<sockaddr *>(&got), &l);
  sp.rtpFd = rtp;
  sp.rtcpFd = rtcp; // unbound, unconnected
  EptModifyArgs m{id, devio_ptr_to_token(&sp)};
  ASSERT_EQ(devio_ioctl(ept_, EPT_IOC_MODIFY_STREAM, &m), 0);
  Call c = sim_.calls().back();
  EXPECT_EQ(c.rtp_local, "127.0.0.1:" + std::to_string(ntohs(got.sin_port)));
  EXPECT_EQ(c.rtp_peer, "127.0.0.1:4000");
  EXPECT_EQ(c.rtcp_local, "");
  EXPECT_EQ(c.rtcp_peer, "");
  close(rtp);
  close(rtcp);
}

TEST_F(Sim, EndpointRequestsFollowThePointersInsideTheirRecords) {
  EptStreamParam sp{};
  uint32_t id = create(sp);

  // Parameters: set then get; a pair also lands in the echo-canceller table.
  int32_t v = -63;
  EptParmArgs p{0, 0x33, devio_ptr_to_token(&v)};
  ASSERT_EQ(devio_ioctl(ept_, EPT_IOC_SET_PARM, &p), 0);
  EptParmPair pair{7, -300};
  EptParmArgs pp{0, 14, devio_ptr_to_token(&pair)};
  ASSERT_EQ(devio_ioctl(ept_, EPT_IOC_SET_PARM, &pp), 0);
  int32_t out = 0;
  EptParmArgs g{0, 0x33, devio_ptr_to_token(&out)};
  ASSERT_EQ(devio_ioctl(ept_, EPT_IOC_GET_PARM, &g), 0);
  EXPECT_EQ(out, -63);
  EXPECT_EQ((sim_.ept().pairs.at({14u, int16_t(7)})), -300);

  // Statistics come from the state the test set.
  EptRtpStats st{};
  st.ingressRtpPkt = 12;
  st.egressRtpJitter = 64;
  sim_.set_stats(st);
  EptRtpStats got{};
  EptStatsArgs sa{id, EPT_STATS_KIND_RTP, devio_ptr_to_token(&got)};
  ASSERT_EQ(devio_ioctl(ept_, EPT_IOC_GET_STATS, &sa), 0);
  EXPECT_EQ(got.ingressRtpPkt, 12);
  EXPECT_EQ(got.egressRtpJitter, 64);

  // A tone definition's name is resolved through its token.
  static const char kName[] = "HOLDTONE";
  EptToneDef def{};
  def.name_ptr = devio_ptr_keep(kName);
  def.level = 360;
  def.step[0] = {1, 1, 1, 500};
  EptProgramToneArgs t{18, devio_ptr_to_token(&def)};
  ASSERT_EQ(devio_ioctl(ept_, EPT_IOC_PROGRAM_TONE, &t), 0);
  EptState s = sim_.ept();
  EXPECT_EQ(s.tones.at(18).name, "HOLDTONE");
  EXPECT_EQ(s.tones.at(18).def.step[0].duration, 500);
  EXPECT_EQ(sim_.calls().back().text, "HOLDTONE");

  EptTonePlayParam play{1, 100, -10, -10, 2, 0, 0, {}};
  EptSignalArgs sig{id, 14, devio_ptr_to_token(&play)};
  ASSERT_EQ(devio_ioctl(ept_, EPT_IOC_SIGNAL, &sig), 0);
  EXPECT_EQ(sim_.ept().lastSignal.signal, 14u);
  EXPECT_EQ(sim_.ept().lastPlay.play, 1u);

  // Device 0 attached, then detached with the stream word 0.
  EptDeviceArgs at{0, id};
  ASSERT_EQ(devio_ioctl(ept_, EPT_IOC_ATTACH_DEVICE, &at), 0);
  EXPECT_EQ(sim_.ept().attached.at(0), id);
  EptDeviceArgs dt{0, 0};
  EXPECT_EQ(devio_ioctl(ept_, EPT_IOC_DETACH_DEVICE, &dt), 0);
  EXPECT_TRUE(sim_.ept().attached.empty());

  // A record whose pointer word resolves to nothing fails as a bad address: a null word on every
  // build, and on 64-bit builds a token this process never gave (on a 32-bit build a pointer word is
  // the pointer itself, so there is no such thing as an unknown one).
  std::vector<uint32_t> unresolved{0};
#if UINTPTR_MAX > 0xFFFFFFFFu
  unresolved.push_back(0x7FFFF001u);
#endif
  for (uint32_t word : unresolved) {
    EptParmArgs dangling{0, 1, word};
    EXPECT_EQ(devio_ioctl(ept_, EPT_IOC_SET_PARM, &dangling), -1) << word;
    EXPECT_EQ(errno, EFAULT) << word;
  }
  EXPECT_EQ(devio_ioctl_val(ept_, EPT_IOC(19), 0), -1);
  EXPECT_EQ(errno, ENOTTY);
}

TEST_F(Sim, EventReadBlocksUntilAnEventComesAndFailsAfterShutdown) {
  static EptEventBuf buf;
  std::atomic<int> rc{1};
  std::thread reader([&] { rc = devio_ioctl(ept_, EPT_IOC_EVENT_READ, &buf); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(rc.load(), 1); // still blocked
  uint8_t body[40] = {};
  int32_t len = 4;
  std::memcpy(body + EPT_EV_K1_LEN - 8, &len, 4);
  sim_.inject_event(1, 0x1234, body, sizeof body);
  reader.join();
  EXPECT_EQ(rc.load(), 0);
  EXPECT_EQ(buf.kind, 1u);
  EXPECT_EQ(buf.handler, 0x1234u);
  EXPECT_EQ(sim_.calls().back().rec.size(), 48u);

  // An injected interruption fails once with EINTR, without blocking.
  sim_.fail(Dev::Ept, Op::Ioctl, EPT_IOC_EVENT_READ, EINTR);
  EXPECT_EQ(devio_ioctl(ept_, EPT_IOC_EVENT_READ, &buf), -1);
  EXPECT_EQ(errno, EINTR);

  std::thread reader2([&] { rc = devio_ioctl(ept_, EPT_IOC_EVENT_READ, &buf); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(devio_ioctl_val(ept_, EPT_IOC_SHUTDOWN, 0), 0);
  reader2.join();
  EXPECT_EQ(rc.load(), -1);
}

TEST_F(Sim, AudioDriverKeepsOwnerGainsPathsPowerAndTable) {
  EXPECT_EQ(devio_ioctl_val(hal_, HALAUDIO_IOC_SET_MODE, HAL_OWNER_PLAYER), 0);
  HalGainArgs g{10, -1000, -12};
  EXPECT_EQ(devio_ioctl(hal_, HALAUDIO_IOC_SET_GAIN, &g), 0);
  for (unsigned long path : {0ul, 5ul, 1ul, 6ul})
    devio_ioctl_val(hal_, HALAUDIO_IOC_CONNECT, path);
  devio_ioctl_val(hal_, HALAUDIO_IOC_DISCONNECT, 1);
  EXPECT_EQ(devio_ioctl_val(hal_, HALAUDIO_IOC_SET_POWER, 0), 0);
  EXPECT_EQ(devio_ioctl_val(hal_, HALAUDIO_IOC_GET_POWER, 0), 0);
  sim_.set_power(2);
  EXPECT_EQ(devio_ioctl_val(hal_, HALAUDIO_IOC_GET_POWER, 0), 2);
  HalTable t{};
  t.word[0] = 16343;
  t.word[159] = -1;
  EXPECT_EQ(devio_ioctl(hal_, HALAUDIO_IOC_LOAD_TABLE, &t), 0);

  AudioState a = sim_.audio();
  EXPECT_EQ(a.owner, HAL_OWNER_PLAYER);
  EXPECT_EQ(a.gains.at(10), (std::pair<int32_t, int32_t>(-1000, -12)));
  EXPECT_EQ(a.connected, (std::set<uint32_t>{0, 5, 6}));
  EXPECT_TRUE(a.tableLoaded);
  EXPECT_EQ(a.table.word[159], -1);
  EXPECT_EQ(sim_.calls().back().rec.size(), 660u);

  // The order of the path requests is in the record, each with its value argument.
  std::vector<unsigned long> order;
  for (const Call &c : sim_.calls(Dev::Audio))
    if (c.request == HALAUDIO_IOC_CONNECT || c.request == HALAUDIO_IOC_DISCONNECT)
      order.push_back(c.n() * 100 + c.arg);
  EXPECT_EQ(order, (std::vector<unsigned long>{11700, 11705, 11701, 11706, 11801}));
}

TEST_F(Sim, RingerTakesAFileInWritesPlaysCancelsAndEnds) {
  uint32_t size = 9000;
  ASSERT_EQ(devio_ioctl(ring_, RINGER_IOC_SET_SIZE, &size), 0);
  std::vector<uint8_t> file(9000);
  for (size_t i = 0; i < file.size(); ++i)
    file[i] = static_cast<uint8_t>(i * 7);
  sim_.short_writes(Dev::Ringer, 1000);
  EXPECT_EQ(devio_write(ring_, file.data(), 4096), 1000);
  EXPECT_EQ(devio_write(ring_, file.data() + 1000, 4096), 4096);
  EXPECT_EQ(devio_write(ring_, file.data() + 5096, 3904), 3904);
  RingerState r = sim_.ringer();
  EXPECT_EQ(r.announced, 9000u);
  EXPECT_EQ(r.bytes, file);

  uint32_t st = 99;
  EXPECT_EQ(devio_ioctl_val(ring_, RINGER_IOC_PLAY, 0), 0);
  ASSERT_EQ(devio_ioctl(ring_, RINGER_IOC_STATUS, &st), 0);
  EXPECT_EQ(st, RINGER_PLAYING_ONCE);
  EXPECT_EQ(devio_ioctl(ring_, RINGER_IOC_SET_SIZE, &size), -1); // busy
  EXPECT_EQ(errno, EBUSY);
  sim_.ringer_finish();
  devio_ioctl(ring_, RINGER_IOC_STATUS, &st);
  EXPECT_EQ(st, RINGER_IDLE);
  EXPECT_EQ(devio_ioctl_val(ring_, RINGER_IOC_PLAY_REPEAT, 0), 0);
  EXPECT_EQ(devio_ioctl_val(ring_, RINGER_IOC_CANCEL, 0), 0);
  r = sim_.ringer();
  EXPECT_EQ(r.state, RINGER_IDLE);
  EXPECT_EQ(r.counters.at("donePlayEvt"), 1);
  EXPECT_EQ(r.counters.at("cancelPlayEvt"), 1);

  // A play-once playout ends by itself after its length (9000 bytes at 8 per ms: 1125 ms); a repeating
  // one plays until it is cancelled; an empty file ends at once.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(devio_ioctl_val(ring_, RINGER_IOC_PLAY, 0), 0);
  for (st = RINGER_PLAYING_ONCE; st == RINGER_PLAYING_ONCE;
       std::this_thread::sleep_for(std::chrono::milliseconds(25)))
    ASSERT_EQ(devio_ioctl(ring_, RINGER_IOC_STATUS, &st), 0);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(st, RINGER_IDLE);
  EXPECT_GE(took, std::chrono::milliseconds(1125));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  EXPECT_EQ(sim_.ringer().counters.at("donePlayEvt"), 2);
  EXPECT_EQ(devio_ioctl_val(ring_, RINGER_IOC_PLAY_REPEAT, 0), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  devio_ioctl(ring_, RINGER_IOC_STATUS, &st);
  EXPECT_EQ(st, RINGER_PLAYING_REPEAT);
  EXPECT_EQ(devio_ioctl_val(ring_, RINGER_IOC_CANCEL, 0), 0);
  uint32_t none = 0;
  ASSERT_EQ(devio_ioctl(ring_, RINGER_IOC_SET_SIZE, &none), 0);
  ASSERT_EQ(devio_ioctl_val(ring_, RINGER_IOC_PLAY, 0), 0);
  devio_ioctl(ring_, RINGER_IOC_STATUS, &st);
  EXPECT_EQ(st, RINGER_IDLE);

  // DAC block: read, change, write, read back.
  RingerDac d{};
  ASSERT_EQ(devio_ioctl(ring_, RINGER_IOC_GET_DAC, &d), 0);
  EXPECT_EQ(d.word[18], 0x0100 + 18);
  d.word[18] = 725;
  ASSERT_EQ(devio_ioctl(ring_, RINGER_IOC_SET_DAC, &d), 0);
  RingerDac back{};
  devio_ioctl(ring_, RINGER_IOC_GET_DAC, &back);
  EXPECT_EQ(back.word[18], 725);
  EXPECT_EQ(back.word[17], 0x0100 + 17);
}

TEST_F(Sim, CounterResetsAreTakenByTheDriverAndNothingElseIs) {
  struct Case {
    const char *cmd;
    bool intercepted;
    int result;
  } cases[] = {
      {"echo 0 > /proc/sys/reveriduva/cancelPlayEvt", true, 0},
      {"echo 5 >/proc/sys/reveriduva/unknownevt", true, 0},
      {"echo 0 > /proc/sys/reveriduva/nosuch", true, 256},
      {"echo 0 > /proc/sys/reveriduva/swfifoempty; touch x", false, 42},
      {"echo 0 > /proc/sys/other/cancelPlayEvt", false, 42},
  };
  sim_.ringer_finish();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cmd);
    if (!c.intercepted)
      sim_.force(Dev::Shell, Op::Shell, 0, 42); // never reaches a real shell here
    EXPECT_EQ(devio_shell(c.cmd), c.result);
    Call last = sim_.calls().back();
    EXPECT_EQ(last.dev, c.intercepted ? Dev::Proc : Dev::Shell);
    EXPECT_EQ(last.text, c.cmd);
  }
  RingerState r = sim_.ringer();
  EXPECT_EQ(r.counters.at("unknownevt"), 5);
  EXPECT_EQ(r.counters.count("nosuch"), 0u);
}

TEST_F(Sim, InjectedFailuresForcedResultsAndCountsAreHonoured) {
  // Fails only the named request, for the given number of calls.
  sim_.fail(Dev::Audio, Op::Ioctl, HALAUDIO_IOC_CONNECT, EIO, 2);
  EXPECT_EQ(devio_ioctl_val(hal_, HALAUDIO_IOC_DISCONNECT, 1), 0);
  EXPECT_EQ(devio_ioctl_val(hal_, HALAUDIO_IOC_CONNECT, 1), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(devio_ioctl_val(hal_, HALAUDIO_IOC_CONNECT, 1), -1);
  EXPECT_EQ(devio_ioctl_val(hal_, HALAUDIO_IOC_CONNECT, 1), 0);
  EXPECT_EQ(sim_.audio().connected.count(1), 1u);

  // A forced result is returned without the driver acting.
  sim_.force(Dev::Ringer, Op::Ioctl, RINGER_IOC_PLAY, 7);
  EXPECT_EQ(devio_ioctl_val(ring_, RINGER_IOC_PLAY, 0), 7);
  EXPECT_EQ(sim_.ringer().state, RINGER_IDLE);

  // A failure after the driver acted: the request is carried out and reported failed.
  sim_.fail_after(HALAUDIO_IOC_CONNECT, EIO);
  EXPECT_EQ(devio_ioctl_val(hal_, HALAUDIO_IOC_CONNECT, 2), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(sim_.audio().connected.count(2), 1u);
  EXPECT_EQ(devio_ioctl_val(hal_, HALAUDIO_IOC_DISCONNECT, 2), 0);

  // Request 0 matches any request of the device; a failed open hands out no descriptor.
  sim_.fail(Dev::Ept, Op::Ioctl, 0, ENODEV);
  EXPECT_EQ(devio_ioctl_val(ept_, EPT_IOC_SHUTDOWN, 0), -1);
  EXPECT_EQ(errno, ENODEV);
  sim_.fail(Dev::Audio, Op::Open, 0, ENOENT);
  EXPECT_EQ(devio_open(DEVIO_HALAUDIO_PATH, O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
  Call c = sim_.calls().back();
  EXPECT_EQ(c.result, -1);
  EXPECT_EQ(c.err, ENOENT);

  // Requests on a descriptor the seam never opened fail as a bad descriptor.
  EXPECT_EQ(devio_ioctl_val(12345, RINGER_IOC_PLAY, 0), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(Sim, FilesPassThroughBehindTheRootAndTheirReadsCanFail) {
  char tmpl[] = "/tmp/devsimXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string root = tmpl;
  setenv("VOIP_ROOT", root.c_str(), 1);
  std::ofstream(root + "/tone.mid") << "MThd0123";

  int fd = devio_open("/tone.mid", O_RDONLY);
  ASSERT_GE(fd, 0);
  long size = 0;
  EXPECT_EQ(devio_file_size(fd, &size), 0);
  EXPECT_EQ(size, 8);
  char b[16];
  sim_.fail(Dev::File, Op::Read, 0, EIO);
  EXPECT_EQ(devio_read(fd, b, sizeof b), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(devio_read(fd, b, sizeof b), 8);
  EXPECT_EQ(devio_close(fd), 0);
  EXPECT_EQ(devio_open("/missing.mid", O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);

  std::vector<Call> files = sim_.calls(Dev::File);
  ASSERT_EQ(files.size(), 6u);
  EXPECT_EQ(files[0].text, "/tone.mid"); // the telephone's path
  EXPECT_EQ(files[1].op, Op::FileSize);
  EXPECT_EQ(files[2].err, EIO);

  unsetenv("VOIP_ROOT");
  std::string rm = "rm -rf " + root;
  ASSERT_EQ(system(rm.c_str()), 0);
}

TEST_F(Sim, OneOrderedRecordAcrossDevicesAndItsJsonLines) {
  char path[] = "/tmp/devsimtraceXXXXXX";
  ASSERT_TRUE(makeTempFile(path));
  ASSERT_TRUE(sim_.trace_to(path));
  sim_.clear_calls();

  devio_ioctl_val(hal_, HALAUDIO_IOC_SET_MODE, 3);
  uint32_t size = 3;
  devio_ioctl(ring_, RINGER_IOC_SET_SIZE, &size);
  devio_write(ring_, "a\"b", 3);
  devio_sleep_ms(100);
  devio_shell("echo 0 > /proc/sys/reveriduva/playEvtDone");

  std::vector<Call> c = sim_.calls();
  ASSERT_EQ(c.size(), 5u);
  for (size_t i = 1; i < c.size(); ++i)
    EXPECT_EQ(c[i].seq, c[i - 1].seq + 1);
  EXPECT_EQ(c[3].ms, 100u);

  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0].find("\"dev\":\"halaudio\",\"op\":\"ioctl\""), std::string::npos);
  EXPECT_NE(lines[0].find("\"n\":112,\"arg\":3,\"ret\":0"), std::string::npos);
  // The record is copied as the caller's bytes: the size word in host byte order.
  char sizeHex[16];
  const uint8_t *sb = reinterpret_cast<const uint8_t *>(&size);
  std::snprintf(sizeHex, sizeof sizeHex, "%02x%02x%02x%02x", sb[0], sb[1], sb[2], sb[3]);
  EXPECT_NE(lines[1].find(std::string("\"rec\":\"") + sizeHex + "\""), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("\"rec\":\"612262\""), std::string::npos);
  EXPECT_NE(lines[3].find("\"ms\":100"), std::string::npos);
  EXPECT_NE(lines[4].find("\"text\":\"echo 0 > /proc/sys/reveriduva/playEvtDone\""), std::string::npos);
  unlink(path);
}

// The write(2) calls this process has made so far (the kernel's count, all threads).
long writes_so_far() {
  std::ifstream io("/proc/self/io");
  for (std::string key; io >> key;) {
    long value = -1;
    io >> value;
    if (key == "syscw:")
      return value;
  }
  return -1;
}

// Tests read the file while voipd writes it: each line goes out whole with one write(2), a line far
// longer than a stdio buffer too, and at the file's end, after what others appended there.
TEST_F(Sim, EachJsonLineIsOneWriteAtTheEndOfTheFile) {
  char path[] = "/tmp/devsimlinesXXXXXX";
  ASSERT_TRUE(makeTempFile(path));
  ASSERT_TRUE(sim_.trace_to(path));
  devio_sleep_ms(1);
  std::ofstream(path, std::ios::app) << "{\"other\":1}\n";
  static uint8_t file[4096]; // recorded as 8 KB of hex
  uint32_t size = sizeof file;
  ASSERT_EQ(devio_ioctl(ring_, RINGER_IOC_SET_SIZE, &size), 0);

  const long before = writes_so_far();
  ASSERT_GE(before, 0) << "no write count in /proc/self/io";
  ASSERT_EQ(devio_write(ring_, file, sizeof file), 4096);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer probes memory with writes of its own to a pipe: the process's count says nothing
  // here, and the plain build's run checks it.
  EXPECT_GE(writes_so_far() - before, 1);
#else
  EXPECT_EQ(writes_so_far() - before, 1);
#endif

  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("\"op\":\"sleep\""), std::string::npos);
  EXPECT_EQ(lines[1], "{\"other\":1}");
  EXPECT_NE(lines[2].find("\"op\":\"ioctl\""), std::string::npos);
  EXPECT_GT(lines[3].size(), 8192u);
  EXPECT_NE(lines[3].find("\"op\":\"write\""), std::string::npos);
  EXPECT_EQ(lines[3].back(), '}');
  unlink(path);
}

// A process that runs for days (voipd on a host) keeps no record in memory unless it asks: the trace
// file still gets every call.
TEST(SimBounds, WithoutAskingNoCallIsKeptInMemory) {
  char path[] = "/tmp/devsim_nokeep_XXXXXX";
  ASSERT_TRUE(makeTempFile(path));
  Options o;
  o.realSleep = false;
  Simulator sim(o);
  ASSERT_TRUE(sim.trace_to(path));
  sim.select();
  for (unsigned i = 1; i <= 100; ++i)
    devio_sleep_ms(i);
  sim.deselect();
  EXPECT_TRUE(sim.calls().empty());
  EXPECT_EQ(sim.dropped_calls(), 0u);
  std::ifstream f(path);
  size_t lines = 0;
  for (std::string l; std::getline(f, l);)
    ++lines;
  EXPECT_EQ(lines, 100u);
  unlink(path);
}

TEST(SimBounds, TheInMemoryRecordKeepsTheNewestCalls) {
  Options o;
  o.keepCalls = true;
  o.maxCalls = 3;
  o.realSleep = false;
  Simulator sim(o);
  sim.select();
  for (unsigned i = 1; i <= 5; ++i)
    devio_sleep_ms(i);
  sim.deselect();
  std::vector<Call> c = sim.calls();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c.front().ms, 3u);
  EXPECT_EQ(sim.dropped_calls(), 2u);
}

TEST(SimBounds, GoingAwayReleasesABlockedEventRead) {
  static EptEventBuf buf;
  std::atomic<int> rc{1};
  std::thread reader;
  {
    Simulator sim;
    sim.select();
    int fd = devio_open(DEVIO_EPT_PATH, O_RDWR);
    reader = std::thread([&] { rc = devio_ioctl(fd, EPT_IOC_EVENT_READ, &buf); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reader.join();
  EXPECT_EQ(rc.load(), -1);
}

TEST(Tokens, PointersRoundTripAndRecycledTokensResolveToNothing) {
  int a = 0, b = 0;
  EXPECT_EQ(devio_ptr_to_token(nullptr), 0u);
  EXPECT_EQ(devio_token_to_ptr(0), nullptr);
  uint32_t keep = devio_ptr_keep(&b);
  EXPECT_EQ(devio_ptr_keep(&b), keep);
  uint32_t t = devio_ptr_to_token(&a);
  EXPECT_EQ(devio_token_to_ptr(t), &a);
#if UINTPTR_MAX > 0xFFFFFFFFu
  for (int i = 0; i < 5000; ++i)
    devio_ptr_to_token(&a + 1);
  EXPECT_EQ(devio_token_to_ptr(t), nullptr); // its slot was taken again
  EXPECT_EQ(devio_token_to_ptr(0x12345FFFu), nullptr);
#endif
  EXPECT_EQ(devio_token_to_ptr(keep), &b); // kept tokens survive recycling
}

TEST(Seam, WithoutTheSimulatorCallsReachTheSystemBehindTheRoot) {
  char tmpl[] = "/tmp/devioXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string root = tmpl;
  setenv("VOIP_ROOT", root.c_str(), 1);
  int fd = devio_open("/f", O_WRONLY | O_CREAT);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(devio_write(fd, "xyz", 3), 3);
  long size = 0;
  EXPECT_EQ(devio_file_size(fd, &size), 0);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(devio_close(fd), 0);
  EXPECT_EQ(devio_open(DEVIO_EPT_PATH, O_RDWR), -1); // no such device behind the root
  unsetenv("VOIP_ROOT");
  std::string rm = "rm -rf " + root;
  ASSERT_EQ(system(rm.c_str()), 0);
}

} // namespace

namespace {

TEST_F(Sim, OpenFlagsUnknownDescriptorsAndArgumentKinds) {
  auto opens = sim_.calls(Dev::Ept);
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens[0].op, Op::Open);
  EXPECT_EQ(opens[0].flags, O_RDWR);
  EXPECT_EQ(sim_.calls(Dev::Ringer)[0].flags, O_WRONLY);
  sim_.clear_calls();

  // A request on a descriptor the seam never opened is recorded under its request code's driver.
  struct {
    unsigned long request;
    Dev dev;
  } unknown[] = {{EPT_IOC_MODIFY_STREAM, Dev::Ept}, {HALAUDIO_IOC_SET_POWER, Dev::Audio},
                 {RINGER_IOC_CANCEL, Dev::Ringer}};
  for (auto &u : unknown) {
    EXPECT_EQ(devio_ioctl_val(999, u.request, 0), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(sim_.calls().back().dev, u.dev) << u.request;
  }

  // A value where the driver reads a record, and a record where it takes a number, are refused.
  uint32_t word = 0;
  EXPECT_EQ(devio_ioctl_val(ept_, EPT_IOC_SET_PARM, 0x1000), -1);
  EXPECT_EQ(errno, EFAULT);
  EXPECT_EQ(devio_ioctl(ept_, EPT_IOC_DELETE_STREAM, &word), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(devio_ioctl(hal_, HALAUDIO_IOC_SET_POWER, &word), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(devio_ioctl_val(ring_, RINGER_IOC_STATUS, 0), -1);
  EXPECT_EQ(errno, EFAULT);
  EXPECT_EQ(sim_.audio().power, 2u);
}

TEST(SimMemory, RecordCopiesAreBoundedByBytes) {
  Options o;
  o.keepCalls = true;
  o.realSleep = false;
  o.maxBytes = 4096;
  Simulator sim(o);
  sim.select();
  int fd = devio_open(DEVIO_RINGER_PATH, O_WRONLY);
  std::vector<uint8_t> chunk(1000, 7);
  uint32_t size = 100000;
  devio_ioctl(fd, RINGER_IOC_SET_SIZE, &size);
  for (int n = 0; n < 20; ++n)
    devio_write(fd, chunk.data(), chunk.size());
  size_t kept = 0;
  for (const Call &c : sim.calls())
    kept += c.rec.size() + c.ref.size();
  EXPECT_LE(kept, 4096u);
  EXPECT_GT(sim.dropped_calls(), 0u);
  devio_close(fd);
  sim.deselect();
}

} // namespace
