// The shell runner that hands back a command's output, as the configuration probe reads it.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "host.h"

namespace {

class ShellOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/shelloutXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("VOIP_ROOT", root_.c_str(), 1);
        setenv("VOIP_SHELL_TRACE", (root_ + "/shell.trace").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("VOIP_ROOT");
        unsetenv("VOIP_SHELL_TRACE");
        ASSERT_EQ(system(("rm -rf " + root_).c_str()), 0);
    }
    std::string root_;
};

TEST_F(ShellOutput, OutputIsReadWholeAndTerminatedInTheRoot)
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

TEST_F(ShellOutput, LongOutputIsCutToTheBufferAndTheCommandStillEnds)
{
    char out[17]; // 16 bytes and the terminator
    // far more than a pipe holds: the writer must never block on a reader that stopped keeping bytes
    EXPECT_EQ(host_shell_output("head -c 300000 /dev/zero | tr '\\0' 'a'", out, sizeof out), 16);
    EXPECT_EQ(std::string(out), std::string(16, 'a'));
}

TEST_F(ShellOutput, FailuresLeaveAnEmptyText)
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
