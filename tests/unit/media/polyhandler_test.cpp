// The file player against the simulator: loading in chunks, play, cancel, exit, DAC presets,
// counter resets, file selection, and the failures with their log lines.
#include "halaudio.h"
#include "media_fixture.h"

#include <fcntl.h>
#include "polyhandler.h"
#include "host.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using devsim::Dev;
using devsim::Op;

namespace {

// These are the request codes the simulator records. Each test compares recorded calls against
// these exact values.
constexpr unsigned long kSize = 0x40045380, kPlay = 0x5382, kRepeat = 0x5383, kCancel = 0x5384,
                        kStatus = 0x80045385, kGetDac = 0x803C5386, kSetDac = 0x403C5387, kHalMode = 0xC0044170;

// Holds each mode passed to the sidetone handler, in call order. SetUp clears it and unregisters
// the handler, so only tests that install recordSidetone collect anything.
std::vector<int> g_sidetone;
int recordSidetone(int mode) {
  g_sidetone.push_back(mode);
  return 0;
}

class PolyTest : public MediaTest {
protected:
  std::string root;

  // VOIP_ROOT is set before the player opens, because the player resolves its paths under that
  // root. The calls and log lines made while opening are then cleared, so each test sees only its
  // own.
  void SetUp() override {
    char tmpl[] = "/tmp/media-poly-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    setenv("VOIP_ROOT", root.c_str(), 1);
    MediaTest::SetUp();
    ASSERT_EQ(halaudio_open(), 0);
    ASSERT_EQ(poly_init(), 0);
    sim.clear_calls();
    clear_logs();
    g_sidetone.clear();
    poly_setSidetoneHandler(nullptr);
  }
  void TearDown() override {
    MediaTest::TearDown();
    unsetenv("VOIP_ROOT");
    // The whole temporary root is removed through the shell, and a nonzero exit fails the test.
    std::string cmd = "rm -rf '" + root + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

  // Writes a file of `size` bytes at the telephone path `path` under the root.
  std::vector<uint8_t> makeFile(const std::string &path, size_t size) {
    std::string full = root + path;
    // Creates each directory between the root and the file name, starting after the root's own
    // separator. For "/pgm/tone/x.mid" this makes root+"/pgm" and then root+"/pgm/tone". mkdir
    // errors for directories that already exist are ignored.
    for (size_t p = full.find('/', root.size() + 1); p != std::string::npos; p = full.find('/', p + 1))
      mkdir(full.substr(0, p).c_str(), 0755);
    std::vector<uint8_t> data(size);
    for (size_t n = 0; n < size; ++n)
      data[n] = static_cast<uint8_t>(n * 7 + n / 251);
    std::ofstream(full, std::ios::binary).write(reinterpret_cast<const char *>(data.data()),
                                                static_cast<std::streamsize>(size));
    return data;
  }

  // Files opened and closed through the seam.
  std::pair<int, int> fileOpensCloses() const {
    // An open counts only when it succeeded (result >= 0), while every close counts. A failed open
    // with no close still yields an equal pair.
    int o = 0, c = 0;
    for (const auto &call : sim.calls(Dev::File)) {
      o += call.op == Op::Open && call.result >= 0;
      c += call.op == Op::Close;
    }
    return {o, c};
  }

  // Returns each ringer write's result, which is the number of bytes accepted, in call order.
  std::vector<long> ringerWrites() const {
    std::vector<long> out;
    for (const auto &call : sim.calls(Dev::Ringer))
      if (call.op == Op::Write)
        out.push_back(call.result);
    return out;
  }
};

TEST_F(PolyTest, InitOpensThePlayerResetsCountersAndSetsTheHeadsetPreset) {
  // The player is exited first so that poly_init runs again from closed, with every call it makes
  // recorded.
  poly_exitPolyProc();
  sim.clear_calls();
  RingerDac dac{};
  for (int n = 0; n < 30; ++n)
    dac.word[n] = static_cast<uint16_t>(1000 + n);
  sim.set_dac(dac);
  ASSERT_EQ(poly_init(), 0);
  auto calls = sim.calls();
  ASSERT_GE(calls.size(), 9u);
  EXPECT_EQ(calls[0].op, Op::Open);
  EXPECT_EQ(calls[0].text, "/dev/reveriduva");
  const char *counters[] = {"cancelPlayEvt", "donePlayEvt", "playEvtDone", "swfifoempty", "unknownevt"};
  char dir[256];
  // host_path gives the counter directory under the temporary root, and the expected echo commands
  // are built from it.
  ASSERT_EQ(host_path(dir, sizeof dir, "/proc/sys/reveriduva/"), 0); // the counters behind the root
  for (int n = 0; n < 5; ++n) {
    EXPECT_EQ(calls[1 + n].dev, Dev::Proc);
    EXPECT_EQ(calls[1 + n].text, std::string("echo 0 > ") + dir + counters[n]);
  }
  // The coefficients are read, written back, and then read again, in that order.
  EXPECT_EQ(calls[6].request, kGetDac);
  EXPECT_EQ(calls[7].request, kSetDac);
  EXPECT_EQ(calls[8].request, kGetDac);
  const auto &r = calls[7].rec;
  ASSERT_EQ(r.size(), 60u);
  for (int n = 0; n < 30; ++n) {
    // In the written record only words 18, 19 and 21 take the headset values. Every other word
    // keeps its seeded 1000+n, so the preset changes just those three words of what it read.
    uint16_t want = n == 18 ? 369 : n == 19 ? 447 : n == 21 ? 369 : static_cast<uint16_t>(1000 + n);
    EXPECT_EQ(u16(r, 2 * static_cast<size_t>(n)), want) << "word " << n;
  }
}

TEST_F(PolyTest, DacPresets) {
  struct Case {
    void (*preset)();
    uint16_t w18, w19, w21;
  };
  for (const Case &k : {Case{poly_setHeadsetDac, 369, 447, 369}, Case{poly_setHandsetDac, 553, 670, 553},
                        Case{poly_setRingDac, 725, 879, 725}}) {
    RingerDac dac{};
    // Word 18 starts at 0xFFFF to show it gets overwritten. Word 20, between the changed words,
    // must stay 0xBEEF.
    dac.word[18] = 0xFFFF;
    dac.word[20] = 0xBEEF;
    sim.set_dac(dac);
    k.preset();
    RingerDac got = sim.ringer().dac;
    EXPECT_EQ(got.word[18], k.w18);
    EXPECT_EQ(got.word[19], k.w19);
    EXPECT_EQ(got.word[21], k.w21);
    EXPECT_EQ(got.word[20], 0xBEEF);
  }
  sim.clear_calls();
  // When reading the coefficients fails, the preset prints one line to stdout and issues no set.
  sim.fail(Dev::Ringer, Op::Ioctl, kGetDac, EIO);
  testing::internal::CaptureStdout();
  poly_setRingDac();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "get coeff ioctl call failed\n");
  EXPECT_TRUE(ioctls(kSetDac).empty());
}

TEST_F(PolyTest, LoadSendsTheFileInChunksOf4096) {
  auto data = makeFile("/pgm/tone/ringtone/Tango.mid", 9000);
  ASSERT_EQ(poly_writeData(poly_SelectRingType(15)), 0);
  EXPECT_EQ(sim.audio().owner, 3u);
  auto size = ioctls(kSize);
  ASSERT_EQ(size.size(), 1u);
  EXPECT_EQ(u32(size[0].rec, 0), 9000u);
  // 9000 bytes split as 4096 + 4096 + 808.
  EXPECT_EQ(ringerWrites(), (std::vector<long>{4096, 4096, 808}));
  EXPECT_EQ(sim.ringer().bytes, data);
  EXPECT_EQ(fileOpensCloses(), std::make_pair(1, 1));
  // The size announcement comes after the state check and before the data.
  auto calls = ioctls(Dev::Ringer);
  // The first ringer ioctl is the state check. The single size ioctl above carries the full 9000.
  EXPECT_EQ(calls.front().request, kStatus);
}

TEST_F(PolyTest, ShortWritesAreCompletedAndEmptyFilesLoad) {
  auto data = makeFile("/pgm/tone/effecttone/ok.mid", 5000);
  // With the first two ringer writes cut to 1000 bytes, the player resends the rest of the first
  // chunk (4096-1000-1000 = 2096). It then sends the last 5000-4096 = 904, and the bytes still
  // arrive intact.
  sim.short_writes(Dev::Ringer, 1000, 2);
  ASSERT_EQ(poly_writeData("/pgm/tone/effecttone/ok.mid"), 0);
  EXPECT_EQ(ringerWrites(), (std::vector<long>{1000, 1000, 2096, 904}));
  EXPECT_EQ(sim.ringer().bytes, data);

  // A zero-byte file still loads successfully and sends no data.
  makeFile("/pgm/tone/effecttone/save.mid", 0);
  ASSERT_EQ(poly_writeData("/pgm/tone/effecttone/save.mid"), 0);
  EXPECT_TRUE(sim.ringer().bytes.empty());
}

TEST_F(PolyTest, LoadFailuresLogCloseTheFileAndReportMinusOne) {
  const std::string path = "/pgm/tone/keytone/1Set/0.mid";
  struct Case {
    const char *name;
    void (*inject)(devsim::Simulator &);
    const char *path; // null: the missing path
    const char *line;
    bool fileOpened;
  };
  // owner, status and busy fail before the file is opened. stat, size, read and write fail after
  // it, and 305 checks that the file is closed again.
  const Case cases[] = {
      {"owner", [](devsim::Simulator &s) { s.fail(Dev::Audio, Op::Ioctl, kHalMode, EIO); }, "p",
       "<Poly>  Failed GET_CONTROL", false},
      {"status", [](devsim::Simulator &s) { s.fail(Dev::Ringer, Op::Ioctl, kStatus, EIO); }, "p",
       "<Poly>Device ioctl call failed... '_')/", false},
      {"busy", [](devsim::Simulator &s) { s.set_ringer_state(2); }, "p",
       "<Poly>Cannot write file - please cancel current playout first... '_')/", false},
      {"absent", [](devsim::Simulator &) {}, "/pgm/tone/keytone/1Set/none.mid",
       "<Poly>Can't open /pgm/tone/keytone/1Set/none.mid... '_')/", false},
      {"no path", [](devsim::Simulator &) {}, nullptr, "<Poly>Can't open (none)... '_')/", false},
      {"stat", [](devsim::Simulator &s) { s.fail(Dev::File, Op::FileSize, 0, EIO); }, "p",
       "<Poly>Bad file handle... '_')/", true},
      {"size", [](devsim::Simulator &s) { s.fail(Dev::Ringer, Op::Ioctl, kSize, EIO); }, "p",
       "<Poly>Cannot write file - please cancel current playout first... '_')/", true},
      {"read", [](devsim::Simulator &s) { s.fail(Dev::File, Op::Read, 0, EIO); }, "p",
       "<Poly>Cannot read /pgm/tone/keytone/1Set/0.mid, errno=5", true},
      {"write", [](devsim::Simulator &s) { s.fail(Dev::Ringer, Op::Write, 0, EIO); }, "p",
       "<Ploy>Cannot write data to driver, fd=", true},
  };
  makeFile(path, 6000);
  for (const Case &k : cases) {
    // State, calls and logs are reset per case, so the busy case's state 2 does not leak and
    // logged() sees only this case's lines.
    sim.set_ringer_state(0);
    sim.clear_calls();
    clear_logs();
    k.inject(sim);
    // An entry of "p" resolves to the 6000-byte file made above, and a null path is passed through
    // as null.
    const char *p = k.path == nullptr ? nullptr : std::string(k.path) == "p" ? path.c_str() : k.path;
    EXPECT_EQ(poly_writeData(p), -1) << k.name;
    EXPECT_TRUE(logged(1, k.line)) << k.name;
    auto oc = fileOpensCloses();
    EXPECT_EQ(oc.first, k.fileOpened ? 1 : 0) << k.name;
    EXPECT_EQ(oc.second, oc.first) << k.name;
    if (k.path == nullptr) {
      for (const auto &c : sim.calls())
        EXPECT_NE(c.op, Op::Open) << "a missing path is not opened";
    }
  }
  // The read failure also logs the byte count and the injected EIO.
  EXPECT_TRUE(logged(1, "bytes=-1, errno=5"));
  // The busy case left the path with the player.
  sim.clear_calls();
  // In state 3 the load is refused before the file is opened, yet the audio owner stays 3.
  sim.set_ringer_state(3);
  EXPECT_EQ(poly_writeData(path.c_str()), -1);
  EXPECT_EQ(sim.audio().owner, 3u);
  EXPECT_EQ(fileOpensCloses().first, 0);
}

TEST_F(PolyTest, PlayTurnsTheSideToneOffFirst) {
  poly_setSidetoneHandler(recordSidetone);
  // The file is made large enough to play for a while.
  makeFile("/pgm/tone/ringtone/Tango.mid", 80000); // a play-once playout of 10 s
  ASSERT_EQ(poly_writeData(poly_SelectRingType(15)), 0);
  ASSERT_EQ(poly_play(), 0);
  EXPECT_EQ(sim.ringer().state, 2u);
  EXPECT_EQ(poly_Status(), 2);
  ASSERT_EQ(poly_playRepeat(), 0);
  EXPECT_EQ(poly_Status(), 3);
  // The sidetone handler gets mode 1 once for the play and once for the repeat.
  EXPECT_EQ(g_sidetone, (std::vector<int>{1, 1}));
  EXPECT_EQ(ioctls(kPlay).at(0).arg, 0u);
  EXPECT_EQ(ioctls(kRepeat).at(0).arg, 0u);
  // A failing play ioctl returns -1. A failing status read returns -1 and logs at level 1.
  sim.fail(Dev::Ringer, Op::Ioctl, kPlay, EIO);
  EXPECT_EQ(poly_play(), -1);
  sim.fail(Dev::Ringer, Op::Ioctl, kStatus, EIO);
  EXPECT_EQ(poly_Status(), -1);
  EXPECT_TRUE(logged(1, "<Poly>poly_Status get Error... ^^)v"));
}

TEST_F(PolyTest, CancelGivesThePathBackOnlyWhenItWorked) {
  // The audio path is given to owner 3 first, so a cancel has something to hand back.
  ASSERT_EQ(halaudio_setMode(3), 0);
  sim.set_ringer_state(3);
  sim.fail(Dev::Ringer, Op::Ioctl, kCancel, EIO);
  // A refused cancel logs its errno and leaves the audio owner at 3.
  EXPECT_EQ(poly_cancel(), -1);
  EXPECT_TRUE(logged(1, "<Ploy>Cannot Cancel Command.. Error : 05"));
  EXPECT_EQ(sim.audio().owner, 3u);

  // A successful cancel idles the ringer and moves the owner to 1.
  EXPECT_EQ(poly_cancel(), 0);
  EXPECT_EQ(sim.ringer().state, 0u);
  EXPECT_EQ(sim.audio().owner, 1u);

  // Even with the cancel working, a failed owner switch makes the cancel return -1.
  sim.fail(Dev::Audio, Op::Ioctl, kHalMode, EIO);
  EXPECT_EQ(poly_cancel(), -1);
  EXPECT_TRUE(logged(1, "<Poly>  Failed GET_CONTROL"));
}

TEST_F(PolyTest, ExitWaitsForIdleWithinABound) {
  // The cancel is taken but the player keeps playing: the wait gives up and the device closes.
  sim.set_ringer_state(2);
  // The cancel result is forced to 0 while the state stays 2, so the exit keeps polling for idle.
  sim.force(Dev::Ringer, Op::Ioctl, kCancel, 0);
  EXPECT_EQ(poly_exitPolyProc(), 0);
  int sleeps = 0;
  for (const auto &c : sim.calls(Dev::Sleep)) {
    EXPECT_EQ(c.ms, 100u);
    ++sleeps;
  }
  // 30 sleeps of 100 ms give a 3-second bound, after which the device closes anyway.
  EXPECT_EQ(sleeps, 30); // 30 checks of 100 ms, then it gives up
  EXPECT_TRUE(logged(4, "<Poly>Exit Poly Handler during plaing tone or music"));
  EXPECT_TRUE(logged(4, "<Poly>Check Exit State... ^^)v"));
  EXPECT_EQ(poly_fd(), -1);
  EXPECT_FALSE(sim.ringer().open);

  // A state that cannot be read counts as idle: no wait at all.
  ASSERT_EQ(poly_init(), 0);
  // Takes the flags of the last ringer open, which comes from the poly_init above.
  int flags = -1;
  for (const auto &c : sim.calls(Dev::Ringer))
    if (c.op == Op::Open)
      flags = c.flags;
  EXPECT_EQ(flags, O_WRONLY); // the player only writes to its device
  sim.clear_calls();
  sim.set_ringer_state(2);
  sim.force(Dev::Ringer, Op::Ioctl, kCancel, 0);
  // With the status read failing, the exit treats the player as idle and closes at once, without
  // sleeping.
  sim.fail(Dev::Ringer, Op::Ioctl, kStatus, EIO);
  EXPECT_EQ(poly_exitPolyProc(), 0);
  EXPECT_TRUE(sim.calls(Dev::Sleep).empty());
  EXPECT_EQ(poly_fd(), -1);
}

TEST(PolySelect, FileTables) {
  struct Key {
    uint32_t type, key;
    const char *path;
  };
  // Key 255 of type 3 selects 5.mmf, and key type 4 has no table.
  const Key keys[] = {{0, 0, "/pgm/tone/keytone/1Set/0.mid"},     {0, 12, "/pgm/tone/keytone/1Set/5.mid"},
                      {1, 10, "/pgm/tone/keytone/piano/star.mid"}, {2, 11, "/pgm/tone/keytone/Stereo/sharp.mid"},
                      {3, 9, "/pgm/tone/keytone/raindrop/9.mmf"},  {3, 255, "/pgm/tone/keytone/raindrop/5.mmf"},
                      {4, 1, nullptr}};
  for (const Key &k : keys) {
    const char *p = poly_SelectDtmf(k.type, k.key);
    if (k.path == nullptr)
      EXPECT_EQ(p, nullptr);
    else
      EXPECT_STREQ(p, k.path) << k.type << " " << k.key;
  }
  // Ring types 0 to 20 map to files, and 21 to 24 return null.
  const std::pair<uint32_t, const char *> rings[] = {{0, "/pgm/tone/ringtone/1.mmf"},
                                                     {5, "/pgm/tone/ringtone/CarribeanCruise.mid"},
                                                     {17, "/pgm/tone/ringtone/Well-balanced.mid"},
                                                     {18, "/pgm/tone/ringtone/A_Ball.mid"},
                                                     {20, "/pgm/tone/ringtone/Stairs.mid"}};
  for (auto &r : rings)
    EXPECT_STREQ(poly_SelectRingType(r.first), r.second);
  for (uint32_t t = 21; t <= 24; ++t)
    EXPECT_EQ(poly_SelectRingType(t), nullptr);
  EXPECT_STREQ(poly_SelectProgressType(0), "/pgm/tone/effecttone/ok.mid");
  EXPECT_STREQ(poly_SelectProgressType(6), "/pgm/tone/effecttone/sms_0.mmf");
  EXPECT_EQ(poly_SelectProgressType(7), nullptr);
}

TEST(PolySelect, InvalidTypesAreLogged) {
  // Each invalid type logs its own line at level 1.
  clear_logs();
  poly_SelectDtmf(4, 0);
  poly_SelectRingType(21);
  poly_SelectProgressType(7);
  EXPECT_TRUE(logged(1, "<Poly>Invalid Key Type... '_')/"));
  EXPECT_TRUE(logged(1, "<Poly>Invalid Ring Type... '_')/"));
  EXPECT_TRUE(logged(1, "<Poly>Invalid Progress Tone Type... '_')/"));
}

TEST(PolyDac, PrintShowsFiveWordsOfEachRow) {
  RingerDac d{};
  for (int n = 0; n < 30; ++n)
    d.word[n] = static_cast<uint16_t>(n);
  testing::internal::CaptureStdout();
  poly_printDac(&d);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, 23), "Poly DAC coefficients:\n");
  // Rows are six words apart but print only five. Word 5 is skipped between "0x0004 " and the next
  // row's "0x0006".
  EXPECT_NE(out.find("0x0000 0x0001 0x0002 0x0003 0x0004 \n0x0006 "), std::string::npos);
  // The output ends with a blank line.
  EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
}

} // namespace
