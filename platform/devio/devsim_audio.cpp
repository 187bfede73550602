// The simulated audio driver (/dev/halaudio): owner, gains, paths, power and the platform table.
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

// Returns a copy taken under mu_, so the caller gets a consistent snapshot of owner, gains, paths,
// power and table even while requests run.
AudioState Simulator::audio() const {
  std::lock_guard<std::mutex> lk(mu_);
  return audio_;
}

void Simulator::set_power(uint32_t level) {
  std::lock_guard<std::mutex> lk(mu_);
  audio_.power = level;
}

// Value requests (mode, connect, disconnect, power) take the argument word itself as the value.
// Record requests copy the record behind it and keep its bytes in c.rec for the trace.
int Simulator::ioctl_audio(Call &c, unsigned long arg) {
  switch (c.request) {
  case HALAUDIO_IOC_SET_MODE:
    audio_.owner = static_cast<uint32_t>(arg);
    return 0;
  case HALAUDIO_IOC_SET_GAIN: {
    HalGainArgs g;
    if (!load(g, arg))
      return -EFAULT;
    c.rec = bytes_of(&g, sizeof g);
    // A later gain for the same id replaces the pair: the drive program's {0, -6, 0} leaves
    // gains[0] = {-6, 0}.
    audio_.gains[g.id] = {g.value1, g.value2};
    return 0;
  }
  case HALAUDIO_IOC_CONNECT:
    audio_.connected.insert(static_cast<uint32_t>(arg));
    return 0;
  case HALAUDIO_IOC_DISCONNECT:
    // Disconnecting a path that is not connected still returns 0.
    audio_.connected.erase(static_cast<uint32_t>(arg));
    return 0;
  case HALAUDIO_IOC_SET_POWER:
    audio_.power = static_cast<uint32_t>(arg);
    return 0;
  case HALAUDIO_IOC_GET_POWER:
    // The level comes back as the ioctl's return value and is not written through arg.
    return static_cast<int>(audio_.power);
  case HALAUDIO_IOC_LOAD_TABLE: {
    HalTable t;
    if (!load(t, arg))
      return -EFAULT;
    c.rec = bytes_of(&t, sizeof t);
    audio_.table = t;
    audio_.tableLoaded = true;
    return 0;
  }
  default:
    return -ENOTTY;
  }
}

} // namespace devsim
