// The media tests' fixture.
#include "media_fixture.h"

#include "eptdrv.h"
#include "halaudio.h"
#include "polyhandler.h"
#include "s_debug.h"

// Only lines from the SIP debug module are searched. The level must match exactly, but the text
// may appear anywhere in the line, so a fragment of a longer message also counts.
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

// The driver and the player are closed only while their handles are still open, so tests that
// already exited them are not closed twice. The simulator is deselected last, after every close
// has been recorded.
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
