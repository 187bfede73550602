// The log lines as the tests see them: every line handed to the log service is kept, with its routing
// arguments, through the service's own line observer. Linked into a test binary, it starts capturing
// before the first test.
#include "test_support.h"

#include <mutex>

#include "s_debug.h"

namespace {
std::mutex g_logLock;
std::vector<LogLine> g_logs;

void keep(const char *func, int detail, int module, int level, const char *text)
{
    std::lock_guard<std::mutex> lk(g_logLock);
    g_logs.push_back({detail, module, level, text, func != nullptr ? func : ""});
}

const bool g_tapped = (s_dbg_set_tap(keep), true);
} // namespace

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
