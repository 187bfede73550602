// The simulated ringer (/dev/reveriduva): file size and bytes, playouts, state and DAC block.
#include "devsim.h"
#include "devsim_internal.h"

#include "host.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devsim {

using namespace detail;

RingerState Simulator::ringer() const {
  std::lock_guard<std::mutex> lk(mu_);
  return ringer_;
}

void Simulator::set_ringer_state(uint32_t state) {
  std::lock_guard<std::mutex> lk(mu_);
  ringer_.state = state;
  ringer_.onceEnds = std::chrono::steady_clock::time_point::max(); // a state set from outside holds
}

void Simulator::set_dac(const RingerDac &dac) {
  std::lock_guard<std::mutex> lk(mu_);
  ringer_.dac = dac;
}

namespace {

// A play-once playout lasts as long as its file at 8 bytes per millisecond (8 kHz, 8-bit): an empty
// or missing file ends at once.
constexpr size_t kBytesPerMs = 8;

void endPlayout(RingerState &r) {
  r.state = RINGER_IDLE;
  r.counters["donePlayEvt"]++;
  r.counters["playEvtDone"]++;
}

} // namespace

void Simulator::ringer_finish() {
  std::lock_guard<std::mutex> lk(mu_);
  if (ringer_.state == RINGER_PLAYING_ONCE || ringer_.state == RINGER_PLAYING_REPEAT)
    endPlayout(ringer_);
}

int Simulator::ioctl_ringer(Call &c, unsigned long arg) {
  // A play-once playout whose length has passed has ended by the time the driver is asked again.
  if (ringer_.state == RINGER_PLAYING_ONCE && std::chrono::steady_clock::now() >= ringer_.onceEnds)
    endPlayout(ringer_);
  switch (c.request) {
  case RINGER_IOC_SET_SIZE: {
    uint32_t size;
    if (!load(size, arg))
      return -EFAULT;
    c.rec = bytes_of(&size, 4);
    if (ringer_.state != RINGER_IDLE)
      return -EBUSY;
    ringer_.announced = size;
    ringer_.bytes.clear();
    return 0;
  }
  case RINGER_IOC_PLAY:
    ringer_.state = RINGER_PLAYING_ONCE;
    ringer_.onceEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(ringer_.bytes.size() / kBytesPerMs);
    return 0;
  case RINGER_IOC_PLAY_REPEAT:
    ringer_.state = RINGER_PLAYING_REPEAT;
    return 0;
  case RINGER_IOC_CANCEL:
    if (ringer_.state != RINGER_IDLE)
      ringer_.counters["cancelPlayEvt"]++;
    ringer_.state = RINGER_IDLE;
    return 0;
  case RINGER_IOC_STATUS: {
    void *p = ptr_of(arg);
    if (p == nullptr)
      return -EFAULT;
    std::memcpy(p, &ringer_.state, 4);
    c.rec = bytes_of(&ringer_.state, 4);
    return 0;
  }
  case RINGER_IOC_GET_DAC: {
    void *p = ptr_of(arg);
    if (p == nullptr)
      return -EFAULT;
    std::memcpy(p, &ringer_.dac, sizeof ringer_.dac);
    c.rec = bytes_of(&ringer_.dac, sizeof ringer_.dac);
    return 0;
  }
  case RINGER_IOC_SET_DAC: {
    RingerDac d;
    if (!load(d, arg))
      return -EFAULT;
    c.rec = bytes_of(&d, sizeof d);
    ringer_.dac = d;
    return 0;
  }
  default:
    return -ENOTTY;
  }
}

} // namespace devsim
