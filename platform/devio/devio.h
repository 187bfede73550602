// The device seam: the one door to the endpoint (/dev/ept0), audio (/dev/halaudio) and ringer
// (/dev/reveriduva) drivers, to the files the media code reads, to the shell and to sleeping.
// On the telephone every call goes to the system. Host builds can select a driver simulator
// (devsim.h, its own library): it answers for the three devices and records every call in order.
// The drivers' request codes and the records they pass are in drvabi.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// ---------------------------------------------------------------------------------------------------
// Seam operations. Each behaves as the system call of the same name: -1 and errno on failure.

// Opens a telephone path ("/dev/ept0", "/pgm/tone/..."): the simulator's devices when it is selected,
// otherwise the file behind the root prefix (empty on the telephone). `flags` as open(2).
int devio_open(const char *path, int flags);
int devio_close(int fd);
// ioctl with a pointer argument (a record, a result word, the event buffer).
int devio_ioctl(int fd, unsigned long request, void *arg);
// ioctl whose argument is the number itself (stream id, owner, path, power level, 0).
int devio_ioctl_val(int fd, unsigned long request, unsigned long value);
ssize_t devio_read(int fd, void *buf, size_t len);
ssize_t devio_write(int fd, const void *buf, size_t len);
// The size of the open file `fd` in bytes; 0 or -1 (errno set).
int devio_file_size(int fd, long *size);
// Runs a shell command through the system's runner (host_shell); result as system(3).
int devio_shell(const char *cmd);
// Sleeps `ms` milliseconds.
void devio_sleep_ms(unsigned ms);


// ---------------------------------------------------------------------------------------------------
// 32-bit pointer words inside driver records. On the telephone a pointer is its own 32-bit value; on
// 64-bit builds the pointer is kept in a process-local table and the record carries a token. 0 is null.

// A token for a pointer that a record passes for the length of one request (a record on the stack).
// Tokens are recycled after many later requests.
uint32_t devio_ptr_to_token(const void *p);
// A token that stays valid for the life of the process (handlers, static buffers); the same pointer
// always gets the same token.
uint32_t devio_ptr_keep(const void *p);
// The pointer behind a token, or nullptr for 0 and for an unknown or recycled token.
void *devio_token_to_ptr(uint32_t token);

// Handler words: a driver record names code (an event handler) only through these. On 64-bit builds
// a handler token lives in the same table, marked as code: a data token never resolves as a handler
// and a handler token never as data.
typedef void (*DevioCode)(void);
uint32_t devio_code_keep(DevioCode fn);
// The handler behind a handler token, or nullptr for 0, a data token, or an unknown token.
DevioCode devio_token_to_code(uint32_t token);

// The drivers' request codes and records.
#include "drvabi.h"
