// Log and debug service: record layouts, filters, line format, ring arithmetic, module record fill,
// core pruning and the paths that need no shared segment.
#include "s_debug_int.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The offsets of the shared records that their static_asserts leave open (the sizes and the other
// offsets are asserted where the records are declared).
TEST(LogLayout, OffsetsNotAssertedWithTheRecords)
{
    // Each row pairs the offset the compiler gives a field with the byte offset the shared records
    // must keep. The name is streamed on failure, so a mismatch names its field.
    struct Case {
        const char *what;
        size_t got, want;
    };
    const Case cases[] = {
        {"shm.reserved1", offsetof(S_DBG_SHM, reserved1), 14476},
        {"shm.reserved2", offsetof(S_DBG_SHM, reserved2), 14896},
        {"module.active", offsetof(S_DBG_MODULE, active), 4},
        {"module.reserved", offsetof(S_DBG_MODULE, reserved), 48},
        {"ring.write_pos", offsetof(S_DBG_RING, write_pos), 4},
        {"ring.size", offsetof(S_DBG_RING, size), 8},
        {"ring.used", offsetof(S_DBG_RING, used), 12},
        {"ring.free", offsetof(S_DBG_RING, free), 16},
        {"msg.dest", offsetof(S_DBG_MSG, dest), 4},
        {"msg.src", offsetof(S_DBG_MSG, src), 8},
        {"msg.kind", offsetof(S_DBG_MSG, kind), 12},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

// The tag field holds four characters and a terminator. Shorter tags are padded with spaces, an
// empty tag becomes four spaces, and five bytes with no NUL are cut to four.
TEST(LogModuleFill, TagIsCutOrPaddedWithinItsField)
{
    struct Case {
        const char tag[5];
        const char *want;
    };
    const Case cases[] = {
        {"SIP", "SIP "}, {"ABCD", "ABCD"}, {"", "    "}, {{'A', 'B', 'C', 'D', 'E'}, "ABCD"}, // no NUL in the field
    };
    for (const Case &c : cases) {
        S_DBG_MODULE reg{}, m{};
        reg.id = 18;
        memcpy(reg.tag, c.tag, sizeof reg.tag);
        // The output tag is pre-filled with 'x'. The expected strings therefore prove that fill
        // writes the padding and the terminator itself, rather than leaving the zeroed record in
        // place.
        memset(m.tag, 'x', sizeof m.tag);
        s_dbg_module_fill(&m, &reg);
        EXPECT_STREQ(m.tag, c.want);
        // Fill copies the id and always marks the record active with exactly 1.
        EXPECT_EQ(m.id, 18);
        EXPECT_EQ(m.active, 1);
    }
}

// Colour 8 and colour -1 lie outside 0..7. The tag falls back to BLACK, level 1 falls back to
// MAGENTA and level 2 to YELLOW. The in-range values 7, 0 and 3 are kept as given.
TEST(LogModuleFill, ColoursOutsideZeroToSevenTakeTheDefaults)
{
    S_DBG_MODULE reg{}, m{};
    reg.id = 5;
    reg.tag_color = 8;
    const int32_t given[5] = {7, -1, 8, 0, 3};
    memcpy(reg.level_color, given, sizeof given);
    s_dbg_module_fill(&m, &reg);
    EXPECT_EQ(m.tag_color, BLACK);
    const int32_t want[5] = {7, MAGENTA, YELLOW, 0, 3};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(m.level_color[i], want[i]) << "level " << i;
    // A negative tag colour also takes the default, while an in-range WHITE is copied. Only
    // out-of-range values are replaced.
    reg.tag_color = -1;
    s_dbg_module_fill(&m, &reg);
    EXPECT_EQ(m.tag_color, BLACK);
    reg.tag_color = WHITE;
    s_dbg_module_fill(&m, &reg);
    EXPECT_EQ(m.tag_color, WHITE);
}

TEST(LogFilter, CaptureTest)
{
    // The module mask selects module 18 only, and the level mask selects levels 1 and 4. Worked:
    // (18,4) has both bits set and gives 1; (18,3) has level bit 3 clear and gives -1; (17,4) has
    // module bit 17 clear and gives -1.
    const uint32_t mods = 1u << 18, levels = (1u << 1) | (1u << 4);
    struct Case {
        int module, level;
        uint8_t on;
        int want;
    };
    // 1 means the capture keeps the line, -1 means it drops it, and 0 means the capture does not
    // decide. The capture does not decide when it is off, when on is any value but 1, or for
    // modules 0 and 1. Module 32 and levels 5 and -1 are dropped.
    const Case cases[] = {
        {18, 4, 1, 1},   {18, 1, 1, 1},  {18, 3, 1, -1}, {17, 4, 1, -1}, // masks decide for modules 2..31
        {18, 3, 0, 0},   {18, 3, 2, 0},                                  // only exactly 1 is on
        {0, 3, 1, 0},    {1, 2, 1, 0},                                   // modules 0, 1: ordinary routes
        {18, 5, 1, -1},  {-1, 1, 1, -1}, {32, 1, 1, -1}, {18, -1, 1, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(s_dbg_capture_test(c.module, c.level, c.on, mods, levels), c.want)
            << c.module << "/" << c.level << " on " << int(c.on);
}

TEST(LogFilter, ModuleFilterNeedsActiveMaskAndLevelFromModuleTwo)
{
    auto shm = std::make_unique<S_DBG_SHM>();
    // In a zeroed segment no module is active and the module mask and options are clear.
    memset(shm.get(), 0, sizeof(S_DBG_SHM));
    // Modules 0 and 1 pass even with nothing enabled.
    for (int m : {0, 1})
        EXPECT_TRUE(s_dbg_filter_pass(shm.get(), m, 4)) << m;
    shm->modules[18].active = 1;
    shm->module_mask = 1u << 18;
    // The options word supplies the level bits here: bit 3 lets level 3 through and blocks level
    // 4.
    shm->options = 1u << 3;
    EXPECT_TRUE(s_dbg_filter_pass(shm.get(), 18, 3));
    EXPECT_FALSE(s_dbg_filter_pass(shm.get(), 18, 4));
    // An active module whose bit is missing from the module mask is blocked.
    shm->module_mask = 1u << 17;
    EXPECT_FALSE(s_dbg_filter_pass(shm.get(), 18, 3));
    shm->module_mask = 1u << 18;
    shm->modules[18].active = 2; // only exactly 1 counts
    EXPECT_FALSE(s_dbg_filter_pass(shm.get(), 18, 3));
}

// Builds a style from an options word and a tag. snprintf bounds the tag to its field and always
// terminates it. The defaults are a black tag background with cyan text.
S_DBG_STYLE style(uint32_t options, const char *tag = "SIP ", int tag_color = BLACK, int text_color = CYAN)
{
    S_DBG_STYLE st{};
    st.options = options;
    snprintf(st.tag, sizeof st.tag, "%s", tag);
    st.tag_color = tag_color;
    st.text_color = text_color;
    return st;
}

std::string fmt(const S_DBG_STYLE &st, int detail, int module, int level, const char *text,
                const S_DBG_TOD *tod = nullptr)
{
    char out[S_DBG_TEXT_SIZE];
    int n = s_dbg_format_line(out, &st, detail, module, level, "fn", "f.cpp", 42, tod, text);
    EXPECT_EQ(n, static_cast<int>(strlen(out)));
    return out;
}

TEST(LogFormat, PlainLinesAndTrailer)
{
    // The last four fields print as 09:05:07.012 in the trailer.
    const S_DBG_TOD tod{1, 9, 5, 7, 12};
    const uint32_t all = S_DBG_OPT_TIME | S_DBG_OPT_FUNC | S_DBG_OPT_FILE;
    struct Case {
        uint32_t options;
        int detail, module, level;
        const char *tag;
        const char *want;
    };
    // The tag is right-aligned in four columns ("DBG" becomes " DBG"). The trailer sits on its own
    // line, indented nine spaces to the width of "[SIP :3] ". Its items are joined by ", " in the
    // order TIME, FUNC, FILE. Level 0, or module 0, appends a bell after everything.
    const Case cases[] = {
        {0, 1, 18, 3, "SIP ", "[SIP :3] hi\n"},
        {all, 0, 18, 3, "SIP ", "[SIP :3] hi\n"},                       // detail 0: no trailer
        {all, 2, 18, 3, "SIP ", "[SIP :3] hi\n"},                       // only exactly 1 asks for it
        {all, 1, 1, 4, "DBG", "[ DBG:4] hi\n"},                         // module 1: never a trailer
        {S_DBG_OPT_FUNC | S_DBG_OPT_FILE, 1, 18, 3, "SIP ", "[SIP :3] hi\n         FUNC=fn, FILE=f.cpp:42\n"},
        {S_DBG_OPT_FILE, 1, 18, 3, "SIP ", "[SIP :3] hi\n         FILE=f.cpp:42\n"},
        {all, 1, 18, 3, "SIP ", "[SIP :3] hi\n         TIME=09:05:07.012, FUNC=fn, FILE=f.cpp:42\n"},
        {all, 1, 18, 0, "SIP ", "[SIP :0] hi\n         TIME=09:05:07.012, FUNC=fn, FILE=f.cpp:42\n\a"},
        {0, 1, 0, 0, "NULL", "[NULL:0] hi\n\a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fmt(style(c.options, c.tag), c.detail, c.module, c.level, "hi", &tod), c.want)
            << std::hex << c.options << " detail " << c.detail << " module " << c.module;
}

TEST(LogFormat, MissingTimeMakesTheNextItemFirst)
{
    // An all-zero time is left out. FUNC then starts the trailer with no separator, and a trailer
    // asking only for TIME disappears.
    const S_DBG_TOD none{0, 0, 0, 0, 0};
    EXPECT_EQ(fmt(style(S_DBG_OPT_TIME | S_DBG_OPT_FUNC), 1, 18, 3, "hi", &none), "[SIP :3] hi\n         FUNC=fn\n");
    EXPECT_EQ(fmt(style(S_DBG_OPT_TIME), 1, 18, 3, "hi", &none), "[SIP :3] hi\n");
}

TEST(LogFormat, Colours)
{
    // The colours are ANSI SGR codes: 4x sets the background, 3x the foreground and 0 resets. The
    // bell for level 0 comes before the final reset.
    const uint32_t opt = S_DBG_OPT_COLOR | S_DBG_OPT_FUNC;
    // Black tag background: yellow tag, text in the level colour, blue trailer, reset at the end.
    EXPECT_EQ(fmt(style(opt, "SIP ", BLACK, RED), 1, 18, 0, "x"),
              "\x1b[40m\x1b[33m[SIP :0] \x1b[31mx\n\x1b[34m         FUNC=fn\n\a\x1b[0m");
    // Yellow background: black tag; blue background: black trailer.
    EXPECT_EQ(fmt(style(opt, "SIP ", YELLOW, GREEN), 1, 18, 3, "x"),
              "\x1b[43m\x1b[30m[SIP :3] \x1b[32mx\n\x1b[34m         FUNC=fn\n\x1b[0m");
    EXPECT_EQ(fmt(style(opt, "SIP ", BLUE, GREEN), 1, 18, 3, "x"),
              "\x1b[44m\x1b[33m[SIP :3] \x1b[32mx\n\x1b[30m         FUNC=fn\n\x1b[0m");
}

TEST(LogFormat, LongLineIsCutToTheMessageText)
{
    // The header, 299 characters of text and a FUNC/FILE trailer exceed the limit. The line comes
    // back at 299 bytes with its header intact, so what follows is cut short.
    const std::string text(299, 'a');
    const std::string line = fmt(style(S_DBG_OPT_FUNC | S_DBG_OPT_FILE), 1, 18, 3, text.c_str());
    EXPECT_EQ(line.size(), 299u);
    EXPECT_EQ(line.substr(0, 9), "[SIP :3] ");
}

// A ring of a few bytes shows the wrap and drop rules.
struct SmallRing {
    // Sixteen bytes is enough to force both wrapping and dropping within a few short records.
    static constexpr int kSize = 16;
    // The fields are in order read_pos, write_pos, size, used, free. This is the empty ring: both
    // positions at 0 and all 16 bytes free.
    S_DBG_RING r{0, 0, kSize, 0, kSize};
    uint8_t data[kSize] = {};

    int append(const char *text)
    {
        // The terminator is stored with each record, so "abcdefghij" takes 11 bytes.
        const int len = static_cast<int>(strlen(text)) + 1;
        // Room is made first, which may drop old records or refuse. put runs only after it
        // succeeds.
        if (s_dbg_ring_make_room(&r, data, len) != 0)
            return -1;
        s_dbg_ring_put(&r, data, text, len);
        return 0;
    }
    std::string take()
    {
        S_DBG_MSG m{};
        int n = s_dbg_ring_take(&r, data, &m);
        if (n < 0)
            return "<none>";
        // take returns the record's length, and that must match the length it stored in the
        // message.
        EXPECT_EQ(n, m.len);
        return m.text;
    }
    // Two rules always hold: used plus free is the size, and write_pos is read_pos advanced by
    // used, modulo the size. For example, read 11 with used 10 gives write 5.
    void invariant() const
    {
        EXPECT_EQ(r.used + r.free, kSize);
        EXPECT_EQ((r.read_pos + r.used) % kSize, r.write_pos);
    }
};

TEST(LogRing, WrapsAndReadsBackInOrder)
{
    SmallRing s;
    // The record occupies bytes 0..10, and take then moves read_pos to 11.
    ASSERT_EQ(s.append("abcdefghij"), 0); // 11 bytes
    EXPECT_EQ(s.take(), "abcdefghij");
    ASSERT_EQ(s.append("12345"), 0); // 6 bytes: 11..15, then wraps to 0
    ASSERT_EQ(s.append("xyz"), 0);
    s.invariant();
    // "12345" and its NUL fill bytes 11..15 and 0. "xyz" and its NUL go to 1..4, leaving write_pos
    // at 5.
    EXPECT_EQ(s.r.write_pos, 5);
    EXPECT_EQ(s.take(), "12345");
    EXPECT_EQ(s.take(), "xyz");
    EXPECT_EQ(s.take(), "<none>");
    s.invariant();
}

TEST(LogRing, FullRingDropsOldestWholeRecordsUntilFreeExceedsTheRecord)
{
    // A record is written at once when free is at least its length. Only when it is not are the
    // oldest whole records dropped, and then until free is strictly greater than the length.
    SmallRing s;
    ASSERT_EQ(s.append("aaaa"), 0); // 5
    ASSERT_EQ(s.append("bbbb"), 0); // 5
    ASSERT_EQ(s.append("cc"), 0);   // 3: free 3
    // 4 bytes: dropping "aaaa" frees 8 > 4, so "bbbb" stays.
    ASSERT_EQ(s.append("ddd"), 0);
    s.invariant();
    EXPECT_EQ(s.take(), "bbbb");
    // 6 bytes with free 9: fits at once.
    ASSERT_EQ(s.append("eeeee"), 0);
    EXPECT_EQ(s.r.free, 3);
    // 3 bytes with free 3: fits at once; then 1 byte with free 0 drops only "cc" (free 3 > 1).
    ASSERT_EQ(s.append("gg"), 0);
    EXPECT_EQ(s.r.free, 0);
    ASSERT_EQ(s.append(""), 0);
    EXPECT_EQ(s.r.free, 2);
    s.invariant();
    EXPECT_EQ(s.take(), "ddd");
    EXPECT_EQ(s.take(), "eeeee");
    EXPECT_EQ(s.take(), "gg");
    EXPECT_EQ(s.take(), "");
    EXPECT_EQ(s.take(), "<none>");
}

TEST(LogRing, FreeMustExceedTheRecordStrictlyWhenDropping)
{
    SmallRing s;
    ASSERT_EQ(s.append("aaaa"), 0);    // 5
    ASSERT_EQ(s.append("bbbbbbbbbb"), 0); // 11: full
    // 5 bytes: dropping "aaaa" gives free 5, not above 5, so "bbbbbbbbbb" goes too.
    ASSERT_EQ(s.append("cccc"), 0);
    EXPECT_EQ(s.take(), "cccc");
    EXPECT_EQ(s.take(), "<none>");
}

TEST(LogRing, RecordLongerThanTheRingIsRefusedAndNothingDropped)
{
    SmallRing s;
    ASSERT_EQ(s.append("abc"), 0);
    // The record cannot fit even in an empty ring. It is refused before anything is dropped, so
    // "abc" is still readable.
    EXPECT_EQ(s.append("0123456789abcdef"), -1); // 17 bytes
    EXPECT_EQ(s.take(), "abc");
}

TEST(LogRing, EmptyRingReadLeavesItUnchangedAndTornRecordIsTaken)
{
    SmallRing s;
    S_DBG_MSG m{};
    // Reading an empty ring returns -1 and leaves the message length and the control words as they
    // were.
    EXPECT_EQ(s_dbg_ring_take(&s.r, s.data, &m), -1);
    EXPECT_EQ(m.len, 0);
    EXPECT_EQ(s.r.used, 0);
    EXPECT_EQ(s.r.read_pos, 0);
    // Three bytes without a NUL (a torn record): taken, reported as no whole record.
    memcpy(s.data, "xyz", 3);
    // The control says read 0, write 3, used 3, free 13: consistent, but the bytes hold no
    // terminator.
    s.r = S_DBG_RING{0, 3, SmallRing::kSize, 3, SmallRing::kSize - 3};
    EXPECT_EQ(s_dbg_ring_take(&s.r, s.data, &m), -1);
    EXPECT_EQ(s.r.used, 0);
    // The torn bytes were consumed, so the control is back to a consistent empty state.
    s.invariant();
}

TEST(LogRing, ImpossibleControlIsResetEmpty)
{
    const S_DBG_RING bad[] = {
        {0, 0, SmallRing::kSize, 1, SmallRing::kSize},      // used + free != size
        {SmallRing::kSize, 0, SmallRing::kSize, 0, SmallRing::kSize}, // read_pos out of range
        {0, -3, SmallRing::kSize, 0, SmallRing::kSize},     // negative write_pos
        {0, 5, SmallRing::kSize, 4, SmallRing::kSize - 4},  // positions disagree with used
        {0, 0, 8, 0, 8},                                    // wrong size
    };
    // Each impossible control is rejected and reset to the empty ring of the expected size.
    for (const S_DBG_RING &b : bad) {
        S_DBG_RING r = b;
        EXPECT_FALSE(s_dbg_ring_check(&r, SmallRing::kSize));
        EXPECT_EQ(r.read_pos, 0);
        EXPECT_EQ(r.write_pos, 0);
        EXPECT_EQ(r.used, 0);
        EXPECT_EQ(r.free, SmallRing::kSize);
        EXPECT_EQ(r.size, SmallRing::kSize);
    }
    // Worked: (14 + 5) % 16 = 3 matches write_pos, and 5 + 11 = 16. The wrapped control is
    // accepted and left untouched.
    S_DBG_RING good{14, 3, SmallRing::kSize, 5, SmallRing::kSize - 5};
    EXPECT_TRUE(s_dbg_ring_check(&good, SmallRing::kSize));
    EXPECT_EQ(good.read_pos, 14);
}

TEST(LogStrEqual, IgnoresCaseAndRefusesNull)
{
    // The comparison ignores case but not length. A null on either side, even both, gives 0.
    EXPECT_EQ(s_dbg_str_equal("help", "HELP"), 1);
    EXPECT_EQ(s_dbg_str_equal("help", "hel"), 0);
    EXPECT_EQ(s_dbg_str_equal(nullptr, "help"), 0);
    EXPECT_EQ(s_dbg_str_equal("help", nullptr), 0);
    EXPECT_EQ(s_dbg_str_equal(nullptr, nullptr), 0);
}

// Feeds bytes to standard input for the duration of one read.
std::string read_line_from(const std::string &input, int *count)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // All input is written before the read, and the writing end is closed so the reader meets end
    // of input right after it.
    EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    // Standard input is saved so it can be restored after the read.
    int saved = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    // The pipe stays reachable as standard input, so the original descriptor can go.
    close(fds[0]);
    char buf[S_DBG_TEXT_SIZE];
    // The buffer is pre-filled with 'z', so the returned string proves the read terminates it.
    memset(buf, 'z', sizeof buf);
    // Anything the read prints to standard output is captured and discarded, keeping it out of the
    // test log.
    testing::internal::CaptureStdout();
    *count = s_dbg_read_line(buf);
    testing::internal::GetCapturedStdout();
    dup2(saved, STDIN_FILENO);
    close(saved);
    return buf;
}

TEST(LogReadLine, EditsAndBounds)
{
    struct Case {
        std::string input, want;
    };
    // A backspace removes the previous character, and a backspace at the start is ignored. A
    // carriage return ends the line like a newline, and so does end of input. Input longer than
    // the buffer is cut to 299 characters. The count always equals the length of the result.
    const Case cases[] = {
        {"ab\bc\n", "ac"}, {"\bx\r", "x"}, {"\b\n", ""}, {"abc", "abc"}, // end of input ends the line
        {std::string(400, 'q') + "\n", std::string(299, 'q')},
    };
    for (const Case &c : cases) {
        int n = -1;
        EXPECT_EQ(read_line_from(c.input, &n), c.want);
        EXPECT_EQ(n, static_cast<int>(c.want.size()));
    }
}

class LogPrune : public testing::Test {
  protected:
    void SetUp() override
    {
        char tmpl[] = "prune.XXXXXX";
        // The directory is created relative to the working directory, with a unique suffix.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // The (void)! form discards system's result without a warn-unused-result diagnostic.
    void TearDown() override { (void)!system(("rm -rf " + dir_).c_str()); }
    // Creates an empty file and sets both its access and modification times age_s seconds into the
    // past, so the prune can order files by age.
    void file(const std::string &name, int age_s)
    {
        std::string p = dir_ + "/" + name;
        int fd = open(p.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
        struct timeval tv[2];
        gettimeofday(&tv[0], nullptr);
        tv[0].tv_sec -= age_s;
        tv[1] = tv[0];
        ASSERT_EQ(utimes(p.c_str(), tv), 0);
    }
    // Names starting with '.' are skipped, which removes "." and "..".
    std::set<std::string> names()
    {
        std::set<std::string> s;
        DIR *d = opendir(dir_.c_str());
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                s.insert(e->d_name);
        closedir(d);
        return s;
    }
    std::string dir_;
};

TEST_F(LogPrune, KeepsTheTwoNewestRegularCoreFilesOnly)
{
    file("core.100", 400);
    file("core.200", 300);
    file("core.300", 20);
    file("core.400", 10);
    file("notes", 500);
    file("keep.txt", 500);
    ASSERT_EQ(mkdir((dir_ + "/core.dir").c_str(), 0755), 0);
    file("core.dir/core.1", 600);
    ASSERT_EQ(symlink("keep.txt", (dir_ + "/core.link").c_str()), 0);
    // Of the four regular core.* files, the two oldest are removed and the count 2 is returned.
    // Other names, the directory and the symlink stay, even though both are named core.*.
    EXPECT_EQ(s_dbg_prune_cores(dir_.c_str(), 2), 2);
    EXPECT_EQ(names(), (std::set<std::string>{"core.300", "core.400", "notes", "keep.txt", "core.dir", "core.link"}));
    struct stat st;
    EXPECT_EQ(stat((dir_ + "/core.dir/core.1").c_str(), &st), 0) << "never recurses";
    // A second prune finds only two cores and removes none. A missing directory also yields 0.
    EXPECT_EQ(s_dbg_prune_cores(dir_.c_str(), 2), 0);
    EXPECT_EQ(s_dbg_prune_cores((dir_ + "/missing").c_str(), 2), 0);
}

// Without a set-up service a process neither touches a segment nor loses its lines.
TEST(LogWithoutSegment, LinesPrintPlainlyAndRegistrationIsRefused)
{
    ASSERT_EQ(s_dbg_shm(), nullptr);
    testing::internal::CaptureStdout();
    // With no segment, lines print as "[module:level] text", and S_DBG_ID_SIP prints as 18.
    S_DBG(S_DBG_ID_SIP, 3, "value %d", 7);
    // Module 32, level 5, the dump and the message output print nothing. The ring calls fail with
    // -1, so only the first line appears.
    s_dbg_print("f", "x.cpp", 1, 1, 32, 3, "bad module");
    s_dbg_print("f", "x.cpp", 1, 1, 18, 5, "bad level");
    s_dbg_dump(18, "abc", 3, "t");
    S_DBG_MSG m{};
    m.src = 18;
    m.len = 3;
    strcpy(m.text, "abc");
    s_dbg_output(&m);
    EXPECT_EQ(s_dbg_ring_write(&m), -1);
    EXPECT_EQ(s_dbg_ring_read(&m), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[18:3] value 7\n");

    S_DBG_MODULE reg{};
    // A null record, or ids 0, 32, -1 and -100, give 22. A valid id 18 gets ENXIO because there is
    // no segment to register in.
    EXPECT_EQ(s_dbg_module_init(nullptr), 22);
    for (int id : {0, 32, -1, -100}) {
        reg.id = id;
        EXPECT_EQ(s_dbg_module_init(&reg), 22) << id;
    }
    reg.id = 18;
    EXPECT_EQ(s_dbg_module_init(&reg), ENXIO);
}

TEST(LogWithoutSegment, CaptureFilterDropsUnmatchedLines)
{
    testing::internal::CaptureStdout();
    // The capture globals are process-wide, so they must be cleared again before later tests
    // print.
    s_dbg_capture_modules = 1u << 18;
    s_dbg_capture_levels = 1u << 4;
    s_dbg_capture_on = 1;
    S_DBG(18, 3, "dropped");
    S_DBG(17, 4, "dropped");
    S_DBG(18, 4, "kept");
    // Capture is turned off here so it does not filter the lines of later tests.
    s_dbg_capture_on = 0;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[18:4] kept\n");
}

TEST(LogMsgsnd, LengthOutsideTheTextIsRefused)
{
    S_DBG_MSG m{};
    // mtype is set so that only the length makes the message invalid.
    m.mtype = 1;
    // Lengths beyond 300 or below zero are refused with -1, and a DBG-tagged error line names the
    // length.
    for (int len : {301, -1}) {
        m.len = len;
        testing::internal::CaptureStdout();
        EXPECT_EQ(s_dbg_msgsnd(&m), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[DBG :0] msg->len=" + std::to_string(len) + " error at s_dbg_msgsnd()\n");
    }
}

TEST(LogTokens, SameProcedureSameTokenAndNullIsZero)
{
    // Capture-less lambdas convert to plain function pointers, so they can act as distinct
    // procedures.
    auto a = [](S_DBG_MSG *) { return 0; };
    auto b = [](S_DBG_MSG *) { return 1; };
    auto e = []() { return 0; };
    // A non-null procedure gets a nonzero token, the same one each time. A different procedure
    // gets a different token, and null maps to 0.
    const uint32_t ta = s_dbg_cmd_token(a);
    EXPECT_NE(ta, 0u);
    EXPECT_EQ(s_dbg_cmd_token(a), ta);
    EXPECT_NE(s_dbg_cmd_token(b), ta);
    EXPECT_NE(s_dbg_exit_token(e), 0u);
    EXPECT_EQ(s_dbg_cmd_token(nullptr), 0u);
    EXPECT_EQ(s_dbg_exit_token(nullptr), 0u);
}

} // namespace
