// The voice stream record as the driver receives it, decoded from its byte offsets.
#include "epthandler.h"
#include "eptdrv.h"
#include "media_fixture.h"

#include <map>

using devsim::Dev;
using devsim::Op;

namespace {

// Request codes that the simulator records each call under. The tests pick out the create, modify
// and attach calls with them.
constexpr unsigned long kCreate = 0xC0044504, kModify = 0xC0044505, kAttach = 0xC0044507;

// Offsets of the record.
constexpr size_t kListA = 324, kListB = 840, kStop = 1356, kSrtpOn = 1360, kCtxRemote = 1364, kCtxLocal = 1412,
                 kRtpFd = 1460, kRtcpFd = 1464;

// One list element as read back from the record: a codec word and a payload-type byte. The == and
// << operators let gtest compare vectors of entries and print them when they differ.
struct Entry {
  uint32_t codec;
  uint8_t pt;
  bool operator==(const Entry &o) const { return codec == o.codec && pt == o.pt; }
};
std::ostream &operator<<(std::ostream &os, const Entry &e) { return os << "(" << e.codec << "," << int(e.pt) << ")"; }

// At the list's offset sits its count word. Entry k starts 4 + 8k bytes further on, with its codec
// word at the entry's start and its payload byte 4 bytes after. For example, entry 1 of list B has
// its codec at 840 + 12 = 852 and its payload byte at 856.
std::vector<Entry> list(const std::vector<uint8_t> &r, size_t at, size_t n) {
  std::vector<Entry> out;
  for (size_t k = 0; k < n; ++k)
    out.push_back({u32(r, at + 4 + 8 * k), u8(r, at + 8 + 8 * k)});
  return out;
}

// The sixteen entries that list B holds in a freshly created record.
const std::vector<Entry> kDefaultB = {{0, 0},    {1, 8},    {4, 2},    {2, 96},   {3, 97},   {5, 98},
                                      {7, 18},   {14, 99},  {15, 100}, {16, 101}, {17, 103}, {18, 104},
                                      {19, 105}, {20, 106}, {21, 107}, {22, 108}};

class StreamTest : public MediaTest {
protected:
  // Each test starts with the driver open and a stream created with a default record. The recorded
  // calls and logs are cleared, so a test sees only its own requests, and the packet period is set
  // to 20.
  void SetUp() override {
    MediaTest::SetUp();
    uint32_t c = 0;
    ASSERT_EQ(eptdrv_open(0, 0, &c), 0);
    ASSERT_EQ(ept_createStream(), 0);
    packetizationPrd = 20;
    sim.clear_calls();
    clear_logs();
  }
  void TearDown() override {
    // These are globals that tests change. They are restored here so that no value carries over
    // into the next test.
    packetizationPrd = 20;
    g_codecTest = 255;
    g_codecTestType = 255;
    g_rtpSockfd = g_rtcpSockfd = -1;
    MediaTest::TearDown();
  }
  // The record of the last modify request, checking the request's own 8-byte record.
  std::vector<uint8_t> lastModify() {
    auto m = ioctls(kModify);
    // With no modify recorded, an empty vector comes back, so the callers' size checks fail
    // instead of reading past the end.
    if (m.empty())
      return {};
    EXPECT_EQ(m.back().rec.size(), 8u);
    EXPECT_EQ(u32(m.back().rec, 0), g_streamId);
    EXPECT_EQ(m.back().ref.size(), 1468u);
    return m.back().ref;
  }
};

using StreamCreateTest = MediaTest;

TEST_F(StreamCreateTest, DefaultRecordAsTheDriverReceivesIt) {
  uint32_t c = 0;
  ASSERT_EQ(eptdrv_open(0, 0, &c), 0);
  // Set to 0 beforehand to show that stream creation resets both codec-test values to 255.
  g_codecTest = 0;
  ASSERT_EQ(ept_createStream(), 0);
  EXPECT_EQ(g_codecTest.load(), 255);
  EXPECT_EQ(g_codecTestType.load(), 255);
  auto create = ioctls(kCreate);
  ASSERT_EQ(create.size(), 1u);
  // Word 0 of the create request is a token for &g_streamId, through which the stream's identifier
  // comes back. It must be nonzero afterwards.
  EXPECT_EQ(devio_token_to_ptr(u32(create[0].rec, 0)), &g_streamId);
  EXPECT_EQ(u32(create[0].rec, 8), 0u);
  const auto &r = create[0].ref;
  ASSERT_EQ(r.size(), 1468u);
  EXPECT_NE(g_streamId, 0u);

  const std::map<size_t, uint32_t> words = {
      {0, 6},    {4, 20},   {12, 3},   {20, 2},       {24, 1},    {56, 61},  {60, 384000}, {64, 6144},
      {72, 352}, {76, 288}, {80, 124}, {84, 148},     {88, 36},   {92, 44},  {96, 2},      {100, 512},
      {200, 16}, {204, 16}, {208, 144}, {212, 176},   {216, 1},   {220, 1},  {232, 1},     {236, 1},
      {316, 3}};
  // Checks all 80 words of the first 320 bytes. Any offset missing from the map must be zero.
  for (size_t off = 0; off < 320; off += 4) {
    auto it = words.find(off);
    EXPECT_EQ(u32(r, off), it == words.end() ? 0u : it->second) << "offset " << off;
  }
  // The default words must satisfy both of these relations: 16 + 144 - 36 = 124 and 16 + 176 - 44
  // = 148.
  EXPECT_EQ(u32(r, 80), u32(r, 200) + u32(r, 208) - u32(r, 88));
  EXPECT_EQ(u32(r, 84), u32(r, 204) + u32(r, 212) - u32(r, 92));
  EXPECT_EQ(u16(r, 320), 0u);
  EXPECT_EQ(u32(r, kListA), 1u);
  EXPECT_EQ(list(r, kListA, 1), (std::vector<Entry>{{6, 18}}));
  EXPECT_EQ(u32(r, kListB), 16u);
  EXPECT_EQ(list(r, kListB, 16), kDefaultB);
  // The range covers the stop mark, the SRTP byte and both 48-byte key contexts, and all of it
  // must be zero. Both descriptors start at -1.
  for (size_t off = kStop; off < kRtpFd; ++off)
    EXPECT_EQ(u8(r, off), 0) << "offset " << off; // stop mark, SRTP byte and both contexts zero
  EXPECT_EQ(i32(r, kRtpFd), -1);
  EXPECT_EQ(i32(r, kRtcpFd), -1);

  // The attach request carries the device number in word 0 and the stream identifier in word 4.
  ASSERT_EQ(ept_attachDevice(0), 0);
  auto attach = ioctls(kAttach).back().rec;
  EXPECT_EQ(u32(attach, 0), 0u);
  EXPECT_EQ(u32(attach, 4), g_streamId);
}

TEST_F(StreamTest, ModifyProgramsEachCodec) {
  struct Case {
    int value;
    uint32_t number;
  };
  g_rtpSockfd = 11;
  g_rtcpSockfd = 12;
  packetizationPrd = 30;
  // Codec values 0, 8 and 18 are sent as numbers 0, 1 and 6. Each modify copies the current socket
  // descriptors and the period of 30 into the record, and sets the mode word to 0.
  for (const Case &k : {Case{0, 0}, Case{8, 1}, Case{18, 6}}) {
    sim.clear_calls();
    ASSERT_EQ(ept_setModifyStream(k.value), 0);
    auto r = lastModify();
    ASSERT_EQ(r.size(), 1468u);
    EXPECT_EQ(u32(r, 0), k.number);
    EXPECT_EQ(u32(r, 4), 30u);
    EXPECT_EQ(u32(r, 40), 1u);
    EXPECT_EQ(u32(r, 316), 0u); // active
    const std::vector<Entry> two = {{k.number, static_cast<uint8_t>(k.value)}, {13, 101}};
    EXPECT_EQ(u32(r, kListA), 2u);
    EXPECT_EQ(list(r, kListA, 2), two);
    EXPECT_EQ(u32(r, kListB), 2u);
    EXPECT_EQ(list(r, kListB, 2), two);
    // Entries beyond the count keep the later defaults.
    EXPECT_EQ(list(r, kListB, 16)[2], (Entry{4, 2}));
    EXPECT_EQ(u8(r, kSrtpOn), 0);
    EXPECT_EQ(i32(r, kRtpFd), 11);
    EXPECT_EQ(i32(r, kRtcpFd), 12);
    EXPECT_EQ(u32(r, 20), 2u); // comfort noise untouched
  }
  EXPECT_TRUE(logged(4, "ept_setModifyStream : codecValue : 18"));
  EXPECT_TRUE(logged(3, "<EPT_H>EPT Modify Stream Success   ^^)v"));
}

TEST_F(StreamTest, PacketPeriodStartsAt20AndUnmappedCodecResendsThePrevious) {
  // The first modify uses the period of 20 set in SetUp.
  ASSERT_EQ(ept_setModifyStream(0), 0);
  EXPECT_EQ(u32(lastModify(), 4), 20u);
  packetizationPrd = 40;
  g_rtpSockfd = 21;
  // The unknown codec 9 keeps the previous codec and the period of 20, even though
  // packetizationPrd is now 40. The descriptors are still taken fresh from the globals.
  ASSERT_EQ(ept_setModifyStream(9), 0);
  auto r = lastModify();
  EXPECT_EQ(u32(r, 0), 0u);
  EXPECT_EQ(u32(r, 4), 20u); // the period changes only with a known codec
  EXPECT_EQ(list(r, kListA, 2), (std::vector<Entry>{{0, 0}, {13, 101}}));
  EXPECT_EQ(i32(r, kRtpFd), 21); // descriptors refreshed
  EXPECT_EQ(u32(r, 316), 0u);
}

TEST_F(StreamTest, CodecTestForcesItsCodec) {
  // While a codec test is set, its type replaces the requested codec. Here 18 overrides 0, giving
  // codec number 6. The log prints both values in hex, with 18 shown as 12.
  g_codecTest = 0;
  g_codecTestType = 18;
  ASSERT_EQ(ept_setModifyStream(0), 0);
  auto r = lastModify();
  EXPECT_EQ(u32(r, 0), 6u);
  EXPECT_EQ(list(r, kListA, 2), (std::vector<Entry>{{6, 18}, {13, 101}}));
  EXPECT_TRUE(logged(4, "<EPT>Change Codec Type :  00 -> 12"));
}

TEST_F(StreamTest, SrtpModifyCarriesBothKeysAndWipesTheRequestsCopies) {
  uint8_t local[30], remote[30];
  for (int n = 0; n < 30; ++n) {
    local[n] = static_cast<uint8_t>(0xA0 + n);
    remote[n] = static_cast<uint8_t>(0x10 + n);
  }
  // The local key is passed first and the remote key second, yet each lands in its own context.
  // Each context holds four words of 1, 16 key bytes at +16 with their length at +32, and 14 salt
  // bytes at +33 with their length at +47.
  ASSERT_EQ(ept_setModifyStream_sRTP(8, local, remote), 0);
  auto r = lastModify();
  EXPECT_EQ(u32(r, 0), 1u);
  EXPECT_EQ(u8(r, kSrtpOn), 1);
  for (size_t ctx : {kCtxRemote, kCtxLocal}) {
    const uint8_t base = ctx == kCtxRemote ? 0x10 : 0xA0;
    for (size_t w = 0; w < 4; ++w)
      EXPECT_EQ(u32(r, ctx + 4 * w), 1u);
    for (size_t n = 0; n < 16; ++n)
      EXPECT_EQ(u8(r, ctx + 16 + n), base + n) << ctx << " key " << n;
    EXPECT_EQ(u8(r, ctx + 32), 16);
    for (size_t n = 0; n < 14; ++n)
      EXPECT_EQ(u8(r, ctx + 33 + n), base + 16 + n) << ctx << " salt " << n;
    EXPECT_EQ(u8(r, ctx + 47), 14);
  }
  // The caller's 30-byte arrays must be zeroed once the record has been sent.
  for (int n = 0; n < 30; ++n) {
    EXPECT_EQ(local[n], 0);
    EXPECT_EQ(remote[n], 0);
  }
  for (const char *label : {"ept_setModifyStream_sRTP : codecValue : 8",
                            "ept_setModifyStream_sRTP : srtp_remote_key - master key",
                            "ept_setModifyStream_sRTP : srtp_remote_key - master salt key",
                            "ept_setModifyStream_sRTP : srtp_local_key - master key",
                            "ept_setModifyStream_sRTP : srtp_local_key - master salt key",
                            "ept_setModifyStream_sRTP : eptModifyStream"})
    EXPECT_TRUE(logged(4, label)) << label;

  // A plain modify turns SRTP off but leaves the key bytes; the stop's wipe clears them.
  ASSERT_EQ(ept_setModifyStream(8), 0);
  // After a plain modify, the SRTP byte and the context words are 0, but the key and salt bytes
  // stay in the record until ept_clearStreamKeys removes them.
  r = lastModify();
  EXPECT_EQ(u8(r, kSrtpOn), 0);
  EXPECT_EQ(u32(r, kCtxRemote), 0u);
  EXPECT_EQ(u32(r, kCtxLocal + 12), 0u);
  EXPECT_EQ(u8(r, kCtxRemote + 16), 0x10);
  EXPECT_EQ(u8(r, kCtxLocal + 33), 0xA0 + 16);
  ept_clearStreamKeys();
  ASSERT_EQ(ept_setModifyStream(8), 0);
  r = lastModify();
  for (size_t ctx : {kCtxRemote, kCtxLocal}) {
    for (size_t n = 16; n < 32; ++n)
      EXPECT_EQ(u8(r, ctx + n), 0);
    for (size_t n = 33; n < 47; ++n)
      EXPECT_EQ(u8(r, ctx + n), 0);
  }
}

TEST_F(StreamTest, SetCodecChangesMemoryOnly) {
  // ept_setCodec changes only eptStreamParam and sends nothing to the driver. The unknown 9 leaves
  // the setting made for 18, and the mode word stays at its created value of 3.
  ASSERT_EQ(ept_setCodec(18), 0);
  ASSERT_EQ(ept_setCodec(9), 0); // unknown: nothing changes
  EXPECT_TRUE(sim.calls().empty());
  EXPECT_EQ(eptStreamParam.codec, 6u);
  EXPECT_EQ(eptStreamParam.listA.count, 1u);
  EXPECT_EQ(eptStreamParam.listA.entry[0].codec, 6u);
  EXPECT_EQ(eptStreamParam.listA.entry[0].payloadType, 18);
  EXPECT_EQ(eptStreamParam.listB.count, 16u);
  EXPECT_EQ(eptStreamParam.mode, 3u);
  ASSERT_EQ(ept_setCodec(8), 0);
  EXPECT_EQ(eptStreamParam.codec, 1u);
  EXPECT_TRUE(logged(4, "ept_setCodec : codecValue : 8"));
}

TEST_F(StreamTest, FailuresAreLoggedAndReturned) {
  sim.fail(Dev::Ept, Op::Ioctl, kModify, EIO);
  // A failed modify returns -1 and writes the error log line with no success line.
  EXPECT_EQ(ept_setModifyStream(0), -1);
  EXPECT_TRUE(logged(1, "<EPT_H>ERROR!! EPT Modify Stream Error   '_')/"));
  EXPECT_FALSE(logged(3, "Success"));
  // The record keeps the new values, so the next modify sends them again.
  ASSERT_EQ(ept_setModifyStream(9), 0);
  EXPECT_EQ(u32(lastModify(), 316), 0u);
  sim.fail(Dev::Ept, Op::Ioctl, kCreate, EIO);
  EXPECT_EQ(ept_createStream(), -1);
}

} // namespace
