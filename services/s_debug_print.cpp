// Log lines: capture and module filters, the line format, the output routes and the hex dump.
#include "s_debug_int.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <syslog.h>
#include <unistd.h>

namespace {

const char kEsc = '\x1b';

// Appends to a bounded line buffer; output past the end is cut, the buffer stays NUL-terminated.
struct Line {
    char *buf;
    int cap; // bytes, NUL included
    int len = 0;

    Line(char *b, int c) : buf(b), cap(c) { buf[0] = '\0'; }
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
    void fg(int c) { put("%c[3%dm", kEsc, c); }
    void bg(int c) { put("%c[4%dm", kEsc, c); }
    void reset() { put("%c[0m", kEsc); }
};

int tag_fg(int tag_color) { return tag_color == YELLOW ? BLACK : YELLOW; }
int trailer_fg(int tag_color) { return tag_color == BLUE ? BLACK : BLUE; }

void write_all(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// The style of a module's lines, copied from the segment under the service lock.
void style_of(const S_DBG_SHM *shm, int module, int level, uint32_t options, S_DBG_STYLE *st)
{
    const S_DBG_MODULE &m = shm->modules[module];
    st->options = options;
    memcpy(st->tag, m.tag, 4);
    st->tag[4] = '\0';
    st->tag_color = static_cast<uint32_t>(m.tag_color) <= WHITE ? m.tag_color : BLACK;
    int c = m.level_color[level];
    st->text_color = static_cast<uint32_t>(c) <= WHITE ? c : WHITE;
}

void route(const S_DBG_MSG *msg, uint32_t options);

void time_of_day(S_DBG_TOD *tod)
{
    tod->valid = 0;
    struct timespec ts;
    struct tm tm;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || localtime_r(&ts.tv_sec, &tm) == nullptr)
        return;
    tod->valid = 1;
    tod->hour = tm.tm_hour;
    tod->min = tm.tm_min;
    tod->sec = tm.tm_sec;
    tod->msec = static_cast<int>(ts.tv_nsec / 1000000);
}

} // namespace

void s_dbg_local_line(int module, int level, const char *text)
{
    char out[S_DBG_TEXT_SIZE + 16];
    int n = snprintf(out, sizeof out, "[%02d:%d] %s\n", module, level, text);
    if (n < 0)
        return;
    if (n >= static_cast<int>(sizeof out)) {
        n = sizeof out - 1;
        out[n - 1] = '\n';
    }
    // Buffered output goes first so that lines keep their order; a stream that another thread holds
    // (perhaps the one that crashed) is bypassed rather than waited for.
    if (ftrylockfile(stdout) == 0) {
        fwrite_unlocked(out, 1, static_cast<size_t>(n), stdout);
        fflush_unlocked(stdout);
        funlockfile(stdout);
    } else {
        write_all(STDOUT_FILENO, out, static_cast<size_t>(n));
    }
}

int s_dbg_capture_test(int module, int level, uint8_t on, uint32_t modules, uint32_t levels)
{
    if (on != 1)
        return 0;
    if (level < 0 || level > 4 || module < 0 || module >= S_DBG_MODULE_MAX)
        return -1;
    if (module < 2)
        return 0; // the console's and the services' own lines keep their ordinary routes
    if (!((modules >> module) & 1u) || !((levels >> level) & 1u))
        return -1;
    return 1;
}

bool s_dbg_filter_pass(const S_DBG_SHM *shm, int module, int level)
{
    if (module < 2)
        return true;
    return s_dbg_peek(&shm->modules[module].active) == 1 && ((s_dbg_peek(&shm->module_mask) >> module) & 1u) &&
           ((s_dbg_peek(&shm->options) >> level) & 1u);
}

int s_dbg_format_line(char *out, const S_DBG_STYLE *st, int detail, int module, int level, const char *func,
                      const char *file, int line, const S_DBG_TOD *tod, const char *text)
{
    const bool color = (st->options & S_DBG_OPT_COLOR) != 0;
    Line l(out, S_DBG_TEXT_SIZE);
    if (color) {
        l.bg(st->tag_color);
        l.fg(tag_fg(st->tag_color));
        l.put("[%4s:%1d] ", st->tag, level);
        l.fg(st->text_color);
        l.put("%s\n", text);
    } else {
        l.put("[%4s:%1d] %s\n", st->tag, level, text);
    }
    if (detail == 1 && module != S_DBG_ID_DBG) {
        int items = 0;
        auto lead = [&]() {
            if (items++ == 0) {
                if (color)
                    l.fg(trailer_fg(st->tag_color));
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
    if (level == 0)
        l.put("\a");
    if (color)
        l.reset();
    return l.len;
}

void s_dbg_print(const char *func, const char *file, int line, int detail, int module, int level, const char *fmt,
                 ...)
{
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
        options = (options & ~S_DBG_OPT_COLOR) | S_DBG_OPT_TIME | S_DBG_OPT_FUNC | S_DBG_OPT_FILE;
    } else if (!s_dbg_filter_pass(shm, module, level)) {
        s_dbg_unlock();
        return;
    }
    style_of(shm, module, level, options, &st);
    msg.len = s_dbg_format_line(msg.text, &st, detail, module, level, func, file, line, &tod, text);
    if (cap == 0 && module != S_DBG_ID_DBG && (options & S_DBG_OPT_RING) && msg.len + 1 <= S_DBG_TEXT_SIZE - 1 &&
        s_dbg_ring_reserve(msg.len + 1) == 0)
        s_dbg_ring_put(&shm->ring, shm->ring_data, msg.text, msg.len + 1);
    s_dbg_unlock();

    if (cap == 1)
        syslog(LOG_CRIT, "%s", msg.text);
    else if (s_dbg_down.load() != 1)
        route(&msg, options);
}

void s_dbg_output(const S_DBG_MSG *msg)
{
    S_DBG_SHM *shm = s_dbg_shm();
    if (msg == nullptr || shm == nullptr || s_dbg_down.load() == 1)
        return;
    const uint32_t options = s_dbg_peek(&shm->options);
    route(msg, options);
    if (msg->src != S_DBG_ID_DBG) {
        if (options & S_DBG_OPT_RING) {
            S_DBG_MSG rec;
            rec.len = msg->len + 1;
            if (rec.len >= 1 && rec.len <= S_DBG_TEXT_SIZE - 1) {
                memcpy(rec.text, msg->text, static_cast<size_t>(rec.len - 1));
                rec.text[rec.len - 1] = '\0';
                s_dbg_ring_write(&rec);
            }
        }
    }
}

namespace {

// Console and debug-queue routes of a finished line.
void route(const S_DBG_MSG *msg, uint32_t options)
{
    if (msg->src != S_DBG_ID_DBG) {
        if (options & S_DBG_OPT_CONSOLE)
            fwrite(msg->text, 1, strnlen(msg->text, sizeof msg->text), stdout);
        return;
    }
    S_DBG_MSG out;
    out.mtype = msg->mtype;
    out.dest = msg->dest;
    out.src = msg->src;
    out.kind = S_DBG_KIND_TEXT;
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

void s_dbg_dump(int module, const void *addr, int len, const char *title)
{
    S_DBG_SHM *shm = s_dbg_shm();
    if (shm == nullptr || s_dbg_down.load() == 1 || module < 0 || module >= S_DBG_MODULE_MAX)
        return;
    const int level = 4;
    S_DBG_STYLE st;
    s_dbg_lock();
    if (module >= 2 && !s_dbg_filter_pass(shm, module, level)) {
        s_dbg_unlock();
        return;
    }
    style_of(shm, module, level, shm->options, &st);
    s_dbg_unlock();
    if (len < 0)
        len = 0;
    const uint8_t *p = static_cast<const uint8_t *>(addr);
    if (p == nullptr)
        len = 0;
    const bool color = (st.options & S_DBG_OPT_COLOR) != 0;
    const int tfg = tag_fg(st.tag_color);
    static const char kEq[] = "===============================================================";
    static const char kDash[] = "---------------------------------------------------------------";
    static_assert(sizeof kEq == 64 && sizeof kDash == 64, "63 characters");

    S_DBG_MSG msg;
    msg.mtype = 1;
    msg.dest = S_DBG_ID_DBG;
    msg.src = module;
    msg.kind = 0;
    auto emit = [&](Line &l) {
        msg.len = l.len;
        s_dbg_output(&msg);
    };
    auto head = [&](Line &l, bool with_bg) {
        if (color) {
            if (with_bg)
                l.bg(st.tag_color);
            l.fg(tfg);
            l.put("[%4s:%1d] ", st.tag, level);
            l.fg(st.text_color);
        } else {
            l.put("[%4s:%1d] ", st.tag, level);
        }
    };
    {
        Line l(msg.text, S_DBG_TEXT_SIZE);
        head(l, true);
        l.put("%s\n", kEq);
        head(l, false);
        l.put(" DUMP [ADDR:%p, LEN:0x%X(%d)] :  %s\n", addr, static_cast<unsigned>(len), len, title ? title : "");
        head(l, false);
        l.put("%s\n", kDash);
        emit(l);
    }
    for (int off = 0; off < len; off += 16) {
        Line l(msg.text, S_DBG_TEXT_SIZE);
        if (color) {
            l.fg(tfg);
            l.put("[%4s:%1d]  ", st.tag, level);
            l.fg(st.text_color);
            l.put("%08X : ", static_cast<unsigned>(off));
        } else {
            l.put("[%4s:%1d]  %08X : ", st.tag, level, static_cast<unsigned>(off));
        }
        for (int i = 0; i < 16 && off + i < len; i++) {
            if (i == 8)
                l.put(" -");
            l.put(" %02X", p[off + i]);
        }
        l.put("\n");
        emit(l);
    }
    {
        Line l(msg.text, S_DBG_TEXT_SIZE);
        head(l, false);
        l.put("%s\n", kEq);
        if (color)
            l.reset();
        emit(l);
    }
}

int s_dbg_read_line(char *buf)
{
    if (buf == nullptr)
        return 0;
    int n = 0;
    while (n < S_DBG_TEXT_SIZE - 1) {
        char c;
        ssize_t r = read(STDIN_FILENO, &c, 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || c == '\n' || c == '\r')
            break; // end of input ends the line too
        if (c == '\b') {
            write_all(STDOUT_FILENO, &c, 1);
            if (n > 0)
                n--;
            continue;
        }
        buf[n++] = c;
    }
    buf[n] = '\0';
    return n;
}
