// UDP routines for the RTP and RTCP sockets, the number directory (telephone number to IPv4 address
// text) and the "text/qost" RTP statistics body.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Opens an IPv4 UDP socket; with a non-zero port also reuse-address, low-delay TOS and bind.
// `mode` is not used. The descriptor, or a negative value (no socket left open).
int udp_open(uint16_t port, int mode);
// Connects RTP to addr:port and RTCP to addr:port+1 (addr: four bytes in network order). 0 or -1.
int udp_connect(int rtpFd, int rtcpFd, const uint8_t addr[4], uint16_t port);
int udp_close(int fd);

// Datagram helpers; the endpoint driver moves the media itself, so these are for tests and tools.
// Sends to an IPv4 address text and port: bytes sent or -1.
ssize_t udp_sendto(int fd, const char *ipText, uint16_t port, const void *data, size_t len);
// Without data (null or 0 bytes) remembers the destination; with data sends it there. Bytes or -1.
ssize_t udp_send_rtp(int fd, const char *ipText, uint16_t port, const void *data, size_t len);
// Receives one datagram: bytes or -1.
ssize_t udp_recv(int fd, void *buf, size_t len);
// Receives one datagram and its sender (address in network order, port in host order).
ssize_t udp_recvfrom(int fd, void *buf, size_t len, uint8_t fromAddr[4], uint16_t *fromPort);

// Number directory: 50 entries of a 16-byte number text and a 32-byte address text.
constexpr int TEL_IP_DIR_ENTRIES = 50;
struct TelIpEntry {
  char tel[16];
  char ip[32];
};
static_assert(sizeof(TelIpEntry) == 48, "directory entry");
extern TelIpEntry g_telIpDir[TEL_IP_DIR_ENTRIES];

// The address text of the entry whose number equals `tel`; null for a null or empty number or none.
const char *get_ip_from_tel(const char *tel);
// Clears all entries.
void tel_ip_dir_clear(void);
// Prints every used entry.
void tel_ip_dir_print(void);
// Sets (or with a null/empty address deletes) the entry of `tel`. 0, or -1 for a null or empty
// number or a full directory.
int tel_ip_dir_set(const char *tel, const char *ip);

// RTP report counters (all 0 in this system, which never updates them).
struct RtpQosCounters {
  int32_t packetsSent, octetsSent, packetsReceived, octetsReceived, packetsLost;
  int32_t jitter; // reported divided by 16
};
extern RtpQosCounters g_rtpQos;

// Writes the statistics text into buf (at most size bytes with its terminating zero) and returns
// its length, or -1 when it does not fit (buf then holds "").
int rtp_qos_report(char *buf, size_t size);
