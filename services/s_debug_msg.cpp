// Debug messages: sending on the debug queue, and the debug thread that runs commands sent to this
// process's modules.
#include "s_debug_int.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <time.h>

namespace {

// The kernel's message: a long type word, then the record's bytes from `dest` on.
struct KernelMsg {
    long mtype;
    uint8_t data[S_DBG_TEXT_SIZE + 16];
};
// The 16 record bytes that start at `dest` travel as the header ahead of the text.
const int kHeader = 16;

void pause_100ms()
{
    struct timespec ts = {0, 100 * 1000 * 1000};
    // On each interruption the sleep resumes with the time still left.
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}

// Empties the debug queue of every message, whatever its type.
void drain_queue()
{
    KernelMsg scratch;
    for (;;) {
        // Type 0 takes messages of any type; `MSG_NOERROR` cuts an oversized message instead of
        // failing; `IPC_NOWAIT` ends the loop once the queue is empty.
        ssize_t n = msgrcv(s_dbg_msgq_id, &scratch, sizeof scratch.data, 0, IPC_NOWAIT | MSG_NOERROR);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        printf("[DBG :0] delete message from s_dbg_msgq_id=%d\n", s_dbg_msgq_id);
    }
}

} // namespace

int s_dbg_msgsnd(const S_DBG_MSG *msg)
{
    if (msg == nullptr)
        return -1;
    if (msg->len < 0 || msg->len > S_DBG_TEXT_SIZE) {
        printf("[DBG :0] msg->len=%d error at s_dbg_msgsnd()\n", msg->len);
        return -1;
    }
    KernelMsg k;
    k.mtype = msg->mtype;
    memcpy(k.data, &msg->dest, kHeader);
    memcpy(k.data + kHeader, msg->text, static_cast<size_t>(msg->len));
    int rc;
    // A full queue fails at once rather than blocking the logging thread; only interrupted sends
    // are retried.
    while ((rc = msgsnd(s_dbg_msgq_id, &k, static_cast<size_t>(kHeader + msg->len), IPC_NOWAIT)) < 0 &&
           errno == EINTR) {
    }
    if (rc == 0)
        return 0;
    int e = errno;
    printf("[DBG :0] msgsnd() error (errno=%d, error=%s)\n", e, strerror(e));
    // A full queue is emptied of every process's messages so that later sends can get through;
    // this message is still lost.
    if (e == EAGAIN || e == ENOMEM)
        drain_queue();
    return -1;
}

int s_dbg_str_equal(const char *a, const char *b)
{
    // Case-insensitive; a null on either side compares unequal.
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0 ? 1 : 0;
}

void *s_dbg_thread(void *)
{
    prctl(PR_SET_NAME, "s_dbg_thread", 0, 0, 0);
    const int owner = s_dbg_owner_id.load();
    KernelMsg k;
    for (;;) {
        // Blocks until a message whose type equals this process's owner id arrives; messages for
        // other processes stay queued.
        ssize_t n = msgrcv(s_dbg_msgq_id, &k, sizeof k.data, owner, MSG_NOERROR);
        if (n < 0 && errno == EINTR)
            continue;
        // The record is rebuilt from what arrived: zero-filled, len no more than the bytes received,
        // text always terminated.
        S_DBG_MSG msg;
        memset(&msg, 0, sizeof msg);
        if (n >= kHeader) {
            msg.mtype = static_cast<int32_t>(k.mtype);
            memcpy(&msg.dest, k.data, kHeader);
            const int got = static_cast<int>(n) - kHeader;
            memcpy(msg.text, k.data + kHeader, static_cast<size_t>(got));
            msg.text[S_DBG_TEXT_SIZE - 1] = '\0';
            // A claimed length larger than what arrived is trimmed: a record that says 100 but
            // brings 40 text bytes gets len 40.
            if (msg.len < 0 || msg.len > got)
                msg.len = got;
        }
        if (n < kHeader || msg.dest < 1 || msg.dest >= S_DBG_MODULE_MAX || msg.kind < 0 || msg.kind > 4) {
            // Malformed or out-of-range messages are discarded after a short pause, so a stream of
            // them cannot spin the thread.
            pause_100ms();
            continue;
        }
        S_DBG_SHM *shm = s_dbg_shm();
        if (shm == nullptr || s_dbg_down.load() == 1) {
            pause_100ms();
            continue;
        }
        s_dbg_lock();
        const S_DBG_MODULE &m = shm->modules[msg.dest];
        // The console's owner and id are copied under the lock, so the reply below needs no lock.
        const bool mine = m.active == 1 && m.owner == owner && m.cmd_proc != 0;
        const int32_t console_owner = shm->modules[S_DBG_ID_DBG].owner;
        const int32_t console_id = shm->modules[S_DBG_ID_DBG].id;
        s_dbg_unlock();
        // Only procedures that this process registered are ever called.
        S_DBG_CMD_PROC proc = mine ? s_dbg_local_cmd(msg.dest) : nullptr;
        // A command for a module this process does not own is consumed and dropped.
        if (proc == nullptr)
            continue;
        // The kind is saved first, because the procedure receives the record and may change it.
        const int kind = msg.kind;
        proc(&msg);
        // The command's output is flushed before the done reply, so the console sees it first.
        fflush(nullptr);
        // A DONE message gets no reply; others are answered only while the console has an owner.
        if (kind != S_DBG_KIND_DONE && console_owner > 0) {
            S_DBG_MSG done;
            done.mtype = console_owner;
            done.dest = console_id;
            done.src = S_DBG_ID_DBG;
            done.kind = S_DBG_KIND_DONE;
            done.len = 0;
            done.text[0] = '\0';
            s_dbg_msgsnd(&done);
        }
    }
    return nullptr;
}
