// The media tests' fixture and their capture of log lines.
#include "media_fixture.h"

#include "eptdrv.h"
#include "halaudio.h"
#include "polyhandler.h"
#include "s_debug.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_logLock;
std::vector<LogLine> g_logs;
} // namespace

// The log service as these tests see it: every line is kept for the test to inspect.
void s_dbg_print(const char *, const char *, int, int, int module, int level, const char *fmt, ...) {
  char text[300];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  std::lock_guard<std::mutex> lk(g_logLock);
  g_logs.push_back({module, level, text});
}

std::vector<LogLine> captured_logs() {
  std::lock_guard<std::mutex> lk(g_logLock);
  return g_logs;
}

void clear_logs() {
  std::lock_guard<std::mutex> lk(g_logLock);
  g_logs.clear();
}

bool logged(int level, const std::string &text) {
  for (const LogLine &l : captured_logs())
    if (l.level == level && l.module == S_DBG_MOD_SIP && l.text.find(text) != std::string::npos)
      return true;
  return false;
}

void MediaTest::SetUp() {
  sim.select();
  clear_logs();
}

void MediaTest::TearDown() {
  if (eptdrv_fd() != -1)
    eptdrv_close();
  halaudio_close();
  if (poly_fd() != -1)
    poly_exitPolyProc();
  sim.deselect();
}

std::vector<devsim::Call> MediaTest::ioctls(unsigned long request) const {
  std::vector<devsim::Call> out;
  for (const devsim::Call &c : sim.calls())
    if (c.op == devsim::Op::Ioctl && c.request == request)
      out.push_back(c);
  return out;
}

std::vector<devsim::Call> MediaTest::ioctls(devsim::Dev d) const {
  std::vector<devsim::Call> out;
  for (const devsim::Call &c : sim.calls(d))
    if (c.op == devsim::Op::Ioctl)
      out.push_back(c);
  return out;
}
