// Message queues, semaphores, local time and sleep of the VoIP task.
#include "porting.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>

#include "s_debug.h"

std::atomic<int> g_sipQid[SIP_Q_COUNT] = {{-1}, {-1}};
std::atomic<int> g_sipQueueDump{0};

namespace {

// A queue message as it lies in the queue: the kernel's type word, then the data.
struct QueueMsg {
    long mtype;
    uint8_t data[SIP_Q_MAX_DATA];
};

key_t s_qKey[SIP_Q_COUNT];            // key of each g_sipQid entry, for re-attaching
std::atomic<bool> s_rxErrorLogged{false};
std::atomic<bool> s_txErrorLogged[SIP_Q_COUNT];

// One receive area per receive operation: the NOWAIT form (start wait, then call thread) and the
// WAIT form (call thread only) never run in two threads at once.
QueueMsg s_rxNowait;
QueueMsg s_rxWait;

// The g_sipQid entry that holds qid, or -1. The receive looks up -1 too (its queue could not be attached
// again yet); a sender's -1 names no queue.
int entryOf(int qid)
{
    for (int i = 0; i < SIP_Q_COUNT; i++)
        if (g_sipQid[i].load() == qid && s_qKey[i] != 0)
            return i;
    return -1;
}

// Attaches entry i's queue anew by its key (created when its owner has not made it yet); the new id.
int reattach(int i)
{
    int fresh = msgget(s_qKey[i], IPC_CREAT | 0666);
    g_sipQid[i] = fresh;
    return fresh;
}

// A receive failed for another reason than "no message" (the queue was removed, or its id is bad):
// pause 100 ms so the caller never spins, log once per run of failures and attach the queue anew by
// its key, so that the next receive on g_sipQid uses the new id.
void recvFailed(int qid, int err)
{
    if (!s_rxErrorLogged.exchange(true))
        S_DBG(S_DBG_MOD_SIP, 1, "<VoIP>Queue receive error (qid : %d, %s), attaching the queue again", qid,
              strerror(err));
    SIP_MSLEEP(100);
    const int i = entryOf(qid);
    if (i >= 0)
        reattach(i); // quietly: the failure was logged once
}

int receiveInto(QueueMsg &area, int qid, void *buf, int len, int flags, const char *bigLine)
{
    if (buf != nullptr && len > 0)
        memset(buf, 0, static_cast<size_t>(len));
    ssize_t n = msgrcv(qid, &area, sizeof area.data, 0, MSG_NOERROR | flags);
    if (n < 0) {
        int err = errno;
        if (err != ENOMSG && err != EINTR)
            recvFailed(qid, err);
        return -1;
    }
    s_rxErrorLogged = false;
    if (g_sipQueueDump > 1)
        sip_msgDump(0, area.data, static_cast<int>(n));
    if (buf == nullptr || len < 0)
        return -1;
    if (n > len) {
        S_DBG(S_DBG_MOD_SIP, 4, "%s", bigLine);
        n = len;
    }
    memcpy(buf, area.data, static_cast<size_t>(n));
    return static_cast<int>(n);
}

} // namespace

int SIP_Q_CREATE(key_t key)
{
    int qid = msgget(key, IPC_CREAT | IPC_EXCL | 0666);
    if (qid >= 0)
        return qid;
    qid = msgget(key, IPC_CREAT | 0666);
    if (qid < 0) {
        S_DBG(S_DBG_MOD_SIP, 1, "<VoIP>Queue Create Fail... '_')/");
        return -1;
    }
    S_DBG(S_DBG_MOD_SIP, 4, "<VoIP>Queue is already Created by S2M Task.. (qid : %d)", qid);
    return qid;
}

int SIP_Q_INIT(key_t key, int count)
{
    for (int i = 0; i < count && i < SIP_Q_COUNT; i++) {
        s_qKey[i] = key + i;
        int qid = SIP_Q_CREATE(key + i);
        g_sipQid[i] = qid;
        if (qid == -1)
            S_DBG(S_DBG_MOD_SIP, 0, "<VoIP>ERROR! Queue Init Fali..  '_')/");
        S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>Queue Init Succeed..  ^^)v   (%d -> %d)", i, qid);
    }
    g_sipQueueDump = 0;
    return 0;
}

int SIP_Q_SEND(int qid, const void *data, int len)
{
    if (data == nullptr || len < 0)
        return -1;
    if (g_sipQueueDump > 1)
        sip_msgDump(1, data, len);
    if (len > SIP_Q_MAX_DATA)
        len = SIP_Q_MAX_DATA;
    QueueMsg msg; // this call's own buffer: safe from every thread at once
    msg.mtype = 1;
    memcpy(msg.data, data, static_cast<size_t>(len));
    if (msgsnd(qid, &msg, static_cast<size_t>(len), IPC_NOWAIT) == 0) {
        if (const int i = entryOf(qid); i >= 0 && s_txErrorLogged[i].load())
            s_txErrorLogged[i] = false;
        return 0;
    }
    // The queue is gone (its owner, e.g. the MMI after a restart, removed and made it anew): attach it
    // by its key and send once more. Logged once for each run of such failures.
    const int err = errno;
    const int i = qid >= 0 ? entryOf(qid) : -1;
    if (i < 0 || (err != EIDRM && err != EINVAL))
        return -1;
    if (!s_txErrorLogged[i].exchange(true))
        S_DBG(S_DBG_MOD_SIP, 1, "<VoIP>Queue send error (qid : %d, %s), attaching the queue again", qid, strerror(err));
    const int fresh = reattach(i);
    if (fresh < 0 || fresh == qid)
        return -1;
    return msgsnd(fresh, &msg, static_cast<size_t>(len), IPC_NOWAIT) == 0 ? 0 : -1;
}

int SIP_Q_RECV_NOWAIT(int qid, void *buf, int len)
{
    return receiveInto(s_rxNowait, qid, buf, len, IPC_NOWAIT, "msgrcv() is received BIG SIZE MSG in NOWAIT QUEUE");
}

int SIP_Q_RECV_WAIT(int qid, void *buf, int len)
{
    return receiveInto(s_rxWait, qid, buf, len, 0, "msgrcv() is received BIG SIZE MSG in WAIT QUEUE");
}

void copyText(char *dst, size_t dstSize, const char *src, size_t srcMax)
{
    if (dst == nullptr || dstSize == 0)
        return;
    size_t n = 0;
    while (src != nullptr && n + 1 < dstSize && n < srcMax && src[n] != '\0') {
        dst[n] = src[n];
        n++;
    }
    dst[n] = '\0';
}

int SIP_SEM_INIT(sem_t *sem)
{
    if (sem == nullptr || sem_init(sem, 0, 1) != 0) {
        printf("\nsem_init() - error !");
        fflush(stdout);
        exit(1);
    }
    return 0;
}

int SIP_SEM_POST(sem_t *sem)
{
    sem_post(sem);
    return 0;
}

int SIP_SEM_WAIT(sem_t *sem)
{
    sem_wait(sem);
    return 0;
}

int SIP_GET_LOCALTIME(struct tm *tm)
{
    time_t now = time(nullptr);
    localtime_r(&now, tm);
    return 0;
}

int SIP_MSLEEP(int ms)
{
    if (ms < 0)
        return 0;
    struct timespec ts = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
    return 0;
}

int sip_msgDump(int, const void *data, int len)
{
    if (g_sipQueueDump <= 1 || data == nullptr || len <= 0)
        return 0;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    int n = len > 256 ? 256 : len;
    for (int row = 0; row * 16 < n; row++) {
        printf("\n<VoIP> +%02x | ", row);
        int base = row * 16;
        for (int i = 0; i < 16; i++) {
            if (base + i < n)
                printf("%02x ", p[base + i]);
            else
                printf("   ");
        }
        printf("|");
        for (int i = 0; i < 16; i++) {
            if (base + i < n)
                printf("%c", p[base + i] >= 32 && p[base + i] <= 126 ? p[base + i] : '.');
            else
                printf(" ");
        }
        printf("|");
    }
    printf("\n");
    return 0;
}
