// Inside the log and debug service: process state shared by its source files, and the pure steps
// (line format, filters, ring arithmetic, module record fill) that its unit tests drive directly.
#pragma once
#include "s_debug.h"

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

// Process state.
extern std::atomic<int> s_dbg_owner_id;     // id of the first module this process registered
extern std::atomic<int> s_dbg_down;         // 1 once the service is down in this process
extern std::atomic<uint8_t> s_dbg_local_print; // 1: lines may still be printed after going down

// Procedures of the modules this process registered, by module id.
S_DBG_CMD_PROC s_dbg_local_cmd(int module);
S_DBG_EXIT_PROC s_dbg_local_exit(int module);
void s_dbg_local_clear(int module);

// A one-word relaxed read of a shared-segment word that other processes write.
static inline int32_t s_dbg_peek(const int32_t *p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
static inline uint32_t s_dbg_peek(const uint32_t *p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
// A one-word relaxed write of such a word, for writers that cannot take the segment's lock.
static inline void s_dbg_poke(int32_t *p, int32_t v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }
static inline void s_dbg_poke(uint32_t *p, uint32_t v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }

// Writes bytes on standard output with write(2): safe in a signal handler.
void s_dbg_write_out(const char *p, size_t n);
// Prints "[%02d:%d] text\n" on standard output with write(2); never waits on a lock.
void s_dbg_local_line(int module, int level, const char *text);

// Crash handling: the handler, the crash report (and what it takes at set-up), core pruning.
void s_dbg_sig_handler(int sig, siginfo_t *info, void *ctx);
void s_dbg_report_prepare(void);
void s_dbg_sig_dump(int pid, int sig, siginfo_t *info, void *ctx);
// Removes every regular file named core* in `dir` but the `keep` most recently modified; follows no
// link and enters no sub-folder. Safe in a signal handler. Returns the number of files removed.
int s_dbg_prune_cores(const char *dir, int keep);

// ---- pure steps ----

// Fills the module record `m` from a registration record: id, active 1, tag cut or blank-padded to
// four characters, colours 0..7 kept and others replaced by the defaults, procedure tokens copied.
void s_dbg_module_fill(S_DBG_MODULE *m, const S_DBG_MODULE *reg);

// The capture test: -1 drop the line, 0 not captured (ordinary path), 1 captured.
int s_dbg_capture_test(int module, int level, uint8_t on, uint32_t modules, uint32_t levels);

// The module filter of ordinary lines: modules 0 and 1 always pass; 2..31 need active, the mask bit
// and the level bit in the option word.
bool s_dbg_filter_pass(const S_DBG_SHM *shm, int module, int level);

// What the line format needs of the module and options.
struct S_DBG_STYLE {
    uint32_t options;
    char tag[5];
    int tag_color;
    int text_color;
};
// Time of day for the trailer; valid 0 when it could not be had.
struct S_DBG_TOD {
    int valid, hour, min, sec, msec;
};
// Appends to a bounded line buffer; output past the end is cut, the buffer stays NUL-terminated.
struct S_DBG_LINE {
    char *buf;
    int cap; // bytes, NUL included
    int len = 0;

    S_DBG_LINE(char *b, int c) : buf(b), cap(c) { buf[0] = '\0'; }
    void put(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        if (len >= cap - 1)
            return;
        va_list ap;
        va_start(ap, fmt);
        int n = vsnprintf(buf + len, static_cast<size_t>(cap - len), fmt, ap);
        va_end(ap);
        if (n > 0)
            len += n < cap - 1 - len ? n : cap - 1 - len;
    }
    void fg(int c) { put("%c[3%dm", '\x1b', c); }
    void bg(int c) { put("%c[4%dm", '\x1b', c); }
    void reset() { put("%c[0m", '\x1b'); }
};
// The tag's foreground on its background colour.
static inline int s_dbg_tag_fg(int tag_color) { return tag_color == YELLOW ? BLACK : YELLOW; }
// The style of a module's lines, copied from the segment (the caller holds the service lock).
void s_dbg_style_of(const S_DBG_SHM *shm, int module, int level, uint32_t options, S_DBG_STYLE *st);

// Formats one line into out (300 bytes): tag part, caller's text, optional trailer, bell for level 0,
// colour reset. Returns the number of characters written (at most 299).
int s_dbg_format_line(char *out, const S_DBG_STYLE *st, int detail, int module, int level, const char *func,
                      const char *file, int line, const S_DBG_TOD *tod, const char *text);

// Ring arithmetic on a control record and its data; the caller holds the service lock.
// Check: true when the control is consistent for `size` bytes; otherwise it is reset empty and false.
bool s_dbg_ring_check(S_DBG_RING *r, int size);
// Makes room for a record of len bytes by dropping the oldest whole records: 0 or -1.
int s_dbg_ring_make_room(S_DBG_RING *r, const uint8_t *data, int len);
// Copies len bytes at write_pos (wrapping); room must have been made.
void s_dbg_ring_put(S_DBG_RING *r, uint8_t *data, const char *rec, int len);
// Moves the oldest record into msg (text, len): its length, or -1 when no whole record was there.
int s_dbg_ring_take(S_DBG_RING *r, const uint8_t *data, S_DBG_MSG *msg);
