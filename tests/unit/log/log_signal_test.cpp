// The signal handler in a process of its own: a forked child, in an IPC namespace of its own, sets the
// log service up, registers a module with an exit procedure and takes SIGTERM. The handler runs the
// exit procedure in the thread that took the signal and ends the process by the signal, also when the
// exit procedure waits on a lock that this very thread held when the signal came.
#include "s_debug_int.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#define LOG_TEST_SANITIZER 1
#endif

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER; // the lock the exit procedure takes
int g_marks = -1;                                   // the child's report of the exit procedure's steps

void mark(const char *text) { (void)!write(g_marks, text, strlen(text)); }

int exit_proc_taking_the_lock(void)
{
    mark("entered ");
    pthread_mutex_lock(&g_lock);
    pthread_mutex_unlock(&g_lock);
    mark("done");
    return 0;
}

const int kNoNamespace = 90, kNoService = 91;

// The child: its own IPC namespace (the service's keys are fixed), the service set up, one module with
// the exit procedure above; then, holding the lock or not, it takes SIGTERM in this thread.
[[noreturn]] void child(const char *dir, bool hold_lock)
{
    if (unshare(CLONE_NEWIPC) != 0)
        _exit(kNoNamespace);
    setenv("VOIP_ROOT", dir, 1); // the handler's settings and core folder stay in the temporary folder
#if defined(LOG_TEST_SANITIZER)
    // A sanitizer's view of the fixture (ThreadSanitizer calls the lock taken twice a double lock) stays
    // with the fixture.
    __sanitizer_set_report_path((std::string(dir) + "/report").c_str());
#endif
    if (s_dbg_init() != 0)
        _exit(kNoService);
    S_DBG_MODULE reg;
    memset(&reg, 0, sizeof reg);
    reg.id = S_DBG_ID_SIP;
    memcpy(reg.tag, "SIP", 4);
    reg.exit_proc = s_dbg_exit_token(exit_proc_taking_the_lock);
    if (s_dbg_module_init(&reg) != 0)
        _exit(kNoService);
    if (hold_lock)
        pthread_mutex_lock(&g_lock);
    raise(SIGTERM);
    _exit(0); // not reached: the signal ends the process
}

struct Ending {
    int status = 0;
    double seconds = 0;
    bool ended = false;
    std::string marks;
};

// Forks the child and waits up to `patience` seconds for its end; one that has not ended then is killed.
Ending run_child(bool hold_lock, double patience)
{
    Ending e;
    char dir[] = "/tmp/log_signal_XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return e;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return e;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        g_marks = fds[1];
        child(dir, hold_lock);
    }
    close(fds[1]);
    for (;;) {
        e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const pid_t r = waitpid(pid, &e.status, WNOHANG);
        if (r == pid) {
            e.ended = true;
            break;
        }
        if (r < 0 || e.seconds > patience) {
            kill(pid, SIGKILL);
            waitpid(pid, &e.status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    char buf[64];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        e.marks.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    const std::string rm = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(rm.c_str()), 0);
    return e;
}

std::string describe(const Ending &e)
{
    if (WIFEXITED(e.status) && WEXITSTATUS(e.status) == kNoNamespace)
        return "the child could not have an IPC namespace of its own (the test needs root)";
    if (WIFEXITED(e.status) && WEXITSTATUS(e.status) == kNoService)
        return "the child could not set the log service up";
    return "status " + std::to_string(e.status) + " after " + std::to_string(e.seconds) + " s, exit procedure: '" +
           e.marks + "'";
}

TEST(LogSignalEnd, ExitProcedureRunsAndTheSignalEndsTheProcess)
{
    const Ending e = run_child(false, 10);
    ASSERT_TRUE(e.ended) << "did not end: " << describe(e);
    EXPECT_TRUE(WIFSIGNALED(e.status) && WTERMSIG(e.status) == SIGTERM) << describe(e);
    EXPECT_EQ(e.marks, "entered done");
    EXPECT_LT(e.seconds, 3.0) << "a sound exit procedure waits for nothing";
}

TEST(LogSignalEnd, ExitProcedureWaitingOnTheInterruptedThreadsLockStillEndsTheProcess)
{
    // The system tests give a process 10 s to end after SIGTERM.
    const Ending e = run_child(true, 10);
    ASSERT_TRUE(e.ended) << "did not end: " << describe(e);
    EXPECT_TRUE(WIFSIGNALED(e.status) && WTERMSIG(e.status) == SIGTERM) << describe(e);
    EXPECT_EQ(e.marks, "entered ") << "the exit procedure ran up to the lock";
}

} // namespace
