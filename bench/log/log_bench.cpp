// s_dbg_print against the C library doing the same work in the same run: a line filtered out (syslog(3)
// with the priority masked out), a line stored in the ring (snprintf of the same line into memory) and a
// line printed on the console (printf of the same line; standard output goes to /dev/null meanwhile).
//
// The service needs its System V objects: the benchmark moves itself into a private IPC namespace
// first (run it as root) and points the root prefix at an empty folder, so nothing outside is touched.
#include "s_debug.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <syslog.h>
#include <unistd.h>

namespace {

const int kModule = S_DBG_ID_SIP;

void set_options(uint32_t options, uint32_t mask)
{
    S_DBG_SHM *shm = s_dbg_shm();
    shm->options = options;
    shm->module_mask = mask;
}

// Standard output to /dev/null for the life of the object.
struct Quiet {
    int saved;
    Quiet()
    {
        fflush(stdout);
        saved = dup(STDOUT_FILENO);
        int fd = open("/dev/null", O_WRONLY);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    ~Quiet()
    {
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

void BM_FilteredOut_s_dbg_print(benchmark::State &state)
{
    set_options(S_DBG_OPT_CONSOLE | 0x1F, 0); // the module's mask bit is clear
    int i = 0;
    for (auto _ : state)
        S_DBG(kModule, 4, "call %d state %s", i++, "IDLE");
}

void BM_FilteredOut_syslog(benchmark::State &state)
{
    setlogmask(LOG_UPTO(LOG_ERR));
    int i = 0;
    for (auto _ : state)
        syslog(LOG_DEBUG, "call %d state %s", i++, "IDLE");
}

void BM_Ring_s_dbg_print(benchmark::State &state)
{
    set_options(S_DBG_OPT_RING | S_DBG_OPT_FUNC | S_DBG_OPT_FILE | 0x1F, 1u << kModule);
    int i = 0;
    for (auto _ : state)
        S_DBG(kModule, 4, "call %d state %s", i++, "IDLE");
}

void BM_Ring_snprintf(benchmark::State &state)
{
    static char ring[1 << 19];
    size_t pos = 0;
    int i = 0;
    for (auto _ : state) {
        char text[300], line[300];
        snprintf(text, sizeof text, "call %d state %s", i++, "IDLE");
        int n = snprintf(line, sizeof line, "[%4s:%1d] %s\n         FUNC=%s, FILE=%s:%d\n", "SIP ", 4, text,
                         __func__, __FILE_NAME__, __LINE__);
        if (pos + static_cast<size_t>(n) + 1 > sizeof ring)
            pos = 0;
        memcpy(ring + pos, line, static_cast<size_t>(n) + 1);
        pos += static_cast<size_t>(n) + 1;
        benchmark::DoNotOptimize(ring);
    }
}

void BM_Console_s_dbg_print(benchmark::State &state)
{
    set_options(S_DBG_OPT_CONSOLE | S_DBG_OPT_FUNC | S_DBG_OPT_FILE | 0x1F, 1u << kModule);
    Quiet q;
    int i = 0;
    for (auto _ : state)
        S_DBG(kModule, 4, "call %d state %s", i++, "IDLE");
}

void BM_Console_printf(benchmark::State &state)
{
    Quiet q;
    int i = 0;
    for (auto _ : state) {
        char text[300];
        snprintf(text, sizeof text, "call %d state %s", i++, "IDLE");
        printf("[%4s:%1d] %s\n         FUNC=%s, FILE=%s:%d\n", "SIP ", 4, text, __func__, __FILE_NAME__, __LINE__);
    }
}

// What one take and release of the service lock (two semaphore operations) costs on its own.
void BM_ServiceLockPair(benchmark::State &state)
{
    for (auto _ : state) {
        s_dbg_lock();
        s_dbg_unlock();
    }
}

BENCHMARK(BM_FilteredOut_s_dbg_print);
BENCHMARK(BM_FilteredOut_syslog);
BENCHMARK(BM_Ring_s_dbg_print);
BENCHMARK(BM_Ring_snprintf);
BENCHMARK(BM_Console_s_dbg_print);
BENCHMARK(BM_Console_printf);
BENCHMARK(BM_ServiceLockPair);

} // namespace

int main(int argc, char **argv)
{
    if (unshare(CLONE_NEWIPC) != 0) {
        perror("log_bench: a private IPC namespace is needed (run as root)");
        return 1;
    }
    char root[] = "/tmp/log_bench.XXXXXX";
    if (mkdtemp(root) == nullptr) {
        perror("log_bench: mkdtemp");
        return 1;
    }
    setenv("VOIP_ROOT", root, 1);
    if (s_dbg_init() != 0) {
        perror("log_bench: s_dbg_init");
        return 1;
    }
    S_DBG_MODULE reg;
    memset(&reg, 0, sizeof reg);
    reg.id = kModule;
    strcpy(reg.tag, "SIP");
    if (s_dbg_module_init(&reg) != 0)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rmdir(root);
    return 0;
}
