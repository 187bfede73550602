// The seam's back end: the device seam hands every call to the selected back end, or to the system
// when none is selected. The driver simulator is the one back end besides the system.
#pragma once
#include <cstddef>
#include <sys/types.h>

class DevioBackend {
public:
  virtual ~DevioBackend() = default;
  virtual int open(const char *path, int flags) = 0;
  virtual int close(int fd) = 0;
  // `arg` is the ioctl argument word: a pointer or the value itself; `is_ptr` tells which.
  virtual int ioctl(int fd, unsigned long request, unsigned long arg, bool is_ptr) = 0;
  virtual ssize_t read(int fd, void *buf, size_t len) = 0;
  virtual ssize_t write(int fd, const void *buf, size_t len) = 0;
  virtual int file_size(int fd, long *size) = 0;
  virtual int shell(const char *cmd) = 0;
  virtual void sleep_ms(unsigned ms) = 0;
};

// Selects `b` (nullptr: the system) for every later seam call; the caller keeps `b` alive while it
// is selected. Returns the previous back end.
DevioBackend *devio_set_backend(DevioBackend *b);

// The system's own calls, for back ends that pass a call on.
namespace devio_sys {
int open(const char *path, int flags); // puts the path behind the root prefix
int close(int fd);
int ioctl(int fd, unsigned long request, unsigned long arg);
ssize_t read(int fd, void *buf, size_t len);
ssize_t write(int fd, const void *buf, size_t len);
int file_size(int fd, long *size);
int shell(const char *cmd);
void sleep_ms(unsigned ms);
} // namespace devio_sys
