// Helpers shared by the simulator's source files.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace devsim {
namespace detail {

inline std::vector<uint8_t> bytes_of(const void *p, size_t n) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return std::vector<uint8_t>(b, b + n);
}

// Copies the record at the ioctl's argument word into `out`; false for a null argument.
template <class T> bool load(T &out, unsigned long arg) {
  const void *p = reinterpret_cast<const void *>(static_cast<uintptr_t>(arg));
  if (p == nullptr)
    return false;
  std::memcpy(&out, p, sizeof out);
  return true;
}

inline void *ptr_of(unsigned long arg) { return reinterpret_cast<void *>(static_cast<uintptr_t>(arg)); }

} // namespace detail
} // namespace devsim
