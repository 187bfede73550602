// What several unit-test binaries share: the log lines captured in place of the log service, and a run
// folder behind the root prefix.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// A binary that links log_capture.cpp sees every log line here (the log service's line observer).
struct LogLine {
    int detail, module, level;
    std::string text;
    std::string func; // the logging function
};
// The lines so far, and the lines so far with the record emptied.
std::vector<LogLine> captured_logs();
std::vector<LogLine> take_logs();
void clear_logs();

// A fresh folder as the root prefix (VOIP_ROOT) with the shell runner's record in it
// (VOIP_SHELL_TRACE = root/shell.trace); both removed after the test.
class TempRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/voiprootXXXXXX";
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
