#include "host.h"
#include "test_support.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using HostSeam = TempRoot;

TEST_F(HostSeam, PathsResolveBehindTheRootAndNeverOverflow)
{
    char buf[256];
    ASSERT_EQ(host_path(buf, sizeof buf, "/nvdata/core"), 0);
    EXPECT_EQ(std::string(buf), root_ + "/nvdata/core");

    char tiny[8];
    EXPECT_EQ(host_path(tiny, sizeof tiny, "/nvdata/core"), -1);
    EXPECT_STREQ(tiny, "");
}

TEST_F(HostSeam, ShellRunsInTheRootAndRecordsEveryCommand)
{
    EXPECT_EQ(host_shell("echo hi > out.txt"), 0);
    std::ifstream out(root_ + "/out.txt");
    std::string word;
    out >> word;
    EXPECT_EQ(word, "hi");

    // Commands reaching host-wide daemons are recorded but never run.
    EXPECT_EQ(host_shell("killall syslogd klogd"), 0);
    EXPECT_EQ(host_shell("  kill -9 1"), 0);

    std::ifstream trace(root_ + "/shell.trace");
    std::string l1, l2, l3;
    std::getline(trace, l1);
    std::getline(trace, l2);
    std::getline(trace, l3);
    EXPECT_EQ(l1, "echo hi > out.txt");
    EXPECT_EQ(l2, "killall syslogd klogd");
    EXPECT_EQ(l3, "  kill -9 1");
}

TEST_F(HostSeam, OnlyTheProgramNameDecidesWhatIsRecordOnly)
{
    // "killer" is not "kill": it runs (and fails as an unknown program, status 127).
    int st = host_shell("killer_not_a_program 2>/dev/null");
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 127);
}

TEST_F(HostSeam, ShellOutputIsReadWholeAndTerminatedInTheRoot)
{
    char out[64];
    memset(out, 'x', sizeof out);
    EXPECT_EQ(host_shell_output("printf 'Quorvane-YRB\\n'; pwd", out, sizeof out),
              static_cast<int>(strlen("Quorvane-YRB\n") + root_.size() + 1));
    EXPECT_EQ(std::string(out), "Quorvane-YRB\n" + root_ + "\n");

    std::ifstream trace(root_ + "/shell.trace");
    std::string line;
    std::getline(trace, line);
    EXPECT_EQ(line, "printf 'Quorvane-YRB\\n'; pwd");
}

TEST_F(HostSeam, ShellOutputLongerThanTheBufferIsCutToTheBufferAndTheCommandStillEnds)
{
    char out[17]; // 16 bytes and the terminator
    // far more than a pipe holds: the writer must never block on a reader that stopped keeping bytes
    EXPECT_EQ(host_shell_output("head -c 300000 /dev/zero | tr '\\0' 'a'", out, sizeof out), 16);
    EXPECT_EQ(std::string(out), std::string(16, 'a'));
}

TEST_F(HostSeam, ShellOutputFailuresLeaveAnEmptyText)
{
    char out[32] = "old";
    EXPECT_EQ(host_shell_output("no_such_config_command get X 2>/dev/null", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(host_shell_output("killall voipd", out, sizeof out), 0); // recorded only, never run
    EXPECT_STREQ(out, "");
    EXPECT_EQ(host_shell_output(nullptr, out, sizeof out), -1);
    EXPECT_EQ(host_shell_output("true", out, 0), -1);
}

} // namespace

namespace {

// A host build never resolves the telephone's paths onto the host's own root.
TEST(HostRoot, UnsetPrefixIsTheWorkingDirectoryOnAHostBuild)
{
    unsetenv("VOIP_ROOT");
    char buf[64];
    ASSERT_EQ(host_path(buf, sizeof buf, "/proc/sys/kernel/core_pattern"), 0);
#ifdef VOIP_HOST_BUILD
    EXPECT_STREQ(buf, "./proc/sys/kernel/core_pattern");
#else
    EXPECT_STREQ(buf, "/proc/sys/kernel/core_pattern");
#endif
}

} // namespace
