// devsim_drive: selects the driver simulator from the environment (VOIP_DEVSIM, VOIP_DEVSIM_TRACE)
// and sends a fixed sequence of driver requests, so that a test in another process can read the
// simulator's JSON-lines record back. Exits 0 when every request succeeded, 2 without the simulator.
#include "devsim.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binds the local port on any address, then connects to the peer port on loopback, so the
// simulator's getpeername sees the peer. Returns the descriptor, or -1 after closing it on
// failure.
int udp(uint16_t local, uint16_t peer) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0)
    return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(local);
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
    return close(fd), -1;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(peer);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
    return close(fd), -1;
  return fd;
}

} // namespace

int main() {
  if (devio_init_from_env() != 1) {
    std::fprintf(stderr, "devsim_drive: simulator not selected\n");
    return 2;
  }
  int bad = 0;
  // Counts each negative result without stopping: later requests still run, even on a descriptor
  // of -1.
  auto ok = [&bad](long r) { bad += r < 0; };
  int ept = devio_open(DEVIO_EPT_PATH, O_RDWR);
  int hal = devio_open(DEVIO_HALAUDIO_PATH, O_RDWR);
  int ring = devio_open(DEVIO_RINGER_PATH, O_WRONLY);
  ok(ept);
  ok(hal);
  ok(ring);

  EptInitArgs init{0, 0, 0};
  ok(devio_ioctl(ept, EPT_IOC_INIT, &init));

  // Static keeps the 1468-byte record off main's stack.
  static EptStreamParam sp;
  sp.codec = 6;
  sp.period = 20;
  sp.mode = 3;
  // Create carries no sockets. The modify below supplies real ones, which the simulator resolves
  // to addresses in its trace.
  sp.rtpFd = sp.rtcpFd = -1;
  uint32_t id = 0;
  EptCreateArgs create{devio_ptr_to_token(&id), devio_ptr_to_token(&sp), 0};
  ok(devio_ioctl(ept, EPT_IOC_CREATE_STREAM, &create));

  sp.rtpFd = udp(8004, 4000);
  sp.rtcpFd = udp(8005, 4001);
  sp.codec = 0;
  sp.mode = 0;
  // id was written by the create. If that failed it stays 0, and the modify fails too.
  EptModifyArgs mod{id, devio_ptr_to_token(&sp)};
  ok(devio_ioctl(ept, EPT_IOC_MODIFY_STREAM, &mod));

  HalGainArgs gain{0, -6, 0};
  ok(devio_ioctl(hal, HALAUDIO_IOC_SET_GAIN, &gain));
  ok(devio_ioctl_val(hal, HALAUDIO_IOC_DISCONNECT, HAL_PATH_EAR));
  ok(devio_ioctl_val(hal, HALAUDIO_IOC_CONNECT, HAL_PATH_AUX));

  static uint8_t file[9000];
  for (size_t i = 0; i < sizeof file; ++i)
    file[i] = static_cast<uint8_t>(i);
  uint32_t size = sizeof file;
  ok(devio_ioctl(ring, RINGER_IOC_SET_SIZE, &size));
  // Writes in chunks of at most 4096 bytes: 9000 bytes go as 4096, 4096 and 808.
  for (size_t off = 0; off < sizeof file; off += 4096) {
    size_t n = sizeof file - off < 4096 ? sizeof file - off : 4096;
    ok(devio_write(ring, file + off, n));
  }
  ok(devio_shell("echo 0 > " DEVIO_RINGER_PROC_DIR "/cancelPlayEvt"));
  devio_sleep_ms(10);

  close(sp.rtpFd);
  close(sp.rtcpFd);
  // Exit 1 if any request failed.
  return bad == 0 ? 0 : 1;
}
