// The crash report: the signal's details and the process's maps, status and stat, written to syslog
// by the crash handler for the core-dumping signals, with the shell commands that start and stop the
// syslog daemons around it.
//
// The report has its own syslog client: syslog(3) takes a lock, and allocates, where the crashing thread
// may hold the lock or the allocator's. Lines are formatted into fixed buffers and sent on a socket of
// the report's own, in syslog's format ("<pri>Mmm dd hh:mm:ss S_DBG: text"); local time comes from the
// offset taken at set-up.
#include "s_debug_int.h"
#include "host.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace {

char g_line[256]; // the report's line buffer (the handler runs once per process)
char g_read[1024];
char g_msg[512];

int g_log_fd = -1;
long g_utc_offset = 0;
const int kReportBudgetMs = 2000; // the longest the whole report may wait for its logger
const int kConnectRetryMs = 50;
struct timespec g_log_deadline;

int ms_left()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left = (g_log_deadline.tv_sec - now.tv_sec) * 1000LL + (g_log_deadline.tv_nsec - now.tv_nsec) / 1000000;
    return left <= 0 ? 0 : static_cast<int>(left);
}

void pause_ms(int ms)
{
    struct timespec ts = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}

// Connects to /dev/log. The syslog daemon started just before binds it only after it has forked, so a
// missing or refusing socket is tried again, as syslog(3) would, within the report's time budget.
void crash_log_open()
{
    clock_gettime(CLOCK_MONOTONIC, &g_log_deadline);
    g_log_deadline.tv_sec += kReportBudgetMs / 1000;
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    strcpy(a.sun_path, "/dev/log");
    for (;;) {
        g_log_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (g_log_fd < 0)
            return;
        if (connect(g_log_fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a) == 0)
            return;
        const int e = errno;
        close(g_log_fd);
        g_log_fd = -1;
        const int left = ms_left();
        if ((e != ENOENT && e != ECONNREFUSED && e != EAGAIN && e != EINTR) || left == 0)
            return;
        pause_ms(left < kConnectRetryMs ? left : kConnectRetryMs);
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
        struct pollfd pfd = {g_log_fd, POLLOUT, 0};
        const int left = ms_left();
        if (errno != EAGAIN || left == 0 || poll(&pfd, 1, left) <= 0)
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

} // namespace

void s_dbg_report_prepare(void)
{
    time_t now = time(nullptr);
    struct tm lt;
    if (localtime_r(&now, &lt) != nullptr)
        g_utc_offset = lt.tm_gmtoff;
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
