// 32-bit pointer words for driver records. On a 32-bit target a pointer is its own token; on 64-bit
// builds pointers live in a fixed process-local table and records carry (generation << 12 | slot + 1).
#include "devio.h"

#include <cstdint>
#include <mutex>

#if UINTPTR_MAX <= 0xFFFFFFFFu

uint32_t devio_ptr_to_token(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
uint32_t devio_ptr_keep(const void *p) { return devio_ptr_to_token(p); }
void *devio_token_to_ptr(uint32_t token) { return reinterpret_cast<void *>(static_cast<uintptr_t>(token)); }
uint32_t devio_code_keep(DevioCode fn) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fn)); }
DevioCode devio_token_to_code(uint32_t token) {
  return reinterpret_cast<DevioCode>(static_cast<uintptr_t>(token));
}

#else

namespace {
constexpr uint32_t kSlots = 4095; // slot + 1 fits the low 12 bits
constexpr uint32_t kSlotBits = 12;

struct Slot {
  const void *ptr = nullptr;
  DevioCode code = nullptr; // a handler token's function (ptr is then null)
  uint32_t gen = 0;         // 20 bits
  bool kept = false;
};

std::mutex g_lock;
Slot g_slot[kSlots];
uint32_t g_next = 0;
// The kept slots, so that looking up a kept pointer scans only these; beyond its size a kept
// pointer is still found by the full scan.
constexpr uint32_t kKeptIndex = 256;
uint32_t g_kept[kKeptIndex];
uint32_t g_keptCount = 0;

uint32_t token_of(uint32_t i) { return (g_slot[i].gen << kSlotBits) | (i + 1); }

// The slot a token names while its generation is current; the caller holds g_lock.
const Slot *live_slot(uint32_t token) {
  uint32_t idx = token & ((1u << kSlotBits) - 1);
  if (idx == 0 || g_slot[idx - 1].gen != (token >> kSlotBits))
    return nullptr;
  return &g_slot[idx - 1];
}

uint32_t take_slot(const void *p, bool keep) {
  // Round robin over the slots, skipping the kept ones; a reused slot gets a new generation so that
  // the old token no longer resolves.
  for (uint32_t tries = 0; tries < kSlots; ++tries) {
    uint32_t i = g_next;
    g_next = (g_next + 1) % kSlots;
    if (g_slot[i].kept)
      continue;
    g_slot[i].ptr = p;
    g_slot[i].code = nullptr;
    g_slot[i].gen = (g_slot[i].gen + 1) & 0xFFFFFu;
    g_slot[i].kept = keep;
    return token_of(i);
  }
  return 0; // every slot kept: no token
}
} // namespace

uint32_t devio_ptr_to_token(const void *p) {
  if (p == nullptr)
    return 0;
  std::lock_guard<std::mutex> lk(g_lock);
  return take_slot(p, false);
}

uint32_t devio_ptr_keep(const void *p) {
  if (p == nullptr)
    return 0;
  std::lock_guard<std::mutex> lk(g_lock);
  for (uint32_t k = 0; k < g_keptCount; ++k)
    if (g_slot[g_kept[k]].ptr == p)
      return token_of(g_kept[k]);
  if (g_keptCount == kKeptIndex)
    for (uint32_t i = 0; i < kSlots; ++i)
      if (g_slot[i].kept && g_slot[i].ptr == p)
        return token_of(i);
  uint32_t t = take_slot(p, true);
  if (t != 0 && g_keptCount < kKeptIndex)
    g_kept[g_keptCount++] = (t & ((1u << kSlotBits) - 1)) - 1;
  return t;
}

void *devio_token_to_ptr(uint32_t token) {
  std::lock_guard<std::mutex> lk(g_lock);
  const Slot *s = live_slot(token);
  return s != nullptr ? const_cast<void *>(s->ptr) : nullptr;
}

uint32_t devio_code_keep(DevioCode fn) {
  if (fn == nullptr)
    return 0;
  std::lock_guard<std::mutex> lk(g_lock);
  for (uint32_t i = 0; i < kSlots; ++i)
    if (g_slot[i].kept && g_slot[i].code == fn)
      return token_of(i);
  uint32_t t = take_slot(nullptr, true);
  if (t != 0)
    g_slot[(t & ((1u << kSlotBits) - 1)) - 1].code = fn;
  return t;
}

DevioCode devio_token_to_code(uint32_t token) {
  std::lock_guard<std::mutex> lk(g_lock);
  const Slot *s = live_slot(token);
  return s != nullptr ? s->code : nullptr;
}

#endif
