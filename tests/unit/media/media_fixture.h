// Shared fixture of the media tests: the driver simulator selected in process, log lines captured,
// and readers that decode request records from their byte offsets.
#pragma once
#include "devsim.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// True when a line at `level` contains `text`.
bool logged(int level, const std::string &text);

// Readers of a recorded record (host byte order), by byte offset.
inline uint32_t u32(const std::vector<uint8_t> &r, size_t off) {
  uint32_t v = 0;
  if (off + 4 <= r.size())
    memcpy(&v, r.data() + off, 4);
  return v;
}
inline int32_t i32(const std::vector<uint8_t> &r, size_t off) { return static_cast<int32_t>(u32(r, off)); }
inline uint16_t u16(const std::vector<uint8_t> &r, size_t off) {
  uint16_t v = 0;
  if (off + 2 <= r.size())
    memcpy(&v, r.data() + off, 2);
  return v;
}
inline int16_t i16(const std::vector<uint8_t> &r, size_t off) { return static_cast<int16_t>(u16(r, off)); }
inline uint8_t u8(const std::vector<uint8_t> &r, size_t off) { return off < r.size() ? r[off] : 0; }

class MediaTest : public ::testing::Test {
protected:
  static devsim::Options quick() {
    devsim::Options o;
    o.keepCalls = true;
    o.realSleep = false;
    return o;
  }
  devsim::Simulator sim{quick()};

  void SetUp() override;
  void TearDown() override;

  // The ioctls with this request code, in order.
  std::vector<devsim::Call> ioctls(unsigned long request) const;
  // Every ioctl on one device, in order.
  std::vector<devsim::Call> ioctls(devsim::Dev d) const;
};
