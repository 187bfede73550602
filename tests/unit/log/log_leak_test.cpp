// AddressSanitizer builds only: a process that a terminating signal ends still gets its leak check, from
// the log service's signal handler, and still ends by the signal.
#include "s_debug_int.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Leaks a block in a thread of its own that has ended by the time of the check: no stale copy of its
// address stays on a stack that the check reads.
void leak_block(size_t size)
{
    pthread_t t;
    ASSERT_EQ(pthread_create(
                  &t, nullptr,
                  [](void *n) -> void * {
                      void *volatile block = std::malloc(reinterpret_cast<size_t>(n));
                      (void)block;
                      return nullptr;
                  },
                  reinterpret_cast<void *>(size)),
              0);
    ASSERT_EQ(pthread_join(t, nullptr), 0);
}

TEST(LogSignalLeakCheck, TerminatingSignalReportsTheLeakAndStillEndsTheProcess)
{
    char dir[] = "/tmp/log_leak_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string prefix = std::string(dir) + "/report";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("VOIP_ROOT", dir, 1); // the handler's settings and core folder stay in the temporary folder
        __sanitizer_set_report_path(prefix.c_str());
        s_dbg_signal_init();
        leak_block(4321);
        raise(SIGTERM);
        _exit(0); // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    std::ifstream in(prefix + "." + std::to_string(child));
    std::stringstream report;
    report << in.rdbuf();
    EXPECT_NE(report.str().find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos) << report.str();
    EXPECT_NE(report.str().find("4321 byte(s) in 1 object(s)"), std::string::npos) << report.str();
    std::remove((prefix + "." + std::to_string(child)).c_str());
    rmdir(dir);
}

} // namespace
#endif
