// The log service as the tests see it: every line is kept, with its routing arguments. Linked into a
// test binary, it takes the place of the service's own s_dbg_print there.
#include "test_support.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "s_debug.h"

namespace {
std::mutex g_logLock;
std::vector<LogLine> g_logs;
} // namespace

void s_dbg_print(const char *, const char *, int, int detail, int module, int level, const char *fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lk(g_logLock);
    g_logs.push_back({detail, module, level, text});
}

std::vector<LogLine> captured_logs()
{
    std::lock_guard<std::mutex> lk(g_logLock);
    return g_logs;
}

std::vector<LogLine> take_logs()
{
    std::lock_guard<std::mutex> lk(g_logLock);
    std::vector<LogLine> out;
    out.swap(g_logs);
    return out;
}

void clear_logs()
{
    std::lock_guard<std::mutex> lk(g_logLock);
    g_logs.clear();
}
