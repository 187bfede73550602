// Audio driver client: one ioctl per operation on /dev/halaudio.
#include "halaudio.h"

#include "devio.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <mutex>

namespace {

std::atomic<int> g_halFd{-1};
std::mutex g_openLock; // the driver is opened once, whichever thread asks first

struct GainRule {
  int32_t id;
  bool sideTone; // record {10, -1000, g} instead of {id, g, 0}
  int32_t lo, hi;
};

// Endpoint parameters 161..167.
constexpr GainRule kGain[7] = {
    {HAL_PATH_EAR, false, -1001, 6},        // 161 earpiece
    {HAL_PATH_AUX, false, -1001, 6},        // 162 AUX output
    {HAL_PATH_MIC, false, 6, 33},           // 163 microphone
    {HAL_GAIN_SIDETONE, true, -1001, 0},    // 164 side tone volume
    {HAL_GAIN_SIDETONE, true, -1001, 0},    // 165 side tone on/off
    {HAL_PATH_MIC, false, 6, 33},           // 166 microphone
    {HAL_PATH_HEADSET_MIC, false, 6, 33},   // 167 headset microphone
};

const GainRule *gainRule(uint32_t parm) {
  if (parm < EPTPARM_HW_EAR_GAIN || parm > EPTPARM_HW_HEADSET_MIC_GAIN)
    return nullptr;
  return &kGain[parm - EPTPARM_HW_EAR_GAIN];
}

int result(int rc) { return rc >= 0 ? 0 : -1; }
int val(unsigned long code, unsigned long v) { return devio_ioctl_val(g_halFd.load(), code, v); }

// The 65 non-zero words of the platform table, by table word index.
constexpr int32_t kTableHalf1[35] = {
    16343, 2033,  30588, 7707, 730,   12778, 16425, 219,  9369, 30804, 3863, 30381,
    7021,  3863,  29163, 552,  31912, 7129,  552,   29569, 4544, 25041, 7011, 4013,
    28809, 1356,  30527, 7129, 1355,  29056, 3369,  28265, 6891, 3369,  28887};
constexpr int32_t kTableHalf2[35] = {
    368,  220,   0,    368,  0,     1024, 31574, 6332, 1024, 30261, 2560, 28911,
    6510, 2560,  29758, 1024, 31138, 6720, 1024,  29215, 512, 0,     6919, 0,
    28830, 2174, 28442, 7162, 2174,  29596, 2048, 28672, 7829, 2048, 28952};

} // namespace

int halaudio_fd(void) { return g_halFd.load(); }

int halaudio_open(void) {
  {
    std::lock_guard<std::mutex> lk(g_openLock);
    if (g_halFd.load() < 0) {
      int fd = devio_open(DEVIO_HALAUDIO_PATH, O_RDWR);
      g_halFd.store(fd < 0 ? -1 : fd);
      if (fd < 0) {
        printf("Cannot open the halaudio driver");
        fflush(stdout);
      }
    }
  }
  return halaudio_setMode(HAL_OWNER_EPT);
}

int halaudio_close(void) {
  std::lock_guard<std::mutex> lk(g_openLock);
  int fd = g_halFd.load();
  if (fd < 0)
    return 0;
  if (devio_close(fd) != 0)
    return -1;
  g_halFd.store(-1);
  return 0;
}

int halaudio_setMode(uint32_t owner) { return result(val(HALAUDIO_IOC_SET_MODE, owner)); }

int32_t halaudio_clampGain(uint32_t parm, int32_t value) {
  const GainRule *r = gainRule(parm);
  if (r == nullptr)
    return value;
  if (value < r->lo)
    return r->lo;
  if (value > r->hi)
    return r->hi;
  return value;
}

int halaudio_setGain(uint32_t parm, const int32_t *value) {
  const GainRule *r = gainRule(parm);
  if (r == nullptr || value == nullptr)
    return -1;
  int32_t g = halaudio_clampGain(parm, *value);
  HalGainArgs rec = r->sideTone ? HalGainArgs{r->id, -1000, g} : HalGainArgs{r->id, g, 0};
  return devio_ioctl(g_halFd.load(), HALAUDIO_IOC_SET_GAIN, &rec);
}

int halaudio_selectPath(const int32_t *route) {
  if (route == nullptr || (*route != 0 && *route != 1))
    return -1;
  unsigned long on = *route == 0 ? HALAUDIO_IOC_CONNECT : HALAUDIO_IOC_DISCONNECT;
  unsigned long off = *route == 0 ? HALAUDIO_IOC_DISCONNECT : HALAUDIO_IOC_CONNECT;
  // All four requests go out in this order whatever each returns; any failure fails the selection.
  int rc = 0;
  rc |= result(val(on, HAL_PATH_EAR));
  rc |= result(val(on, HAL_PATH_MIC));
  rc |= result(val(off, HAL_PATH_AUX));
  rc |= result(val(off, HAL_PATH_HEADSET_MIC));
  return rc;
}

int halaudio_setPower(int32_t level) {
  uint32_t sent = level == EPTPOW_ONLY_DIGITAL ? 2u : static_cast<uint32_t>(level);
  return result(val(HALAUDIO_IOC_SET_POWER, sent));
}

int halaudio_getPower(void) { return val(HALAUDIO_IOC_GET_POWER, 0); }

int halaudio_loadTable(void) {
  HalTable table{}; // built fresh for each request: five zero words, then the table
  for (int n = 0; n < 35; ++n) {
    table.word[n] = kTableHalf1[n];
    table.word[80 + n] = kTableHalf2[n];
  }
  return result(devio_ioctl(g_halFd.load(), HALAUDIO_IOC_LOAD_TABLE, &table));
}
