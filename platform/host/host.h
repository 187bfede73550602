// Host seams: the root prefix for the telephone's absolute paths and the one shell-command runner.
// On the telephone the prefix is empty and commands go to the system shell as they are.
#pragma once
#include <cstddef>

// The root prefix: the value of VOIP_ROOT; when unset, "" on the telephone and "." (the working
// directory) on a host build, so that a host run never writes the host's own /nvdata or /proc/sys.
const char *host_root(void);

// Writes the telephone path `phone_path` (absolute, e.g. "/nvdata/core") behind the root prefix into
// `out`. Returns 0, or -1 when it does not fit (out then holds "").
int host_path(char *out, size_t out_size, const char *phone_path);

// True for commands that reach beyond a host run (killall, kill, syslogd, klogd): recorded only there.
bool host_record_only(const char *cmd);

// Runs `cmd` through /bin/sh and returns the status as waitpid(2) gives it (-1 when it could not start).
// Safe in a signal handler: no stdio, no allocation, no fork handlers.
// On the host (a root prefix set) every command is first appended as a line to the file named by
// VOIP_SHELL_TRACE (when set), and commands that would reach beyond the run (killall, kill, syslogd,
// klogd) are only recorded, never run; they return 0. The commands' working directory is the root.
int host_shell(const char *cmd);

// Runs `cmd` as host_shell does (recorded on the host, same working directory) and reads what it
// writes on standard output through a pipe: at most out_size - 1 bytes into `out`, always terminated.
// Returns the number of bytes read, or -1 when the command could not be started (out then holds "").
int host_shell_output(const char *cmd, char *out, size_t out_size);
