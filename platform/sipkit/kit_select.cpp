// Select engine: descriptors with callbacks, the wake-up pipe, the engine mutex, timers, dispatch.
#include "kit_internal.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

// Engine state shared by the functions below. It holds the descriptor sets the caller copies for
// its own select(), a fixed table of read callbacks, a fixed timer table and the wake-up pipe
// whose read end stays in the read set.
struct RvSelectEngine {
    std::mutex mutex;  // guards the descriptor sets and the pipe write
    // Only RvSelectLock/RvSelectUnlock check this flag. selectAddFd, selectRemoveFd and the
    // suspension update in dispatch take the mutex even when it is false.
    bool hasMutex = true;
    fd_set rd{};
    fd_set wr{};
    fd_set ex{};
    // Highest of pipeRead and every registered descriptor; recomputeMax refreshes it after each
    // add and remove.
    int maxFd = -1;
    int pipeRead = -1;
    int pipeWrite = -1;
    // Set by dispatch when any callback returns false. RvSelectCopyFdSets then reports only the
    // pipe, so sockets wait one round.
    bool suspended = false;  // a descriptor callback ran out of resources

    struct FdEntry {
        int fd = -1;
        sipkit::FdCallback onRead;
    };
    // With all 16 slots taken, selectAddFd returns false.
    static constexpr size_t kMaxFds = 16;
    FdEntry fds[kMaxFds];

    struct Timer {
        uint32_t id = 0;  // 0: free
        std::chrono::steady_clock::time_point due;
        sipkit::TimerCallback cb;
    };
    static constexpr size_t kMaxTimers = 64;
    Timer timers[kMaxTimers];
    // Skips 0 on wrap, because 0 marks a free timer slot and is timerStart's failure value.
    uint32_t nextTimerId = 1;

    std::function<void()> transactionPump;
    // Lets RvSelectGetThreadEngine reject a thread bound to an earlier engine, even if a new
    // engine reuses the freed address.
    uint32_t serial = 0;  // does not repeat (within 2^32 engines), unlike the address of an engine built anew
};

namespace sipkit {

namespace {
// Set only by selectBindThread, so each thread sees just the engine it bound itself.
thread_local RvSelectEngine* t_engine = nullptr;
thread_local uint32_t t_engineSerial = 0;
std::atomic<uint32_t> g_nextSerial{1};  // 32 bits: lock-free on the 32-bit target
std::atomic<bool> g_moduleUp{false};
// The engine of the stack now built; a thread's engine counts only while it is this one, so a
// thread never reaches the engine of a stack destroyed meanwhile.
std::atomic<RvSelectEngine*> g_liveEngine{nullptr};

// Starts from pipeRead because the pipe is always in the read set; free slots hold -1 and never
// raise the maximum.
void recomputeMax(RvSelectEngine* e) {
    e->maxFd = e->pipeRead;
    for (auto& f : e->fds)
        if (f.fd > e->maxFd) e->maxFd = f.fd;
}
}  // namespace

// The pipe is non-blocking. A full pipe makes RvSelectNotify fail instead of blocking, and the
// drain loop in dispatch ends with EAGAIN instead of hanging.
RvSelectEngine* selectCreate(bool withMutex) {
    auto* e = new RvSelectEngine;
    e->hasMutex = withMutex;
    e->serial = g_nextSerial++;
    int p[2];
    if (pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) {
        delete e;
        return nullptr;
    }
    e->pipeRead = p[0];
    e->pipeWrite = p[1];
    FD_ZERO(&e->rd);
    FD_ZERO(&e->wr);
    FD_ZERO(&e->ex);
    FD_SET(e->pipeRead, &e->rd);
    e->maxFd = e->pipeRead;
    return e;
}

// Clears only the calling thread's binding. Other threads keep a stale t_engine, but g_liveEngine
// no longer matches it, so RvSelectGetThreadEngine refuses them. The compare-exchange leaves a
// different live engine untouched.
void selectDestroy(RvSelectEngine* e) {
    if (!e) return;
    if (t_engine == e) t_engine = nullptr;
    RvSelectEngine* expected = e;
    g_liveEngine.compare_exchange_strong(expected, nullptr);
    close(e->pipeRead);
    close(e->pipeWrite);
    delete e;
}

bool selectAddFd(RvSelectEngine* e, int fd, FdCallback onRead) {
    // fd_set holds only indexes 0 to FD_SETSIZE-1, so a larger descriptor would make FD_SET write
    // outside the set.
    if (fd < 0 || fd >= FD_SETSIZE) return false;
    std::lock_guard<std::mutex> l(e->mutex);
    // Nothing checks for duplicates: the same fd added twice takes two slots, and both callbacks
    // run on each readable event.
    for (auto& f : e->fds) {
        if (f.fd < 0) {
            f.fd = fd;
            f.onRead = std::move(onRead);
            FD_SET(fd, &e->rd);
            recomputeMax(e);
            return true;
        }
    }
    return false;
}

// Clears every slot holding fd. An fd that was never added leaves the table as it was.
void selectRemoveFd(RvSelectEngine* e, int fd) {
    std::lock_guard<std::mutex> l(e->mutex);
    for (auto& f : e->fds) {
        if (f.fd == fd) {
            FD_CLR(fd, &e->rd);
            f.fd = -1;
            f.onRead = nullptr;
        }
    }
    recomputeMax(e);
}

// No mutex here. A negative delay counts as 0, so the timer fires on the next dispatch. The result
// is 0 when all 64 slots are busy.
uint32_t timerStart(RvSelectEngine* e, int32_t ms, TimerCallback cb) {
    for (auto& t : e->timers) {
        if (t.id == 0) {
            t.id = e->nextTimerId++;
            // Example: a timer given id 0xFFFFFFFF leaves nextTimerId at 0, which is reset to 1.
            if (e->nextTimerId == 0) e->nextTimerId = 1;
            t.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
            t.cb = std::move(cb);
            return t.id;
        }
    }
    return 0;
}

void timerCancel(RvSelectEngine* e, uint32_t id) {
    if (!e || id == 0) return;
    for (auto& t : e->timers)
        if (t.id == id) {
            t.id = 0;
            t.cb = nullptr;
        }
}

void selectSetTransactionPump(RvSelectEngine* e, std::function<void()> pump) { e->transactionPump = std::move(pump); }

// Also makes e the live engine for every thread. A thread bound to an earlier engine then fails
// RvSelectGetThreadEngine.
void selectBindThread(RvSelectEngine* e) {
    t_engine = e;
    t_engineSerial = e->serial;
    g_liveEngine = e;
}

void selectSetModuleUp(bool up) { g_moduleUp = up; }

}  // namespace sipkit

using namespace sipkit;

// Module down or no live engine gives RV_ERROR_UNKNOWN. A calling thread not bound to the live
// engine, by pointer and serial, gives RV_ERROR_OUTOFRESOURCES.
RvStatus RvSelectGetThreadEngine(RvSelectEngine** engine) {
    if (!engine) return RV_ERROR_NULLPTR;
    *engine = nullptr;
    RvSelectEngine* live = g_liveEngine.load();
    if (!g_moduleUp || !live) return RV_ERROR_UNKNOWN;
    if (t_engine != live || t_engineSerial != live->serial) return RV_ERROR_OUTOFRESOURCES;
    *engine = t_engine;
    return RV_OK;
}

void RvSelectLock(RvSelectEngine* e) {
    if (e && e->hasMutex) e->mutex.lock();
}

void RvSelectUnlock(RvSelectEngine* e) {
    if (e && e->hasMutex) e->mutex.unlock();
}

// While suspended, only the pipe is reported. The caller's select then wakes for a notify or its
// timeout, not for readable sockets.
RvStatus RvSelectCopyFdSets(RvSelectEngine* e, fd_set* rd, fd_set* wr, fd_set* ex, int* maxFd) {
    if (!e || !rd || !wr || !ex || !maxFd) return RV_ERROR_NULLPTR;
    if (e->suspended) {
        FD_ZERO(rd);
        FD_ZERO(wr);
        FD_ZERO(ex);
        FD_SET(e->pipeRead, rd);
        *maxFd = e->pipeRead;
        return RV_OK;
    }
    *rd = e->rd;
    *wr = e->wr;
    *ex = e->ex;
    *maxFd = e->maxFd;
    return RV_OK;
}

int RvSelectGetNotifyWriteFd(RvSelectEngine* e) { return e ? e->pipeWrite : -1; }

// Sends a zero record (type 0, no action) only to wake the select. A full pipe gives
// RV_ERROR_UNKNOWN; any other write result is reported as RV_OK.
RvStatus RvSelectNotify(RvSelectEngine* e) {
    if (!e) return RV_ERROR_NULLPTR;
    RvSelectNotifyRecord rec{0, 0, 0};
    RvSelectLock(e);
    ssize_t n = write(e->pipeWrite, &rec, sizeof rec);
    int err = errno;
    RvSelectUnlock(e);
    if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) return RV_ERROR_UNKNOWN;
    return RV_OK;
}

// Runs under the kit lock. Only the read set is used, with read callbacks first, then expired
// timers, then the transaction pump.
RvStatus SELI_DispatchEvents(RvSelectEngine* e, fd_set* rd, fd_set* wr, fd_set* ex, int selectResult) {
    if (!e) return RV_ERROR_NULLPTR;
    (void)wr;
    (void)ex;
    KitGuard g;
    bool exhausted = false;
    if (selectResult > 0 && rd) {
        if (FD_ISSET(e->pipeRead, rd)) {
            // Drain the wake-up records; type 0 carries no action.
            RvSelectNotifyRecord rec[16];
            // Reads up to 16 records at a time until the non-blocking pipe is empty and read
            // returns -1.
            while (read(e->pipeRead, rec, sizeof rec) > 0) {
            }
        }
        for (auto& f : e->fds) {
            if (f.fd >= 0 && FD_ISSET(f.fd, rd) && f.onRead) {
                FdCallback cb = f.onRead;  // the callback may remove its own descriptor
                // Any callback reporting exhaustion suspends the sockets for the next round. In
                // that round the copied set holds only the pipe, so no callback runs, exhausted
                // stays false and the suspension lifts again.
                if (!cb(f.fd)) exhausted = true;
            }
        }
    }
    {
        // Out of resources: the next iteration serves only the wake-up pipe (and the timers).
        std::lock_guard<std::mutex> l(e->mutex);
        e->suspended = exhausted;
    }
    // Expired timers, earliest first; a callback may start new timers.
    auto now = std::chrono::steady_clock::now();
    // Picks the earliest due timer on each pass. Example: timers due 10 ms and 5 ms ago fire in
    // that order. now is fixed before the loop, so a timer a callback starts with 0 ms waits for
    // the next dispatch.
    for (;;) {
        RvSelectEngine::Timer* next = nullptr;
        for (auto& t : e->timers)
            if (t.id != 0 && t.due <= now && (!next || t.due < next->due)) next = &t;
        if (!next) break;
        TimerCallback cb = std::move(next->cb);
        // The slot is freed before the call, so the callback may cancel, or start a timer in, the
        // very slot.
        next->id = 0;
        next->cb = nullptr;
        if (cb) cb();
    }
    if (e->transactionPump) e->transactionPump();
    return RV_OK;
}

// -1 means no timer is pending; an overdue timer gives 0, so the caller polls without waiting.
RvInt32 RvSelectNextTimerMs(RvSelectEngine* e) {
    if (!e) return -1;
    KitGuard g;
    auto now = std::chrono::steady_clock::now();
    int64_t best = -1;
    for (auto& t : e->timers) {
        if (t.id == 0) continue;
        int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now).count();
        if (ms < 0) ms = 0;
        if (best < 0 || ms < best) best = ms;
    }
    return static_cast<RvInt32>(best);
}
