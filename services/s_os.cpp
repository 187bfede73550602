// OS services: scheduling classes, priorities and thread creation with argument checks, the thread
// table, and the look-up of a process id by command name.
#include "s_os.h"

#include "host.h"
#include "s_debug.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

S_OS_THREAD_ENTRY s_os_thread_table[S_OS_THREAD_MAX];
static pthread_mutex_t s_os_thread_lock = PTHREAD_MUTEX_INITIALIZER;

// The system's policy for class 0..2, or -1 for any other class (a negative one too).
static int s_os_policy(int sched)
{
    switch (static_cast<unsigned>(sched)) {
    case S_OS_SCHED_OTHER: return SCHED_OTHER;
    case S_OS_SCHED_FIFO: return SCHED_FIFO;
    case S_OS_SCHED_RR: return SCHED_RR;
    default: return -1;
    }
}

// The system's policy when the class and priority are acceptable, -1 otherwise.
static int s_os_check(int sched, int prio)
{
    int policy = s_os_policy(sched);
    if (policy < 0)
        return -1;
    if (prio > sched_get_priority_max(policy) || prio < sched_get_priority_min(policy))
        return -1;
    return policy;
}

int s_os_sched_setscheduler(int pid, int sched, int prio)
{
    int policy = s_os_check(sched, prio);
    if (policy < 0)
        return 0;
    struct sched_param param = {};
    param.sched_priority = prio;
    int ret = sched_setscheduler(pid, policy, &param) == 0 ? 1 : 0;
    S_DBG(S_DBG_MOD_NULL, 0, "SCHED : pid=%d, sched=%d/%02d, ret=%d", pid, sched, prio, ret);
    return ret;
}

// Stack floor: 16 KiB, or the system's own minimum where that is larger (some targets refuse smaller
// stacks, which would make every small request fail).
static size_t s_os_stack_floor(void)
{
    long sys_min = sysconf(_SC_THREAD_STACK_MIN);
    if (sys_min > S_OS_STACK_MIN)
        return static_cast<size_t>(sys_min);
    return S_OS_STACK_MIN;
}

int s_os_pthread_create(pthread_t *tid, int stack_size, int sched, int prio, void *(*body)(void *), void *arg)
{
    if (tid == nullptr || body == nullptr)
        return 0;
    int policy = s_os_check(sched, prio);
    if (policy < 0)
        return 0;

    size_t floor = s_os_stack_floor();
    size_t stack = stack_size < 0 || static_cast<size_t>(stack_size) < floor ? floor : static_cast<size_t>(stack_size);

    // The thread gets exactly these attributes or is not created: a thread running with other
    // attributes than asked, unknown to a caller told of failure, would be worse than none.
    pthread_t created = {};
    int ret = 0;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
        struct sched_param param = {};
        param.sched_priority = prio;
        bool attrs_ok = pthread_attr_setstacksize(&attr, stack) == 0 &&
                        pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED) == 0 &&
                        pthread_attr_setschedpolicy(&attr, policy) == 0 &&
                        pthread_attr_setschedparam(&attr, &param) == 0;
        if (attrs_ok && pthread_create(&created, &attr, body, arg) == 0)
            ret = 1;
        pthread_attr_destroy(&attr);
    }

    if (ret == 1) {
        *tid = created;
        pthread_mutex_lock(&s_os_thread_lock);
        for (S_OS_THREAD_ENTRY &e : s_os_thread_table) {
            if (e.in_use != 1) {
                e.in_use = 1;
                e.tid = created;
                break;
            }
        }
        pthread_mutex_unlock(&s_os_thread_lock);
    }

    S_DBG(S_DBG_MOD_NULL, 0, "THREAD: tid=0x%08X, ss=0x%08X, sched=%d/%02d, thread=0x%08X(0x%08X), ret=%d",
          static_cast<unsigned>(created), static_cast<unsigned>(stack), sched, prio,
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(body)),
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg)), ret);
    return ret;
}

static int s_os_digit_entry(const struct dirent *e)
{
    return e->d_name[0] >= '0' && e->d_name[0] <= '9';
}

// Plain byte order of the names, whatever the locale: "10" before "9".
static int s_os_by_name(const struct dirent **a, const struct dirent **b)
{
    return strcmp((*a)->d_name, (*b)->d_name);
}

// True when the first line of /proc/<pid>/stat names the command `name`: the text between the first "("
// and the last ")", as the command itself may hold brackets.
static bool s_os_command_is(const char *proc, int pid, const char *name)
{
    char path[PATH_MAX];
    if (snprintf(path, sizeof path, "%s/%d/stat", proc, pid) >= static_cast<int>(sizeof path))
        return false;
    FILE *f = fopen(path, "re");
    if (f == nullptr)
        return false;
    char line[299]; // at most 298 characters of the first line
    bool read = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!read)
        return false;

    const char *open = strchr(line, '(');
    const char *close = strrchr(line, ')');
    size_t len = 0;
    const char *comm = "";
    if (open != nullptr && close != nullptr && close > open) {
        comm = open + 1;
        len = static_cast<size_t>(close - comm);
    }
    return strlen(name) == len && memcmp(comm, name, len) == 0;
}

int s_os_get_pid_by_name(const char *name)
{
    if (name == nullptr)
        return 0;
    char proc[PATH_MAX];
    if (host_path(proc, sizeof proc, "/proc") != 0)
        return -1;

    struct dirent **list = nullptr;
    int n = scandir(proc, &list, s_os_digit_entry, s_os_by_name);
    if (n < 0)
        return -1;

    int found = -1;
    for (int i = 0; i < n; i++) {
        if (found < 0) {
            errno = 0;
            long pid = strtol(list[i]->d_name, nullptr, 10);
            char path[PATH_MAX];
            struct stat st;
            if (errno == 0 && pid <= INT_MAX &&
                snprintf(path, sizeof path, "%s/%ld", proc, pid) < static_cast<int>(sizeof path) &&
                stat(path, &st) == 0 && s_os_command_is(proc, static_cast<int>(pid), name))
                found = static_cast<int>(pid);
        }
        free(list[i]);
    }
    free(list);
    return found;
}

int s_os_stub_a(void) { return 1; }

int s_os_stub_b(void) { return 1; }
