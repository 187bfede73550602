// The device seam: forwards each call to the selected back end (the simulator) or to the system.
#include "devio.h"

#include "devio_backend.h"
#include "host.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The selected back end, or null for the system. Each forwarding function below loads it once, so
// a single call goes wholly to one back end even if another thread changes the selection while it
// runs.
std::atomic<DevioBackend *> g_backend{nullptr};
}

// The swap is one atomic exchange, so two callers selecting at once each get back a distinct
// previous back end.
DevioBackend *devio_set_backend(DevioBackend *b) { return g_backend.exchange(b); }

namespace devio_sys {
int open(const char *path, int flags) {
  if (path == nullptr) {
    errno = EFAULT;
    return -1;
  }
  char full[PATH_MAX];
  // host_path places the telephone path behind the root prefix; when the result does not fit in
  // PATH_MAX bytes it fails, and the call reports ENAMETOOLONG as open(2) would.
  if (host_path(full, sizeof full, path) != 0) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // O_CLOEXEC keeps these descriptors out of any program the process later starts with exec.
  return ::open(full, flags | O_CLOEXEC, 0666); // the mode counts only with O_CREAT
}
int close(int fd) { return ::close(fd); }
int ioctl(int fd, unsigned long request, unsigned long arg) { return ::ioctl(fd, request, arg); }
ssize_t read(int fd, void *buf, size_t len) { return ::read(fd, buf, len); }
ssize_t write(int fd, const void *buf, size_t len) { return ::write(fd, buf, len); }
int file_size(int fd, long *size) {
  struct stat st;
  if (size == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (::fstat(fd, &st) != 0)
    return -1;
  // A 32-bit long cannot hold the size of a file of 2 GiB or more: fail as fstat(2) would.
  if (static_cast<long>(st.st_size) != st.st_size) {
    errno = EOVERFLOW;
    return -1;
  }
  *size = static_cast<long>(st.st_size);
  return 0;
}
int shell(const char *cmd) { return host_shell(cmd); }
void sleep_ms(unsigned ms) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  // The milliseconds are split into seconds and nanoseconds: 2500 ms gives tv_sec 2 and tv_nsec
  // 500000000.
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // nanosleep writes the time still left into ts, so a sleep interrupted by a signal resumes for
  // only the remainder rather than starting over.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
} // namespace devio_sys

int devio_open(const char *path, int flags) {
  DevioBackend *b = g_backend.load();
  return b ? b->open(path, flags) : devio_sys::open(path, flags);
}
int devio_close(int fd) {
  DevioBackend *b = g_backend.load();
  return b ? b->close(fd) : devio_sys::close(fd);
}
int devio_ioctl(int fd, unsigned long request, void *arg) {
  DevioBackend *b = g_backend.load();
  // The pointer travels as a plain word; is_ptr true tells the back end it must treat the word as
  // an address, while the system path hands the same word straight to ioctl(2).
  unsigned long word = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(arg));
  return b ? b->ioctl(fd, request, word, true) : devio_sys::ioctl(fd, request, word);
}
int devio_ioctl_val(int fd, unsigned long request, unsigned long value) {
  DevioBackend *b = g_backend.load();
  return b ? b->ioctl(fd, request, value, false) : devio_sys::ioctl(fd, request, value);
}
ssize_t devio_read(int fd, void *buf, size_t len) {
  DevioBackend *b = g_backend.load();
  return b ? b->read(fd, buf, len) : devio_sys::read(fd, buf, len);
}
ssize_t devio_write(int fd, const void *buf, size_t len) {
  DevioBackend *b = g_backend.load();
  return b ? b->write(fd, buf, len) : devio_sys::write(fd, buf, len);
}
int devio_file_size(int fd, long *size) {
  DevioBackend *b = g_backend.load();
  return b ? b->file_size(fd, size) : devio_sys::file_size(fd, size);
}
int devio_shell(const char *cmd) {
  DevioBackend *b = g_backend.load();
  return b ? b->shell(cmd) : devio_sys::shell(cmd);
}
void devio_sleep_ms(unsigned ms) {
  DevioBackend *b = g_backend.load();
  if (b)
    b->sleep_ms(ms);
  else
    devio_sys::sleep_ms(ms);
}

