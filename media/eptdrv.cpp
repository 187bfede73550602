// Endpoint driver client: request records built on the stack, one ioctl each, and the event thread.
#include "eptdrv.h"

#include "devio.h"
#include "halaudio.h"
#include "s_os.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>

namespace {

// Each public call packs its arguments into a record on the stack and issues one ioctl on the
// endpoint descriptor, passing pointers as devio tokens; results collapse to 0 or -1. eptdrv_open
// opens the device once, starts the event thread and the audio driver, then sends init;
// eptdrv_close undoes this after its shutdown request ends the thread's read. The event thread
// reads one event at a time into g_eventBuf and hands it to eptdrv_handleEvent, which turns the
// handler token back into a function and calls it on the buffer's own bytes. Audio routing and
// hardware gains go to halaudio instead of the endpoint.
std::atomic<int> g_eptFd{-1};
pthread_t g_eptThread;
// Set only when the thread started, so eptdrv_close joins only a thread that exists.
bool g_eptThreadRunning = false;

// The event buffer belongs to the event thread; it outlives each event until the next read.
EptEventBuf g_eventBuf;

// FIFO priority and stack size in bytes of the event thread.
constexpr int kEventThreadPrio = 54;
constexpr int kEventThreadStack = 32768;

// Any non-zero result of devio_ioctl becomes -1.
int req(unsigned long code, void *rec) { return devio_ioctl(g_eptFd.load(), code, rec) == 0 ? 0 : -1; }

// The readers and the writer use memcpy because fields sit at byte offsets that need not be
// aligned; byte order is the host's.
uint32_t rd32(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
uint16_t rd16(const uint8_t *p) {
  uint16_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
void wr32(uint8_t *p, uint32_t v) { memcpy(p, &v, sizeof v); }

} // namespace

void eptdrv_handleEvent(EptEventBuf &ev) {
  uint8_t *buf = reinterpret_cast<uint8_t *>(&ev);
  // Kinds 0 to 4 are handled, with 2 to 4 all handled as packets; a zero token is dropped before
  // the lookup.
  if (ev.kind > 4 || ev.handler == 0)
    return;
  DevioCode fn = devio_token_to_code(ev.handler);
  if (fn == nullptr)
    return;
  switch (ev.kind) {
  case 0:
    // Kind 0 passes two 32-bit and two 16-bit words read from fixed offsets.
    reinterpret_cast<EptEvHandler0>(fn)(rd32(buf + EPT_EV_K0_A), rd32(buf + EPT_EV_K0_B), rd16(buf + EPT_EV_K0_C),
                                        rd16(buf + EPT_EV_K0_D));
    break;
  case 1: {
    // The length is read signed. One above the room after the data offset drops the event; 0 or
    // below calls the handler without setting the data pointer.
    int32_t len = static_cast<int32_t>(rd32(buf + EPT_EV_K1_LEN));
    if (len > static_cast<int32_t>(EPT_EVENT_BUF_SIZE - EPT_EV_K1_DATA))
      return;
    if (len > 0)
      wr32(buf + EPT_EV_K1_DATA_PTR, devio_ptr_keep(buf + EPT_EV_K1_DATA));
    reinterpret_cast<EptEvHandler1>(fn)(buf + EPT_EV_K1_REC);
    break;
  }
  default: {
    // A packet length is a byte count: negative or beyond the buffer, the event is dropped.
    int32_t len = static_cast<int32_t>(rd32(buf + EPT_EV_PKT_LEN));
    if (len < 0 || len > static_cast<int32_t>(EPT_EVENT_BUF_SIZE - EPT_EV_PKT_DATA))
      return;
    // The packet record's data pointer is set to the payload inside this buffer; the handler gets
    // the stream, record, length and payload.
    wr32(buf + EPT_EV_PKT_DATA_PTR, devio_ptr_keep(buf + EPT_EV_PKT_DATA));
    reinterpret_cast<EptPacketHandler>(fn)(rd32(buf + EPT_EV_PKT_STREAM), buf + EPT_EV_PKT_REC, len,
                                           buf + EPT_EV_PKT_DATA);
    break;
  }
  }
}

namespace {

void *eptMsgThread(void *) {
  pthread_setname_np(pthread_self(), "eptMsg");
  for (;;) {
    // Blocks in the driver. A negative result with EINTR retries; any other failure ends the
    // thread, which is how the shutdown in eptdrv_close stops it.
    int rc = devio_ioctl(g_eptFd.load(), EPT_IOC_EVENT_READ, &g_eventBuf);
    if (rc != 0) {
      if (rc < 0 && errno == EINTR)
        continue;
      printf("eptMsgThread ioctl rc = %d.  received, quitting\n", rc);
      fflush(stdout);
      return nullptr;
    }
    // Handlers run on this thread one at a time, each before the next read.
    eptdrv_handleEvent(g_eventBuf);
  }
}

} // namespace

int eptdrv_fd(void) { return g_eptFd.load(); }

int eptdrv_open(uint32_t a, uint32_t b, const uint32_t *c) {
  bool threadFailed = false;
  // Only the first open creates the descriptor and thread; later calls reuse them, reopen the
  // audio driver and resend init.
  if (g_eptFd.load() == -1) {
    int fd = devio_open(DEVIO_EPT_PATH, O_RDWR);
    if (fd >= 0) {
      g_eptFd.store(fd);
      if (s_os_pthread_create(&g_eptThread, kEventThreadStack, S_OS_SCHED_FIFO, kEventThreadPrio, eptMsgThread,
                              nullptr) == 1) {
        g_eptThreadRunning = true;
      } else {
        // Without its event thread the endpoint is not usable: close it again so a later open retries.
        threadFailed = true;
        devio_close(fd);
        g_eptFd.store(-1);
      }
    }
  }
  // A failed open or thread start returns -1 before the audio driver is touched.
  if (g_eptFd.load() == -1 || threadFailed)
    return -1;
  halaudio_open();
  // A null `c` sends 0 as the third word.
  EptInitArgs rec{a, b, c ? *c : 0};
  return req(EPT_IOC_INIT, &rec);
}

int eptdrv_close(void) {
  // Shutdown goes first so the blocked event read returns and the join can finish. Any failing
  // step returns -1 and skips the steps after it.
  if (devio_ioctl_val(g_eptFd.load(), EPT_IOC_SHUTDOWN, 0) != 0)
    return -1;
  if (g_eptThreadRunning) {
    int rc = pthread_join(g_eptThread, nullptr);
    if (rc != 0) {
      fprintf(stderr, "Failed to synchronize with msg thread exit: %s\n", strerror(rc));
      return -1;
    }
    g_eptThreadRunning = false;
  }
  if (devio_close(g_eptFd.load()) != 0)
    return -1;
  g_eptFd.store(-1);
  if (halaudio_close() != 0)
    return -1;
  return 0;
}

int eptdrv_setParm(uint32_t line, uint32_t parm, int32_t *value) {
  // Route and hardware gains never reach the endpoint. Negative halaudio results become -1; this
  // assumes the hardware gain ids form one contiguous range.
  if (parm == EPTPARM_AUDIO_ROUTE)
    return halaudio_selectPath(value) < 0 ? -1 : 0;
  if (parm >= EPTPARM_HW_EAR_GAIN && parm <= EPTPARM_HW_HEADSET_MIC_GAIN)
    return halaudio_setGain(parm, value) < 0 ? -1 : 0;
  // The value travels as a token to the caller's int32.
  EptParmArgs rec{line, parm, devio_ptr_to_token(value)};
  return req(EPT_IOC_SET_PARM, &rec);
}

int eptdrv_setParmPair(uint32_t line, uint32_t parm, int16_t a, int16_t b) {
  // The pair lives in this frame, which lasts until the ioctl returns.
  EptParmPair pair{a, b};
  EptParmArgs rec{line, parm, devio_ptr_to_token(&pair)};
  return req(EPT_IOC_SET_PARM, &rec);
}

int eptdrv_getParm(uint32_t line, uint32_t parm, int32_t *result) {
  EptParmArgs rec{line, parm, devio_ptr_to_token(result)};
  return req(EPT_IOC_GET_PARM, &rec);
}

int eptdrv_getStats(uint32_t stream, uint32_t kind, void *stats64) {
  EptStatsArgs rec{stream, kind, devio_ptr_to_token(stats64)};
  return req(EPT_IOC_GET_STATS, &rec);
}

int eptdrv_createStream(void *param, uint32_t zero, uint32_t *streamId) {
  // streamId travels as a token for the driver to fill.
  EptCreateArgs rec{devio_ptr_to_token(streamId), devio_ptr_to_token(param), zero};
  return req(EPT_IOC_CREATE_STREAM, &rec);
}

int eptdrv_modifyStream(uint32_t stream, void *param) {
  EptModifyArgs rec{stream, devio_ptr_to_token(param)};
  return req(EPT_IOC_MODIFY_STREAM, &rec);
}

int eptdrv_deleteStream(uint32_t stream) {
  // Delete passes the stream id as the ioctl value itself, with no record.
  return devio_ioctl_val(g_eptFd.load(), EPT_IOC_DELETE_STREAM, stream) == 0 ? 0 : -1;
}

int eptdrv_attachDevice(uint32_t device, uint32_t stream) {
  EptDeviceArgs rec{device, stream};
  return req(EPT_IOC_ATTACH_DEVICE, &rec);
}

int eptdrv_detachDevice(uint32_t device, uint32_t stream) {
  EptDeviceArgs rec{device, stream};
  return req(EPT_IOC_DETACH_DEVICE, &rec);
}

int eptdrv_signal(uint32_t stream, uint32_t signal, void *play) {
  EptSignalArgs rec{stream, signal, devio_ptr_to_token(play)};
  return req(EPT_IOC_SIGNAL, &rec);
}

int eptdrv_ingressPacket(uint32_t stream, void *packet, uint32_t length) {
  EptIngressArgs rec{stream, devio_ptr_to_token(packet), length};
  return req(EPT_IOC_INGRESS_PACKET, &rec);
}

int eptdrv_programTone(uint32_t slot, void *def) {
  EptProgramToneArgs rec{slot, devio_ptr_to_token(def)};
  return req(EPT_IOC_PROGRAM_TONE, &rec);
}

int eptdrv_setLoopback(uint32_t stream, uint32_t mode) {
  EptLoopbackArgs rec{stream, mode};
  return req(EPT_IOC_SET_LOOPBACK, &rec);
}

int eptdrv_write(int, const void *buf, int length) {
  // A null buffer or negative length fails without writing; a short write also counts as failure.
  if (buf == nullptr || length < 0)
    return -1;
  ssize_t n = devio_write(g_eptFd.load(), buf, static_cast<size_t>(length));
  return n == length ? 0 : -1;
}
