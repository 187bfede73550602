// Log lines: capture and module filters, the line format and the output routes.
#include "s_debug_int.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <syslog.h>
#include <unistd.h>

namespace {

// Any thread may set the tap; readers load it once per line.
std::atomic<S_DBG_TAP> g_tap{nullptr};

void route(const S_DBG_MSG *msg, uint32_t options, int32_t console_owner);

void time_of_day(S_DBG_TOD *tod)
{
    // Stays invalid when the clock or local time fails, and the trailer then leaves out TIME.
    tod->valid = 0;
    struct timespec ts;
    struct tm tm;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || localtime_r(&ts.tv_sec, &tm) == nullptr)
        return;
    tod->valid = 1;
    tod->hour = tm.tm_hour;
    tod->min = tm.tm_min;
    tod->sec = tm.tm_sec;
    // Milliseconds are truncated: a `tv_nsec` of 123999999 gives 123.
    tod->msec = static_cast<int>(ts.tv_nsec / 1000000);
}

} // namespace

void s_dbg_write_out(const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        // An error or a zero-byte write ends the output silently; partial writes continue from
        // where they stopped.
        if (w <= 0)
            return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void s_dbg_style_of(const S_DBG_SHM *shm, int module, int level, uint32_t options, S_DBG_STYLE *st)
{
    const S_DBG_MODULE &m = shm->modules[module];
    st->options = options;
    memcpy(st->tag, m.tag, 4);
    st->tag[4] = '\0';
    // The unsigned cast sends negative colours to the fallback too: BLACK for the tag, WHITE for
    // the text. `level` indexes `level_color`, so callers pass 0..4 only.
    st->tag_color = static_cast<uint32_t>(m.tag_color) <= WHITE ? m.tag_color : BLACK;
    int c = m.level_color[level];
    st->text_color = static_cast<uint32_t>(c) <= WHITE ? c : WHITE;
}

void s_dbg_local_line(int module, int level, const char *text)
{
    // Lines after the service went down come from the crash handler's thread: written with write(2),
    // never through a stream that the interrupted thread may be in the middle of.
    char out[S_DBG_TEXT_SIZE + 16];
    int n = snprintf(out, sizeof out, "[%02d:%d] %s\n", module, level, text);
    if (n < 0)
        return;
    // On truncation `n` is the length it would have had; the line is cut to the buffer and its
    // last byte becomes the newline.
    if (n >= static_cast<int>(sizeof out)) {
        n = sizeof out - 1;
        out[n - 1] = '\n';
    }
    s_dbg_write_out(out, static_cast<size_t>(n));
}

int s_dbg_capture_test(int module, int level, uint8_t on, uint32_t modules, uint32_t levels)
{
    // With capture off every line takes the ordinary path.
    if (on != 1)
        return 0;
    if (level < 0 || level > 4 || module < 0 || module >= S_DBG_MODULE_MAX)
        return -1;
    if (module < 2)
        return 0; // the console's and the services' own lines keep their ordinary routes
    // One bit per module and one per level: modules 0x4 with levels 0x3 captures only module 2 at
    // levels 0 and 1.
    if (!((modules >> module) & 1u) || !((levels >> level) & 1u))
        return -1;
    return 1;
}

bool s_dbg_filter_pass(const S_DBG_SHM *shm, int module, int level)
{
    if (module < 2)
        return true;
    // Relaxed reads without the lock: a fast pre-check that may see a stale value. Level 3 needs
    // bit 3 of the option word.
    return s_dbg_peek(&shm->modules[module].active) == 1 && ((s_dbg_peek(&shm->module_mask) >> module) & 1u) &&
           ((s_dbg_peek(&shm->options) >> level) & 1u);
}

int s_dbg_format_line(char *out, const S_DBG_STYLE *st, int detail, int module, int level, const char *func,
                      const char *file, int line, const S_DBG_TOD *tod, const char *text)
{
    const bool color = (st->options & S_DBG_OPT_COLOR) != 0;
    // The line is cut at `S_DBG_TEXT_SIZE` bytes, NUL included.
    S_DBG_LINE l(out, S_DBG_TEXT_SIZE);
    if (color) {
        l.bg(st->tag_color);
        l.fg(s_dbg_tag_fg(st->tag_color));
        l.put("[%4s:%1d] ", st->tag, level);
        l.fg(st->text_color);
        l.put("%s\n", text);
    } else {
        l.put("[%4s:%1d] %s\n", st->tag, level, text);
    }
    if (detail == 1 && module != S_DBG_ID_DBG) {
        int items = 0;
        // The first item is indented nine spaces, the width of "[tag :n] ", so the trailer sits
        // under the text; later items follow after ", ".
        auto lead = [&]() {
            if (items++ == 0) {
                if (color)
                    l.fg(st->tag_color == BLUE ? BLACK : BLUE);
                l.put("         ");
            } else {
                l.put(", ");
            }
        };
        if ((st->options & S_DBG_OPT_TIME) && tod && tod->valid) {
            lead();
            l.put("TIME=%02d:%02d:%02d.%03d", tod->hour, tod->min, tod->sec, tod->msec);
        }
        if (st->options & S_DBG_OPT_FUNC) {
            lead();
            l.put("FUNC=%s", func ? func : "");
        }
        if (st->options & S_DBG_OPT_FILE) {
            lead();
            l.put("FILE=%s:%d", file ? file : "", line);
        }
        if (items > 0)
            l.put("\n");
    }
    // Level-0 lines end with a terminal bell.
    if (level == 0)
        l.put("\a");
    if (color)
        l.reset();
    // The length excludes the NUL.
    return l.len;
}

void s_dbg_set_tap(S_DBG_TAP tap) { g_tap.store(tap); }

void s_dbg_print(const char *func, const char *file, int line, int detail, int module, int level, const char *fmt,
                 ...)
{
    // The tap sees every line's text, including lines that capture or the filter drops below.
    if (S_DBG_TAP tap = g_tap.load(std::memory_order_relaxed)) {
        char seen[S_DBG_TEXT_SIZE];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(seen, sizeof seen, fmt, ap);
        va_end(ap);
        tap(func, detail, module, level, seen);
    }
    // The capture settings are read once, so one line is judged against a single snapshot.
    const int cap = s_dbg_capture_test(module, level, s_dbg_capture_on.load(std::memory_order_relaxed),
                                       s_dbg_capture_modules.load(std::memory_order_relaxed),
                                       s_dbg_capture_levels.load(std::memory_order_relaxed));
    if (cap < 0)
        return;

    char text[S_DBG_TEXT_SIZE];
    S_DBG_SHM *shm = s_dbg_shm();
    if (s_dbg_down.load() == 1 || shm == nullptr) {
        // Down: a plain local line, only when the crash handler found logging in use. Never set up (no
        // segment in this process): a plain local line too, so that its failures still show.
        if (s_dbg_down.load() == 1 ? s_dbg_local_print.load() != 1
                                   : (level < 0 || level > 4 || module < 0 || module >= S_DBG_MODULE_MAX))
            return;
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
        s_dbg_local_line(module, level, text);
        return;
    }
    if (level < 0 || level > 4 || module < 0 || module >= S_DBG_MODULE_MAX)
        return;
    // Lines that the module filter rejects are dropped before any lock is taken.
    if (cap == 0 && !s_dbg_filter_pass(shm, module, level))
        return;

    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    S_DBG_TOD tod{};
    // The clock is read only when the trailer will show it: captured lines always get TIME, and
    // ordinary lines only under the TIME option.
    if (detail == 1 && module != S_DBG_ID_DBG && (cap == 1 || (s_dbg_peek(&shm->options) & S_DBG_OPT_TIME)))
        time_of_day(&tod);

    S_DBG_MSG msg;
    msg.mtype = 1;
    msg.dest = S_DBG_ID_DBG;
    msg.src = module;
    msg.kind = 0;

    // One hold of the lock: the exact filter, the module's style, the line, and its ring record.
    S_DBG_STYLE st;
    s_dbg_lock();
    uint32_t options = shm->options;
    if (cap == 1) {
        // Captured lines get no colour and the full trailer, since they go to syslog rather than
        // to a terminal.
        options = (options & ~S_DBG_OPT_COLOR) | S_DBG_OPT_TIME | S_DBG_OPT_FUNC | S_DBG_OPT_FILE;
    } else if (!s_dbg_filter_pass(shm, module, level)) {
        s_dbg_unlock();
        return;
    }
    s_dbg_style_of(shm, module, level, options, &st);
    const int32_t console_owner = shm->modules[S_DBG_ID_DBG].owner;
    msg.len = s_dbg_format_line(msg.text, &st, detail, module, level, func, file, line, &tod, text);
    // The ring record holds the text plus its NUL and is written only when `s_dbg_ring_reserve`
    // returns 0; captured lines and the debug module's lines are never stored.
    if (cap == 0 && module != S_DBG_ID_DBG && (options & S_DBG_OPT_RING) && msg.len + 1 <= S_DBG_TEXT_SIZE - 1 &&
        s_dbg_ring_reserve(msg.len + 1) == 0)
        s_dbg_ring_put(&shm->ring, shm->ring_data, msg.text, msg.len + 1);
    s_dbg_unlock();

    // Syslog and routing happen after the unlock; a service that went down meanwhile gets no
    // routing.
    if (cap == 1)
        syslog(LOG_CRIT, "%s", msg.text);
    else if (s_dbg_down.load() != 1)
        route(&msg, options, console_owner);
}

void s_dbg_output(const S_DBG_MSG *msg)
{
    S_DBG_SHM *shm = s_dbg_shm();
    if (msg == nullptr || shm == nullptr || s_dbg_down.load() == 1)
        return;
    // Lock-free reads, as this is called without the service lock (the dump calls it after
    // unlocking).
    const uint32_t options = s_dbg_peek(&shm->options);
    route(msg, options, s_dbg_peek(&shm->modules[S_DBG_ID_DBG].owner));
    if (msg->src != S_DBG_ID_DBG) {
        if (options & S_DBG_OPT_RING) {
            S_DBG_MSG rec;
            rec.len = msg->len + 1;
            // Only a record whose text plus NUL fits within `S_DBG_TEXT_SIZE - 1` is stored; a
            // `len` of -1 gives 0 and is skipped.
            if (rec.len >= 1 && rec.len <= S_DBG_TEXT_SIZE - 1) {
                memcpy(rec.text, msg->text, static_cast<size_t>(rec.len - 1));
                rec.text[rec.len - 1] = '\0';
                s_dbg_ring_write(&rec);
            }
        }
    }
}

namespace {

// Console and debug-queue routes of a finished line. Module-1 lines go to the debug queue only while
// module 1 has an owner (a debug console process): nobody else reads them, and left there they would
// fill the queue until no command reached any process.
void route(const S_DBG_MSG *msg, uint32_t options, int32_t console_owner)
{
    // Lines from other modules go only to standard output, and only under the CONSOLE option.
    if (msg->src != S_DBG_ID_DBG) {
        if (options & S_DBG_OPT_CONSOLE)
            fwrite(msg->text, 1, strnlen(msg->text, sizeof msg->text), stdout);
        return;
    }
    if (console_owner <= 0)
        return;
    S_DBG_MSG out;
    out.mtype = msg->mtype;
    out.dest = msg->dest;
    out.src = msg->src;
    out.kind = S_DBG_KIND_TEXT;
    // The length sent includes the NUL, which is forced at the last byte.
    out.len = msg->len + 1;
    if (out.len < 0 || out.len > S_DBG_TEXT_SIZE) {
        printf("[DBG :0] msg->len=%d error at s_dbg_msgsnd()\n", out.len);
        return;
    }
    memcpy(out.text, msg->text, static_cast<size_t>(out.len));
    out.text[out.len > 0 ? out.len - 1 : 0] = '\0';
    s_dbg_msgsnd(&out);
}

} // namespace

int s_dbg_read_line(char *buf)
{
    if (buf == nullptr)
        return 0;
    int n = 0;
    // At most `S_DBG_TEXT_SIZE - 1` characters are stored, so `buf` needs `S_DBG_TEXT_SIZE` bytes.
    while (n < S_DBG_TEXT_SIZE - 1) {
        char c;
        ssize_t r = read(STDIN_FILENO, &c, 1);
        if (r < 0 && errno == EINTR)
            continue;
        // An empty line and end of input both return 0.
        if (r <= 0 || c == '\n' || c == '\r')
            break; // end of input ends the line too
        // A backspace is echoed and removes the last character, if there is one; it is never
        // stored.
        if (c == '\b') {
            s_dbg_write_out(&c, 1);
            if (n > 0)
                n--;
            continue;
        }
        buf[n++] = c;
    }
    buf[n] = '\0';
    return n;
}
