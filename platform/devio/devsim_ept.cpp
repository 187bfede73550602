// The simulated endpoint driver (/dev/ept0): its requests answered from state, and its events.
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

// Each request is handled in a frame of its own: the caller may be a thread with a small stack (the
// call thread's 32 KiB), and one frame holding every request's records would not fit it in a
// sanitizer build.
#define NOINLINE __attribute__((noinline))

namespace {

// Record sizes, in 32-bit words, of the endpoint requests that the driver accepts but keeps no state
// for.
int offered_words(unsigned n) {
  switch (n) {
  case 9: case 13: case 22: case 23: case 25: return 4;
  case 11: case 14: case 15: case 24: case 28: return 2;
  case 16: case 20: return 3;
  case 26: case 27: return 1;
  default: return -1;
  }
}

} // namespace

EptState Simulator::ept() const {
  std::lock_guard<std::mutex> lk(mu_);
  EptState s = ept_;
  s.pendingEvents = events_.size();
  return s;
}

void Simulator::set_stats(const EptRtpStats &s) {
  std::lock_guard<std::mutex> lk(mu_);
  ept_.stats = s;
}

void Simulator::set_parm(uint32_t parm, int32_t value) {
  std::lock_guard<std::mutex> lk(mu_);
  ept_.parms[parm] = value;
}

void Simulator::inject_event(const void *bytes, size_t len) {
  if (len > EPT_EVENT_BUF_SIZE)
    len = EPT_EVENT_BUF_SIZE;
  {
    std::lock_guard<std::mutex> lk(mu_);
    events_.push_back(bytes_of(bytes, len));
  }
  evCv_.notify_one();
}

void Simulator::inject_event(uint32_t kind, uint32_t handler, const void *body, size_t body_len) {
  if (body_len > EPT_EVENT_BUF_SIZE - 8)
    body_len = EPT_EVENT_BUF_SIZE - 8;
  std::vector<uint8_t> ev(8 + body_len);
  std::memcpy(ev.data(), &kind, 4);
  std::memcpy(ev.data() + 4, &handler, 4);
  if (body_len > 0)
    std::memcpy(ev.data() + 8, body, body_len);
  inject_event(ev.data(), ev.size());
}

// Each driver handler returns the ioctl's result, or -errno.
int Simulator::ioctl_ept(Call &c, unsigned long arg, std::unique_lock<std::mutex> &lk) {
  const unsigned n = c.n();
  if (c.request == EPT_IOC_28) {
    if (ptr_of(arg) == nullptr)
      return -EFAULT;
    c.rec = bytes_of(ptr_of(arg), 8);
    return 0;
  }
  if ((c.request & ~0xFFul) != 0xC0044500ul)
    return -ENOTTY;
  switch (n) {
  case 0: // init
    return [&]() NOINLINE -> int {
      EptInitArgs a;
      if (!load(a, arg))
        return -EFAULT;
      c.rec = bytes_of(&a, sizeof a);
      ept_.init = a;
      ept_.inits++;
      ept_.shutdown = false;
      return 0;
    }();
  case 1:
  case 2: // set / get parameter
    return [&]() NOINLINE -> int {
      EptParmArgs a;
      if (!load(a, arg))
        return -EFAULT;
      c.rec = bytes_of(&a, sizeof a);
      void *v = devio_token_to_ptr(a.value_ptr);
      if (v == nullptr)
        return -EFAULT;
      if (n == 1) {
        int32_t val;
        std::memcpy(&val, v, 4);
        c.ref = bytes_of(&val, 4);
        ept_.parms[a.parm] = val;
        if (a.parm == 14 || a.parm == 28) {
          EptParmPair p;
          std::memcpy(&p, v, 4);
          ept_.pairs[{a.parm, p.a}] = p.b;
        }
      } else {
        auto it = ept_.parms.find(a.parm);
        int32_t val = it == ept_.parms.end() ? 0 : it->second;
        std::memcpy(v, &val, 4);
        c.ref = bytes_of(&val, 4);
      }
      return 0;
    }();
  case 3: // statistics
    return [&]() NOINLINE -> int {
      EptStatsArgs a;
      if (!load(a, arg))
        return -EFAULT;
      c.rec = bytes_of(&a, sizeof a);
      void *v = devio_token_to_ptr(a.stats_ptr);
      if (v == nullptr)
        return -EFAULT;
      if (ept_.streams.find(a.stream) == ept_.streams.end())
        return -EINVAL;
      std::memcpy(v, &ept_.stats, sizeof ept_.stats);
      c.ref = bytes_of(&ept_.stats, sizeof ept_.stats);
      return 0;
    }();
  case 4: // create stream
    return [&]() NOINLINE -> int {
      EptCreateArgs a;
      if (!load(a, arg))
        return -EFAULT;
      c.rec = bytes_of(&a, sizeof a);
      void *idp = devio_token_to_ptr(a.id_ptr);
      void *pp = devio_token_to_ptr(a.param_ptr);
      if (idp == nullptr || pp == nullptr)
        return -EFAULT;
      c.ref = bytes_of(pp, sizeof(EptStreamParam));
      // The endpoint carries one voice stream: a second is refused until the first is deleted.
      if (!ept_.streams.empty())
        return -EEXIST;
      uint32_t id = ept_.nextStreamId++;
      std::memcpy(&ept_.streams[id], pp, sizeof(EptStreamParam));
      std::memcpy(idp, &id, 4);
      return 0;
    }();
  case 5: // modify stream
    return [&]() NOINLINE -> int {
      EptModifyArgs a;
      if (!load(a, arg))
        return -EFAULT;
      c.rec = bytes_of(&a, sizeof a);
      void *pp = devio_token_to_ptr(a.param_ptr);
      if (pp == nullptr)
        return -EFAULT;
      // The record is read through its copy in the call: no second 1468-byte copy on the stack of the
      // caller's thread (the call thread's stack is small).
      c.ref = bytes_of(pp, sizeof(EptStreamParam));
      int32_t rtpFd, rtcpFd;
      std::memcpy(&rtpFd, c.ref.data() + offsetof(EptStreamParam, rtpFd), 4);
      std::memcpy(&rtcpFd, c.ref.data() + offsetof(EptStreamParam, rtcpFd), 4);
      sock_addrs(rtpFd, c.rtp_local, c.rtp_peer);
      sock_addrs(rtcpFd, c.rtcp_local, c.rtcp_peer);
      auto it = ept_.streams.find(a.stream);
      if (it == ept_.streams.end())
        return -EINVAL;
      std::memcpy(&it->second, c.ref.data(), sizeof(EptStreamParam));
      return 0;
    }();
  case 6: // delete stream: the id is the argument
    return [&]() NOINLINE -> int {
      uint32_t id = static_cast<uint32_t>(arg);
      if (ept_.streams.erase(id) == 0)
        return -EINVAL;
      for (auto it = ept_.attached.begin(); it != ept_.attached.end();)
        it = it->second == id ? ept_.attached.erase(it) : std::next(it);
      ept_.loopback.erase(id);
      return 0;
    }();
  case 7:
  case 8: // attach / detach device
    return [&]() NOINLINE -> int {
      EptDeviceArgs a;
      if (!load(a, arg))
        return -EFAULT;
      c.rec = bytes_of(&a, sizeof a);
      if (n == 7) {
        if (ept_.streams.find(a.stream) == ept_.streams.end())
          return -EINVAL;
        ept_.attached[a.device] = a.stream;
        return 0;
      }
      // A detach names the device; the stream word is taken as given (the exit procedure sends 0).
      if (ept_.attached.erase(a.device) == 0)
        return -EINVAL;
      return 0;
    }();
  case 10: // signal (tone, DTMF)
    return [&]() NOINLINE -> int {
      EptSignalArgs a;
      if (!load(a, arg))
        return -EFAULT;
      c.rec = bytes_of(&a, sizeof a);
      void *pp = devio_token_to_ptr(a.play_ptr);
      if (pp == nullptr)
        return -EFAULT;
      EptTonePlayParam p;
      std::memcpy(&p, pp, sizeof p);
      c.ref = bytes_of(&p, sizeof p);
      ept_.hasSignal = true;
      ept_.lastSignal = a;
      ept_.lastPlay = p;
      return 0;
    }();
  case 12: // ingress packet
    return [&]() NOINLINE -> int {
      EptIngressArgs a;
      if (!load(a, arg))
        return -EFAULT;
      c.rec = bytes_of(&a, sizeof a);
      void *pp = devio_token_to_ptr(a.packet_ptr);
      if (pp == nullptr || a.length > EPT_EVENT_BUF_SIZE)
        return -EFAULT;
      c.ref = bytes_of(pp, a.length);
      return 0;
    }();
  case 17: // program tone
    return [&]() NOINLINE -> int {
      EptProgramToneArgs a;
      if (!load(a, arg))
        return -EFAULT;
      c.rec = bytes_of(&a, sizeof a);
      void *pp = devio_token_to_ptr(a.def_ptr);
      if (pp == nullptr)
        return -EFAULT;
      ToneSlot t;
      std::memcpy(&t.def, pp, sizeof t.def);
      c.ref = bytes_of(&t.def, sizeof t.def);
      if (const char *nm = static_cast<const char *>(devio_token_to_ptr(t.def.name_ptr)))
        t.name.assign(nm, strnlen(nm, 64));
      c.text = t.name;
      ept_.tones[a.slot] = t;
      return 0;
    }();
  case 18: // loopback
    return [&]() NOINLINE -> int {
      EptLoopbackArgs a;
      if (!load(a, arg))
        return -EFAULT;
      c.rec = bytes_of(&a, sizeof a);
      if (ept_.streams.find(a.stream) == ept_.streams.end())
        return -EINVAL;
      ept_.loopback[a.stream] = a.mode;
      return 0;
    }();
  case 21: // event read: blocks until an event comes or the driver is shut down
    return [&]() NOINLINE -> int {
      void *buf = ptr_of(arg);
      if (buf == nullptr)
        return -EFAULT;
      ++readers_;
      evCv_.wait(lk, [this] { return !events_.empty() || ept_.shutdown || closing_; });
      if (--readers_ == 0 && closing_)
        idleCv_.notify_all();
      if (events_.empty() || closing_)
        return -EIO;
      const std::vector<uint8_t> &ev = events_.front();
      std::memcpy(buf, ev.data(), ev.size());
      c.rec = ev;
      events_.pop_front();
      return 0;
    }();
  case 29: // shutdown: the blocked event read fails
    ept_.shutdown = true;
    evCv_.notify_all();
    return 0;
  default: {
    int words = offered_words(n);
    if (words < 0)
      return -ENOTTY;
    if (ptr_of(arg) == nullptr)
      return -EFAULT;
    c.rec = bytes_of(ptr_of(arg), static_cast<size_t>(words) * 4);
    return 0;
  }
  }
}

} // namespace devsim
