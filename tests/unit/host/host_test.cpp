#include "host.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class HostSeam : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/hostseamXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("VOIP_ROOT", root_.c_str(), 1);
        setenv("VOIP_SHELL_TRACE", (root_ + "/shell.trace").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("VOIP_ROOT");
        unsetenv("VOIP_SHELL_TRACE");
        std::string cmd = "rm -rf " + root_;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string root_;
};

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
