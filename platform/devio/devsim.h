// The driver simulator: answers for the endpoint (/dev/ept0), audio (/dev/halaudio) and ringer
// (/dev/reveriduva, /proc/sys/reveriduva) drivers from state of its own, passes every other file,
// shell command and sleep to the system, and records every call in one ordered sequence with a copy
// of the records that the call passed. Tests inspect that record and the driver state, inject
// endpoint events, failures with a chosen errno, forced results, short writes and the end of a
// ringer playout. Selected in process by select(), or at start-up by devio_init_from_env(). Its
// JSON-lines record (trace_to) is described field by field in the README ("The driver simulator's
// record").
#pragma once
#include "devio.h"
#include "devio_backend.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace devsim {

enum class Dev : uint8_t { Ept, Audio, Ringer, Proc, File, Shell, Sleep };
enum class Op : uint8_t { Open, Close, Ioctl, Read, Write, FileSize, Shell, Sleep };

const char *dev_name(Dev d); // "ept", "halaudio", "ringer", "proc", "file", "shell", "sleep"
const char *op_name(Op o);   // "open", "close", "ioctl", "read", "write", "file_size", "shell", "sleep"

// One recorded call.
struct Call {
  uint64_t seq = 0;
  Dev dev = Dev::File;
  Op op = Op::Open;
  int fd = -1;
  unsigned long request = 0; // ioctl code
  int flags = 0;             // open: the flags as open(2) takes them
  unsigned long arg = 0;     // the ioctl's value argument (0 for a pointer argument); the length
                             // of a read or write; the size a file-size call found
  long result = 0;
  int err = 0;               // errno when result < 0
  std::string text;          // open: the path; shell: the command; program tone: the tone's name
  std::vector<uint8_t> rec;  // the record the ioctl argument points to; the bytes of a write
  std::vector<uint8_t> ref;  // the record a pointer inside `rec` names (value, stream, play, tone...)
  unsigned ms = 0;           // sleep
  // Stream modify: the addresses of the sockets the stream record names ("a.b.c.d:port", "" when
  // the descriptor is closed or the socket not bound or connected).
  std::string rtp_local, rtp_peer, rtcp_local, rtcp_peer;

  unsigned n() const { return static_cast<unsigned>(request & 0xFF); } // request number
};

struct ToneSlot {
  EptToneDef def{};
  std::string name;
};

struct EptState {
  bool open = false;
  unsigned inits = 0;
  EptInitArgs init{};
  uint32_t nextStreamId = 1;
  std::map<uint32_t, EptStreamParam> streams; // last record of each stream
  std::map<uint32_t, uint32_t> attached;      // device -> stream
  std::map<uint32_t, int32_t> parms;          // parameter -> last value (request 1; read by 2)
  std::map<std::pair<uint32_t, int16_t>, int16_t> pairs; // (parameter, index) -> value
  std::map<uint32_t, ToneSlot> tones;
  std::map<uint32_t, uint32_t> loopback;      // stream -> mode
  bool hasSignal = false;
  EptSignalArgs lastSignal{};
  EptTonePlayParam lastPlay{};
  EptRtpStats stats{};                        // what request 3 returns
  bool shutdown = false;
  size_t pendingEvents = 0;
};

struct AudioState {
  bool open = false;
  uint32_t owner = 0;
  std::map<int32_t, std::pair<int32_t, int32_t>> gains; // gain id -> (value 1, value 2)
  std::set<uint32_t> connected;
  uint32_t power = 2;
  bool tableLoaded = false;
  HalTable table{};
};

struct RingerState {
  bool open = false;
  uint32_t state = RINGER_IDLE;
  uint32_t announced = 0;      // size of request 128
  std::vector<uint8_t> bytes;  // file bytes received since request 128
  RingerDac dac{};
  std::map<std::string, long> counters; // /proc/sys/reveriduva/<name>
  std::chrono::steady_clock::time_point onceEnds{}; // end of a play-once playout
};

struct Options {
  bool keepCalls = false;           // true: every call is also kept in memory, for calls() (tests ask)
  size_t maxCalls = 20000;          // calls kept in memory; the oldest are dropped first
  size_t maxBytes = 8u << 20;       // bytes of record copies kept in memory; the oldest calls go first
  size_t maxRingerBytes = 4u << 20; // a longer file fails its write with ENOSPC
  bool realSleep = true;            // false: sleeps are recorded and return at once
};

class Simulator : public DevioBackend {
public:
  explicit Simulator(Options o = Options());
  // Deselects itself; a blocked event read is released (it fails) before the simulator goes.
  ~Simulator() override;
  Simulator(const Simulator &) = delete;
  Simulator &operator=(const Simulator &) = delete;

  // Makes this simulator the seam's back end, or gives the seam back to the system.
  void select();
  void deselect();

  // Writes every later call as one JSON line to `path` (truncated, then appended to), each line with one
  // write(2). False when it cannot be opened.
  bool trace_to(const char *path);

  // The record.
  std::vector<Call> calls() const;
  std::vector<Call> calls(Dev d) const;
  std::vector<Call> calls(Dev d, unsigned long request) const; // the ioctls of one request
  void clear_calls();
  uint64_t dropped_calls() const;

  // Driver state (copies).
  EptState ept() const;
  AudioState audio() const;
  RingerState ringer() const;

  // State set by tests.
  void set_stats(const EptRtpStats &s);
  void set_parm(uint32_t parm, int32_t value);
  void set_power(uint32_t level);
  void set_ringer_state(uint32_t state);
  void set_dac(const RingerDac &dac);

  // Injection. `request` 0 matches every request (or a call that has none); `count` calls are hit.
  // Failures: -1 with errno `err` (a shell command: -1 as system(3) gives when it cannot run).
  void fail(Dev d, Op o, unsigned long request, int err, int count = 1);
  void force(Dev d, Op o, unsigned long request, long result, int count = 1); // no driver action
  // An ioctl that the driver carries out (writing what it writes) and then reports failed with `err`.
  void fail_after(unsigned long request, int err, int count = 1);
  void short_writes(Dev d, size_t max_bytes, int count = 1);
  // Queues one endpoint event (kind, handler token, the kind's record from byte 8); the blocked
  // event read returns it. Events longer than the event buffer are cut to it.
  void inject_event(const void *bytes, size_t len);
  void inject_event(uint32_t kind, uint32_t handler, const void *body, size_t body_len);
  // The ringer's file ends by itself: idle, and the driver's done counters move on.
  void ringer_finish();

  // DevioBackend
  int open(const char *path, int flags) override;
  int close(int fd) override;
  int ioctl(int fd, unsigned long request, unsigned long arg, bool is_ptr) override;
  ssize_t read(int fd, void *buf, size_t len) override;
  ssize_t write(int fd, const void *buf, size_t len) override;
  int file_size(int fd, long *size) override;
  int shell(const char *cmd) override;
  void sleep_ms(unsigned ms) override;

private:
  enum class Kind : uint8_t { Fail, Force, Short, FailAfter };
  struct Fault {
    Dev dev;
    Op op;
    unsigned long request;
    Kind kind;
    long value; // errno, result or byte limit
    int count;
  };

  Dev dev_of(int fd) const;
  // The driver a request code belongs to (by its ioctl group), for a descriptor the seam never opened.
  static Dev dev_of_request(unsigned long request);
  // 1 when the request takes a pointer, 0 when it takes the value itself, -1 when unknown.
  static int takes_pointer(Dev d, unsigned long request);
  std::optional<Fault> take_fault(Dev d, Op o, unsigned long request, Kind k);
  long emit(Call &c); // numbers, stores and writes the call; returns c.result
  int ioctl_ept(Call &c, unsigned long arg, std::unique_lock<std::mutex> &lk);
  int ioctl_audio(Call &c, unsigned long arg);
  int ioctl_ringer(Call &c, unsigned long arg);
  static void sock_addrs(int fd, std::string &local, std::string &peer);

  Options opt_;
  mutable std::mutex mu_;
  std::condition_variable evCv_;
  std::condition_variable idleCv_;
  int readers_ = 0;    // event reads blocked inside
  bool closing_ = false;
  std::deque<Call> calls_;
  uint64_t seq_ = 0;
  uint64_t dropped_ = 0;
  size_t keptBytes_ = 0; // record copies held in calls_
  int trace_ = -1; // the JSON-lines file, appended to
  std::vector<Fault> faults_;
  std::map<int, Dev> fds_; // descriptors the seam opened: devices and files
  EptState ept_;
  AudioState audio_;
  RingerState ringer_;
  std::deque<std::vector<uint8_t>> events_;
  bool selected_ = false;
};

} // namespace devsim

// Selects the simulator when the environment asks for it: VOIP_DEVSIM=1, with the JSON-lines record
// written to the file named by VOIP_DEVSIM_TRACE (when set). The process keeps no record in memory.
// Returns 1 when the simulator is in use, 0 when calls go to the system, -1 when the trace file cannot
// be opened (the system is then used). Host builds only: the telephone's build has no simulator.
int devio_init_from_env(void);
