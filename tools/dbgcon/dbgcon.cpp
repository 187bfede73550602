// dbgcon: plays the telephone's debug console process, the owner of log module 1.
//
//   dbgcon show                    option word, module mask and the module records
//   dbgcon opt <word>              set the option word (decimal or 0x hex)
//   dbgcon mask <word>             set the module mask
//   dbgcon cmd <module> <text...>  send a command line to a module; print module-1 lines until the done
//                                  reply (or -t milliseconds, default 3000)
//   dbgcon listen [-t ms]          print module-1 lines (until interrupted, or for that long)
//   dbgcon ring                    take every record out of the shared log ring and print it
//
// While it waits for lines, dbgcon is the console: module 1 is active with owner 1 and console_pid is
// its process id; it puts back what was there on every way out (its end, a stop signal, a closed
// output, a fault), so that no process keeps sending module-1 lines to a console that is gone.
#include "s_debug.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/msg.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_stop = 0;

void on_stop(int) { g_stop = 1; }

int usage()
{
    fprintf(stderr, "usage: dbgcon show | opt <word> | mask <word> | cmd <module> <text...> | "
                    "listen | ring   [-t ms]\n");
    return 2;
}

bool parse_word(const char *s, uint32_t *out)
{
    char *end = nullptr;
    errno = 0;
    unsigned long v = strtoul(s, &end, 0);
    if (errno != 0 || end == s || *end != '\0' || v > 0xFFFFFFFFul)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// What module 1 and console_pid held before dbgcon took the console's place.
int32_t g_prev_pid, g_prev_active, g_prev_owner;
S_DBG_SHM *volatile g_claimed = nullptr; // the segment while this process holds the console's place

// Puts back what the claim replaced; plain stores, so that a fault handler can do it too.
void put_back(S_DBG_SHM *shm)
{
    if (shm->console_pid == getpid()) {
        shm->modules[S_DBG_ID_DBG].owner = g_prev_owner;
        shm->modules[S_DBG_ID_DBG].active = g_prev_active;
        shm->console_pid = g_prev_pid;
    }
}

// Takes the console's place: module 1 active and owned by owner id 1, console_pid this process. A claim
// left by a console process that no longer exists is not kept to be put back.
void claim_console(S_DBG_SHM *shm)
{
    s_dbg_lock();
    g_prev_pid = shm->console_pid;
    g_prev_active = shm->modules[S_DBG_ID_DBG].active;
    g_prev_owner = shm->modules[S_DBG_ID_DBG].owner;
    if (g_prev_pid > 0 && kill(g_prev_pid, 0) != 0 && errno == ESRCH)
        g_prev_pid = g_prev_active = g_prev_owner = 0;
    shm->console_pid = getpid();
    shm->modules[S_DBG_ID_DBG].active = 1;
    shm->modules[S_DBG_ID_DBG].owner = 1;
    g_claimed = shm;
    s_dbg_unlock();
}

void release_console(S_DBG_SHM *shm)
{
    s_dbg_lock();
    g_claimed = nullptr;
    put_back(shm);
    s_dbg_unlock();
}

// A fault while holding the console's place: put it back, then end by the signal.
void on_fault(int sig)
{
    if (S_DBG_SHM *shm = g_claimed)
        put_back(shm);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Every signal that would end the process interrupts the receive (the time-out alarm, the stop
// signals) or puts the console's place back first (faults). A closed output ends the printing loop
// with EPIPE instead of a signal.
void catch_signals()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_stop;
    for (int sig : {SIGALRM, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU,
                    SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT})
        sigaction(sig, &sa, nullptr);
    sa.sa_handler = on_fault;
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS})
        sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void arm_timeout(int ms)
{
    struct itimerval it;
    memset(&it, 0, sizeof it);
    it.it_value.tv_sec = ms / 1000;
    it.it_value.tv_usec = (ms % 1000) * 1000;
    setitimer(ITIMER_REAL, &it, nullptr);
}

// Receives messages for the console and prints their text; returns 0 when a done reply came (with
// until_done), 1 on time-out or stop.
int receive(bool until_done)
{
    struct {
        long mtype;
        uint8_t data[316];
    } k;
    while (!g_stop) {
        ssize_t n = msgrcv(s_dbg_msgq_id, &k, sizeof k.data, 1, MSG_NOERROR);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            perror("dbgcon: msgrcv");
            return 1;
        }
        if (n < 16)
            continue;
        int32_t hdr[4];
        memcpy(hdr, k.data, sizeof hdr);
        const int kind = hdr[2];
        if (kind == S_DBG_KIND_DONE) {
            if (until_done)
                return 0;
            continue;
        }
        int len = static_cast<int>(n) - 16;
        if (hdr[3] >= 0 && hdr[3] < len)
            len = hdr[3];
        const char *text = reinterpret_cast<const char *>(k.data + 16);
        fwrite(text, 1, strnlen(text, static_cast<size_t>(len)), stdout);
        if (fflush(stdout) != 0 || ferror(stdout))
            return 1; // nobody reads the output any more
    }
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    int timeout_ms = -1;
    std::string args[64];
    int nargs = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-t") == 0 && i + 1 < argc)
            timeout_ms = atoi(argv[++i]);
        else if (nargs < 64)
            args[nargs++] = argv[i];
    }
    if (nargs == 0)
        return usage();
    if (s_dbg_init() != 0) {
        fprintf(stderr, "dbgcon: cannot attach the log service: %s\n", strerror(errno));
        return 1;
    }
    S_DBG_SHM *shm = s_dbg_shm();
    const std::string &what = args[0];

    if (what == "show" && nargs == 1) {
        s_dbg_lock();
        printf("console_pid=%d options=0x%08X module_mask=0x%08X\n", shm->console_pid, shm->options,
               shm->module_mask);
        for (int m = 0; m < S_DBG_MODULE_MAX; m++) {
            const S_DBG_MODULE &r = shm->modules[m];
            printf("%2d %-4.4s active=%d owner=%d cmd=%s exit=%s\n", r.id, r.tag, r.active, r.owner,
                   r.cmd_proc ? "yes" : "no", r.exit_proc ? "yes" : "no");
        }
        printf("ring read=%d write=%d size=%d used=%d free=%d\n", shm->ring.read_pos, shm->ring.write_pos,
               shm->ring.size, shm->ring.used, shm->ring.free);
        s_dbg_unlock();
        return 0;
    }
    if ((what == "opt" || what == "mask") && nargs == 2) {
        uint32_t v;
        if (!parse_word(args[1].c_str(), &v)) {
            fprintf(stderr, "dbgcon: not a 32-bit number: %s\n", args[1].c_str());
            return 2;
        }
        s_dbg_lock();
        (what == "opt" ? shm->options : shm->module_mask) = v;
        s_dbg_unlock();
        return 0;
    }
    if (what == "ring" && nargs == 1) {
        S_DBG_MSG msg;
        while (s_dbg_ring_read(&msg) > 0)
            fputs(msg.text, stdout);
        return 0;
    }
    if (what == "listen" && nargs == 1) {
        catch_signals();
        claim_console(shm);
        if (timeout_ms > 0)
            arm_timeout(timeout_ms);
        receive(false);
        release_console(shm);
        return 0;
    }
    if (what == "cmd" && nargs >= 3) {
        uint32_t module;
        if (!parse_word(args[1].c_str(), &module) || module < 1 || module >= S_DBG_MODULE_MAX) {
            fprintf(stderr, "dbgcon: module must be 1 to 31: %s\n", args[1].c_str());
            return 2;
        }
        std::string line = args[2];
        for (int i = 3; i < nargs; i++)
            line += " " + args[i];
        if (line.size() > S_DBG_TEXT_SIZE - 1) {
            fprintf(stderr, "dbgcon: command longer than %d characters\n", S_DBG_TEXT_SIZE - 1);
            return 2;
        }
        s_dbg_lock();
        const int32_t owner = shm->modules[module].owner;
        const int32_t active = shm->modules[module].active;
        s_dbg_unlock();
        if (active != 1 || owner <= 0) {
            fprintf(stderr, "dbgcon: module %u is not registered\n", module);
            return 1;
        }
        catch_signals();
        claim_console(shm);
        S_DBG_MSG msg;
        memset(&msg, 0, sizeof msg);
        msg.mtype = owner;
        msg.dest = static_cast<int32_t>(module);
        msg.src = S_DBG_ID_DBG;
        msg.kind = S_DBG_KIND_CMD;
        msg.len = static_cast<int32_t>(line.size() + 1);
        memcpy(msg.text, line.c_str(), line.size() + 1);
        int rc = 1;
        if (s_dbg_msgsnd(&msg) == 0) {
            arm_timeout(timeout_ms > 0 ? timeout_ms : 3000);
            rc = receive(true);
            if (rc != 0)
                fprintf(stderr, "dbgcon: no done reply from module %u\n", module);
        }
        release_console(shm);
        return rc;
    }
    return usage();
}
