// The debug console's commands of the VoIP task. They run in the log service's debug thread; replies
// are module-1 lines at level 4, which the service sends to the console.
#include "dbg_sip.h"

#include <cctype>
#include <cstring>

#include "Qel_app.h"
#include "Qel_trace.h"
#include "dbgmain.h"
#include "sip2main.h"
#include "sipipc.h"
#include "sipmain.h"

#define DBG_REPLY(...) S_DBG(S_DBG_ID_DBG, 4, __VA_ARGS__)

namespace {

bool isBlank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

bool wordIs(const char *word, const char *name) { return s_dbg_str_equal(word, name) == 1; }

const char kRule[] = "===============================================================================";
static_assert(sizeof kRule == 80, "79 characters");

} // namespace

void dbg_splitWords(const char *line, DbgWords *w)
{
    w->count = 0;
    const size_t len = line ? strnlen(line, S_DBG_TEXT_SIZE) : 0;
    size_t i = 0;
    while (w->count < DBG_MAX_WORDS) {
        while (i < len && isBlank(line[i]))
            i++;
        if (i == len)
            break;
        char *out = w->word[w->count++];
        size_t n = 0;
        for (; i < len && !isBlank(line[i]); i++)
            if (n < DBG_WORD_SIZE - 1)
                out[n++] = line[i];
        out[n] = '\0';
    }
}

bool dbg_readNumber(const char *word, int64_t lo, int64_t hi, int64_t *out)
{
    const char *p = word;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Digits beyond what a 32-bit word holds put the value out of every range.
    constexpr int64_t cap = int64_t{1} << 40;
    int64_t v = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); p++)
        if (v < cap)
            v = v * 10 + (*p - '0');
    if (negative)
        v = -v;
    if (v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

int sip_cmd_help(const char *)
{
    DBG_REPLY(" <<< HELP >>>");
    DBG_REPLY("%s", kRule);
    for (const SipDbgCmd *c = g_sipDbgCmdTable; c->name != nullptr; c++)
        DBG_REPLY(" %-9s : %s", c->name, c->help);
    DBG_REPLY("%s", kRule);
    return 0;
}

int sip_cmd_stack_trace(const char *line)
{
    DbgWords w;
    dbg_splitWords(line, &w);
    if (w.count == 3) {
        const bool on = wordIs(w.word[2], "on");
        const bool off = wordIs(w.word[2], "off");
        if (wordIs(w.word[1], "call") && (on || off)) {
            g_sipTraceOn = on ? 1 : 0;
            g_callTraceLevel = on ? 1 : 0;
            DBG_REPLY(on ? "SIP Stack Call Message Trace on... ^^)v" : "SIP Stack Call Message Trace off... ^^)v");
            return 0;
        }
        if (wordIs(w.word[1], "reg") && (on || off)) {
            g_sipTraceOn = on ? 1 : 0;
            g_regTraceLevel = on ? 2 : 0;
            DBG_REPLY(on ? "SIP Stack Regist Message Trace on... ^^)v" : "SIP Stack Regist Message Trace off... ^^)v");
            return 0;
        }
    }
    DBG_REPLY("USAGE : %s + [call/reg] [on/off]", w.word[0]);
    return 0;
}

int sip_cmd_msgSize(const char *)
{
    ipcMsgSize();
    return 0;
}

int sip_cmd_sleepFlag(const char *)
{
    DBG_REPLY("regFlag : %02x  (0x00 : non-sleep,  0x01 : sleep)", regFlag.load());
    return 0;
}

int sip_cmd_callState(const char *line)
{
    DbgWords w;
    dbg_splitWords(line, &w);
    if (w.count < 2) {
        CallState();
        RegState();
        return 0;
    }
    // The registration test needs a running stack that registers (none in PA mode, before the
    // bring-up ended or after it failed); the test itself checks again under the supervisor's lock.
    if (s_registrationMode != SIP_MODE || !AppStackUp()) {
        DBG_REPLY("SIP Stack is not running... Register Client Test is refused '_')/");
        return -1;
    }
    RegTest();
    return 0;
}
