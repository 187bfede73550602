// OS services: scheduling classes, priorities and thread creation with argument checks, the thread
// table, and the look-up of a process id by command name.
// Results: 1 for success and 0 for failure; no error number of their own is set or reported.
#pragma once
#include <cstdint>
#include <pthread.h>

// Scheduling classes by number.
enum { S_OS_SCHED_OTHER = 0, S_OS_SCHED_FIFO = 1, S_OS_SCHED_RR = 2 };

// Smallest thread stack: smaller requests are raised to this (or to the system's own minimum where
// that is larger).
enum { S_OS_STACK_MIN = 16384 };

// The process-local table of created threads, guarded by its own mutex. An entry is taken for good
// (in_use 1); once all entries are taken, further threads are created but not recorded.
enum { S_OS_THREAD_MAX = 100 };
struct S_OS_THREAD_ENTRY {
    uint8_t in_use; // 1 when the entry holds a thread
    pthread_t tid;
};
extern S_OS_THREAD_ENTRY s_os_thread_table[S_OS_THREAD_MAX];

// Puts process or thread `pid` (0: the calling thread) into class `sched` (0..2) at priority `prio`.
// A class or priority out of range returns 0 without a log line; otherwise the outcome is logged.
// 1 when the class and priority were set, 0 otherwise.
int s_os_sched_setscheduler(int pid, int sched, int prio);

// Creates a thread running body(arg) with its own stack size, class and priority (not the creator's),
// stores its id in *tid, records it in the thread table and logs the outcome. A null `tid` or `body`, or a
// class or priority that s_os_sched_setscheduler would refuse, returns 0 without a log line.
// 1 when the thread was created with that stack size, class and priority, 0 otherwise.
int s_os_pthread_create(pthread_t *tid, int stack_size, int sched, int prio, void *(*body)(void *), void *arg);

// Process id of a process whose command name (as in /proc/<pid>/stat) equals `name`, taking the ids in
// alphabetical order of their decimal text; -1 when none matches or /proc cannot be read; 0 for a null
// name. /proc is reached through the root prefix.
int s_os_get_pid_by_name(const char *name);

// Hooks that do nothing and return 1; the crash handler calls s_os_stub_b before it stops the log service.
int s_os_stub_a(void);
int s_os_stub_b(void);
