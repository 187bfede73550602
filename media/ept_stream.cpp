// The voice stream record: defaults, creation, the modify requests with and without SRTP, the codec.
#include "epthandler.h"
#include "eptdrv.h"
#include "s_debug.h"

#include <cstring>
#include <initializer_list>

// Keeps the one endpoint stream record and sends it whole to the driver. ept_createStream zeroes
// the record and both sockets, fills the defaults through ept_initStreamParam and lets the driver
// write g_streamId. Each modify rewrites the mode, sockets, codec lists and SRTP contexts of that
// same record and resends it with that id. ept_setCodec changes only the in-memory record, so its
// codec reaches the driver with the next modify. While g_codecTest is 0, g_codecTestType replaces
// the payload type of every modify; creation resets both to 255.
EptStreamParam eptStreamParam;
uint32_t g_streamId;
std::atomic<int> g_rtpSockfd{-1};
std::atomic<int> g_rtcpSockfd{-1};
std::atomic<int32_t> packetizationPrd{20};
std::atomic<uint8_t> g_codecTest{255};
std::atomic<uint8_t> g_codecTestType{255};

namespace {

constexpr uint32_t kTelephoneEventCodec = 13;
constexpr uint8_t kTelephoneEventPt = 101;

} // namespace

// Endpoint codec number of an RTP payload type; -1 for a codec the endpoint is not given.
int ept_codecNumber(int codecValue) {
  // Only payload types 0, 8 and 18 map (to 0, 1 and 6); callers treat -1 as "leave the codec
  // fields as they are".
  switch (codecValue) {
  case 0:
    return 0;
  case 8:
    return 1;
  case 18:
    return 6;
  default:
    return -1;
  }
}

namespace {

// Word index counts from record offset 44 in 4-byte steps: offset 56 lands in word (56 - 44) / 4 =
// 3. Callers pass multiples of 4 from 44 up.
void setFixed(uint32_t offset, uint32_t value) { eptStreamParam.fixed44[(offset - 44) / 4] = value; }

// Copies `count` entries from `e`; the list must have room for them, which the 16 entries of
// kListB fill.
void setList(EptPayloadList &l, uint32_t count, const EptPayloadEntry *e) {
  l.count = count;
  for (uint32_t n = 0; n < count; ++n)
    l.entry[n] = e[n];
}

// The creation-time second list: 16 (codec number, payload type) pairs, replaced by two entries at
// the first modify with a known codec.
constexpr EptPayloadEntry kListB[16] = {{0, 0, {}},   {1, 8, {}},   {4, 2, {}},   {2, 96, {}},
                                        {3, 97, {}},  {5, 98, {}},  {7, 18, {}},  {14, 99, {}},
                                        {15, 100, {}}, {16, 101, {}}, {17, 103, {}}, {18, 104, {}},
                                        {19, 105, {}}, {20, 106, {}}, {21, 107, {}}, {22, 108, {}}};

// The volatile pointer keeps every store, even when the buffer is never read again.
void wipe(void *p, size_t n) {
  volatile uint8_t *b = static_cast<volatile uint8_t *>(p);
  while (n-- > 0)
    *b++ = 0;
}

// Every enable word gets `on`. Key and salt are copied, key first, only when a block is given;
// without one they keep their earlier bytes.
void setSrtp(EptSrtpContext &c, uint32_t on, const uint8_t *block) {
  for (uint32_t &w : c.on)
    w = on;
  if (block != nullptr) {
    // The block is read as key then salt, sized by the context's arrays; with the header's 16 and
    // 14 bytes that is the 30-byte block.
    memcpy(c.key, block, sizeof c.key);
    c.keyLen = sizeof c.key;
    memcpy(c.salt, block + sizeof c.key, sizeof c.salt);
    c.saltLen = sizeof c.salt;
  }
}

// The steps shared by both modifies; `local`/`remote` null means without SRTP.
int modify(int codecValue, const uint8_t *local, const uint8_t *remote) {
  EptStreamParam &p = eptStreamParam;
  p.rtpFd = g_rtpSockfd;
  p.rtcpFd = g_rtcpSockfd;
  p.mode = EPT_STREAM_ACTIVE;
  // The forced type is mapped like any other: one outside 0, 8 and 18 leaves the codec, period and
  // lists unchanged.
  if (g_codecTest.load() == 0) {
    int forced = g_codecTestType.load();
    S_DBG(S_DBG_MOD_SIP, 4, "<EPT>Change Codec Type :  %02x -> %02x", codecValue, forced);
    codecValue = forced;
  }
  p.modified = 1;
  int number = ept_codecNumber(codecValue);
  if (number >= 0) {
    p.period = static_cast<uint32_t>(packetizationPrd.load());
    p.codec = static_cast<uint32_t>(number);
    // Both lists get the voice codec, then telephone events: payload type 8 gives {1, 8} and then
    // {13, 101}.
    const EptPayloadEntry two[2] = {{static_cast<uint32_t>(number), static_cast<uint8_t>(codecValue), {}},
                                    {kTelephoneEventCodec, kTelephoneEventPt, {}}};
    setList(p.listA, 2, two);
    setList(p.listB, 2, two);
  }
  // SRTP needs both blocks; with either null, both contexts and srtpOn are switched off.
  const bool srtp = local != nullptr && remote != nullptr;
  setSrtp(p.srtpRemote, srtp ? 1 : 0, srtp ? remote : nullptr);
  setSrtp(p.srtpLocal, srtp ? 1 : 0, srtp ? local : nullptr);
  p.srtpOn = srtp ? 1 : 0;
  if (srtp)
    S_DBG(S_DBG_MOD_SIP, 4, "ept_setModifyStream_sRTP : eptModifyStream");
  // On a refusal the record still holds the new values and -1 is returned.
  if (eptdrv_modifyStream(g_streamId, &p) != 0) {
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! EPT Modify Stream Error   '_')/");
    return -1;
  }
  S_DBG(S_DBG_MOD_SIP, 3, "<EPT_H>EPT Modify Stream Success   ^^)v");
  return 0;
}

} // namespace

void ept_initStreamParam(void) {
  EptStreamParam &p = eptStreamParam;
  // Zeroed first, so every field not set below is 0.
  memset(&p, 0, sizeof p);
  p.codec = 6;
  p.period = 20;
  p.fixed8[1] = 3; // offset 12
  p.comfortNoise = 2;
  p.fixed24[0] = 1; // offset 24
  p.mode = EPT_STREAM_INACTIVE;
  setFixed(56, 61);
  setFixed(60, 384000);
  setFixed(64, 6144);
  setFixed(72, 352);
  setFixed(76, 288);
  setFixed(88, 36);
  setFixed(92, 44);
  setFixed(96, 2);
  setFixed(100, 512);
  setFixed(200, 16);
  setFixed(204, 16);
  setFixed(208, 144);
  setFixed(212, 176);
  setFixed(216, 1);
  setFixed(220, 1);
  setFixed(232, 1);
  setFixed(236, 1);
  // Offsets 80 and 84 follow from the words above: 16 + 144 - 36 and 16 + 176 - 44.
  setFixed(80, 16 + 144 - 36);
  setFixed(84, 16 + 176 - 44);
  // Until the first modify, the first list holds only codec 6 with payload type 18, matching the
  // default codec.
  const EptPayloadEntry g729{6, 18, {}};
  setList(p.listA, 1, &g729);
  setList(p.listB, 16, kListB);
  // The sockets are copied as they are now; ept_createStream sets both to -1 beforehand.
  p.rtpFd = g_rtpSockfd;
  p.rtcpFd = g_rtcpSockfd;
}

int ept_createStream(void) {
  // Record and sockets are reset before the defaults, so a repeated create starts from the same
  // state. The test flags are turned off whatever the driver returns.
  memset(&eptStreamParam, 0, sizeof eptStreamParam);
  g_rtpSockfd = -1;
  g_rtcpSockfd = -1;
  ept_initStreamParam();
  int rc = eptdrv_createStream(&eptStreamParam, 0, &g_streamId);
  g_codecTest.store(255);
  g_codecTestType.store(255);
  return rc;
}

int ept_attachDevice(uint32_t device) { return eptdrv_attachDevice(device, g_streamId); }

int ept_setModifyStream(int codecValue) {
  S_DBG(S_DBG_MOD_SIP, 4, "ept_setModifyStream : codecValue : %d", codecValue);
  return modify(codecValue, nullptr, nullptr);
}

int ept_setModifyStream_sRTP(int codecValue, uint8_t *localKey, uint8_t *remoteKey) {
  S_DBG(S_DBG_MOD_SIP, 4, "ept_setModifyStream_sRTP : codecValue : %d", codecValue);
  S_DBG(S_DBG_MOD_SIP, 4, "ept_setModifyStream_sRTP : srtp_remote_key - master key");
  S_DBG(S_DBG_MOD_SIP, 4, "ept_setModifyStream_sRTP : srtp_remote_key - master salt key");
  S_DBG(S_DBG_MOD_SIP, 4, "ept_setModifyStream_sRTP : srtp_local_key - master key");
  S_DBG(S_DBG_MOD_SIP, 4, "ept_setModifyStream_sRTP : srtp_local_key - master salt key");
  // With either block null, nothing is sent and nothing is wiped.
  if (localKey == nullptr || remoteKey == nullptr)
    return -1;
  int rc = modify(codecValue, localKey, remoteKey);
  // The record holds the keys now; the request's deciphered copies are not kept.
  wipe(localKey, SRTP_KEY_BLOCK_LEN);
  wipe(remoteKey, SRTP_KEY_BLOCK_LEN);
  return rc;
}

int ept_setCodec(int codecValue) {
  S_DBG(S_DBG_MOD_SIP, 4, "ept_setCodec : codecValue : %d", codecValue);
  int number = ept_codecNumber(codecValue);
  // An unknown payload type leaves the record unchanged; the result is 0 either way. Only the
  // first list is replaced, and listB keeps its entries.
  if (number >= 0) {
    eptStreamParam.codec = static_cast<uint32_t>(number);
    const EptPayloadEntry one{static_cast<uint32_t>(number), static_cast<uint8_t>(codecValue), {}};
    setList(eptStreamParam.listA, 1, &one);
  }
  return 0;
}

void ept_clearStreamKeys(void) {
  // Only key and salt bytes are zeroed; the enable words and srtpOn stay as they are.
  for (EptSrtpContext *c : {&eptStreamParam.srtpRemote, &eptStreamParam.srtpLocal}) {
    wipe(c->key, sizeof c->key);
    wipe(c->salt, sizeof c->salt);
  }
}
