// RTP socket routines on loopback, the number directory and the statistics body.
#include "rtpsock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Counts the entries of /proc/self/fd other than "." and "..". The directory's own descriptor is
// counted in every call, so comparing two counts shows only the descriptors opened or closed in
// between.
int openFds() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (dirent *e = readdir(d))
      n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Returns the bound port in host order. The result of getsockname is not checked, and a socket
// that was never bound reports port 0, which the port-zero test relies on.
uint16_t localPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
  return ntohs(sa.sin_port);
}

// Starts at -1, so an option that could not be read shows up as -1 instead of looking like 0 or 1.
int intOpt(int fd, int level, int name) {
  int v = -1;
  socklen_t len = sizeof v;
  getsockopt(fd, level, name, &v, &len);
  return v;
}

// A free UDP port on loopback (bound and released).
uint16_t freePort() {
  // Binding to port zero makes the kernel pick a port. Closing the socket releases the port for
  // the caller to bind again.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
  uint16_t p = localPort(fd);
  close(fd);
  return p;
}

// With port 0, udp_open returns a socket without binding it, setting the reuse option or setting a
// type of service.
TEST(RtpSocket, PortZeroGivesAPlainUnboundSocket) {
  int fd = udp_open(0, 7);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(localPort(fd), 0);
  EXPECT_EQ(intOpt(fd, SOL_SOCKET, SO_REUSEADDR), 0);
  EXPECT_EQ(intOpt(fd, IPPROTO_IP, IP_TOS), 0);
  EXPECT_EQ(udp_close(fd), 0);
}

// A nonzero port binds the socket and sets both the reuse option and the 0x10 type of service.
TEST(RtpSocket, BoundSocketHasReuseAndLowDelay) {
  uint16_t port = freePort();
  int fd = udp_open(port, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(localPort(fd), port);
  EXPECT_EQ(intOpt(fd, SOL_SOCKET, SO_REUSEADDR), 1);
  EXPECT_EQ(intOpt(fd, IPPROTO_IP, IP_TOS), 0x10);
  udp_close(fd);
}

// Compares the descriptor count before and after udp_open, so this shows that udp_open closes its
// socket when the bind fails.
TEST(RtpSocket, BindFailureLeavesNoSocketOpen) {
  // A socket bound without the reuse option keeps the port for itself.
  int holder = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
  uint16_t port = localPort(holder);
  const int before = openFds();
  testing::internal::CaptureStdout();
  EXPECT_EQ(udp_open(port, 0), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("udp_open : bind error \n"), std::string::npos);
  EXPECT_EQ(openFds(), before);
  close(holder);
}

// Only the RTP port is passed. The RTCP socket must be connected to that port plus one, here 8001,
// on the same address.
TEST(RtpSocket, ConnectPutsRtcpOnePortAbove) {
  int rtp = udp_open(freePort(), 0), rtcp = udp_open(freePort(), 0);
  ASSERT_GE(rtp, 0);
  ASSERT_GE(rtcp, 0);
  const uint8_t lo[4] = {127, 0, 0, 1};
  ASSERT_EQ(udp_connect(rtp, rtcp, lo, 8000), 0);
  // Both sockets get the same checks: the peer port, the loopback peer address and the type of
  // service set by the connect.
  for (auto [fd, port] : {std::pair<int, int>{rtp, 8000}, {rtcp, 8001}}) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    ASSERT_EQ(getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len), 0);
    EXPECT_EQ(ntohs(peer.sin_port), port);
    EXPECT_EQ(ntohl(peer.sin_addr.s_addr), 0x7F000001u);
    EXPECT_EQ(intOpt(fd, IPPROTO_IP, IP_TOS), 0x10);
  }
  udp_close(rtp);
  udp_close(rtcp);

  testing::internal::CaptureStdout();
  // Invalid descriptors make the connect fail with -1 and print the error text.
  EXPECT_EQ(udp_connect(-1, -1, lo, 8000), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("<VoIP_RTP>rtp socket connect Error"), std::string::npos);
}

// The datagrams must arrive in the order they were sent. udp_recv takes the 3-byte "abc", and
// udp_recvfrom takes "defg" along with its source.
TEST(RtpSocket, DatagramHelpersOnLoopback) {
  int rx = udp_open(freePort(), 0);
  int tx = udp_open(0, 0);
  const uint16_t port = localPort(rx);
  EXPECT_EQ(udp_sendto(tx, "127.0.0.1", port, "abc", 3), 3);
  // An address that cannot be parsed fails with -1, so no datagram is queued between the two
  // reads.
  EXPECT_EQ(udp_sendto(tx, "not-an-address", port, "abc", 3), -1);
  EXPECT_EQ(udp_send_rtp(tx, "127.0.0.1", port, nullptr, 0), 0); // remembers the destination
  EXPECT_EQ(udp_send_rtp(tx, nullptr, 0, "defg", 4), 4);
  char buf[16];
  EXPECT_EQ(udp_recv(rx, buf, sizeof buf), 3);
  uint8_t from[4] = {};
  uint16_t fromPort = 0;
  EXPECT_EQ(udp_recvfrom(rx, buf, sizeof buf, from, &fromPort), 4);
  EXPECT_EQ(std::string(buf, 4), "defg");
  EXPECT_EQ(from[0], 127);
  // tx was never bound, so its port is the one the kernel assigned at its first send. That is the
  // source seen here.
  EXPECT_EQ(fromPort, localPort(tx));
  udp_close(rx);
  udp_close(tx);
}

TEST(NumberDirectory, LookupSetAndDelete) {
  // The directory is global state, so it is cleared before and after the test.
  tel_ip_dir_clear();
  EXPECT_EQ(get_ip_from_tel(nullptr), nullptr);
  EXPECT_EQ(get_ip_from_tel(""), nullptr); // an empty number matches no free entry
  EXPECT_EQ(get_ip_from_tel("100"), nullptr);

  EXPECT_EQ(tel_ip_dir_set("100", "10.0.0.1"), 0);
  EXPECT_EQ(tel_ip_dir_set("200", "10.0.0.2"), 0);
  EXPECT_EQ(tel_ip_dir_set("100", "10.0.0.9"), 0); // overwrites its own entry
  ASSERT_NE(get_ip_from_tel("100"), nullptr);
  EXPECT_STREQ(get_ip_from_tel("100"), "10.0.0.9");
  EXPECT_EQ(get_ip_from_tel("10"), nullptr); // exact match only
  EXPECT_EQ(tel_ip_dir_set(nullptr, "1.2.3.4"), -1);
  EXPECT_EQ(tel_ip_dir_set("", "1.2.3.4"), -1);

  // Texts are cut to their fields.
  EXPECT_EQ(tel_ip_dir_set("12345678901234567890", "1.2.3.4"), 0);
  // The 20-digit number is stored cut to its first 15 digits. A lookup must use those 15 digits,
  // because only exact matches are found.
  EXPECT_STREQ(get_ip_from_tel("123456789012345"), "1.2.3.4");

  EXPECT_EQ(tel_ip_dir_set("100", ""), 0); // deletes
  EXPECT_EQ(get_ip_from_tel("100"), nullptr);
  EXPECT_EQ(tel_ip_dir_set("999", nullptr), 0); // deleting what is absent is fine

  tel_ip_dir_clear();
  // Fills every entry with distinct numbers starting at 1000, so the next new number has no free
  // slot.
  for (int n = 0; n < TEL_IP_DIR_ENTRIES; ++n)
    ASSERT_EQ(tel_ip_dir_set(std::to_string(1000 + n).c_str(), "1.1.1.1"), 0);
  EXPECT_EQ(tel_ip_dir_set("5", "1.1.1.1"), -1); // full
  EXPECT_EQ(tel_ip_dir_set("1000", "2.2.2.2"), 0);  // an existing number is still updated
  testing::internal::CaptureStdout();
  tel_ip_dir_print();
  std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 checks for a prefix. The listing starts with a newline and then the
  // entries in slot order.
  EXPECT_EQ(out.rfind("\ntel=1000, ip=2.2.2.2\ntel=1001, ip=1.1.1.1", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
  tel_ip_dir_clear();
}

TEST(QosReport, ExactTextAndBufferSize) {
  char buf[128];
  memset(buf, 'x', sizeof buf);
  // 51 is 9 bytes for "m=audio\r\n" plus 7 fields of 6 bytes each, such as "PS=0\r\n". The
  // returned length leaves out the terminating zero.
  ASSERT_EQ(rtp_qos_report(buf, sizeof buf), 51);
  EXPECT_STREQ(buf, "m=audio\r\nPS=0\r\nOS=0\r\nPR=0\r\nOR=0\r\nPL=0\r\nJI=0\r\nLA=0\r\n");

  // The buffer's size bounds the text: one byte short of the zero fails and writes nothing else.
  char small[51];
  memset(small, 'x', sizeof small);
  // 51 bytes leave no room for the zero after 51 characters, so the call fails and only the first
  // byte is set to '\0'. The 52-byte buffer below is the smallest that succeeds.
  EXPECT_EQ(rtp_qos_report(small, sizeof small), -1);
  EXPECT_EQ(small[0], '\0');
  char exact[52];
  EXPECT_EQ(rtp_qos_report(exact, sizeof exact), 51);

  // The jitter word is reported divided by 16.
  g_rtpQos.jitter = 160;
  // The 160 stored in the jitter word is printed as 160 / 16 = 10.
  g_rtpQos.packetsSent = 3;
  ASSERT_GT(rtp_qos_report(buf, sizeof buf), 0);
  EXPECT_NE(std::string(buf).find("PS=3\r\n"), std::string::npos);
  EXPECT_NE(std::string(buf).find("JI=10\r\n"), std::string::npos);
  // g_rtpQos is global, so its counters are reset for later tests.
  g_rtpQos = RtpQosCounters{};
}

} // namespace
