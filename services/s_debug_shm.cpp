// Set-up of the service in a process: the semaphore, the debug queue, the shared segment, the service
// lock and the module registry.
#include "s_debug_int.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>

// Each is set elsewhere. s_dbg_msgq_id stays -1 until init_objects has attached the segment.
std::atomic<uint32_t> s_dbg_capture_modules{0};
std::atomic<uint32_t> s_dbg_capture_levels{0};
std::atomic<uint8_t> s_dbg_capture_on{0};
int s_dbg_msgq_id = -1;

// The module id of the first module this process registered; 0 means none yet. It is copied into
// the owner field of each module entry this process registers.
std::atomic<int> s_dbg_owner_id{0};
std::atomic<int> s_dbg_down{0};
std::atomic<uint8_t> s_dbg_local_print{0};

namespace {

// Indexed by module id. segment_fill copies each tag into that module's entry, with at most four
// characters used.
const char *const kTags[S_DBG_MODULE_MAX] = {
    "NULL", "DBG",  "IPC",  "TMR",  "STRT", "CFGD", "DH",   "WLAN", "M_08", "M_09", "M_10",
    "M_11", "M_12", "M_13", "M_14", "M_15", "CFG",  "MMI",  "SIP",  "S2M",  "UPGR", "PA",
    "LM",   "WEB",  "M_24", "M_25", "M_26", "M_27", "M_28", "M_29", "M_30", "M_31"};
// Default colours per level, used when a segment is filled and as the fallback in
// s_dbg_module_fill.
const int32_t kLevelColors[5] = {RED, MAGENTA, YELLOW, GREEN, CYAN};

std::mutex g_service_mutex; // guards the once-only set-up
// The first result and errno are kept, so every later s_dbg_init call repeats the outcome without
// retrying.
bool g_init_done = false;
int g_init_result = 0;
int g_init_errno = 0;

int g_sem_id = -1;
// Stored only after the segment is filled; s_dbg_shm loads it with acquire ordering.
std::atomic<S_DBG_SHM *> g_shm{nullptr};

// A thread counts its nested takes of the lock: only the outermost take does the semaphore operation,
// and unlock releases only a lock that this thread really took.
thread_local int t_lock_depth = 0;
thread_local bool t_locked = false;

// Procedures handed in through tokens, and the procedures of the modules this process registered.
std::mutex g_token_mutex;
// Entry token-1 holds the procedure for that token. Entries are never cleared.
S_DBG_CMD_PROC g_cmd_tokens[S_DBG_MODULE_MAX];
S_DBG_EXIT_PROC g_exit_tokens[S_DBG_MODULE_MAX];
// Indexed by module id, holding the procedures this process resolved for its own modules.
std::atomic<S_DBG_CMD_PROC> g_mod_cmd[S_DBG_MODULE_MAX];
std::atomic<S_DBG_EXIT_PROC> g_mod_exit[S_DBG_MODULE_MAX];

// Returns a 1-based token. The first procedure added gets token 1, and adding the same procedure
// again returns its existing token. A null procedure or a full table gives 0.
template <typename P> uint32_t add_token(P *table, P proc)
{
    if (proc == nullptr)
        return 0;
    std::lock_guard<std::mutex> g(g_token_mutex);
    for (int i = 0; i < S_DBG_MODULE_MAX; i++) {
        if (table[i] == proc)
            return static_cast<uint32_t>(i + 1);
        if (table[i] == nullptr) {
            table[i] = proc;
            return static_cast<uint32_t>(i + 1);
        }
    }
    return 0;
}

template <typename P> P find_token(P *table, uint32_t token)
{
    // Token 0 or above S_DBG_MODULE_MAX gives null, as does a token whose slot is still empty.
    if (token == 0 || token > S_DBG_MODULE_MAX)
        return nullptr;
    std::lock_guard<std::mutex> g(g_token_mutex);
    return table[token - 1];
}

int sem_op(int op)
{
    struct sembuf sb;
    sb.sem_num = 0;
    sb.sem_op = static_cast<short>(op);
    // With SEM_UNDO, the kernel reverses this process's semaphore changes when it exits, so a
    // process that dies holding the lock releases it.
    sb.sem_flg = SEM_UNDO;
    int rc;
    while ((rc = semop(g_sem_id, &sb, 1)) < 0 && errno == EINTR) {
    }
    return rc;
}

// Called only by the process that created the segment.
void segment_fill(S_DBG_SHM *shm)
{
    // A new segment is all zeroes (the ring bytes and reserved areas included); set what is not zero.
    shm->console_pid = 0;
    shm->options = 0;
    shm->module_mask = 0;
    shm->ring = S_DBG_RING{0, 0, S_DBG_RING_SIZE, 0, S_DBG_RING_SIZE};
    for (int m = 0; m < S_DBG_MODULE_MAX; m++) {
        S_DBG_MODULE &r = shm->modules[m];
        r.id = m;
        r.active = 0;
        memset(r.tag, 0, sizeof r.tag);
        memcpy(r.tag, kTags[m], strlen(kTags[m]));
        r.tag_color = BLACK;
        memcpy(r.level_color, kLevelColors, sizeof r.level_color);
        r.cmd_proc = 0;
        r.exit_proc = 0;
        r.owner = 0;
    }
}

// The set-up steps after the crash handling; returns 0 or -1 with errno set.
int init_objects()
{
    bool sem_created = false;
    // IPC_EXCL tells whether this call created the semaphore; only the creator sets it to 1, the
    // unlocked value.
    g_sem_id = semget(S_DBG_KEY, 1, IPC_CREAT | IPC_EXCL | 0777);
    if (g_sem_id >= 0) {
        sem_created = true;
        // The fourth argument is the union itself: some ABIs pass unions differently from an int.
        union semun {
            int val;
            struct semid_ds *buf;
            unsigned short *array;
        } arg;
        arg.val = 1;
        if (semctl(g_sem_id, 0, SETVAL, arg) < 0) {
            int e = errno;
            semctl(g_sem_id, 0, IPC_RMID);
            g_sem_id = -1;
            errno = e;
            return -1;
        }
    } else if (errno == EEXIST) {
        g_sem_id = semget(S_DBG_KEY, 1, IPC_CREAT | 0777);
        if (g_sem_id < 0)
            return -1;
    } else {
        return -1;
    }

    // The semaphore is held while the queue and segment are created and the segment filled, so
    // another process never attaches a half-filled segment.
    if (sem_op(-1) < 0) {
        int e = errno;
        if (sem_created)
            semctl(g_sem_id, 0, IPC_RMID);
        g_sem_id = -1;
        errno = e;
        return -1;
    }

    bool q_created = false;
    int qid = msgget(S_DBG_KEY, IPC_CREAT | IPC_EXCL | 0777);
    if (qid >= 0)
        q_created = true;
    else if (errno == EEXIST)
        qid = msgget(S_DBG_KEY, IPC_CREAT | 0777);

    S_DBG_SHM *shm = nullptr;
    bool shm_created = false;
    int shm_id = -1;
    if (qid >= 0) {
        shm_id = shmget(S_DBG_KEY, sizeof(S_DBG_SHM), IPC_CREAT | IPC_EXCL | 0777);
        if (shm_id >= 0)
            shm_created = true;
        else if (errno == EEXIST)
            shm_id = shmget(S_DBG_KEY, sizeof(S_DBG_SHM), IPC_CREAT | 0777);
        if (shm_id >= 0) {
            void *p = shmat(shm_id, nullptr, 0);
            if (p != reinterpret_cast<void *>(-1))
                shm = static_cast<S_DBG_SHM *>(p);
        }
    }

    // The semaphore is released before it is removed, and errno from the failing step is restored
    // for the caller.
    if (shm == nullptr) { // unwind what this call created; other processes' objects stay
        int e = errno;
        if (shm_created)
            shmctl(shm_id, IPC_RMID, nullptr);
        if (q_created)
            msgctl(qid, IPC_RMID, nullptr);
        sem_op(+1);
        if (sem_created)
            semctl(g_sem_id, 0, IPC_RMID);
        g_sem_id = -1;
        errno = e;
        return -1;
    }
    // The segment is filled and g_shm published before the release, so other threads and processes
    // see a complete segment.
    if (shm_created)
        segment_fill(shm);
    s_dbg_msgq_id = qid;
    g_shm.store(shm);
    sem_op(+1);
    return 0;
}

} // namespace

S_DBG_SHM *s_dbg_shm(void) { return g_shm.load(std::memory_order_acquire); }

// Runs the set-up once per process under the mutex, installing the signal handling before the
// shared objects. Returns 0 or -1 with errno set.
int s_dbg_init(void)
{
    std::lock_guard<std::mutex> g(g_service_mutex);
    if (g_init_done) {
        if (g_init_result != 0)
            errno = g_init_errno;
        return g_init_result;
    }
    g_init_done = true;
    s_dbg_signal_init();
    g_init_result = init_objects();
    g_init_errno = g_init_result != 0 ? errno : 0;
    if (g_init_result != 0)
        errno = g_init_errno;
    return g_init_result;
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer cannot see the ordering a System V semaphore gives: tell it what the lock orders.
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
static char g_tsan_sem_sync;
static void tsan_acquire() { __tsan_acquire(&g_tsan_sem_sync); }
static void tsan_release() { __tsan_release(&g_tsan_sem_sync); }
#else
static void tsan_acquire() {}
static void tsan_release() {}
#endif

void s_dbg_lock(void)
{
    // The depth is counted even when there is no semaphore or segment, so each unlock still pairs
    // with a lock. If semop fails, t_locked stays false and the matching unlock releases nothing.
    if (t_lock_depth++ > 0 || g_sem_id < 0 || s_dbg_shm() == nullptr)
        return;
    t_locked = sem_op(-1) == 0;
    if (t_locked)
        tsan_acquire();
}

void s_dbg_unlock(void)
{
    // An unlock with no lock held does nothing.
    if (t_lock_depth == 0 || --t_lock_depth > 0)
        return;
    if (t_locked) {
        t_locked = false;
        tsan_release();
        sem_op(+1);
    }
}

uint32_t s_dbg_cmd_token(S_DBG_CMD_PROC proc) { return add_token(g_cmd_tokens, proc); }
uint32_t s_dbg_exit_token(S_DBG_EXIT_PROC proc) { return add_token(g_exit_tokens, proc); }

S_DBG_CMD_PROC s_dbg_local_cmd(int module)
{
    return module >= 0 && module < S_DBG_MODULE_MAX ? g_mod_cmd[module].load() : nullptr;
}

S_DBG_EXIT_PROC s_dbg_local_exit(int module)
{
    return module >= 0 && module < S_DBG_MODULE_MAX ? g_mod_exit[module].load() : nullptr;
}

void s_dbg_local_clear(int module)
{
    if (module >= 0 && module < S_DBG_MODULE_MAX) {
        g_mod_cmd[module].store(nullptr);
        g_mod_exit[module].store(nullptr);
    }
}

// The casts turn negative colours into large values, so anything outside 0..WHITE falls back. For
// example, tag_color -1 becomes BLACK, and tag "AB" becomes "AB  ".
void s_dbg_module_fill(S_DBG_MODULE *m, const S_DBG_MODULE *reg)
{
    m->id = reg->id;
    m->active = 1;
    m->tag_color = static_cast<uint32_t>(reg->tag_color) <= WHITE ? reg->tag_color : BLACK;
    for (int i = 0; i < 5; i++)
        m->level_color[i] =
            static_cast<uint32_t>(reg->level_color[i]) <= WHITE ? reg->level_color[i] : kLevelColors[i];
    // The tag is read within its five bytes: at most four characters, blank-padded.
    size_t n = strnlen(reg->tag, 4);
    memcpy(m->tag, reg->tag, n);
    memset(m->tag + n, ' ', 4 - n);
    m->tag[4] = '\0';
}

// Returns 0, or an error number directly: EINVAL for a bad registration, ENXIO when the service is
// not set up, or pthread_create's result. It never returns -1. Tokens are resolved before the lock
// is taken.
int s_dbg_module_init(const S_DBG_MODULE *reg)
{
    if (reg == nullptr || reg->id <= 0 || reg->id >= S_DBG_MODULE_MAX)
        return EINVAL;
    S_DBG_SHM *shm = s_dbg_shm();
    if (shm == nullptr)
        return ENXIO;
    const int id = reg->id;
    S_DBG_CMD_PROC cmd = find_token(g_cmd_tokens, reg->cmd_proc);
    S_DBG_EXIT_PROC ex = find_token(g_exit_tokens, reg->exit_proc);

    s_dbg_lock();
    S_DBG_MODULE *m = &shm->modules[id];
    s_dbg_module_fill(m, reg);

    // Checked under the service lock. Only the first registration in a process takes ownership and
    // starts the debug thread.
    if (s_dbg_owner_id.load() == 0) {
        s_dbg_owner_id.store(id);
        // Commands left for an earlier instance of this process are dropped unread.
        struct {
            long mtype;
            uint8_t data[316];
        } scratch;
        for (;;) {
            // Receives only messages whose type equals the module id. MSG_NOERROR truncates
            // oversized ones rather than failing. The loop ends at the first error other than
            // EINTR, which includes the empty queue under IPC_NOWAIT.
            ssize_t n = msgrcv(s_dbg_msgq_id, &scratch, sizeof scratch.data, id, IPC_NOWAIT | MSG_NOERROR);
            if (n < 0 && errno != EINTR)
                break;
        }
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        size_t stack = 32 * 1024;
        if (stack < static_cast<size_t>(PTHREAD_STACK_MIN))
            stack = PTHREAD_STACK_MIN;
        pthread_attr_setstacksize(&attr, stack);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t tid;
        int rc = pthread_create(&tid, &attr, s_dbg_thread, nullptr);
        pthread_attr_destroy(&attr);
        // The lock is released before the error number is returned.
        if (rc != 0) {
            s_dbg_unlock();
            return rc;
        }
    }
    g_mod_cmd[id].store(cmd);
    g_mod_exit[id].store(ex);
    m->owner = s_dbg_owner_id.load();
    // The segment keeps the token, or 0 when it resolved to no procedure; the procedure pointer
    // itself stays in this process's tables.
    m->cmd_proc = cmd ? reg->cmd_proc : 0;
    m->exit_proc = ex ? reg->exit_proc : 0;
    s_dbg_unlock();
    return 0;
}
