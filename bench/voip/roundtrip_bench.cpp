// Round trip of one MMI request through the VoIP task (a hang-up in idle and its 0x900B), beside a bare
// System V round trip between two processes (an echo process), measured in the same run. The benchmark
// moves itself into a private IPC namespace (needs root), so the task's fixed queue keys never meet
// those of the host.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Msg {
    long mtype;
    uint8_t data[2048];
};

int recvOne(int q, Msg &m)
{
    for (;;) {
        ssize_t n = msgrcv(q, &m, sizeof m.data, 0, MSG_NOERROR);
        if (n >= 0 || errno != EINTR)
            return static_cast<int>(n);
    }
}

void BM_BareSysVRoundTrip(benchmark::State &state)
{
    int req = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    int rsp = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    pid_t echo = fork();
    if (echo == 0) { // echo process: answers each 88-byte request with an 88-byte message
        Msg m;
        while (recvOne(req, m) >= 0) {
            m.mtype = 1;
            msgsnd(rsp, &m, 88, 0);
        }
        _exit(0);
    }
    Msg m{};
    m.mtype = 1;
    for (auto _ : state) {
        msgsnd(req, &m, 88, 0);
        if (recvOne(rsp, m) != 88)
            state.SkipWithError("echo failed");
    }
    msgctl(req, IPC_RMID, nullptr); // ends the echo process's receive
    msgctl(rsp, IPC_RMID, nullptr);
    waitpid(echo, nullptr, 0);
}
BENCHMARK(BM_BareSysVRoundTrip)->UseRealTime();

void BM_TaskHangupRoundTrip(benchmark::State &state)
{
    int in = msgget(0xC419, IPC_CREAT | 0666);
    int mmi = msgget(0xC41A, IPC_CREAT | 0666);
    char root[] = "/tmp/voipd-bench-XXXXXX";
    if (in < 0 || mmi < 0 || mkdtemp(root) == nullptr) {
        state.SkipWithError("no queues or run folder");
        return;
    }
    pid_t task = fork();
    if (task == 0) {
        std::string path = std::string(CONFIG_DIR) + ":/usr/bin:/bin";
        setenv("PATH", path.c_str(), 1);
        setenv("VOIP_ROOT", root, 1);
        if (!freopen("/dev/null", "w", stdout))
            _exit(127);
        execl(VOIPD_PATH, "voipd", static_cast<char *>(nullptr));
        _exit(127);
    }
    Msg m{};
    m.mtype = 1;
    uint32_t id = 0x800B; // the start message: the task then runs its call thread
    memcpy(m.data, &id, 4);
    msgsnd(in, &m, 644, 0);
    id = 0x8004;          // hang-up; in idle the task confirms it with 0x900B
    memset(m.data, 0, sizeof m.data);
    memcpy(m.data, &id, 4);
    m.data[12] = 1;
    Msg r;
    for (auto _ : state) {
        msgsnd(in, &m, 88, 0);
        int n = recvOne(mmi, r);
        uint32_t got = 0;
        memcpy(&got, r.data, 4);
        if (n != 88 || got != 0x900B) {
            state.SkipWithError("no disconnect confirmation");
            break;
        }
    }
    kill(task, SIGKILL);
    waitpid(task, nullptr, 0);
    msgctl(in, IPC_RMID, nullptr);
    msgctl(mmi, IPC_RMID, nullptr);
    std::string rm = std::string("rm -rf ") + root;
    if (system(rm.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", root);
}
BENCHMARK(BM_TaskHangupRoundTrip)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (unshare(CLONE_NEWIPC) != 0) {
        perror("unshare(CLONE_NEWIPC) (run as root)");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
