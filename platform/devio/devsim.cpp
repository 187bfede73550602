// The driver simulator: the seam's calls filed by device and handed to each driver's handler, and the
// switch that selects it from the environment (host builds).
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

namespace {

// The counters that exist from the start; a shell reset of any other name is refused with a
// nonzero status.
constexpr const char *kCounterNames[] = {"cancelPlayEvt", "donePlayEvt", "playEvtDone", "swfifoempty",
                                         "unknownevt"};

// "echo N > /proc/sys/reveriduva/NAME" (the path also behind the root prefix): the counter name and value,
// or false for any other command.
bool parse_counter_reset(const char *cmd, std::string &name, long &value) {
  // Example: "echo 5 > /proc/sys/reveriduva/donePlayEvt\n" yields value 5 and name "donePlayEvt".
  static const char prefix[] = DEVIO_RINGER_PROC_DIR "/";
  const char *p = cmd;
  if (std::strncmp(p, "echo ", 5) != 0)
    return false;
  p += 5;
  char *end = nullptr;
  // errno is cleared so that an out-of-range number (ERANGE from strtol) can be told apart from a
  // successful parse.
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
  // The rooted form is tried first. When host_path fails, only the telephone's own path is
  // matched.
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
  // A name with a space, a slash or a shell metacharacter is not taken as a counter reset; the
  // command then goes to the real shell.
  return !name.empty() && name.find_first_of(" /;&|<>$`") == std::string::npos;
}

} // namespace

Simulator::Simulator(Options o) : opt_(o) {
  for (const char *n : kCounterNames)
    ringer_.counters[n] = 0;
  // The DAC words start as 0x0100 to 0x011D, so every word differs from zero and from its
  // neighbours.
  for (unsigned i = 0; i < 30; ++i)
    ringer_.dac.word[i] = static_cast<uint16_t>(0x0100 + i);
}

Simulator::~Simulator() {
  // Deselecting first stops new seam calls from reaching this object. Setting closing_ and waking
  // evCv_ releases blocked event reads, and the wait on idleCv_ holds teardown until none remains
  // inside.
  deselect();
  {
    std::unique_lock<std::mutex> lk(mu_);
    closing_ = true;
    evCv_.notify_all();
    idleCv_.wait(lk, [this] { return readers_ == 0; });
  }
  if (trace_ >= 0)
    ::close(trace_);
  // Only the device descriptors, which are /dev/null descriptors, are closed here; descriptors of
  // real files stay open.
  for (auto &fd : fds_)
    if (fd.second != Dev::File)
      ::close(fd.first);
}

void Simulator::select() {
  std::lock_guard<std::mutex> lk(mu_);
  // The selection is made under mu_, so it cannot interleave with deselect's test of selected_.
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

Dev Simulator::dev_of(int fd) const {
  auto it = fds_.find(fd);
  // A descriptor the seam never opened counts as a plain file.
  return it == fds_.end() ? Dev::File : it->second;
}

Dev Simulator::dev_of_request(unsigned long request) {
  // The device is read from bits 8 to 15 of the request code, where each driver's code carries its
  // group letter: 'E', 'A' or 'S'.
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
  // An injected open failure is taken before anything is opened, so no descriptor is created and
  // fds_ is unchanged.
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
    // A descriptor from the system can be a number that was closed earlier, so this assignment
    // overwrites any stale entry.
    fds_[c.fd] = c.dev;
    if (c.dev == Dev::Ept)
      ept_.open = true;
    else if (c.dev == Dev::Audio)
      audio_.open = true;
    else if (c.dev == Dev::Ringer)
      ringer_.open = true;
  }
  // errno is saved before emit, which may write the trace file and disturb it, and is restored
  // just before returning.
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
    // The device stays marked open while another descriptor of it remains. After two opens of the
    // endpoint and one close, ept_.open is still true.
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

void Simulator::fail_after(unsigned long request, int err, int count) {
  std::lock_guard<std::mutex> lk(mu_);
  // The fault is filed under the device named by the request's group, which is the device an ioctl
  // on a seam descriptor of that driver resolves to.
  faults_.push_back(Fault{dev_of_request(request), Op::Ioctl, request, Kind::FailAfter, err, count});
}

int Simulator::ioctl(int fd, unsigned long request, unsigned long arg, bool is_ptr) {
  std::unique_lock<std::mutex> lk(mu_);
  Call c;
  c.op = Op::Ioctl;
  c.fd = fd;
  // For a descriptor the seam never opened, the device comes from the request code, so faults
  // filed by device still match before the call fails with EBADF.
  c.dev = fds_.count(fd) != 0 ? dev_of(fd) : dev_of_request(request);
  c.request = request;
  // A pointer argument is recorded as 0; the handlers copy the record it points to into the call.
  c.arg = is_ptr ? 0 : arg;
  const int wantPtr = takes_pointer(c.dev, request);
  // The argument-form check runs only for seam descriptors and known requests. A driver expecting
  // a record gets a number and fails with EFAULT; the reverse fails with EINVAL.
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
    // The handlers return a negative errno on failure.
    if (r < 0) {
      c.result = -1;
      c.err = -r;
    } else if (auto a = take_fault(c.dev, Op::Ioctl, request, Kind::FailAfter)) {
      c.result = -1;
      c.err = static_cast<int>(a->value);
    } else {
      c.result = r;
    }
  }
  int err = c.err;
  int r = static_cast<int>(emit(c));
  errno = err;
  return r;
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
    // Device descriptors fail every read unless a Force fault supplies the result.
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
  // The bytes are recorded in full even when the write later fails or is cut short.
  if (buf != nullptr)
    c.rec = bytes_of(buf, len);
  size_t take = len;
  // A Short fault is taken before the Fail and Force checks, so one write can use up both. With a
  // 100-byte limit, a 300-byte write passes 100 bytes on and returns 100.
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
    // The limit covers every byte received since the size was announced. With 10 bytes of room
    // left, a 20-byte write fails with ENOSPC and appends nothing.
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
    // This path does not check fds_, so any descriptor works, including ones opened outside the
    // seam.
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
  // The command is parsed outside mu_, and a counter reset is answered from ringer_ without
  // running a shell or consulting any fault.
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
        // Status 256 is the wait status of a command that exited with code 1.
        c.result = 1 << 8; // the shell's status for a file it cannot create
      }
      return static_cast<int>(emit(c));
    }
    if (auto f = take_fault(Dev::Shell, Op::Shell, 0, Kind::Force))
      c.result = f->value;
  }
  // The real command runs outside mu_, so a slow command does not block other threads' seam calls;
  // the call is recorded once it returns.
  if (c.result == 0)
    c.result = cmd != nullptr ? devio_sys::shell(cmd) : -1;
  std::lock_guard<std::mutex> lk(mu_);
  return static_cast<int>(emit(c));
}

void Simulator::sleep_ms(unsigned ms) {
  {
    // The sleep is recorded before it happens, and mu_ is released before sleeping so other
    // threads keep working.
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
  // Only the exact value "1" turns the simulator on.
  if (on == nullptr || std::strcmp(on, "1") != 0)
    return 0;
  // Lives as long as the process: the event thread may still be blocked in it at exit.
  const char *trace = std::getenv("VOIP_DEVSIM_TRACE");
  // The record lives in the trace file alone (when there is one): a process that runs for days keeps
  // none of it in memory.
  static devsim::Simulator *sim = new devsim::Simulator(devsim::Options());
  if (trace != nullptr && *trace != '\0' && !sim->trace_to(trace))
    return -1;
  sim->select();
  return 1;
}
