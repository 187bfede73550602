// Crash handling and service stop: the handler for fatal and terminating signals and s_dbg_exit.
//
// Everything the handler does itself is safe in a signal handler: it takes no lock that the interrupted
// thread may hold (the service lock, the service mutex, a stream's lock, the allocator's), allocates
// nothing, formats into fixed buffers and writes with write(2). A stream's lock is recursive, so trying
// it would not protect a stream that the crashing thread was writing: the handler never uses stdio.
// The modules' exit procedures are another matter: they run in the thread that took the signal and may
// wait on a lock that this thread held when the signal came, which then never returns. So the handler
// runs under a time limit, after which the process ends by its signal without the rest of the handler.
#include "s_debug_int.h"
#include "host.h"
#include "s_os.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define S_DBG_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define S_DBG_LEAK_CHECK 1
#endif
#endif
#if defined(S_DBG_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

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

// The handler's time limit: longer than its slowest sound run (the player's exit wait, 3 s, and the
// crash report's budget, 2 s), shorter than a caller's patience with a process told to stop.
const unsigned kHandlerLimitS = 6;
std::atomic<int> g_handled_sig{0}; // the signal that the handler is running for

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

// A process that a signal ends never reaches exit(), where an AddressSanitizer build checks for leaks:
// such a build checks here instead, once the modules' exit procedures have run, when the signal is one
// that ends a sound process (a fault's state is not worth a leak check). The report goes where the
// sanitizer's reports go; the process still ends by its signal. Other builds do nothing here.
void leak_check(int sig)
{
#if defined(S_DBG_LEAK_CHECK)
    if (!is_reported(sig))
        __lsan_do_recoverable_leak_check();
#else
    (void)sig;
#endif
}

// Sets a signal's action: a handler with its details, or the default action when `fn` is null.
void set_action(int sig, void (*fn)(int, siginfo_t *, void *))
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    if (fn) {
        sa.sa_sigaction = fn;
        sa.sa_flags = SA_SIGINFO;
    } else {
        sa.sa_handler = SIG_DFL;
    }
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// Blocks or unblocks one signal in the calling thread.
void mask_one(int how, int sig)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(how, &set, nullptr);
}

// The handler's limit has passed: end the process by the signal that the handler was running for, as
// the handler itself would have.
void handler_expired(int, siginfo_t *, void *)
{
    const int sig = g_handled_sig.load();
    if (s_dbg_local_print.load() == 1) {
        char text[96];
        int n = snprintf(text, sizeof text, "[%02d:0] s_dbg_sig_handler(%d) not done within %u s, ending !!!\n", 1, sig,
                         kHandlerLimitS);
        s_dbg_write_out(text, static_cast<size_t>(n));
    }
    set_action(sig, nullptr);
    mask_one(SIG_UNBLOCK, sig);
    kill(getpid(), sig);
}

// Starts the handler's time limit: SIGALRM, whose own handling is spent now that the handler has run
// once, ends the process when the limit passes. It is blocked in the handler's thread, so that another
// thread takes it: the handler's may be waiting inside a call where a ThreadSanitizer build holds a
// signal back until the call returns. (A process with exit procedures has a second thread: the debug
// thread that its module registration started.)
void limit_handler(int sig)
{
    g_handled_sig.store(sig);
    set_action(SIGALRM, handler_expired);
    mask_one(SIG_BLOCK, SIGALRM);
    alarm(kHandlerLimitS);
}

} // namespace

int s_dbg_signal_init(void)
{
    struct rlimit rl = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &rl);

    // Whole lines reach standard output as they are printed: the handler never flushes a stream, so a
    // crash loses at most a line under way.
    setvbuf(stdout, nullptr, _IOLBF, 0);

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
    s_dbg_report_prepare();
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
    limit_handler(sig);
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
        s_dbg_write_out(text, static_cast<size_t>(n));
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
    leak_check(sig);
    alarm(0);

    set_action(sig, nullptr);
    kill(pid, sig);
    errno = saved_errno;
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
        s_dbg_poke(&shm->console_pid, 0);
    for (int m = 1; m < S_DBG_MODULE_MAX; m++) {
        S_DBG_MODULE &r = shm->modules[m];
        if (r.owner != owner)
            continue;
        S_DBG_EXIT_PROC ex = r.exit_proc != 0 ? s_dbg_local_exit(m) : nullptr;
        s_dbg_poke(&r.owner, 0);
        s_dbg_poke(&r.active, 0);
        s_dbg_poke(&r.cmd_proc, 0u);
        s_dbg_poke(&r.exit_proc, 0u);
        s_dbg_local_clear(m);
        if (ex != nullptr) {
            s_dbg_print(__func__, __FILE_NAME__, __LINE__, 1, S_DBG_ID_NULL, 0, "exit_proc(MODULE=%d) called ...", m);
            ex();
        }
    }
    return 0;
}
