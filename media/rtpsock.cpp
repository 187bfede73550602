// UDP socket routines of the media sockets, the number directory and the RTP statistics body.
#include "rtpsock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

// Shared by all the directory functions without a lock. An entry whose tel starts with '\0' is
// free.
TelIpEntry g_telIpDir[TEL_IP_DIR_ENTRIES];
// rtp_qos_report copies the whole struct before formatting, so all counters come from one read.
RtpQosCounters g_rtpQos;

namespace {

// The IP TOS value set on bound and on connected sockets. udp_open only logs a failure to set it;
// udp_connect ignores the result.
constexpr int kLowDelayTos = 0x10;

void say(const char *fmt, int err) {
  printf(fmt, err);
  fflush(stdout);
}

int setLowDelay(int fd) { return setsockopt(fd, IPPROTO_IP, IP_TOS, &kLowDelayTos, sizeof kLowDelayTos); }

// The four address bytes are copied unchanged, so they must already be in network order; only the
// port is converted.
sockaddr_in inAddr(const uint8_t addr[4], uint16_t port) {
  sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  memcpy(&sa.sin_addr.s_addr, addr, 4);
  sa.sin_port = htons(port);
  return sa;
}

// sa is filled even on failure. The result is true only when inet_pton accepts dotted IPv4 text.
bool parseIp(const char *text, sockaddr_in &sa, uint16_t port) {
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  return text != nullptr && inet_pton(AF_INET, text, &sa.sin_addr) == 1;
}

// udp_send_rtp's remembered destination.
std::mutex g_rtpDestLock;
sockaddr_in g_rtpDest;
// Set only by a call without data. Sends made before that get -1. g_rtpDestLock guards both the
// set and the read in sendto.
bool g_rtpDestSet = false;

// Copies at most size-1 bytes and zero-fills the rest, so dst always ends in zero and compares
// byte for byte with memcmp. Example: "12345" in 16 bytes leaves 11 zero bytes.
void copyText(char *dst, size_t size, const char *src) {
  size_t n = strnlen(src, size - 1);
  memcpy(dst, src, n);
  memset(dst + n, 0, size - n);
}

} // namespace

int udp_open(uint16_t port, int) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) {
    say("\n<VoIP_RTP>socket Open Error... '_')/ (socket connection errno : %d)", errno);
    return fd;
  }
  // Port 0 returns the socket unbound and without options.
  if (port == 0)
    return fd;
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    say("\n<VoIP_RTP>socket option Error... '_')/ (socket option errno : %d)", errno);
  if (setLowDelay(fd) != 0)
    say("\n<VoIP_RTP>socket option Error... '_')/ (socket option errno : %d)", errno);
  sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  sa.sin_port = htons(port);
  int rc = bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
  if (rc != 0) {
    printf("udp_open : bind error \n");
    fflush(stdout);
    close(fd);
    return rc;
  }
  return fd;
}

int udp_connect(int rtpFd, int rtcpFd, const uint8_t addr[4], uint16_t port) {
  if (addr == nullptr)
    return -1;
  const int fds[2] = {rtpFd, rtcpFd};
  for (int n = 0; n < 2; ++n) {
    // port + n is cut to 16 bits, so RTP port 65535 gives RTCP port 0.
    sockaddr_in sa = inAddr(addr, static_cast<uint16_t>(port + n));
    int rc = connect(fds[n], reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    // If RTP fails, RTCP is not tried. If RTCP fails, RTP stays connected.
    if (rc != 0) {
      say("\n<VoIP_RTP>rtp socket connect Error... '_')/ (socket connection errno : %d)", errno);
      return rc;
    }
    setLowDelay(fds[n]);
  }
  return 0;
}

int udp_close(int fd) { return close(fd); }

ssize_t udp_sendto(int fd, const char *ipText, uint16_t port, const void *data, size_t len) {
  sockaddr_in sa;
  // A null data pointer is accepted only with len 0, which sends an empty datagram.
  if (!parseIp(ipText, sa, port) || (data == nullptr && len > 0))
    return -1;
  return sendto(fd, data, len, 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
}

ssize_t udp_send_rtp(int fd, const char *ipText, uint16_t port, const void *data, size_t len) {
  std::lock_guard<std::mutex> lk(g_rtpDestLock);
  if (data == nullptr || len == 0) {
    sockaddr_in sa;
    if (!parseIp(ipText, sa, port))
      return -1;
    g_rtpDest = sa;
    g_rtpDestSet = true;
    return 0;
  }
  if (!g_rtpDestSet)
    return -1;
  return sendto(fd, data, len, 0, reinterpret_cast<sockaddr *>(&g_rtpDest), sizeof g_rtpDest);
}

ssize_t udp_recv(int fd, void *buf, size_t len) { return recv(fd, buf, len, 0); }

ssize_t udp_recvfrom(int fd, void *buf, size_t len, uint8_t fromAddr[4], uint16_t *fromPort) {
  sockaddr_in sa;
  socklen_t salen = sizeof sa;
  ssize_t n = recvfrom(fd, buf, len, 0, reinterpret_cast<sockaddr *>(&sa), &salen);
  if (n >= 0) {
    if (fromAddr != nullptr)
      memcpy(fromAddr, &sa.sin_addr.s_addr, 4);
    if (fromPort != nullptr)
      *fromPort = ntohs(sa.sin_port);
  }
  return n;
}

const char *get_ip_from_tel(const char *tel) {
  if (tel == nullptr || tel[0] == '\0')
    return nullptr;
  // Compares at most 16 bytes. A free entry holds "", which never equals the non-empty number
  // checked above.
  for (const TelIpEntry &e : g_telIpDir)
    if (strncmp(e.tel, tel, sizeof e.tel) == 0)
      return e.ip;
  return nullptr;
}

void tel_ip_dir_clear(void) { memset(g_telIpDir, 0, sizeof g_telIpDir); }

void tel_ip_dir_print(void) {
  for (const TelIpEntry &e : g_telIpDir)
    if (e.tel[0] != '\0')
      printf("\ntel=%.15s, ip=%.31s", e.tel, e.ip);
  printf("\n\n");
  fflush(stdout);
}

int tel_ip_dir_set(const char *tel, const char *ip) {
  if (tel == nullptr || tel[0] == '\0')
    return -1;
  char key[sizeof g_telIpDir[0].tel];
  // The key keeps at most 15 characters, zero-padded to the full 16 bytes so memcmp can compare
  // whole fields.
  copyText(key, sizeof key, tel);
  TelIpEntry *found = nullptr, *freeEntry = nullptr;
  // One pass finds both the existing entry and the first free one. An update keeps its slot, and a
  // new number takes the lowest free index.
  for (TelIpEntry &e : g_telIpDir) {
    if (found == nullptr && e.tel[0] != '\0' && memcmp(e.tel, key, sizeof key) == 0)
      found = &e;
    if (freeEntry == nullptr && e.tel[0] == '\0')
      freeEntry = &e;
  }
  if (ip == nullptr || ip[0] == '\0') {
    if (found != nullptr)
      memset(found, 0, sizeof *found);
    // Deleting a number that is not in the directory still returns 0.
    return 0;
  }
  TelIpEntry *e = found != nullptr ? found : freeEntry;
  if (e == nullptr)
    return -1;
  memcpy(e->tel, key, sizeof key);
  copyText(e->ip, sizeof e->ip, ip);
  return 0;
}

int rtp_qos_report(char *buf, size_t size) {
  if (buf == nullptr || size == 0)
    return -1;
  const RtpQosCounters c = g_rtpQos;
  // Jitter is shifted right by 4 and LA is always 0. With all counters at 0 the text is 9 + 7 × 6
  // = 51 characters, so size must be at least 52.
  int n = snprintf(buf, size, "m=audio\r\nPS=%d\r\nOS=%d\r\nPR=%d\r\nOR=%d\r\nPL=%d\r\nJI=%d\r\nLA=%d\r\n",
                   c.packetsSent, c.octetsSent, c.packetsReceived, c.octetsReceived, c.packetsLost,
                   c.jitter >> 4, 0);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    buf[0] = '\0';
    return -1;
  }
  return n;
}
