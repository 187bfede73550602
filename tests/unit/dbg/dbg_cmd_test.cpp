// Reading of debug console command lines, and the replies and switches of the commands that need no
// running task.
#include <climits>
#include <string>

#include "Qel_trace.h"
#include "dbg_sip.h"
#include "dbgmain.h"
#include "test_support.h"

namespace {

std::vector<std::string> words(const char *line)
{
    DbgWords w;
    // The record is filled with 'x' first, so a count or word that dbg_splitWords leaves unwritten
    // shows up instead of passing as zero.
    memset(&w, 'x', sizeof w);
    dbg_splitWords(line, &w);
    std::vector<std::string> out;
    for (int i = 0; i < w.count; i++)
        out.emplace_back(w.word[i]);
    return out;
}

// Module-1 replies captured so far, in order.
std::vector<std::string> replies()
{
    // take_logs empties the record, so each call sees only the lines logged since the last one.
    // Each reply is prefixed with its level, e.g. "4 SIP Stack Call Message Trace on... ^^)v".
    std::vector<std::string> out;
    for (const LogLine &l : take_logs())
        if (l.module == S_DBG_ID_DBG)
            out.push_back(std::to_string(l.level) + " " + l.text);
    return out;
}

// len counts the terminating null, so "HELP" gives len 5 and the text field holds the null too.
S_DBG_MSG command(const std::string &text, int kind = S_DBG_KIND_CMD)
{
    S_DBG_MSG m;
    memset(&m, 0, sizeof m);
    m.kind = kind;
    m.len = static_cast<int32_t>(text.size() + 1);
    memcpy(m.text, text.c_str(), text.size() + 1);
    return m;
}

} // namespace

// The fourth case shows that words past the third are dropped. The last shows that a trailing
// newline counts as white space.
TEST(DbgWords, SplitAtWhiteSpaceIntoAtMostThreeWords)
{
    const struct {
        const char *line;
        std::vector<std::string> want;
    } cases[] = {
        {"", {}},
        {" \t ", {}},
        {"HELP", {"HELP"}},
        {"  RING\tstart   3 4 5", {"RING", "start", "3"}},
        {"KEY 0 #\n", {"KEY", "0", "#"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(words(c.line), c.want) << c.line;
}

TEST(DbgWords, AWordFillingTheWholeMessageIsKeptWhole)
{
    // A text field with no terminator is read no further than the field.
    char line[S_DBG_TEXT_SIZE];
    // The buffer has no null anywhere. The space at index 3 gives "aaa" and then a second word of
    // S_DBG_TEXT_SIZE - 4 bytes.
    memset(line, 'a', sizeof line);
    line[3] = ' ';
    DbgWords w;
    dbg_splitWords(line, &w);
    ASSERT_EQ(w.count, 2);
    EXPECT_EQ(std::string(w.word[1]), std::string(S_DBG_TEXT_SIZE - 4, 'a'));
}

// The rows show the rules: leading digits are read and the rest ignored ("3x" gives 3), and no
// digits reads as 0 with success ("x", "", "0x10"). A sign is accepted, and a value outside [lo,
// hi] fails, even when it is far beyond int64.
TEST(DbgNumber, DecimalLeadingDigitsWithinTheTargetsRange)
{
    const struct {
        const char *word;
        int64_t lo, hi;
        bool ok;
        int64_t value;
    } cases[] = {
        {"3", 0, 255, true, 3},      {"3x", 0, 255, true, 3},    {"x", 0, 255, true, 0},
        {"", 0, 255, true, 0},       {"0x10", 0, 255, true, 0},  {"255", 0, 255, true, 255},
        {"256", 0, 255, false, 0},   {"-1", 0, 255, false, 0},   {"-21", INT_MIN, INT_MAX, true, -21},
        {"+6", INT_MIN, INT_MAX, true, 6},
        {"2147483647", INT_MIN, INT_MAX, true, INT_MAX},
        {"2147483648", INT_MIN, INT_MAX, false, 0},
        {"-2147483648", INT_MIN, INT_MAX, true, INT_MIN},
        {"99999999999999999999999999", INT_MIN, INT_MAX, false, 0},
        {"-99999999999999999999999999", INT_MIN, INT_MAX, false, 0},
    };
    for (const auto &c : cases) {
        // The value is checked only on success; nothing is expected of it after a failure.
        int64_t v = -12345;
        EXPECT_EQ(dbg_readNumber(c.word, c.lo, c.hi, &v), c.ok) << c.word;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.word;
        }
    }
}

TEST(DbgCommands, TraceSwitchesFollowStack)
{
    // Each row: command line, then the switches on, call level, registration level, and the reply.
    const struct {
        const char *line;
        int on, call, reg;
        const char *reply;
    } steps[] = {
        {"STACK call on", 1, 1, 0, "SIP Stack Call Message Trace on... ^^)v"},
        {"stack REG On", 1, 1, 2, "SIP Stack Regist Message Trace on... ^^)v"},
        {"STACK reg off", 0, 1, 0, "SIP Stack Regist Message Trace off... ^^)v"},
        {"STACK call on extra", 1, 1, 0, "SIP Stack Call Message Trace on... ^^)v"},
        {"STACK call", 1, 1, 0, "USAGE : STACK + [call/reg] [on/off]"},
        {"Stack call maybe", 1, 1, 0, "USAGE : Stack + [call/reg] [on/off]"},
        {"STACK call off", 0, 0, 0, "SIP Stack Call Message Trace off... ^^)v"},
    };
    clear_logs();
    // The rows run in order on these shared switches, so each row's expectation follows from the
    // rows before. For example, "STACK reg off" turns the switch off while the call level stays 1,
    // and a usage reply changes nothing.
    g_sipTraceOn = g_callTraceLevel = g_regTraceLevel = 0;
    for (const auto &s : steps) {
        S_DBG_MSG m = command(s.line);
        EXPECT_EQ(sip_cmd_proc(&m), 0) << s.line;
        EXPECT_EQ(g_sipTraceOn, s.on) << s.line;
        EXPECT_EQ(g_callTraceLevel, s.call) << s.line;
        EXPECT_EQ(g_regTraceLevel, s.reg) << s.line;
        EXPECT_EQ(replies(), std::vector<std::string>{std::string("4 ") + s.reply}) << s.line;
    }
}

TEST(DbgCommands, OnlyCommandLinesNamingACommandRun)
{
    clear_logs();
    // "STACKcall on" fails because the command word must end at white space.
    for (const char *line : {"", "   ", "HELPX", "STACKcall on"}) {
        S_DBG_MSG m = command(line);
        EXPECT_EQ(sip_cmd_proc(&m), -1) << line;
        EXPECT_EQ(replies(), std::vector<std::string>{"0 invalid command !!!"}) << line;
    }
    // Another kind of message does nothing, whatever its text.
    S_DBG_MSG m = command("HELP", S_DBG_KIND_DONE);
    EXPECT_EQ(sip_cmd_proc(&m), -1);
    EXPECT_TRUE(replies().empty());
    // Case is ignored in the command word.
    for (const char *line : {"help", "Help", "HELP me"}) {
        m = command(line);
        EXPECT_EQ(sip_cmd_proc(&m), 0);
        std::vector<std::string> r = replies();
        // HELP replies with several lines; only their count and the first line are checked.
        ASSERT_GE(r.size(), 3u) << line;
        EXPECT_EQ(r.front(), "4  <<< HELP >>>");
    }
}
