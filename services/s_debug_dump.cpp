// The hex dump of a block as level-4 lines of a module, through the output stage.
#include "s_debug_int.h"

#include <cstring>

void s_dbg_dump(int module, const void *addr, int len, const char *title)
{
    S_DBG_SHM *shm = s_dbg_shm();
    // The dump is dropped silently when there is no segment, the service is down, or the module id
    // is out of range.
    if (shm == nullptr || s_dbg_down.load() == 1 || module < 0 || module >= S_DBG_MODULE_MAX)
        return;
    // Dumps are always level-4 lines, so bit 4 of the option word decides whether a module's dump
    // is shown.
    const int level = 4;
    S_DBG_STYLE st;
    s_dbg_lock();
    // The filter and the style are read under the lock; all formatting and output happen after it
    // is released.
    if (module >= 2 && !s_dbg_filter_pass(shm, module, level)) {
        s_dbg_unlock();
        return;
    }
    s_dbg_style_of(shm, module, level, shm->options, &st);
    s_dbg_unlock();
    // With a negative length or a null address, the header and footer are still sent, but no byte
    // rows.
    if (len < 0)
        len = 0;
    const uint8_t *p = static_cast<const uint8_t *>(addr);
    if (p == nullptr)
        len = 0;
    const bool color = (st.options & S_DBG_OPT_COLOR) != 0;
    const int tfg = s_dbg_tag_fg(st.tag_color);
    static const char kEq[] = "===============================================================";
    static const char kDash[] = "---------------------------------------------------------------";
    static_assert(sizeof kEq == 64 && sizeof kDash == 64, "63 characters");

    S_DBG_MSG msg;
    msg.mtype = 1;
    msg.dest = S_DBG_ID_DBG;
    msg.src = module;
    msg.kind = 0;
    // Every line is built in the same `msg.text`, so each emit sends whatever that line has just
    // written.
    auto emit = [&](S_DBG_LINE &l) {
        msg.len = l.len;
        s_dbg_output(&msg);
    };
    // Only the first header line sets the tag background; the later lines keep the terminal's
    // current colours.
    auto head = [&](S_DBG_LINE &l, bool with_bg) {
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
        // The three header lines go out as one message and are cut at `S_DBG_TEXT_SIZE` together.
        S_DBG_LINE l(msg.text, S_DBG_TEXT_SIZE);
        head(l, true);
        l.put("%s\n", kEq);
        head(l, false);
        // The length is printed in hex and decimal: 20 prints "0x14(20)".
        l.put(" DUMP [ADDR:%p, LEN:0x%X(%d)] :  %s\n", addr, static_cast<unsigned>(len), len, title ? title : "");
        head(l, false);
        l.put("%s\n", kDash);
        emit(l);
    }
    // One message per 16 bytes: a length of 20 gives a full row at offset 00000000 and a 4-byte
    // row at 00000010.
    for (int off = 0; off < len; off += 16) {
        S_DBG_LINE l(msg.text, S_DBG_TEXT_SIZE);
        if (color) {
            l.fg(tfg);
            l.put("[%4s:%1d]  ", st.tag, level);
            l.fg(st.text_color);
            l.put("%08X : ", static_cast<unsigned>(off));
        } else {
            l.put("[%4s:%1d]  %08X : ", st.tag, level, static_cast<unsigned>(off));
        }
        for (int i = 0; i < 16 && off + i < len; i++) {
            // " -" splits each row between its eighth and ninth byte.
            if (i == 8)
                l.put(" -");
            l.put(" %02X", p[off + i]);
        }
        l.put("\n");
        emit(l);
    }
    {
        S_DBG_LINE l(msg.text, S_DBG_TEXT_SIZE);
        head(l, false);
        l.put("%s\n", kEq);
        // Colour is reset only in the footer, so the byte rows keep the text colour set before
        // them.
        if (color)
            l.reset();
        emit(l);
    }
}
