#include "s_os.h"
#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sched.h>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

std::string hex8(unsigned long v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(v));
    return buf;
}

unsigned expected_floor()
{
    long sys_min = sysconf(_SC_THREAD_STACK_MIN);
    return sys_min > S_OS_STACK_MIN ? static_cast<unsigned>(sys_min) : static_cast<unsigned>(S_OS_STACK_MIN);
}

int used_entries()
{
    int n = 0;
    for (const S_OS_THREAD_ENTRY &e : s_os_thread_table)
        n += e.in_use == 1;
    return n;
}

// A thread that waits until released, so the scheduling tests change it and never the test's own thread.
class Sleeper {
public:
    Sleeper()
    {
        th_ = std::thread([this] {
            tid_.set_value(static_cast<int>(syscall(SYS_gettid)));
            release_.get_future().wait();
        });
        tid = tid_.get_future().get();
    }
    ~Sleeper()
    {
        release_.set_value();
        th_.join();
    }
    int tid;

private:
    std::promise<int> tid_;
    std::promise<void> release_;
    std::thread th_;
};

struct Observed {
    pthread_t self;
    int policy, prio;
    size_t stack;
};

void *observe(void *arg)
{
    auto *p = static_cast<std::promise<Observed> *>(arg);
    Observed o{};
    o.self = pthread_self();
    sched_param sp{};
    pthread_getschedparam(pthread_self(), &o.policy, &sp);
    o.prio = sp.sched_priority;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &o.stack);
        pthread_attr_destroy(&attr);
    }
    p->set_value(o);
    return nullptr;
}

void *do_nothing(void *) { return nullptr; }

TEST(OsSched, SetsAcceptedClassesAndLogsTheOutcome)
{
    struct Case {
        int sched, prio, policy;
    } cases[] = {{1, 99, SCHED_FIFO}, {2, 1, SCHED_RR}, {0, 0, SCHED_OTHER}};
    Sleeper s;
    take_logs();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sched);
        ASSERT_EQ(s_os_sched_setscheduler(s.tid, c.sched, c.prio), 1);
        sched_param sp{};
        EXPECT_EQ(sched_getscheduler(s.tid), c.policy);
        ASSERT_EQ(sched_getparam(s.tid, &sp), 0);
        EXPECT_EQ(sp.sched_priority, c.prio);

        char want[80];
        snprintf(want, sizeof want, "SCHED : pid=%d, sched=%d/%02d, ret=1", s.tid, c.sched, c.prio);
        std::vector<LogLine> log = take_logs();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].text, want);
        EXPECT_EQ(log[0].module, 0);
        EXPECT_EQ(log[0].level, 0);
        EXPECT_EQ(log[0].detail, 1);
    }
}

TEST(OsSched, RefusesBadClassOrPriorityWithoutALogLine)
{
    struct Case {
        int sched, prio;
    } cases[] = {{1, 100}, {1, 0}, {2, 100}, {0, 1}, {0, -1}, {3, 0}, {-1, 0}, {-2147483647 - 1, 0}};
    Sleeper s;
    take_logs();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.sched) + "/" + std::to_string(c.prio));
        EXPECT_EQ(s_os_sched_setscheduler(s.tid, c.sched, c.prio), 0);
        EXPECT_EQ(sched_getscheduler(s.tid), SCHED_OTHER);
        EXPECT_TRUE(take_logs().empty());
    }
}

TEST(OsSched, ASystemRefusalReturnsZeroAndIsLogged)
{
    take_logs();
    EXPECT_EQ(s_os_sched_setscheduler(-1, 1, 50), 0);
    std::vector<LogLine> log = take_logs();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "SCHED : pid=-1, sched=1/50, ret=0");
}

TEST(OsThread, RefusesBadArgumentsWithoutCreatingOrLogging)
{
    pthread_t tid{};
    int used = used_entries();
    take_logs();
    EXPECT_EQ(s_os_pthread_create(nullptr, 32768, 0, 0, do_nothing, nullptr), 0);
    EXPECT_EQ(s_os_pthread_create(&tid, 32768, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(s_os_pthread_create(&tid, 32768, 3, 0, do_nothing, nullptr), 0);
    EXPECT_EQ(s_os_pthread_create(&tid, 32768, -1, 0, do_nothing, nullptr), 0);
    EXPECT_EQ(s_os_pthread_create(&tid, 32768, 1, 100, do_nothing, nullptr), 0);
    EXPECT_EQ(s_os_pthread_create(&tid, 32768, 0, 5, do_nothing, nullptr), 0);
    EXPECT_TRUE(take_logs().empty());
    EXPECT_EQ(used_entries(), used);
}

// The new thread gets the stack, class and priority of its own attributes, not its creator's, and the
// log line shows them with the ids the caller and the thread see.
TEST(OsThread, CreatesWithItsOwnStackClassAndPriority)
{
    struct Case {
        int stack, sched, prio, policy;
        unsigned used;
    } cases[] = {
        {8192, 0, 0, SCHED_OTHER, expected_floor()},
        {-5, 0, 0, SCHED_OTHER, expected_floor()},
        {65536 * 2, 1, 46, SCHED_FIFO, 65536 * 2},
        {65536 * 2, 2, 45, SCHED_RR, 65536 * 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stack);
        take_logs();
        std::promise<Observed> seen;
        pthread_t tid{};
        ASSERT_EQ(s_os_pthread_create(&tid, c.stack, c.sched, c.prio, observe, &seen), 1);
        Observed o = seen.get_future().get();
        pthread_join(tid, nullptr);

        EXPECT_TRUE(pthread_equal(o.self, tid));
        EXPECT_EQ(o.policy, c.policy);
        EXPECT_EQ(o.prio, c.prio);
        EXPECT_GE(o.stack, c.used);
        EXPECT_LT(o.stack, c.used + 65536u); // not the default stack of several MiB

        char want[160];
        snprintf(want, sizeof want, "THREAD: tid=%s, ss=%s, sched=%d/%02d, thread=%s(%s), ret=1",
                 hex8(tid).c_str(), hex8(c.used).c_str(), c.sched, c.prio,
                 hex8(reinterpret_cast<uintptr_t>(&observe)).c_str(),
                 hex8(reinterpret_cast<uintptr_t>(&seen)).c_str());
        std::vector<LogLine> log = take_logs();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].text, want);
        EXPECT_EQ(log[0].module, 0);
        EXPECT_EQ(log[0].level, 0);
        EXPECT_EQ(log[0].detail, 1);
    }
}

TEST(OsThread, RecordsEachThreadUntilTheTableIsFull)
{
    std::vector<pthread_t> threads;
    while (used_entries() < S_OS_THREAD_MAX) {
        pthread_t tid{};
        int before = used_entries();
        ASSERT_EQ(s_os_pthread_create(&tid, 0, 0, 0, do_nothing, nullptr), 1);
        ASSERT_EQ(used_entries(), before + 1);
        EXPECT_TRUE(pthread_equal(s_os_thread_table[before].tid, tid));
        threads.push_back(tid);
    }

    // One more: created and logged as usual, but the full table is left as it was.
    S_OS_THREAD_ENTRY snapshot[S_OS_THREAD_MAX];
    std::copy(std::begin(s_os_thread_table), std::end(s_os_thread_table), snapshot);
    take_logs();
    std::atomic<int> ran{0};
    pthread_t extra{};
    ASSERT_EQ(s_os_pthread_create(
                  &extra, 0, 0, 0,
                  [](void *a) -> void * {
                      static_cast<std::atomic<int> *>(a)->store(1);
                      return nullptr;
                  },
                  &ran),
              1);
    pthread_join(extra, nullptr);
    EXPECT_EQ(ran.load(), 1);
    std::vector<LogLine> log = take_logs();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].text.find("ret=1"), std::string::npos);
    for (int i = 0; i < S_OS_THREAD_MAX; i++) {
        EXPECT_EQ(s_os_thread_table[i].in_use, 1);
        EXPECT_TRUE(pthread_equal(s_os_thread_table[i].tid, snapshot[i].tid));
    }
    for (pthread_t t : threads)
        pthread_join(t, nullptr);
}

TEST(OsHooks, ReturnOne)
{
    EXPECT_EQ(s_os_stub_a(), 1);
    EXPECT_EQ(s_os_stub_b(), 1);
}

// A /proc of our own behind the root prefix.
class FakeProc : public TempRoot {
protected:
    // A process entry; a null stat line leaves the entry without its stat file.
    void proc(const std::string &entry, const char *stat_line)
    {
        std::string dir = root_ + "/proc/" + entry;
        ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
        if (stat_line != nullptr)
            std::ofstream(dir + "/stat") << stat_line << "\n";
    }
};

TEST_F(FakeProc, FindsTheFirstIdInAlphabeticalOrderWithThatExactName)
{
    proc("9", "9 (mmi) S 1 9 9 0");
    proc("10", "10 (mmi) S 1 10 10 0");
    proc("11", nullptr);                          // vanished: no stat
    proc("12", "12 (voip) S 1");                  // a prefix of the name asked for
    proc("13", "13 (voipdx) S 1");                // the name asked for is a prefix of it
    proc("14", "14 (voipd) S 1");
    proc("15", "15 (we(i)rd) S 1");               // brackets inside the command name
    proc("16", "16 no brackets");
    proc("self", "7 (selfish) S 1");              // not a process entry
    proc("0017", "17 (padded) S 1");              // read as id 17, which has no entry
    ASSERT_EQ(system(("touch " + root_ + "/proc/18").c_str()), 0); // a file, no stat below it

    struct Case {
        const char *name;
        int pid;
    } cases[] = {
        {"mmi", 10}, {"voipd", 14}, {"voip", 12}, {"we(i)rd", 15}, {"selfish", -1},
        {"padded", -1}, {"no brackets", -1}, {"absent", -1}, {"", 16},
    };
    for (const Case &c : cases)
        EXPECT_EQ(s_os_get_pid_by_name(c.name), c.pid) << c.name;
    EXPECT_EQ(s_os_get_pid_by_name(nullptr), 0);
}

TEST_F(FakeProc, UnreadableProcGivesMinusOne)
{
    EXPECT_EQ(s_os_get_pid_by_name("mmi"), -1);
}

// The command name of a process as its stat line gives it: the text between the first "(" and the last ")".
static std::string stat_command(const std::string &stat_path)
{
    std::ifstream f(stat_path);
    std::string line;
    std::getline(f, line);
    const auto open = line.find('('), close = line.rfind(')');
    return open != std::string::npos && close != std::string::npos && close > open
               ? line.substr(open + 1, close - open - 1)
               : std::string();
}

// The own name comes from the stat line, as the look-up reads it: under qemu-user /proc/self/comm names
// the emulator while the stat line names the program.
TEST(OsProc, FindsAProcessOfTheRunningSystem)
{
#ifdef VOIP_HOST_BUILD
    setenv("VOIP_ROOT", "/", 1); // a host build's unset prefix is the working directory: name the real /proc
    struct Unset { ~Unset() { unsetenv("VOIP_ROOT"); } } unset;
#endif
    const std::string comm = stat_command("/proc/self/stat");
    ASSERT_FALSE(comm.empty());
    int pid = s_os_get_pid_by_name(comm.c_str());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(stat_command("/proc/" + std::to_string(pid) + "/stat"), comm);
}

} // namespace
