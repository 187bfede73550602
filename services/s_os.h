// OS services: scheduling classes, priorities and thread creation with argument checks.
#pragma once
#include <pthread.h>

// Scheduling classes by number.
enum { S_OS_SCHED_OTHER = 0, S_OS_SCHED_FIFO = 1, S_OS_SCHED_RR = 2 };

// 1 when the class and priority were set, 0 otherwise.
int s_os_sched_setscheduler(int pid, int sched, int prio);
// 1 when the thread was created with that stack size, class and priority, 0 otherwise.
int s_os_pthread_create(pthread_t *tid, int stack_size, int sched, int prio, void *(*body)(void *), void *arg);
// Process id of a process with that command name; -1 when none; 0 for a null name.
int s_os_get_pid_by_name(const char *name);
int s_os_stub_a(void);
int s_os_stub_b(void);
