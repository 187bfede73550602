// Interim OS services: plain thread creation.
#include "s_os.h"

int s_os_sched_setscheduler(int, int, int) { return 1; }

int s_os_pthread_create(pthread_t *tid, int, int, int, void *(*body)(void *), void *arg)
{
    if (tid == nullptr || body == nullptr)
        return 0;
    return pthread_create(tid, nullptr, body, arg) == 0 ? 1 : 0;
}

int s_os_get_pid_by_name(const char *name) { return name ? -1 : 0; }
int s_os_stub_a(void) { return 1; }
int s_os_stub_b(void) { return 1; }
