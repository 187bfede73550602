// Voice stream start and stop on the RTP and RTCP sockets, the RTP statistics display and history,
// the connection log of the last ten starts, and the loopback test.
#include "ept_internal.h"
#include "eptdrv.h"
#include "halaudio.h"
#include "polyhandler.h"
#include "rtpsock.h"
#include "s_debug.h"

#include <cstring>

namespace ept {
std::mutex g_eptLock;
}

std::atomic<int32_t> g_micMuteFlag{0};
std::atomic<int32_t> g_loopbackTest{0};
uint8_t g_peerIPAddr[4];
int32_t g_peerRtpPort;
EptRtpStats g_rtpStatsHistory[RTP_STATS_HISTORY];
int32_t g_rtpStatsIndex;
std::atomic<uint8_t> g_rtpStatsDisplay{0};
int32_t g_rtpLogCount;

namespace {

uint32_t g_srtpAlgoRemote, g_srtpAlgoLocal;
uint8_t g_srtpRemoteKey[SRTP_KEY_BLOCK_LEN], g_srtpLocalKey[SRTP_KEY_BLOCK_LEN];
EptRtpLogEntry g_rtpLog[10];

constexpr int32_t kLogWrap = 10000000;

// The codec number the same-session test compares: any codec the endpoint is not given counts as G.729.
int endpointCodec(uint32_t codecValue) {
  int n = codecValue <= 255 ? ept_codecNumber(static_cast<int>(codecValue)) : -1;
  return n < 0 ? 6 : n;
}

bool sameSession(const rtpStart &r) {
  return static_cast<int32_t>(r.peer_rtp_port) == g_peerRtpPort &&
         static_cast<uint32_t>(endpointCodec(r.peer_rtp_codec)) == eptStreamParam.codec &&
         memcmp(r.peer_rtp_addr, g_peerIPAddr, 4) == 0 && r.srtp_algo_local == g_srtpAlgoLocal &&
         r.srtp_algo_remote == g_srtpAlgoRemote &&
         memcmp(r.srtp_local_key, g_srtpLocalKey, SRTP_KEY_BLOCK_LEN) == 0 &&
         memcmp(r.srtp_remote_key, g_srtpRemoteKey, SRTP_KEY_BLOCK_LEN) == 0;
}

void forgetSession() {
  g_peerRtpPort = 0;
  memset(g_peerIPAddr, 0, sizeof g_peerIPAddr);
}

// Closes each open socket (a failed close is logged and the socket counts as closed).
void closeSockets(const char *rtpErr, const char *rtcpErr) {
  if (g_rtpSockfd != -1 && udp_close(g_rtpSockfd) != 0)
    S_DBG(S_DBG_MOD_SIP, 1, "%s", rtpErr);
  if (g_rtcpSockfd != -1 && udp_close(g_rtcpSockfd) != 0)
    S_DBG(S_DBG_MOD_SIP, 1, "%s", rtcpErr);
  g_rtpSockfd = -1;
  g_rtcpSockfd = -1;
}

// Makes the stream inactive without sockets or keys: the driver stops using the sockets before they
// are closed, and the keys leave the record with the call.
int modifyInactive() {
  ept_clearStreamKeys();
  eptStreamParam.mode = EPT_STREAM_INACTIVE;
  eptStreamParam.rtpFd = -1;
  eptStreamParam.rtcpFd = -1;
  return eptdrv_modifyStream(g_streamId, &eptStreamParam);
}

// A start that failed half way: whatever it opened is closed and the session is forgotten entirely,
// so that the same request can be tried again.
void undoStart() {
  closeSockets("<EPT_H>Closing RTP Socket is error... '_')/ ", "<EPT_H>Closing RTCP Socket  is error... '_')/ ");
  eptStreamParam.mode = EPT_STREAM_INACTIVE;
  eptStreamParam.rtpFd = -1;
  eptStreamParam.rtcpFd = -1;
  ept_clearStreamKeys();
  forgetSession();
  g_srtpAlgoLocal = g_srtpAlgoRemote = 0;
  memset(g_srtpLocalKey, 0, sizeof g_srtpLocalKey);
  memset(g_srtpRemoteKey, 0, sizeof g_srtpRemoteKey);
}

void printCounters(const EptRtpStats &s) {
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT_H>Ingress RTP Statistics (local -> peer)");
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT_H>RTP Statistics    ingressRtpPkt           : %04d", s.ingressRtpPkt);
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT_H>RTP Statistics    ingressRtpByte          : %04d", s.ingressRtpByte);
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT_H>RTP Statistics    ingressRtpNoProfileDiscardPkt : %04d",
        s.ingressRtpNoProfileDiscardPkt);
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT_H>RTP Statistics    ingressRtcpPkt          : %04d", s.ingressRtcpPkt);
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT_H>RTP Statistics    ingressRtpLatency       : %04d", s.ingressRtpLatency);
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT_H>Egress RTP Statistics (peer -> local)");
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT_H>RTP Statistics    egressRtpPkt            : %04d", s.egressRtpPkt);
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT_H>RTP Statistics    egressRtpByte           : %04d", s.egressRtpByte);
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT_H>RTP Statistics    egressRtpCumLostPkt     : %04d", s.egressRtpCumLostPkt);
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT_H>RTP Statistics    egressRtpDiscardPkt     : %04d", s.egressRtpDiscardPkt);
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT_H>RTP Statistics    egressRtcpPkt           : %04d", s.egressRtcpPkt);
  S_DBG(S_DBG_MOD_DBG, 4, "<EPT_H>RTP Statistics    egressRtpJitter         : %04d", s.egressRtpJitter);
}

void addCounters(EptRtpStats &t, const EptRtpStats &s) {
  t.ingressRtpPkt += s.ingressRtpPkt;
  t.ingressRtpByte += s.ingressRtpByte;
  t.egressRtpPkt += s.egressRtpPkt;
  t.egressRtpByte += s.egressRtpByte;
  t.egressRtpCumLostPkt += s.egressRtpCumLostPkt;
  t.egressRtpDiscardPkt += s.egressRtpDiscardPkt;
  t.ingressRtpNoProfileDiscardPkt += s.ingressRtpNoProfileDiscardPkt;
  t.ingressRtcpPkt += s.ingressRtcpPkt;
  t.egressRtcpPkt += s.egressRtcpPkt;
  t.egressRtpJitter += s.egressRtpJitter;
  t.ingressRtpLatency += s.ingressRtpLatency;
}

} // namespace

uint16_t ept_localRtpPort(void) { return ept::systemModel() == 5 ? 9000 : 8004; }

int ept_rtpStart(rtpStart *request) {
  std::lock_guard<std::mutex> lk(ept::g_eptLock);
  rtpStart r = *request;
  char key[SRTP_CIPHER_KEY_BUF];
  int keyLen = ept_getSrtpCipherKey(key);
  g_micMuteFlag = 0;
  S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>Receive rtpStart Msg ^^)v");

  int st = poly_Status();
  if (st == 2 || st == 3) {
    S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>Poly is Canceled in ept_rtpStart");
    poly_cancel();
  }
  int rc = 0;
  if (ept::registrationMode() == 1 && ept::sipMainStarted() == 1 && ept::callState() == 0) {
    S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>[SIP MODE ] Ignore rtpStart Message.. CallState is idle State.. ");
  } else if (r.peer_rtp_port == 0 || r.peer_rtp_port >= 65535) {
    // Port 0 names no peer, and the RTCP port above 65535 would wrap to 0: refused before any socket
    // opens, and a running stream is left as it is.
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! rtpStart peer port out of range (port : %u) '_')/", r.peer_rtp_port);
    rc = -1;
  } else if (sameSession(r)) {
    S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>g_peerIPAddr : %d.%d.%d.%d", g_peerIPAddr[0], g_peerIPAddr[1], g_peerIPAddr[2],
          g_peerIPAddr[3]);
    S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>rtpStart->peer_rtp_addr : %d.%d.%d.%d", r.peer_rtp_addr[0], r.peer_rtp_addr[1],
          r.peer_rtp_addr[2], r.peer_rtp_addr[3]);
    S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>Second rtpStart Case with Same IP and Port, So ignore message.. '_')/");
  } else {
    rc = [&]() -> int {
      if (g_rtpSockfd != -1 || g_rtcpSockfd != -1) {
        // End the old session: the driver lets go of the sockets first, then they are closed.
        int mrc = modifyInactive();
        closeSockets("<EPT_H>Closing RTP Socket is error... '_')/ ", "<EPT_H>Closing RTCP Socket  is error... '_')/ ");
        if (mrc != 0) {
          S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! EPT Modify Stream Error IN ept_rtpStart   '_')/");
          undoStart();
          return -1;
        }
      }
      g_peerRtpPort = static_cast<int32_t>(r.peer_rtp_port);
      memcpy(g_peerIPAddr, r.peer_rtp_addr, 4);
      if (g_loopbackTest == 1) {
        const uint8_t lo[4] = {127, 0, 0, 1};
        memcpy(g_peerIPAddr, lo, 4);
      }
      uint32_t addr = static_cast<uint32_t>(g_peerIPAddr[0]) << 24 | static_cast<uint32_t>(g_peerIPAddr[1]) << 16 |
                      static_cast<uint32_t>(g_peerIPAddr[2]) << 8 | g_peerIPAddr[3];
      g_srtpAlgoLocal = r.srtp_algo_local;
      g_srtpAlgoRemote = r.srtp_algo_remote;
      memcpy(g_srtpLocalKey, r.srtp_local_key, SRTP_KEY_BLOCK_LEN);
      memcpy(g_srtpRemoteKey, r.srtp_remote_key, SRTP_KEY_BLOCK_LEN);
      S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>rtpStart Infomation (ip : %8x, port : %d, codec : %02x)", addr, g_peerRtpPort,
            r.peer_rtp_codec);

      const uint16_t port = ept_localRtpPort();
      int fd = udp_open(port, 0);
      if (fd < 0) {
        S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! RTP_udp_open Error.. '_')/");
        undoStart();
        return -1;
      }
      g_rtpSockfd = fd;
      fd = udp_open(static_cast<uint16_t>(port + 1), 0);
      if (fd < 0) {
        S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! RTCP_udp_open Error.. '_')/");
        undoStart();
        return -1;
      }
      g_rtcpSockfd = fd;
      if (udp_connect(g_rtpSockfd, g_rtcpSockfd, g_peerIPAddr, static_cast<uint16_t>(g_peerRtpPort)) != 0) {
        S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! rtp, rtcp Connection Error.. '_')/");
        undoStart();
        return -1;
      }

      S_DBG(S_DBG_MOD_SIP, 4, "ept_rtpStart : codecValue = %d, rtpStart->peer_rtp_codec = %d",
            endpointCodec(r.peer_rtp_codec), r.peer_rtp_codec);
      int mrc;
      const int codec = static_cast<int>(r.peer_rtp_codec);
      if (r.srtp_algo_remote == 255 && r.srtp_algo_local == 255) {
        S_DBG(S_DBG_MOD_SIP, 4, "ept_rtpStart : rtpStart->srtp_algo_remote = %x, rtpStart->srtp_algo_local = %x",
              r.srtp_algo_remote, r.srtp_algo_local);
        mrc = ept_setModifyStream(codec);
      } else {
        S_DBG(S_DBG_MOD_SIP, 4, "rtpStart : mRC4_Decrypt_ before");
        mRC4_Decrypt(reinterpret_cast<const uint8_t *>(key), keyLen, r.srtp_remote_key, SRTP_KEY_BLOCK_LEN);
        mRC4_Decrypt(reinterpret_cast<const uint8_t *>(key), keyLen, r.srtp_local_key, SRTP_KEY_BLOCK_LEN);
        S_DBG(S_DBG_MOD_SIP, 4, "rtpStart : mRC4_Decrypt_ after");
        mrc = ept_setModifyStream_sRTP(codec, r.srtp_local_key, r.srtp_remote_key);
      }
      if (mrc != 0) {
        // The stream did not become active: nothing of this session stays open.
        S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! Param with Socket modify error.. '_')/");
        modifyInactive();
        undoStart();
        return -1;
      }
      S_DBG(S_DBG_MOD_SIP, 3, "<EPT_H>Param with Socket modify Success.. ^^)v");
      ept_applyDeviceGain();
      ept_rtpLogAdd(&r);
      return 0;
    }();
  }
  *request = r;
  memset(key, 0, sizeof key);
  return rc;
}

int ept_rtpStop(void) {
  std::lock_guard<std::mutex> lk(ept::g_eptLock);
  S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>Receive rtpStop Msg ^^)v");
  g_micMuteFlag = 0;
  if (g_rtpSockfd == -1 || g_rtcpSockfd == -1)
    S_DBG(S_DBG_MOD_SIP, 4, "<EPT_H>RTP and RTCP is not opened... '_')/");
  forgetSession();
  if (g_rtpStatsDisplay == 1) {
    // Fetched into a record of its own: a failed request leaves the history slot as it was.
    EptRtpStats s{};
    if (eptdrv_getStats(g_streamId, EPT_STATS_KIND_RTP, &s) == 0) {
      g_rtpStatsHistory[g_rtpStatsIndex] = s;
      ept_DisplayRTPStats(g_rtpStatsIndex);
      g_rtpStatsIndex = g_rtpStatsIndex >= 49 ? 0 : g_rtpStatsIndex + 1;
    }
  }
  eptStreamParam.stopMark = 1;
  int rc = modifyInactive();
  // The driver no longer uses the sockets (or refused to let go): they are closed either way.
  closeSockets("<EPT_H>ERROR!! Closing RTP Socket is error... '_')/ ",
               "<EPT_H>ERROR!! Closing RTCP Socket  is error... '_')/ ");
  // A stream stop ends a running loopback test: the next start goes to its own peer again, and the
  // call record leaves the voice state the test put it in.
  if (g_loopbackTest.exchange(0) == 1)
    ept::setCallState(0);
  if (rc != 0) {
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>EPT Modify Stream Error   retVal = %d   '_')/", -1);
    return -1;
  }
  return 0;
}

int ept_displayRTPStatistics(uint8_t command) {
  switch (command) {
  case 0:
    g_rtpStatsDisplay = 1;
    break;
  case 255:
    g_rtpStatsDisplay = 0;
    break;
  case 35: {
    EptRtpStats cur{};
    eptdrv_getStats(g_streamId, EPT_STATS_KIND_RTP, &cur);
    S_DBG(S_DBG_MOD_DBG, 4, "<EPT_H>Current Call RTP Statistic");
    printCounters(cur);
    break;
  }
  case 73: {
    EptRtpStats &total = g_rtpStatsHistory[50];
    memset(&total, 0, sizeof total);
    for (int n = 0; n < 50; ++n) {
      const EptRtpStats &s = g_rtpStatsHistory[n];
      if (s.ingressRtpPkt == 0 && s.egressRtpPkt == 0)
        continue;
      ept_DisplayRTPStats(n);
      addCounters(total, s);
    }
    ept_DisplayRTPStats(50);
    break;
  }
  default:
    break;
  }
  return 0;
}

int ept_DisplayRTPStats(int slot) {
  if (slot < 0 || slot >= RTP_STATS_HISTORY)
    return 0;
  S_DBG(S_DBG_MOD_DBG, 4, "%s", "");
  if (slot == 50)
    S_DBG(S_DBG_MOD_DBG, 4, "<EPT_H>Total RTP Statistic");
  else
    S_DBG(S_DBG_MOD_DBG, 4, "<EPT_H>%dth Call RTP Statistic", slot + 1);
  printCounters(g_rtpStatsHistory[slot]);
  return 0;
}

int ept_rtpLogAdd(const rtpStart *request) {
  if (g_rtpLogCount == kLogWrap) {
    g_rtpLogCount = 0;
    memset(g_rtpLog, 0, sizeof g_rtpLog);
  }
  EptRtpLogEntry &e = g_rtpLog[g_rtpLogCount % 10];
  memcpy(e.addr, request->peer_rtp_addr, 4);
  e.port = request->peer_rtp_port;
  e.codec = request->peer_rtp_codec;
  e.seq = g_rtpLogCount + 1;
  ++g_rtpLogCount;
  return 0;
}

EptRtpLogEntry ept_rtpLogEntry(int index) { return index >= 0 && index < 10 ? g_rtpLog[index] : EptRtpLogEntry{}; }

int ept_rtpLogPrint(void) {
  for (const EptRtpLogEntry &e : g_rtpLog) {
    S_DBG(S_DBG_MOD_DBG, 4, "<EPT>%d RTP Connection Info", e.seq);
    S_DBG(S_DBG_MOD_DBG, 4, "<EPT>IP Address : %d.%d.%d.%d", e.addr[0], e.addr[1], e.addr[2], e.addr[3]);
    S_DBG(S_DBG_MOD_DBG, 4, "<EPT>Port : %d", e.port);
    S_DBG(S_DBG_MOD_DBG, 4, "<EPT>Codec : %d", e.codec);
  }
  return 0;
}

int ept_loopbackStart(void) {
  // The test takes over the call record and the sockets: never over a live call or a running stream
  // (a stream runs with the call idle in PA mode, or after a call that ended without a stream stop).
  if (ept::callState() != 0 || g_rtpSockfd != -1 || g_rtcpSockfd != -1) {
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! Loopback Test Reject... call state %d, RTP socket %d '_')/",
          ept::callState(), g_rtpSockfd.load());
    return -1;
  }
  g_loopbackTest = 1;
  gKeyToneFlag = 0;
  ept::setCallState(4);
  rtpStart r{};
  r.magic = 0x8765CDEFu;
  r.ev_id = 3;
  memcpy(r.peer_tel, "000", 3);
  r.peer_rtp_port = 8004;
  r.peer_rtp_codec = 18;
  if (ept_rtpStart(&r) != 0) {
    // The stream did not start: the test does not run, and the call record is idle again.
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! Loopback Test Start Fail... '_')/");
    g_loopbackTest = 0;
    ept::setCallState(0);
    return -1;
  }
  eptdrv_setLoopback(g_streamId, 0);
  return 0;
}

int ept_loopbackStop(void) {
  // Only the test's own stream is stopped: a stop without a test would end a live call's stream.
  if (g_loopbackTest != 1) {
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>ERROR!! Loopback Test is not running '_')/");
    return -1;
  }
  ept_rtpStop(); // ends the test and sets the call record idle
  return 0;
}
