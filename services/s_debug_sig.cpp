// Crash handling and service stop: the handler for fatal and terminating signals, the crash report to
// syslog, the pruning of old core files and s_dbg_exit.
//
// The handler never blocks: it takes no lock that the crashing thread may hold (the service lock, the
// service mutex, a stream lock), allocates nothing, and reads files and folders with plain system calls.
#include "s_debug_int.h"
#include "host.h"
#include "s_os.h"

#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace {

struct SigRow {
    int sig;
    bool report; // crash report and core pruning
};
const SigRow kSignals[] = {
    {SIGHUP, false},  {SIGINT, false},     {SIGQUIT, true},    {SIGILL, true},   {SIGTRAP, true},
    {SIGABRT, true},  {SIGBUS, true},      {SIGFPE, true},     {SIGSEGV, true},  {SIGPIPE, false},
    {SIGALRM, false}, {SIGTERM, false},    {SIGSTKFLT, false}, {SIGXCPU, true},  {SIGVTALRM, false},
    {SIGPROF, false}, {SIGIO, false},      {SIGPWR, false},    {SIGSYS, true},
};

const char kCoreDir[] = "/nvdata";
const int kCoresKept = 2;

std::atomic<bool> g_handler_once{false};
std::atomic<bool> g_exit_once{false};

char g_line[256]; // the crash report's line buffer (the handler runs once per process)
char g_read[1024];
char g_msg[512];

// The crash report's own syslog client: the C library's syslog(3) takes a lock that the crashing
// thread may hold, so the report is sent on its own socket, without waiting, in the same format
// ("<pri>Mmm dd hh:mm:ss S_DBG: text"). Local time comes from the offset taken at set-up.
int g_log_fd = -1;
long g_utc_offset = 0;
const int kReportBudgetS = 2; // the longest the whole report may wait for a busy logger
struct timespec g_log_deadline;

void crash_log_open()
{
    clock_gettime(CLOCK_MONOTONIC, &g_log_deadline);
    g_log_deadline.tv_sec += kReportBudgetS;
    g_log_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (g_log_fd < 0)
        return;
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    strcpy(a.sun_path, "/dev/log");
    if (connect(g_log_fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a) != 0) {
        close(g_log_fd);
        g_log_fd = -1;
    }
}

void crash_log_close()
{
    if (g_log_fd >= 0)
        close(g_log_fd);
    g_log_fd = -1;
}

void crash_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void crash_log(const char *fmt, ...)
{
    static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    long long t = static_cast<long long>(time(nullptr)) + g_utc_offset;
    if (t < 0)
        t = 0;
    const long long secs = t % 86400;
    long long z = t / 86400 + 719468; // days to a civil date
    const long long era = z / 146097, doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    int head = snprintf(g_msg, sizeof g_msg, "<%d>%s %2d %02d:%02d:%02d S_DBG: ", LOG_USER | LOG_CRIT,
                        kMonths[month - 1], day, static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                        static_cast<int>(secs % 60));
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(g_msg + head, sizeof g_msg - static_cast<size_t>(head), fmt, ap);
    va_end(ap);
    size_t len = static_cast<size_t>(head) + (n < 0 ? 0 : static_cast<size_t>(n));
    if (len > sizeof g_msg - 1)
        len = sizeof g_msg - 1;
    // A busy logger gets the time left of the report's budget, never more.
    while (g_log_fd >= 0) {
        if (send(g_log_fd, g_msg, len, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
            return;
        if (errno == EINTR)
            continue;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long left_ms = (g_log_deadline.tv_sec - now.tv_sec) * 1000LL +
                                  (g_log_deadline.tv_nsec - now.tv_nsec) / 1000000;
        struct pollfd pfd = {g_log_fd, POLLOUT, 0};
        if (errno != EAGAIN || left_ms <= 0 || poll(&pfd, 1, static_cast<int>(left_ms)) <= 0)
            break;
    }
    // No logger: the system console, on the telephone only.
    if (host_root()[0] != '\0')
        return;
    int fd = open("/dev/console", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t w = write(fd, g_msg + head, len - static_cast<size_t>(head));
    w = write(fd, "\r\n", 2);
    (void)w;
    close(fd);
}

bool is_reported(int sig)
{
    for (const SigRow &r : kSignals)
        if (r.sig == sig)
            return r.report;
    return false;
}

// Writes text to a file that must exist (a kernel setting); no shell involved.
void write_setting(const char *phone_path, const char *text)
{
    char path[512];
    if (host_path(path, sizeof path, phone_path) != 0)
        return;
    int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t w = write(fd, text, strlen(text));
    (void)w;
    close(fd);
}

int thread_id() { return static_cast<int>(syscall(SYS_gettid)); }

// Logs one /proc/self file at LOG_CRIT in pieces of at most 254 characters, each a line without its
// newline or a part of a longer line.
void log_proc_file(const char *header, const char *path)
{
    crash_log("%s", header);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    int have = 0, pos = 0;
    bool eof = false;
    for (;;) {
        int n = 0;
        bool nl = false;
        while (n < 254) {
            if (pos == have) {
                if (eof)
                    break;
                ssize_t r = read(fd, g_read, sizeof g_read);
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0) {
                    eof = true;
                    break;
                }
                have = static_cast<int>(r);
                pos = 0;
            }
            char c = g_read[pos++];
            if (c == '\n') {
                nl = true;
                break;
            }
            g_line[n++] = c;
        }
        if (n == 0 && !nl)
            break;
        g_line[n] = '\0';
        crash_log("%s", g_line);
    }
    close(fd);
}

// Brings buffered standard output out, unless another thread holds the stream.
void flush_stdout()
{
    if (ftrylockfile(stdout) == 0) {
        fflush_unlocked(stdout);
        funlockfile(stdout);
    }
}

} // namespace

int s_dbg_prune_cores(const char *dir, int keep)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // Two passes over the folder: find the `keep` newest core files, then remove the others.
    struct Newest {
        long long sec, nsec;
        char name[256];
    };
    Newest newest[4];
    if (keep > 4)
        keep = 4;
    if (keep < 0)
        keep = 0;
    int have = 0, removed = 0;
    alignas(8) char buf[4096];
    for (int pass = 0; pass < 2; pass++) {
        lseek(fd, 0, SEEK_SET);
        for (;;) {
            long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            for (long off = 0; off < n;) {
                struct Dirent64 {
                    uint64_t ino;
                    int64_t off;
                    unsigned short reclen;
                    unsigned char type;
                    char name[1];
                };
                const Dirent64 *d = reinterpret_cast<const Dirent64 *>(buf + off);
                off += d->reclen;
                if (strncmp(d->name, "core", 4) != 0)
                    continue;
                struct stat st;
                if (fstatat(fd, d->name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
                    continue;
                const long long sec = st.st_mtim.tv_sec, nsec = st.st_mtim.tv_nsec;
                if (pass == 0) {
                    int i = have;
                    while (i > 0 && (newest[i - 1].sec < sec || (newest[i - 1].sec == sec && newest[i - 1].nsec < nsec)))
                        i--;
                    if (i >= keep)
                        continue;
                    int last = have < keep ? have : keep - 1;
                    for (int j = last; j > i; j--)
                        newest[j] = newest[j - 1];
                    newest[i].sec = sec;
                    newest[i].nsec = nsec;
                    strncpy(newest[i].name, d->name, sizeof newest[i].name - 1);
                    newest[i].name[sizeof newest[i].name - 1] = '\0';
                    if (have < keep)
                        have++;
                } else {
                    bool kept = false;
                    for (int i = 0; i < have; i++)
                        kept = kept || strcmp(newest[i].name, d->name) == 0;
                    if (!kept && unlinkat(fd, d->name, 0) == 0)
                        removed++;
                }
            }
        }
    }
    close(fd);
    return removed;
}

int s_dbg_signal_init(void)
{
    struct rlimit rl = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &rl);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = s_dbg_sig_handler;
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (const SigRow &r : kSignals)
        sigaction(r.sig, &sa, nullptr);
    signal(SIGCHLD, SIG_IGN);

    // The kernel writes cores as <core folder>/core.<pid>.
    char pattern[512];
    if (host_path(pattern, sizeof pattern - 8, kCoreDir) == 0) {
        strcat(pattern, "/core\n");
        write_setting("/proc/sys/kernel/core_pattern", pattern);
    }
    write_setting("/proc/sys/kernel/core_uses_pid", "1\n");

    time_t now = time(nullptr);
    struct tm lt;
    if (localtime_r(&now, &lt) != nullptr)
        g_utc_offset = lt.tm_gmtoff;
    return 0;
}

void s_dbg_sig_handler(int sig, siginfo_t *info, void *ctx)
{
    const int saved_errno = errno;
    const int pid = getpid();
    // Down first: from here no line of this process touches the shared segment or its lock.
    s_dbg_down.store(1);
    if (g_handler_once.exchange(true)) {
        errno = saved_errno;
        return; // a later signal, in any thread, does nothing more
    }
    S_DBG_SHM *shm = s_dbg_shm();
    const uint32_t options = shm ? s_dbg_peek(&shm->options) : 0;
    const uint32_t mask = shm ? s_dbg_peek(&shm->module_mask) : 0;
    if (options != 0 || mask != 0)
        s_dbg_local_print.store(1);

    // The thread that handles the signal is the one raised.
    s_os_sched_setscheduler(thread_id(), S_OS_SCHED_FIFO, 99);

    signal(SIGTERM, SIG_IGN);
    if (s_dbg_local_print.load() == 1) {
        char text[128];
        int n = snprintf(text, sizeof text, "%s[%02d:0] s_dbg_sig_handler(%d) called (PID=%d) !!!\n",
                         (options & S_DBG_OPT_COLOR) ? "\x1b[0m" : "", 1, sig, pid);
        if (ftrylockfile(stdout) == 0) {
            fwrite_unlocked(text, 1, static_cast<size_t>(n), stdout);
            fflush_unlocked(stdout);
            funlockfile(stdout);
        } else {
            ssize_t w = write(STDOUT_FILENO, text, static_cast<size_t>(n));
            (void)w;
        }
    }
    s_os_stub_b();
    s_dbg_exit();

    if (is_reported(sig)) {
        s_dbg_sig_dump(pid, sig, info, ctx);
        char dir[512];
        if (host_path(dir, sizeof dir, kCoreDir) == 0)
            s_dbg_prune_cores(dir, kCoresKept);
    }
    s_os_sched_setscheduler(thread_id(), S_OS_SCHED_OTHER, 0);

    flush_stdout();
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    kill(pid, sig);
    errno = saved_errno;
}

void s_dbg_sig_dump(int pid, int sig, siginfo_t *info, void *)
{
    host_shell("syslogd -S -m 0 -s 32 -P /dev/ttyS1");
    host_shell("klogd -c 1");
    crash_log_open();
    const char *descr = sigdescr_np(sig);
    crash_log("SIGNAL: %s(%d) received (PID=%d)", descr ? descr : "Unknown signal", sig, pid);
    if (info != nullptr) {
        crash_log("SIGNAL: info->si_signo=%d", info->si_signo);
        crash_log("SIGNAL: info->si_errno=%d", info->si_errno);
        crash_log("SIGNAL: info->si_code=%d", info->si_code);
        crash_log("SIGNAL: info->si_pid=%d", static_cast<int>(info->si_pid));
        crash_log("SIGNAL: info->si_uid=%d", static_cast<int>(info->si_uid));
        crash_log("SIGNAL: info->si_status=%d", info->si_status);
        crash_log("SIGNAL: info->si_utime=%d", static_cast<int>(info->si_utime));
        crash_log("SIGNAL: info->si_stime=%d", static_cast<int>(info->si_stime));
        crash_log("SIGNAL: info->si_value.sival_int=%d", info->si_value.sival_int);
        crash_log("SIGNAL: info->si_value.sival_ptr=%p", info->si_value.sival_ptr);
        crash_log("SIGNAL: info->si_int=%d", info->si_int);
        crash_log("SIGNAL: info->si_ptr=%p", info->si_ptr);
        crash_log("SIGNAL: info->si_addr=%p", info->si_addr);
        crash_log("SIGNAL: info->si_band=%d", static_cast<int>(info->si_band));
        crash_log("SIGNAL: info->si_fd=%d", info->si_fd);
    }
    log_proc_file("====== maps ======", "/proc/self/maps");
    log_proc_file("===== status =====", "/proc/self/status");
    log_proc_file("====== stat ======", "/proc/self/stat");
    crash_log_close();
    host_shell("killall syslogd klogd");
}

int s_dbg_exit(void)
{
    s_dbg_down.store(1);
    if (g_exit_once.exchange(true))
        return 0;
    S_DBG_SHM *shm = s_dbg_shm();
    const int owner = s_dbg_owner_id.load();
    if (shm == nullptr || owner == 0)
        return 0; // never set up, or no module registered: nothing of this process is in the segment
    if (owner == S_DBG_ID_DBG && s_dbg_peek(&shm->console_pid) == getpid())
        shm->console_pid = 0;
    for (int m = 1; m < S_DBG_MODULE_MAX; m++) {
        S_DBG_MODULE &r = shm->modules[m];
        if (r.owner != owner)
            continue;
        S_DBG_EXIT_PROC ex = r.exit_proc != 0 ? s_dbg_local_exit(m) : nullptr;
        r.owner = 0;
        r.active = 0;
        r.cmd_proc = 0;
        r.exit_proc = 0;
        s_dbg_local_clear(m);
        if (ex != nullptr) {
            s_dbg_print(__func__, __FILE_NAME__, __LINE__, 1, S_DBG_ID_NULL, 0, "exit_proc(MODULE=%d) called ...", m);
            ex();
        }
    }
    return 0;
}
