// The file player: ringer driver requests, file loading in chunks, tone file tables, DAC presets.
#include "polyhandler.h"

#include "host.h"

#include "halaudio.h"
#include "s_debug.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <new>

namespace {

// The ringer descriptor that every request in this file reads; -1 while closed. poly_exitPolyProc
// swaps it back to -1, so only one caller gets the open descriptor to close.
std::atomic<int> g_polyFd{-1};
// Loaded again at each playout request, so a handler registered or replaced from another thread
// applies to the next play.
std::atomic<PolySidetoneFn> g_sidetone{nullptr};

// Largest unit of a file load. A smaller file gets a buffer of exactly its own size.
constexpr size_t kChunk = 4096;
// Pause between state checks in poly_exitPolyProc. With kExitChecks at 30, the wait ends after
// about 30 × 100 ms = 3 s, plus the time the status requests take.
constexpr unsigned kExitCheckMs = 100;
// The exit wait runs from the crash handler too: it gives up after this many checks (3 s).
constexpr int kExitChecks = 30;

int fd() { return g_polyFd.load(); }

// Writes all of `len` bytes to the player, continuing short writes and retrying interrupted ones.
ssize_t writeAll(const uint8_t *p, size_t len) {
  // Example: len 4096 and the driver takes 1000 and then 3096 bytes; done goes 1000 → 4096 and
  // 4096 is returned.
  size_t done = 0;
  while (done < len) {
    ssize_t n = devio_write(fd(), p + done, len - done);
    if (n < 0 && errno == EINTR)
      continue;
    // A zero-byte write would loop forever, so it is reported as -1 like a real error. Callers
    // only test for a negative result.
    if (n <= 0)
      return n < 0 ? n : -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Reads once and retries only EINTR. A short read is returned as it is, and 0 means end of file;
// both are left to the caller's loop.
ssize_t readSome(int file, uint8_t *p, size_t len) {
  for (;;) {
    ssize_t n = devio_read(file, p, len);
    if (n < 0 && errno == EINTR)
      continue;
    return n;
  }
}

// The side-tone handler's result is ignored. Any non-zero driver reply, negative or positive,
// becomes -1.
int playRequest(unsigned long code) {
  PolySidetoneFn st = g_sidetone.load();
  if (st != nullptr)
    st(1);
  return devio_ioctl_val(fd(), code, 0) == 0 ? 0 : -1;
}

// Read-modify-write: fetches the whole coefficient block, replaces only words 18, 19 and 21 and
// writes it back, so every other coefficient keeps the driver's value. If the first read fails,
// nothing is written.
void applyDac(uint16_t w18, uint16_t w19, uint16_t w21) {
  RingerDac dac{};
  if (devio_ioctl(fd(), RINGER_IOC_GET_DAC, &dac) < 0) {
    printf("get coeff ioctl call failed\n");
    fflush(stdout);
    return;
  }
  // Each value is cut to 15 bits, e.g. 0x8171 becomes 0x0171 (369).
  dac.word[18] = w18 & 0x7FFF;
  dac.word[19] = w19 & 0x7FFF;
  dac.word[21] = w21 & 0x7FFF;
  // The second read only refreshes dac after the write; its contents are not used. Either failure
  // prints the same message.
  if (devio_ioctl(fd(), RINGER_IOC_SET_DAC, &dac) < 0 || devio_ioctl(fd(), RINGER_IOC_GET_DAC, &dac) < 0) {
    printf("get coeff ioctl call failed\n");
    fflush(stdout);
  }
}

// Indexed [key type][key]: keys 0..9 are the digits, 10 is star and 11 is sharp, as the file names
// show.
const char *const kKeyFiles[4][12] = {
    {"/pgm/tone/keytone/1Set/0.mid", "/pgm/tone/keytone/1Set/1.mid", "/pgm/tone/keytone/1Set/2.mid",
     "/pgm/tone/keytone/1Set/3.mid", "/pgm/tone/keytone/1Set/4.mid", "/pgm/tone/keytone/1Set/5.mid",
     "/pgm/tone/keytone/1Set/6.mid", "/pgm/tone/keytone/1Set/7.mid", "/pgm/tone/keytone/1Set/8.mid",
     "/pgm/tone/keytone/1Set/9.mid", "/pgm/tone/keytone/1Set/star.mid", "/pgm/tone/keytone/1Set/sharp.mid"},
    {"/pgm/tone/keytone/piano/0.mid", "/pgm/tone/keytone/piano/1.mid", "/pgm/tone/keytone/piano/2.mid",
     "/pgm/tone/keytone/piano/3.mid", "/pgm/tone/keytone/piano/4.mid", "/pgm/tone/keytone/piano/5.mid",
     "/pgm/tone/keytone/piano/6.mid", "/pgm/tone/keytone/piano/7.mid", "/pgm/tone/keytone/piano/8.mid",
     "/pgm/tone/keytone/piano/9.mid", "/pgm/tone/keytone/piano/star.mid", "/pgm/tone/keytone/piano/sharp.mid"},
    {"/pgm/tone/keytone/Stereo/0.mid", "/pgm/tone/keytone/Stereo/1.mid", "/pgm/tone/keytone/Stereo/2.mid",
     "/pgm/tone/keytone/Stereo/3.mid", "/pgm/tone/keytone/Stereo/4.mid", "/pgm/tone/keytone/Stereo/5.mid",
     "/pgm/tone/keytone/Stereo/6.mid", "/pgm/tone/keytone/Stereo/7.mid", "/pgm/tone/keytone/Stereo/8.mid",
     "/pgm/tone/keytone/Stereo/9.mid", "/pgm/tone/keytone/Stereo/star.mid",
     "/pgm/tone/keytone/Stereo/sharp.mid"},
    {"/pgm/tone/keytone/raindrop/0.mmf", "/pgm/tone/keytone/raindrop/1.mmf", "/pgm/tone/keytone/raindrop/2.mmf",
     "/pgm/tone/keytone/raindrop/3.mmf", "/pgm/tone/keytone/raindrop/4.mmf", "/pgm/tone/keytone/raindrop/5.mmf",
     "/pgm/tone/keytone/raindrop/6.mmf", "/pgm/tone/keytone/raindrop/7.mmf", "/pgm/tone/keytone/raindrop/8.mmf",
     "/pgm/tone/keytone/raindrop/9.mmf", "/pgm/tone/keytone/raindrop/star.mmf",
     "/pgm/tone/keytone/raindrop/sharp.mmf"},
};

// The index is the ring type given to poly_SelectRingType, 0..20.
const char *const kRingFiles[21] = {
    "/pgm/tone/ringtone/1.mmf",
    "/pgm/tone/ringtone/2.mmf",
    "/pgm/tone/ringtone/A_Sunset_Glow.mid",
    "/pgm/tone/ringtone/Bossabutgo.mid",
    "/pgm/tone/ringtone/Carefree.mid",
    "/pgm/tone/ringtone/CarribeanCruise.mid",
    "/pgm/tone/ringtone/Copacabana.mid",
    "/pgm/tone/ringtone/Dont_Worry.mid",
    "/pgm/tone/ringtone/FreeStyler.mid",
    "/pgm/tone/ringtone/Kindergarten.mid",
    "/pgm/tone/ringtone/LatinaLady.mid",
    "/pgm/tone/ringtone/Let_me_Fly.mid",
    "/pgm/tone/ringtone/May.mid",
    "/pgm/tone/ringtone/Shibuyastreet.mid",
    "/pgm/tone/ringtone/Speeding.mid",
    "/pgm/tone/ringtone/Tango.mid",
    "/pgm/tone/ringtone/WalkingForSpring.mid",
    "/pgm/tone/ringtone/Well-balanced.mid",
    "/pgm/tone/ringtone/A_Ball.mid",         // music on hold
    "/pgm/tone/ringtone/SoundofSpring.mid",  // start music
    "/pgm/tone/ringtone/Stairs.mid",         // end music
};

// The index is the effect type given to poly_SelectProgressType, 0..6.
const char *const kEffectFiles[7] = {
    "/pgm/tone/effecttone/ok.mid",      "/pgm/tone/effecttone/cancel.mid",
    "/pgm/tone/effecttone/error.mid",   "/pgm/tone/effecttone/save.mid",
    "/pgm/tone/effecttone/warning.mid", "/pgm/tone/effecttone/lowbattery.mid",
    "/pgm/tone/effecttone/sms_0.mmf",
};

} // namespace

int poly_fd(void) { return g_polyFd.load(); }

void poly_setSidetoneHandler(PolySidetoneFn fn) { g_sidetone.store(fn); }

int poly_init(void) {
  // A second call returns before the counter reset and the headset preset, so those run once per
  // open.
  if (g_polyFd.load() != -1)
    return 0; // already started: the open ringer is kept
  // Every negative open result is normalised to -1, the value the test above and poly_exitPolyProc
  // look for. The result is 0 whether or not the open succeeded; poly_fd tells the two apart.
  g_polyFd.store(devio_open(DEVIO_RINGER_PATH, O_WRONLY));
  if (g_polyFd.load() < 0)
    g_polyFd.store(-1);
  poly_resetEvents();
  poly_setHeadsetDac();
  return 0;
}

int poly_resetEvents(void) {
  static const char *const kCounters[] = {"cancelPlayEvt", "donePlayEvt", "playEvtDone", "swfifoempty",
                                          "unknownevt"};
  // The counters' files are the telephone's: on a host run they resolve behind the root prefix.
  char dir[256];
  // When the counter directory cannot be resolved, nothing is reset and the result is still 0.
  if (host_path(dir, sizeof dir, DEVIO_RINGER_PROC_DIR) != 0)
    return 0;
  for (const char *name : kCounters) {
    char cmd[320];
    // "echo 0 > " is 9 characters and dir holds at most 255, so with the '/' and the longest name
    // (13) the command is 278 characters and fits the 320-byte cmd.
    snprintf(cmd, sizeof cmd, "echo 0 > %s/%s", dir, name);
    devio_shell(cmd);
  }
  return 0;
}

int poly_writeData(const char *path) {
  // Order: take the audio path, check that the player is idle, open and size the file, announce
  // the size, then stream the file. A failure after this step returns -1 without handing the path
  // back; poly_cancel does that.
  if (halaudio_setMode(HAL_OWNER_PLAYER) != 0) {
    S_DBG(S_DBG_MOD_SIP, 1, "<Poly>  Failed GET_CONTROL");
    return -1;
  }
  uint32_t state = 0;
  if (devio_ioctl(fd(), RINGER_IOC_STATUS, &state) < 0) {
    S_DBG(S_DBG_MOD_SIP, 1, "<Poly>Device ioctl call failed... '_')/");
    return -1;
  }
  // A new size can only be announced to an idle player; a current playout has to be cancelled
  // first.
  if (state != RINGER_IDLE) {
    S_DBG(S_DBG_MOD_SIP, 1, "<Poly>Cannot write file - please cancel current playout first... '_')/");
    return -1;
  }
  // A missing path is never opened.
  int file = path != nullptr ? devio_open(path, O_RDONLY) : -1;
  if (file < 0) {
    S_DBG(S_DBG_MOD_SIP, 1, "<Poly>Can't open %s... '_')/", path != nullptr ? path : "(none)");
    return -1;
  }
  long size = 0;
  // The size goes to the driver as a 32-bit word. Compared as 64-bit: on a 32-bit build every long fits
  // (and a long cast of UINT32_MAX would be -1).
  if (devio_file_size(file, &size) != 0 || size < 0 ||
      static_cast<unsigned long long>(size) > UINT32_MAX) {
    S_DBG(S_DBG_MOD_SIP, 1, "<Poly>Bad file handle... '_')/");
    devio_close(file);
    return -1;
  }
  uint32_t announced = static_cast<uint32_t>(size);
  if (devio_ioctl(fd(), RINGER_IOC_SET_SIZE, &announced) < 0) {
    S_DBG(S_DBG_MOD_SIP, 1, "<Poly>Cannot write file - please cancel current playout first... '_')/");
    devio_close(file);
    return -1;
  }
  // Each load has its own chunk buffer, so loads from different threads never share one.
  const size_t bufSize = static_cast<size_t>(size) < kChunk ? static_cast<size_t>(size) : kChunk;
  // An empty file still gets a one-byte buffer. The loop then sends nothing and the load returns
  // 0.
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[bufSize > 0 ? bufSize : 1]);
  if (!buf) {
    S_DBG(S_DBG_MOD_SIP, 1, "<Poly>Cannot allocate %lu bytes... '_')/", static_cast<unsigned long>(size));
    devio_close(file);
    return -1;
  }
  const size_t want = static_cast<size_t>(size);
  size_t total = 0;
  while (total < want) {
    // Each read asks for at most the bytes still owed, so a file that grew after sizing is cut at
    // the announced size.
    const size_t chunk = want - total < bufSize ? want - total : bufSize;
    ssize_t n = readSome(file, buf.get(), chunk);
    if (n < 0) {
      S_DBG(S_DBG_MOD_SIP, 1, "<Poly>Cannot read %s, errno=%d... '_')/", path, errno);
      devio_close(file);
      return -1;
    }
    // End of file before `want` bytes ends the loop early. The total check after the close turns
    // that into -1.
    if (n == 0)
      break;
    // Only the n bytes just read are written, so a short read gives a short chunk and never sends
    // stale buffer bytes.
    ssize_t w = writeAll(buf.get(), static_cast<size_t>(n));
    if (w < 0) {
      S_DBG(S_DBG_MOD_SIP, 1, "<Ploy>Cannot write data to driver, fd=%d, bytes=%d, errno=%d\n", fd(),
            static_cast<int>(w), errno);
      devio_close(file);
      return -1;
    }
    total += static_cast<size_t>(n);
  }
  devio_close(file);
  if (total != want) {
    // The file shrank while it was read: the driver was promised more than it got.
    S_DBG(S_DBG_MOD_SIP, 1, "<Poly>Cannot read %s, errno=%d... '_')/", path, 0);
    return -1;
  }
  return 0;
}

int poly_play(void) { return playRequest(RINGER_IOC_PLAY); }
int poly_playRepeat(void) { return playRequest(RINGER_IOC_PLAY_REPEAT); }

int poly_cancel(void) {
  // The path goes back to the endpoint only after a successful cancel. A refused cancel leaves the
  // player owning it.
  if (devio_ioctl_val(fd(), RINGER_IOC_CANCEL, 0) != 0) {
    S_DBG(S_DBG_MOD_SIP, 1, "<Ploy>Cannot Cancel Command.. Error : %02x", errno);
    return -1;
  }
  if (halaudio_setMode(HAL_OWNER_EPT) != 0) {
    S_DBG(S_DBG_MOD_SIP, 1, "<Poly>  Failed GET_CONTROL");
    return -1;
  }
  return 0;
}

int poly_exitPolyProc(void) {
  S_DBG(S_DBG_MOD_SIP, 4, "<Poly>Exit Poly Handler during plaing tone or music");
  // The cancel's result is ignored. The wait and the close happen either way, and the function
  // always returns 0.
  poly_cancel();
  // The loop stops at the first state that is neither of the two playing states, at an unreadable
  // state, or after 30 checks.
  for (int checks = 0; checks < kExitChecks; ++checks) {
    uint32_t state = 0;
    if (devio_ioctl(fd(), RINGER_IOC_STATUS, &state) < 0)
      break; // a state that cannot be read counts as idle
    if (state != RINGER_PLAYING_ONCE && state != RINGER_PLAYING_REPEAT)
      break;
    devio_sleep_ms(kExitCheckMs);
    S_DBG(S_DBG_MOD_SIP, 4, "<Poly>Check Exit State... ^^)v");
  }
  // exchange hands the old descriptor to exactly one caller. A concurrent caller gets -1 and
  // closes nothing.
  int f = g_polyFd.exchange(-1);
  if (f >= 0)
    devio_close(f);
  return 0;
}

int poly_Status(void) {
  uint32_t state = 0;
  if (devio_ioctl(fd(), RINGER_IOC_STATUS, &state) < 0) {
    S_DBG(S_DBG_MOD_SIP, 1, "<Poly>poly_Status get Error... ^^)v");
    return -1;
  }
  // The driver's raw state, passed through without checking it against the known states.
  return static_cast<int>(state);
}

const char *poly_SelectDtmf(uint32_t keyType, uint32_t key) {
  if (keyType > 3) {
    S_DBG(S_DBG_MOD_SIP, 1, "<Poly>Invalid Key Type... '_')/");
    return nullptr;
  }
  // Only the type is rejected. An unknown key falls back to key 5, e.g. type 1 key 12 gives
  // piano/5.mid.
  return kKeyFiles[keyType][key <= 11 ? key : 5];
}

const char *poly_SelectRingType(uint32_t ringType) {
  if (ringType > 20) {
    S_DBG(S_DBG_MOD_SIP, 1, "<Poly>Invalid Ring Type... '_')/");
    return nullptr;
  }
  return kRingFiles[ringType];
}

const char *poly_SelectProgressType(uint32_t type) {
  if (type > 6) {
    S_DBG(S_DBG_MOD_SIP, 1, "<Poly>Invalid Progress Tone Type... '_')/");
    return nullptr;
  }
  return kEffectFiles[type];
}

// Each preset writes one value to words 18 and 21 and another to word 19, through applyDac's
// read-modify-write.
void poly_setHeadsetDac(void) { applyDac(369, 447, 369); }
void poly_setHandsetDac(void) { applyDac(553, 670, 553); }
void poly_setRingDac(void) { applyDac(725, 879, 725); }

void poly_printDac(const RingerDac *block) {
  if (block == nullptr)
    return;
  printf("Poly DAC coefficients:\n");
  for (int row = 0; row < 5; ++row) {
    for (int n = 0; n < 5; ++n)
      printf("0x%04x ", block->word[row * 6 + n]);
    printf("\n");
  }
  printf("\n");
  fflush(stdout);
}
