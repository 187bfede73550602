// The stack thread's select step and the manual-registration wake-up, in place of the kit's own
// select loop: the wait follows the telephone's battery rule, never the next kit timer.
#include "Qel_seli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/select.h>
#include <unistd.h>

#include "Qel_app.h"
#include "sip2main.h"

std::atomic<int32_t> g_regManualFlag{0};

namespace {
// The stack thread's engine, published at every iteration for seli_Notify in the call thread.
std::atomic<RvSelectEngine *> s_publishedEngine{nullptr};
} // namespace

long SELI_WaitMicroseconds(uint8_t sleepFlag)
{
    return sleepFlag == 1 ? 30L * 1000000L + 10000L : 500000L;
}

RvStatus SELI_Select(void)
{
    RvSelectEngine *engine = nullptr;
    const RvStatus rv = RvSelectGetThreadEngine(&engine);
    if (rv != RV_OK || !engine)
        return rv != RV_OK ? rv : RV_ERROR_OUTOFRESOURCES;
    s_publishedEngine = engine;

    fd_set rd, wr, ex;
    int maxFd = -1;
    RvSelectLock(engine);
    const RvStatus crv = RvSelectCopyFdSets(engine, &rd, &wr, &ex, &maxFd);
    RvSelectUnlock(engine);
    if (crv != RV_OK)
        return crv;

    const long us = SELI_WaitMicroseconds(regFlag.load());
    struct timeval tv;
    tv.tv_sec = us / 1000000L;
    tv.tv_usec = us % 1000000L;
    const int n = select(maxFd + 1, &rd, &wr, &ex, &tv);
    if (n < 0) {
        // Interrupted or failed: nothing is ready, timers still run.
        FD_ZERO(&rd);
        FD_ZERO(&wr);
        FD_ZERO(&ex);
    }
    return SELI_DispatchEvents(engine, &rd, &wr, &ex, n < 0 ? 0 : n);
}

namespace {
// One wake-up record into the published engine's pipe; a full pipe wakes the thread as well.
RvStatus wakeStackThread(RvSelectEngine *engine, bool report)
{
    RvStatus result = RV_OK;
    RvSelectLock(engine);
    const RvSelectNotifyRecord rec{0, 0, 0};
    const int fd = RvSelectGetNotifyWriteFd(engine);
    if (fd >= 0 && write(fd, &rec, sizeof rec) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (report) {
            printf("seli_Notify: Would have been blocked writing to a pipe, error=%s\n", strerror(errno));
            fflush(stdout);
        }
        result = RV_ERROR_UNKNOWN;
    }
    RvSelectUnlock(engine);
    return result;
}
} // namespace

RvStatus seli_Notify(void)
{
    RvSelectEngine *engine = s_publishedEngine.load();
    if (!engine)
        return RV_ERROR_UNKNOWN;
    // The flag first: the stack thread's turn that the record wakes must find it set.
    g_regManualFlag = 1;
    return wakeStackThread(engine, true);
}

RvStatus seli_Wake(void)
{
    RvSelectEngine *engine = s_publishedEngine.load();
    return engine ? wakeStackThread(engine, false) : RV_ERROR_UNKNOWN;
}
