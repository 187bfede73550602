// The VoIP task's layer over the operating system: the two System V message queues (input queue and
// queue to the MMI), queue send and receive, semaphore set-up, local time and millisecond sleep.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <semaphore.h>
#include <sys/types.h>

enum {
    SIP_Q_MAX_DATA = 2048,     // data bytes a queue message carries at most
    SIP_Q_KEY_INPUT = 0xC419,  // requests of the MMI and internal call events
    SIP_Q_KEY_MMI = 0xC41A,    // messages to the MMI
    SIP_Q_COUNT = 2,
    SIP_Q_IN = 0,              // g_sipQid index of the input queue
    SIP_Q_TO_MMI = 1,          // g_sipQid index of the queue to the MMI
};

// Queue ids, filled by SIP_Q_INIT: [0] input queue, [1] queue to the MMI; -1 when not available.
// Written whole: the call thread may re-attach a queue while other threads send on it.
extern std::atomic<int> g_sipQid[SIP_Q_COUNT];
// Queue dump level: messages are dumped on standard output only above 1. 0 after start-up.
extern std::atomic<int> g_sipQueueDump;

// Creates or attaches the queues of keys key .. key+count-1 into g_sipQid[0..count-1]. Returns 0.
int SIP_Q_INIT(key_t key, int count);
// Queue id of the queue with this key, created (mode 0666) or attached; -1 on failure.
int SIP_Q_CREATE(key_t key);
// Sends `len` bytes (cut to 2048) as one message of type 1, never blocking. A queue of g_sipQid that is
// gone (removed, perhaps made anew by its owner) is attached again by its key and the send tried once
// more. 0 sent, -1 not sent.
int SIP_Q_SEND(int qid, const void *data, int len);
// Receives the first message of any type: the buffer is zeroed, then filled with at most `len` data
// bytes. Returns the bytes copied, or -1 when nothing waits (NOWAIT) or the receive failed.
int SIP_Q_RECV_NOWAIT(int qid, void *buf, int len);
int SIP_Q_RECV_WAIT(int qid, void *buf, int len);

// Process-private semaphore with value 1; exits the process (status 1) on failure. Returns 0.
int SIP_SEM_INIT(sem_t *sem);
int SIP_SEM_POST(sem_t *sem);
int SIP_SEM_WAIT(sem_t *sem);
// Local broken-down time into `tm`. Returns 0.
int SIP_GET_LOCALTIME(struct tm *tm);
// Sleeps `ms` milliseconds (below 1000). Returns 0.
int SIP_MSLEEP(int ms);

// Hex dump of a queue message on standard output (at most 256 bytes) while the dump level is above 1.
// `direction`: 1 send, 0 receive (not printed). Returns 0.
int sip_msgDump(int direction, const void *data, int len);

// The one bounded text copy of the task: at most min(dstSize - 1, srcMax) characters of src, stopping at
// a NUL; dst is always terminated. A null src gives an empty text.
void copyText(char *dst, size_t dstSize, const char *src, size_t srcMax);
// copyText into a whole character array, reading at most srcMax characters (by default its size).
template <size_t N>
void copyField(char (&dst)[N], const char *src, size_t srcMax = N)
{
    copyText(dst, N, src, srcMax);
}
