// The driver simulator: the three drivers' requests answered from state, the ordered call record and
// its JSON-lines file, and the injection of events, failures, forced results and short writes.
#include "devsim.h"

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

const char *dev_name(Dev d) {
  switch (d) {
  case Dev::Ept: return "ept";
  case Dev::Audio: return "halaudio";
  case Dev::Ringer: return "ringer";
  case Dev::Proc: return "proc";
  case Dev::File: return "file";
  case Dev::Shell: return "shell";
  case Dev::Sleep: return "sleep";
  }
  return "?";
}

const char *op_name(Op o) {
  switch (o) {
  case Op::Open: return "open";
  case Op::Close: return "close";
  case Op::Ioctl: return "ioctl";
  case Op::Read: return "read";
  case Op::Write: return "write";
  case Op::FileSize: return "file_size";
  case Op::Shell: return "shell";
  case Op::Sleep: return "sleep";
  }
  return "?";
}

namespace {

constexpr const char *kCounterNames[] = {"cancelPlayEvt", "donePlayEvt", "playEvtDone", "swfifoempty",
                                         "unknownevt"};

std::vector<uint8_t> bytes_of(const void *p, size_t n) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return std::vector<uint8_t>(b, b + n);
}

template <class T> bool load(T &out, unsigned long arg) {
  const void *p = reinterpret_cast<const void *>(static_cast<uintptr_t>(arg));
  if (p == nullptr)
    return false;
  std::memcpy(&out, p, sizeof out);
  return true;
}

void *ptr_of(unsigned long arg) { return reinterpret_cast<void *>(static_cast<uintptr_t>(arg)); }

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

void json_str(std::string &o, const std::string &s) {
  o += '"';
  for (unsigned char ch : s) {
    if (ch == '"' || ch == '\\') {
      o += '\\';
      o += static_cast<char>(ch);
    } else if (ch < 0x20 || ch >= 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", ch);
      o += b;
    } else {
      o += static_cast<char>(ch);
    }
  }
  o += '"';
}

void json_hex(std::string &o, const std::vector<uint8_t> &v) {
  static const char d[] = "0123456789abcdef";
  o += '"';
  for (uint8_t b : v) {
    o += d[b >> 4];
    o += d[b & 15];
  }
  o += '"';
}

// "echo N > /proc/sys/reveriduva/NAME" (the path also behind the root prefix): the counter name and value,
// or false for any other command.
bool parse_counter_reset(const char *cmd, std::string &name, long &value) {
  static const char prefix[] = DEVIO_RINGER_PROC_DIR "/";
  const char *p = cmd;
  if (std::strncmp(p, "echo ", 5) != 0)
    return false;
  p += 5;
  char *end = nullptr;
  errno = 0;
  value = std::strtol(p, &end, 10);
  if (end == p || errno != 0)
    return false;
  p = end;
  while (*p == ' ')
    ++p;
  if (*p != '>')
    return false;
  ++p;
  while (*p == ' ')
    ++p;
  // The telephone's path, or the same path behind this run's root prefix.
  char rooted[256];
  size_t n = 0;
  if (host_path(rooted, sizeof rooted, prefix) == 0 && std::strncmp(p, rooted, std::strlen(rooted)) == 0)
    n = std::strlen(rooted);
  else if (std::strncmp(p, prefix, sizeof prefix - 1) == 0)
    n = sizeof prefix - 1;
  else
    return false;
  p += n;
  name.assign(p);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\n'))
    name.pop_back();
  return !name.empty() && name.find_first_of(" /;&|<>$`") == std::string::npos;
}

} // namespace

Simulator::Simulator(Options o) : opt_(o) {
  for (const char *n : kCounterNames)
    ringer_.counters[n] = 0;
  for (unsigned i = 0; i < 30; ++i)
    ringer_.dac.word[i] = static_cast<uint16_t>(0x0100 + i);
}

Simulator::~Simulator() {
  deselect();
  {
    std::unique_lock<std::mutex> lk(mu_);
    closing_ = true;
    evCv_.notify_all();
    idleCv_.wait(lk, [this] { return readers_ == 0; });
  }
  if (trace_ != nullptr)
    std::fclose(trace_);
  for (auto &fd : fds_)
    if (fd.second != Dev::File)
      ::close(fd.first);
}

void Simulator::select() {
  std::lock_guard<std::mutex> lk(mu_);
  devio_set_backend(this);
  selected_ = true;
}

void Simulator::deselect() {
  std::lock_guard<std::mutex> lk(mu_);
  if (selected_) {
    devio_set_backend(nullptr);
    selected_ = false;
  }
}

bool Simulator::trace_to(const char *path) {
  FILE *f = std::fopen(path, "we");
  if (f == nullptr)
    return false;
  std::lock_guard<std::mutex> lk(mu_);
  if (trace_ != nullptr)
    std::fclose(trace_);
  trace_ = f;
  return true;
}

std::vector<Call> Simulator::calls() const {
  std::lock_guard<std::mutex> lk(mu_);
  return std::vector<Call>(calls_.begin(), calls_.end());
}

std::vector<Call> Simulator::calls(Dev d) const {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<Call> out;
  for (const Call &c : calls_)
    if (c.dev == d)
      out.push_back(c);
  return out;
}

std::vector<Call> Simulator::calls(Dev d, unsigned long request) const {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<Call> out;
  for (const Call &c : calls_)
    if (c.dev == d && c.op == Op::Ioctl && c.request == request)
      out.push_back(c);
  return out;
}

void Simulator::clear_calls() {
  std::lock_guard<std::mutex> lk(mu_);
  calls_.clear();
  keptBytes_ = 0;
}

uint64_t Simulator::dropped_calls() const {
  std::lock_guard<std::mutex> lk(mu_);
  return dropped_;
}

EptState Simulator::ept() const {
  std::lock_guard<std::mutex> lk(mu_);
  EptState s = ept_;
  s.pendingEvents = events_.size();
  return s;
}

AudioState Simulator::audio() const {
  std::lock_guard<std::mutex> lk(mu_);
  return audio_;
}

RingerState Simulator::ringer() const {
  std::lock_guard<std::mutex> lk(mu_);
  return ringer_;
}

void Simulator::set_stats(const EptRtpStats &s) {
  std::lock_guard<std::mutex> lk(mu_);
  ept_.stats = s;
}

void Simulator::set_parm(uint32_t parm, int32_t value) {
  std::lock_guard<std::mutex> lk(mu_);
  ept_.parms[parm] = value;
}

void Simulator::set_power(uint32_t level) {
  std::lock_guard<std::mutex> lk(mu_);
  audio_.power = level;
}

void Simulator::set_ringer_state(uint32_t state) {
  std::lock_guard<std::mutex> lk(mu_);
  ringer_.state = state;
}

void Simulator::set_dac(const RingerDac &dac) {
  std::lock_guard<std::mutex> lk(mu_);
  ringer_.dac = dac;
}

void Simulator::fail(Dev d, Op o, unsigned long request, int err, int count) {
  std::lock_guard<std::mutex> lk(mu_);
  faults_.push_back(Fault{d, o, request, Kind::Fail, err, count});
}

void Simulator::force(Dev d, Op o, unsigned long request, long result, int count) {
  std::lock_guard<std::mutex> lk(mu_);
  faults_.push_back(Fault{d, o, request, Kind::Force, result, count});
}

void Simulator::short_writes(Dev d, size_t max_bytes, int count) {
  std::lock_guard<std::mutex> lk(mu_);
  faults_.push_back(Fault{d, Op::Write, 0, Kind::Short, static_cast<long>(max_bytes), count});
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

void Simulator::ringer_finish() {
  std::lock_guard<std::mutex> lk(mu_);
  if (ringer_.state == RINGER_PLAYING_ONCE || ringer_.state == RINGER_PLAYING_REPEAT) {
    ringer_.state = RINGER_IDLE;
    ringer_.counters["donePlayEvt"]++;
    ringer_.counters["playEvtDone"]++;
  }
}

Dev Simulator::dev_of(int fd) const {
  auto it = fds_.find(fd);
  return it == fds_.end() ? Dev::File : it->second;
}

Dev Simulator::dev_of_request(unsigned long request) {
  switch ((request >> 8) & 0xFF) {
  case 'E':
    return Dev::Ept;
  case 'A':
    return Dev::Audio;
  case 'S':
    return Dev::Ringer;
  default:
    return Dev::File;
  }
}

int Simulator::takes_pointer(Dev d, unsigned long request) {
  switch (d) {
  case Dev::Ept:
    if (request == EPT_IOC_DELETE_STREAM || request == EPT_IOC_SHUTDOWN)
      return 0;
    for (unsigned long r : {EPT_IOC_INIT, EPT_IOC_SET_PARM, EPT_IOC_GET_PARM, EPT_IOC_GET_STATS, EPT_IOC_CREATE_STREAM,
                            EPT_IOC_MODIFY_STREAM, EPT_IOC_ATTACH_DEVICE, EPT_IOC_DETACH_DEVICE, EPT_IOC_SIGNAL,
                            EPT_IOC_INGRESS_PACKET, EPT_IOC_PROGRAM_TONE, EPT_IOC_SET_LOOPBACK, EPT_IOC_EVENT_READ,
                            EPT_IOC_28})
      if (request == r)
        return 1;
    return -1;
  case Dev::Audio:
    if (request == HALAUDIO_IOC_SET_GAIN || request == HALAUDIO_IOC_LOAD_TABLE)
      return 1;
    return request == HALAUDIO_IOC_SET_MODE || request == HALAUDIO_IOC_CONNECT || request == HALAUDIO_IOC_DISCONNECT ||
                   request == HALAUDIO_IOC_SET_POWER || request == HALAUDIO_IOC_GET_POWER
               ? 0
               : -1;
  case Dev::Ringer:
    if (request == RINGER_IOC_SET_SIZE || request == RINGER_IOC_STATUS || request == RINGER_IOC_GET_DAC ||
        request == RINGER_IOC_SET_DAC)
      return 1;
    return request == RINGER_IOC_PLAY || request == RINGER_IOC_PLAY_REPEAT || request == RINGER_IOC_CANCEL ? 0 : -1;
  default:
    return -1;
  }
}

std::optional<Simulator::Fault> Simulator::take_fault(Dev d, Op o, unsigned long request, Kind k) {
  for (size_t i = 0; i < faults_.size(); ++i) {
    Fault &f = faults_[i];
    if (f.dev != d || f.op != o || f.kind != k || (f.request != 0 && f.request != request))
      continue;
    Fault hit = f;
    if (--f.count <= 0)
      faults_.erase(faults_.begin() + static_cast<std::ptrdiff_t>(i));
    return hit;
  }
  return std::nullopt;
}

long Simulator::emit(Call &c) {
  c.seq = ++seq_;
  if (trace_ != nullptr) {
    std::string o;
    o.reserve(128 + 2 * (c.rec.size() + c.ref.size()));
    o += "{\"seq\":" + std::to_string(c.seq);
    o += ",\"dev\":\"";
    o += dev_name(c.dev);
    o += "\",\"op\":\"";
    o += op_name(c.op);
    o += "\",\"fd\":" + std::to_string(c.fd);
    if (c.op == Op::Open)
      o += ",\"flags\":" + std::to_string(c.flags);
    if (c.op == Op::Ioctl) {
      o += ",\"req\":" + std::to_string(c.request) + ",\"n\":" + std::to_string(c.n()) +
           ",\"arg\":" + std::to_string(c.arg);
    }
    if (c.op == Op::Read || c.op == Op::Write)
      o += ",\"len\":" + std::to_string(c.arg);
    if (c.op == Op::FileSize && c.result == 0)
      o += ",\"size\":" + std::to_string(c.arg);
    o += ",\"ret\":" + std::to_string(c.result) + ",\"errno\":" + std::to_string(c.err);
    if (!c.text.empty()) {
      o += ",\"text\":";
      json_str(o, c.text);
    }
    if (c.op == Op::Sleep)
      o += ",\"ms\":" + std::to_string(c.ms);
    if (!c.rec.empty()) {
      o += ",\"rec\":";
      json_hex(o, c.rec);
    }
    if (!c.ref.empty()) {
      o += ",\"ref\":";
      json_hex(o, c.ref);
    }
    if (c.dev == Dev::Ept && c.request == EPT_IOC_MODIFY_STREAM) {
      const std::pair<const char *, const std::string *> socks[] = {
          {"rtp_local", &c.rtp_local}, {"rtp_peer", &c.rtp_peer},
          {"rtcp_local", &c.rtcp_local}, {"rtcp_peer", &c.rtcp_peer}};
      for (auto &s : socks) {
        o += ",\"";
        o += s.first;
        o += "\":";
        json_str(o, *s.second);
      }
    }
    o += "}\n";
    std::fwrite(o.data(), 1, o.size(), trace_);
    std::fflush(trace_);
  }
  const long result = c.result;
  keptBytes_ += c.rec.size() + c.ref.size();
  calls_.push_back(std::move(c));
  while (!calls_.empty() && (calls_.size() > opt_.maxCalls || keptBytes_ > opt_.maxBytes)) {
    keptBytes_ -= calls_.front().rec.size() + calls_.front().ref.size();
    calls_.pop_front();
    ++dropped_;
  }
  return result;
}

void Simulator::sock_addrs(int fd, std::string &local, std::string &peer) {
  auto fmt = [](const sockaddr_in &a) {
    char ip[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
  };
  local.clear();
  peer.clear();
  if (fd < 0)
    return;
  sockaddr_in a{};
  socklen_t l = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l) == 0 && a.sin_family == AF_INET &&
      a.sin_port != 0)
    local = fmt(a);
  l = sizeof a;
  if (::getpeername(fd, reinterpret_cast<sockaddr *>(&a), &l) == 0 && a.sin_family == AF_INET)
    peer = fmt(a);
}

// ---------------------------------------------------------------------------------------------------
// Seam calls.

int Simulator::open(const char *path, int flags) {
  std::unique_lock<std::mutex> lk(mu_);
  Call c;
  c.op = Op::Open;
  c.flags = flags;
  c.text = path != nullptr ? path : "";
  if (c.text == DEVIO_EPT_PATH)
    c.dev = Dev::Ept;
  else if (c.text == DEVIO_HALAUDIO_PATH)
    c.dev = Dev::Audio;
  else if (c.text == DEVIO_RINGER_PATH)
    c.dev = Dev::Ringer;
  else
    c.dev = Dev::File;
  if (auto f = take_fault(c.dev, Op::Open, 0, Kind::Fail)) {
    c.result = -1;
    c.err = static_cast<int>(f->value);
  } else if (c.dev == Dev::File) {
    c.result = devio_sys::open(path, flags);
    c.err = c.result < 0 ? errno : 0;
  } else {
    // A device descriptor is a real descriptor of /dev/null, so that it never collides with a file.
    c.result = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    c.err = c.result < 0 ? errno : 0;
  }
  c.fd = static_cast<int>(c.result);
  if (c.result >= 0) {
    fds_[c.fd] = c.dev;
    if (c.dev == Dev::Ept)
      ept_.open = true;
    else if (c.dev == Dev::Audio)
      audio_.open = true;
    else if (c.dev == Dev::Ringer)
      ringer_.open = true;
  }
  int err = c.err;
  int r = static_cast<int>(emit(c));
  errno = err;
  return r;
}

int Simulator::close(int fd) {
  std::unique_lock<std::mutex> lk(mu_);
  Call c;
  c.op = Op::Close;
  c.fd = fd;
  c.dev = dev_of(fd);
  if (auto f = take_fault(c.dev, Op::Close, 0, Kind::Fail)) {
    c.result = -1;
    c.err = static_cast<int>(f->value);
  } else {
    c.result = ::close(fd);
    c.err = c.result < 0 ? errno : 0;
    if (fds_.erase(fd) > 0 && c.dev != Dev::File) {
      bool still = false;
      for (auto &e : fds_)
        still = still || e.second == c.dev;
      if (c.dev == Dev::Ept)
        ept_.open = still;
      else if (c.dev == Dev::Audio)
        audio_.open = still;
      else if (c.dev == Dev::Ringer)
        ringer_.open = still;
    }
  }
  int err = c.err;
  int r = static_cast<int>(emit(c));
  errno = err;
  return r;
}

int Simulator::ioctl(int fd, unsigned long request, unsigned long arg, bool is_ptr) {
  std::unique_lock<std::mutex> lk(mu_);
  Call c;
  c.op = Op::Ioctl;
  c.fd = fd;
  c.dev = fds_.count(fd) != 0 ? dev_of(fd) : dev_of_request(request);
  c.request = request;
  c.arg = is_ptr ? 0 : arg;
  const int wantPtr = takes_pointer(c.dev, request);
  if (fds_.count(fd) != 0 && wantPtr >= 0 && wantPtr != (is_ptr ? 1 : 0)) {
    // A value where the driver reads a record, or a record where it takes a number.
    c.result = -1;
    c.err = wantPtr == 1 ? EFAULT : EINVAL;
  } else if (auto f = take_fault(c.dev, Op::Ioctl, request, Kind::Fail)) {
    c.result = -1;
    c.err = static_cast<int>(f->value);
  } else if (auto g = take_fault(c.dev, Op::Ioctl, request, Kind::Force)) {
    c.result = g->value;
  } else if (fds_.find(fd) == fds_.end() || c.dev == Dev::File) {
    c.result = -1;
    c.err = fds_.find(fd) == fds_.end() ? EBADF : ENOTTY;
  } else {
    int r = 0;
    switch (c.dev) {
    case Dev::Ept: r = ioctl_ept(c, arg, lk); break;
    case Dev::Audio: r = ioctl_audio(c, arg); break;
    case Dev::Ringer: r = ioctl_ringer(c, arg); break;
    default: r = -ENOTTY; break;
    }
    if (r < 0) {
      c.result = -1;
      c.err = -r;
    } else {
      c.result = r;
    }
  }
  int err = c.err;
  int r = static_cast<int>(emit(c));
  errno = err;
  return r;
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
  case 0: { // init
    EptInitArgs a;
    if (!load(a, arg))
      return -EFAULT;
    c.rec = bytes_of(&a, sizeof a);
    ept_.init = a;
    ept_.inits++;
    ept_.shutdown = false;
    return 0;
  }
  case 1:
  case 2: { // set / get parameter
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
  }
  case 3: { // statistics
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
  }
  case 4: { // create stream
    EptCreateArgs a;
    if (!load(a, arg))
      return -EFAULT;
    c.rec = bytes_of(&a, sizeof a);
    void *idp = devio_token_to_ptr(a.id_ptr);
    void *pp = devio_token_to_ptr(a.param_ptr);
    if (idp == nullptr || pp == nullptr)
      return -EFAULT;
    EptStreamParam sp;
    std::memcpy(&sp, pp, sizeof sp);
    c.ref = bytes_of(&sp, sizeof sp);
    uint32_t id = ept_.nextStreamId++;
    ept_.streams[id] = sp;
    std::memcpy(idp, &id, 4);
    return 0;
  }
  case 5: { // modify stream
    EptModifyArgs a;
    if (!load(a, arg))
      return -EFAULT;
    c.rec = bytes_of(&a, sizeof a);
    void *pp = devio_token_to_ptr(a.param_ptr);
    if (pp == nullptr)
      return -EFAULT;
    EptStreamParam sp;
    std::memcpy(&sp, pp, sizeof sp);
    c.ref = bytes_of(&sp, sizeof sp);
    sock_addrs(sp.rtpFd, c.rtp_local, c.rtp_peer);
    sock_addrs(sp.rtcpFd, c.rtcp_local, c.rtcp_peer);
    auto it = ept_.streams.find(a.stream);
    if (it == ept_.streams.end())
      return -EINVAL;
    it->second = sp;
    return 0;
  }
  case 6: { // delete stream: the id is the argument
    uint32_t id = static_cast<uint32_t>(arg);
    if (ept_.streams.erase(id) == 0)
      return -EINVAL;
    for (auto it = ept_.attached.begin(); it != ept_.attached.end();)
      it = it->second == id ? ept_.attached.erase(it) : std::next(it);
    ept_.loopback.erase(id);
    return 0;
  }
  case 7:
  case 8: { // attach / detach device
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
  }
  case 10: { // signal (tone, DTMF)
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
  }
  case 12: { // ingress packet
    EptIngressArgs a;
    if (!load(a, arg))
      return -EFAULT;
    c.rec = bytes_of(&a, sizeof a);
    void *pp = devio_token_to_ptr(a.packet_ptr);
    if (pp == nullptr || a.length > EPT_EVENT_BUF_SIZE)
      return -EFAULT;
    c.ref = bytes_of(pp, a.length);
    return 0;
  }
  case 17: { // program tone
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
  }
  case 18: { // loopback
    EptLoopbackArgs a;
    if (!load(a, arg))
      return -EFAULT;
    c.rec = bytes_of(&a, sizeof a);
    if (ept_.streams.find(a.stream) == ept_.streams.end())
      return -EINVAL;
    ept_.loopback[a.stream] = a.mode;
    return 0;
  }
  case 21: { // event read: blocks until an event comes or the driver is shut down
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
  }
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
    audio_.gains[g.id] = {g.value1, g.value2};
    return 0;
  }
  case HALAUDIO_IOC_CONNECT:
    audio_.connected.insert(static_cast<uint32_t>(arg));
    return 0;
  case HALAUDIO_IOC_DISCONNECT:
    audio_.connected.erase(static_cast<uint32_t>(arg));
    return 0;
  case HALAUDIO_IOC_SET_POWER:
    audio_.power = static_cast<uint32_t>(arg);
    return 0;
  case HALAUDIO_IOC_GET_POWER:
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

int Simulator::ioctl_ringer(Call &c, unsigned long arg) {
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

ssize_t Simulator::read(int fd, void *buf, size_t len) {
  std::unique_lock<std::mutex> lk(mu_);
  Call c;
  c.op = Op::Read;
  c.fd = fd;
  c.dev = dev_of(fd);
  c.arg = len;
  if (auto f = take_fault(c.dev, Op::Read, 0, Kind::Fail)) {
    c.result = -1;
    c.err = static_cast<int>(f->value);
  } else if (auto g = take_fault(c.dev, Op::Read, 0, Kind::Force)) {
    c.result = g->value;
  } else if (c.dev == Dev::File) {
    c.result = ::read(fd, buf, len);
    c.err = c.result < 0 ? errno : 0;
  } else {
    c.result = -1; // the drivers deliver nothing through read
    c.err = EINVAL;
  }
  int err = c.err;
  ssize_t r = emit(c);
  errno = err;
  return r;
}

ssize_t Simulator::write(int fd, const void *buf, size_t len) {
  std::unique_lock<std::mutex> lk(mu_);
  Call c;
  c.op = Op::Write;
  c.fd = fd;
  c.dev = dev_of(fd);
  c.arg = len;
  if (buf != nullptr)
    c.rec = bytes_of(buf, len);
  size_t take = len;
  if (auto s = take_fault(c.dev, Op::Write, 0, Kind::Short))
    take = std::min(len, static_cast<size_t>(s->value));
  if (auto f = take_fault(c.dev, Op::Write, 0, Kind::Fail)) {
    c.result = -1;
    c.err = static_cast<int>(f->value);
  } else if (auto g = take_fault(c.dev, Op::Write, 0, Kind::Force)) {
    c.result = g->value;
  } else if (buf == nullptr) {
    c.result = -1;
    c.err = EFAULT;
  } else if (c.dev == Dev::File) {
    c.result = ::write(fd, buf, take);
    c.err = c.result < 0 ? errno : 0;
  } else if (c.dev == Dev::Ringer) {
    if (ringer_.bytes.size() + take > opt_.maxRingerBytes) {
      c.result = -1;
      c.err = ENOSPC;
    } else {
      const uint8_t *b = static_cast<const uint8_t *>(buf);
      ringer_.bytes.insert(ringer_.bytes.end(), b, b + take);
      c.result = static_cast<long>(take);
    }
  } else if (c.dev == Dev::Ept) {
    c.result = static_cast<long>(take); // raw data is taken and dropped
  } else {
    c.result = -1;
    c.err = EINVAL;
  }
  int err = c.err;
  ssize_t r = emit(c);
  errno = err;
  return r;
}

int Simulator::file_size(int fd, long *size) {
  std::unique_lock<std::mutex> lk(mu_);
  Call c;
  c.op = Op::FileSize;
  c.fd = fd;
  c.dev = dev_of(fd);
  if (auto f = take_fault(c.dev, Op::FileSize, 0, Kind::Fail)) {
    c.result = -1;
    c.err = static_cast<int>(f->value);
  } else {
    c.result = devio_sys::file_size(fd, size);
    c.err = c.result < 0 ? errno : 0;
    if (c.result == 0)
      c.arg = static_cast<unsigned long>(*size);
  }
  int err = c.err;
  int r = static_cast<int>(emit(c));
  errno = err;
  return r;
}

int Simulator::shell(const char *cmd) {
  Call c;
  c.op = Op::Shell;
  c.dev = Dev::Shell;
  c.text = cmd != nullptr ? cmd : "";
  std::string name;
  long value = 0;
  bool counter = cmd != nullptr && parse_counter_reset(cmd, name, value);
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (counter) {
      c.dev = Dev::Proc;
      auto it = ringer_.counters.find(name);
      if (it != ringer_.counters.end()) {
        it->second = value;
        c.result = 0;
      } else {
        c.result = 1 << 8; // the shell's status for a file it cannot create
      }
      return static_cast<int>(emit(c));
    }
    if (auto f = take_fault(Dev::Shell, Op::Shell, 0, Kind::Force))
      c.result = f->value;
  }
  if (c.result == 0)
    c.result = cmd != nullptr ? devio_sys::shell(cmd) : -1;
  std::lock_guard<std::mutex> lk(mu_);
  return static_cast<int>(emit(c));
}

void Simulator::sleep_ms(unsigned ms) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    Call c;
    c.op = Op::Sleep;
    c.dev = Dev::Sleep;
    c.ms = ms;
    emit(c);
  }
  if (opt_.realSleep)
    devio_sys::sleep_ms(ms);
}

} // namespace devsim

// ---------------------------------------------------------------------------------------------------

int devio_init_from_env(void) {
  const char *on = std::getenv("VOIP_DEVSIM");
  if (on == nullptr || std::strcmp(on, "1") != 0)
    return 0;
  // Lives as long as the process: the event thread may still be blocked in it at exit.
  const char *trace = std::getenv("VOIP_DEVSIM_TRACE");
  // With a trace file the record lives in the file alone: nothing of it is kept in memory.
  devsim::Options o;
  if (trace != nullptr && *trace != '\0')
    o.maxCalls = 0;
  static devsim::Simulator *sim = new devsim::Simulator(o);
  if (trace != nullptr && *trace != '\0' && !sim->trace_to(trace))
    return -1;
  sim->select();
  return 1;
}
