// The log and debug service shared by all processes of the telephone.
//
// The processes meet under one System V key: a one-semaphore set (the service lock), the debug queue and
// the control segment S_DBG_SHM with the option word, the module mask, 32 module records and the log ring.
// Call order in a process: s_dbg_init, then s_dbg_module_init for each module it owns, then s_dbg_print
// from any thread.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#define S_DBG_KEY 0x5101

// Log module ids.
enum {
    S_DBG_ID_NULL = 0, // the log and OS services' own lines
    S_DBG_ID_DBG = 1,  // output to the debug console
    S_DBG_ID_SIP = 18, // the VoIP task
    S_DBG_MOD_NULL = S_DBG_ID_NULL,
    S_DBG_MOD_DBG = S_DBG_ID_DBG,
    S_DBG_MOD_SIP = S_DBG_ID_SIP,
    S_DBG_MODULE_MAX = 32,
};

// The option word.
enum : uint32_t {
    S_DBG_OPT_LEVEL = 0x1F, // bit n: level n is logged for modules 2 to 31
    S_DBG_OPT_COLOR = 0x100,
    S_DBG_OPT_TIME = 0x200,
    S_DBG_OPT_FUNC = 0x400,
    S_DBG_OPT_FILE = 0x800,
    S_DBG_OPT_RING = 0x1000,
    S_DBG_OPT_CONSOLE = 0x4000,
};

// ANSI colour numbers.
enum { BLACK = 0, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE };

// Kinds of debug message.
enum { S_DBG_KIND_CMD = 1, S_DBG_KIND_DONE = 2, S_DBG_KIND_TEXT = 3 };

#define S_DBG_TEXT_SIZE 300
#define S_DBG_RING_SIZE 524288

// The debug-queue message. On the queue the type word is followed by 16 + len bytes: dest to text.
struct S_DBG_MSG {
    int32_t mtype; // owner id of the destination process (1: the debug console process)
    int32_t dest;  // destination module
    int32_t src;   // source module
    int32_t kind;  // S_DBG_KIND_*
    int32_t len;   // bytes of text in use, NUL included (0..300)
    char text[S_DBG_TEXT_SIZE];
};
static_assert(sizeof(S_DBG_MSG) == 320, "S_DBG_MSG is 320 bytes");
static_assert(offsetof(S_DBG_MSG, len) == 16 && offsetof(S_DBG_MSG, text) == 20, "S_DBG_MSG layout");

// A module's command procedure (called with the received message) and exit procedure.
typedef int (*S_DBG_CMD_PROC)(S_DBG_MSG *msg);
typedef int (*S_DBG_EXIT_PROC)(void);

// One module record; its first 48 bytes are the registration record given to s_dbg_module_init.
// cmd_proc and exit_proc hold 32-bit tokens from s_dbg_cmd_token / s_dbg_exit_token, never addresses:
// the procedures stay in the registering process, and only that process calls them.
struct S_DBG_MODULE {
    int32_t id;
    int32_t active;
    char tag[5];
    uint8_t pad[3];
    int32_t tag_color;
    int32_t level_color[5];
    uint32_t cmd_proc;
    uint32_t exit_proc;
    uint8_t reserved[400];
    int32_t owner; // owner id of the registering process; 0 when none
};
static_assert(sizeof(S_DBG_MODULE) == 452, "S_DBG_MODULE is 452 bytes");
static_assert(offsetof(S_DBG_MODULE, tag) == 8 && offsetof(S_DBG_MODULE, tag_color) == 16 &&
                  offsetof(S_DBG_MODULE, level_color) == 20 && offsetof(S_DBG_MODULE, cmd_proc) == 40 &&
                  offsetof(S_DBG_MODULE, exit_proc) == 44 && offsetof(S_DBG_MODULE, owner) == 448,
              "S_DBG_MODULE layout");

// Control of the shared log ring.
struct S_DBG_RING {
    int32_t read_pos; // first byte of the oldest record
    int32_t write_pos;
    int32_t size;
    int32_t used;
    int32_t free;
};
static_assert(sizeof(S_DBG_RING) == 20, "S_DBG_RING is 20 bytes");

// The shared control segment.
struct S_DBG_SHM {
    int32_t console_pid; // pid of the debug console process; 0 when none
    uint32_t options;
    uint32_t module_mask; // bit m: module m may log (tested for m >= 2)
    S_DBG_MODULE modules[S_DBG_MODULE_MAX];
    uint8_t reserved1[400];
    S_DBG_RING ring;
    uint8_t reserved2[400];
    uint8_t ring_data[S_DBG_RING_SIZE];
};
static_assert(sizeof(S_DBG_SHM) == 539584, "S_DBG_SHM is 539,584 bytes");
static_assert(offsetof(S_DBG_SHM, options) == 4 && offsetof(S_DBG_SHM, module_mask) == 8 &&
                  offsetof(S_DBG_SHM, modules) == 12 && offsetof(S_DBG_SHM, ring) == 14876 &&
                  offsetof(S_DBG_SHM, ring_data) == 15296,
              "S_DBG_SHM layout");

// Capture filter, written by the MMI's filter request: while s_dbg_capture_on is exactly 1, only lines
// whose module bit (modules 2..31) and level bit are set are logged, and they go to syslog.
extern std::atomic<uint32_t> s_dbg_capture_modules;
extern std::atomic<uint32_t> s_dbg_capture_levels;
extern std::atomic<uint8_t> s_dbg_capture_on;

// Id of the debug queue in this process; -1 before set-up.
extern int s_dbg_msgq_id;

// Sets the service up in this process: 0 when the process may log, -1 (errno set) when a step failed.
// Later calls return the first call's result.
int s_dbg_init(void);
// Registers a module: 0; 22 for a null record or an id outside 1..31; the thread library's error number
// when the debug thread cannot start; ENXIO when the service is not set up in this process.
int s_dbg_module_init(const S_DBG_MODULE *reg);
// Tokens for the registration record's cmd_proc / exit_proc (0 for a null procedure).
uint32_t s_dbg_cmd_token(S_DBG_CMD_PROC proc);
uint32_t s_dbg_exit_token(S_DBG_EXIT_PROC proc);
// The service lock (one System V semaphore shared by all processes).
void s_dbg_lock(void);
void s_dbg_unlock(void);
// The shared segment as attached in this process; null when the service is not set up.
S_DBG_SHM *s_dbg_shm(void);

// The one log call: caller's function, source file, line, detail flag (1 asks for the trailer),
// module id (0..31), level (0..4), printf format and arguments.
void s_dbg_print(const char *func, const char *file, int line, int detail, int module, int level,
                 const char *fmt, ...) __attribute__((format(printf, 7, 8)));

// A process-local observer of every line handed to s_dbg_print, before any filter: the caller's function,
// detail flag, module, level and formatted text (cut to 299 characters). Null removes it. For tests and
// tools.
typedef void (*S_DBG_TAP)(const char *func, int detail, int module, int level, const char *text);
void s_dbg_set_tap(S_DBG_TAP tap);

// Log from the calling function with the detail trailer: S_DBG(module, level, fmt, ...).
#define S_DBG(module, level, ...) s_dbg_print(__func__, __FILE_NAME__, __LINE__, 1, (module), (level), __VA_ARGS__)

// Sends a finished line (src, text) on its routes: console, ring, or for module 1 the debug queue.
void s_dbg_output(const S_DBG_MSG *msg);
// Hex dump of a block as level-4 lines of a module.
void s_dbg_dump(int module, const void *addr, int len, const char *title);
// Ring operations: reserve (caller holds the lock), append a record of msg->len bytes (NUL counted),
// take out the oldest record.
int s_dbg_ring_reserve(int len);
int s_dbg_ring_write(const S_DBG_MSG *msg);
int s_dbg_ring_read(S_DBG_MSG *msg);
// Reads one line from standard input into a 300-byte buffer; returns its number of characters.
int s_dbg_read_line(char *buf);

// Sends a message on the debug queue without waiting: 0 queued, -1 otherwise.
int s_dbg_msgsnd(const S_DBG_MSG *msg);
// 1 when both strings are non-null and equal ignoring case.
int s_dbg_str_equal(const char *a, const char *b);
// The process's debug thread body: runs the debug commands addressed to this process.
void *s_dbg_thread(void *arg);

// Crash handling, installed by s_dbg_init; and the service stop that the handler runs.
int s_dbg_signal_init(void);
int s_dbg_exit(void);
