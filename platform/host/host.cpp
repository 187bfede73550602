#include "host.h"

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

const char *host_root(void)
{
    const char *r = getenv("VOIP_ROOT");
#ifdef VOIP_HOST_BUILD
    if (r == nullptr || r[0] == '\0')
        return ".";
#endif
    return r ? r : "";
}

int host_path(char *out, size_t out_size, const char *phone_path)
{
    if (out == nullptr || out_size == 0)
        return -1;
    int n = snprintf(out, out_size, "%s%s", host_root(), phone_path ? phone_path : "");
    if (n < 0 || static_cast<size_t>(n) >= out_size) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

bool host_record_only(const char *cmd)
{
    static const char *const kRecordOnly[] = {"killall", "kill", "syslogd", "klogd"};
    while (*cmd == ' ' || *cmd == '\t')
        cmd++;
    size_t len = strcspn(cmd, " \t;|&<>");
    for (const char *p : kRecordOnly)
        if (strlen(p) == len && strncmp(cmd, p, len) == 0)
            return true;
    return false;
}

// Whether a command may run: on the host it is first recorded, and commands that reach beyond the run
// are recorded only. On the telephone every command runs.
static bool host_admit(const char *cmd)
{
    if (host_root()[0] == '\0')
        return true;
    // Plain system calls, no stdio or allocation: the crash handler records its commands here too.
    if (const char *trace = getenv("VOIP_SHELL_TRACE")) {
        int fd = open(trace, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            struct iovec v[2] = {{const_cast<char *>(cmd), strlen(cmd)}, {const_cast<char *>("\n"), 1}};
            ssize_t w = writev(fd, v, 2); // one append: lines of several processes never interleave
            (void)w;
            close(fd);
        }
    }
    return !host_record_only(cmd);
}

// Starts /bin/sh -c cmd in the root (when one is set), its standard output on out_fd when that is not
// -1. Returns the child's pid, or -1.
__attribute__((noinline)) static pid_t host_vfork_exec(const char *cmd, int out_fd, const char *root)
{
    // vfork runs no fork handlers (the allocator's take its lock), so a signal handler may start a
    // command even when the interrupted thread holds that lock; the child only execs or exits.
    pid_t pid = vfork();
    if (pid != 0)
        return pid < 0 ? -1 : pid;
    if (out_fd >= 0 && dup2(out_fd, STDOUT_FILENO) < 0)
        _exit(127);
    if (root[0] != '\0' && chdir(root) != 0)
        _exit(127);
    execl("/bin/sh", "sh", "-c", cmd, static_cast<char *>(nullptr));
    _exit(127);
}

static pid_t host_spawn(const char *cmd, int out_fd)
{
    return host_vfork_exec(cmd, out_fd, host_root());
}

// The child's status as waitpid(2) gives it, or -1.
static int host_wait(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

int host_shell(const char *cmd)
{
    if (cmd == nullptr)
        return -1;
    if (!host_admit(cmd))
        return 0;
    pid_t pid = host_spawn(cmd, -1);
    return pid < 0 ? -1 : host_wait(pid);
}

int host_shell_output(const char *cmd, char *out, size_t out_size)
{
    if (out == nullptr || out_size == 0)
        return -1;
    out[0] = '\0';
    if (cmd == nullptr)
        return -1;
    if (!host_admit(cmd))
        return 0;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) // the child keeps only its standard output
        return -1;
    pid_t pid = host_spawn(cmd, fds[1]);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    size_t used = 0;
    char drain[256];
    for (;;) { // read all the command writes; keep what fits, so the writer never blocks on a full pipe
        char *dst = used < out_size - 1 ? out + used : drain;
        size_t room = used < out_size - 1 ? out_size - 1 - used : sizeof drain;
        ssize_t n = read(fds[0], dst, room);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (dst != drain)
            used += static_cast<size_t>(n);
    }
    close(fds[0]);
    out[used] = '\0';
    host_wait(pid);
    return static_cast<int>(used);
}
