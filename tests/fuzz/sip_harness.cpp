// voipd's SIP side in process for the SIP fuzz targets (see sip_harness.h).
#include "sip_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "Qel_app.h"
#include "devsim.h"
#include "epthandler.h"
#include "fuzz_support.h"
#include "porting.h"
#include "sipcfg.h"
#include "sipfsm.h"
#include "sipipc_dev.h"
#include "sipkit.h"

namespace sipfuzz {
namespace {

constexpr size_t kMaxDatagram = 65507;
int g_peer = -1;       // the registrar's socket
int g_peerPort = 0;
int g_kitPort = 0;
int g_queues[2] = {-1, -1};
std::map<std::string, std::string> g_last;  // marker -> value, from the last request the kit sent
bool g_trace;  // VOIP_FUZZ_TRACE set: every datagram either way on standard error

void trace(const char *dir, const std::string &msg)
{
    if (g_trace) {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        std::fprintf(stderr, "---- %ld.%03ld %s (%zu bytes)\n%s\n", static_cast<long>(ts.tv_sec % 1000),
                     ts.tv_nsec / 1000000, dir, msg.size(), msg.c_str());
    }
}

void removeQueues()
{
    for (int q : g_queues)
        msgctl(q, IPC_RMID, nullptr);
}

int boundUdp(int port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l) != 0) {
        perror("sip fuzz: socket");
        abort();
    }
    return fd;
}

void drainQueues()
{
    struct {
        long type;
        uint8_t data[SIP_Q_MAX_DATA];
    } m;
    for (int q : g_queues)
        while (msgrcv(q, &m, sizeof m.data, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
        }
}

// The value of the first header `name` (compact form `compact`) in a message text.
std::string headerValue(const std::string &msg, const char *name, const char *compact)
{
    size_t pos = 0;
    while ((pos = msg.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        const size_t colon = msg.find(':', pos);
        const size_t eol = msg.find("\r\n", pos);
        if (colon == std::string::npos || eol == std::string::npos || colon > eol)
            continue;
        std::string n = msg.substr(pos, colon - pos);
        while (!n.empty() && n.back() == ' ')
            n.pop_back();
        if (strcasecmp(n.c_str(), name) == 0 || strcasecmp(n.c_str(), compact) == 0) {
            size_t v = colon + 1;
            while (v < eol && msg[v] == ' ')
                v++;
            return msg.substr(v, eol - v);
        }
    }
    return "";
}

// One select step of the stack thread, without waiting; the number of ready descriptors.
int stackStep()
{
    RvSelectEngine *engine = nullptr;
    if (RvSelectGetThreadEngine(&engine) != RV_OK || engine == nullptr)
        return 0;
    fd_set rd, wr, ex;
    int maxFd = -1;
    RvSelectLock(engine);
    const RvStatus rv = RvSelectCopyFdSets(engine, &rd, &wr, &ex, &maxFd);
    RvSelectUnlock(engine);
    if (rv != RV_OK)
        return 0;
    timeval tv{0, 0};
    int n = select(maxFd + 1, &rd, &wr, &ex, &tv);
    if (n < 0) {
        FD_ZERO(&rd);
        FD_ZERO(&wr);
        FD_ZERO(&ex);
        n = 0;
    }
    SELI_DispatchEvents(engine, &rd, &wr, &ex, n);
    return n;
}

// Takes what the kit sent to the peer; a request among it becomes the last request.
void takeSent()
{
    char buf[65536];
    for (;;) {
        const ssize_t n = recv(g_peer, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        const std::string msg(buf, static_cast<size_t>(n));
        trace("kit sent", msg);
        if (msg.compare(0, 4, "SIP/") == 0)
            continue;
        g_last["${via}"] = headerValue(msg, "Via", "v");
        g_last["${from}"] = headerValue(msg, "From", "f");
        g_last["${to}"] = headerValue(msg, "To", "t");
        g_last["${callid}"] = headerValue(msg, "Call-ID", "i");
        g_last["${cseq}"] = headerValue(msg, "CSeq", "CSeq");
    }
}

// Runs the stack until nothing is ready (a bounded number of steps), then takes what it sent.
void runUntilQuiet()
{
    for (int i = 0; i < 16 && stackStep() > 0; i++) {
    }
    takeSent();
}

}  // namespace

// Once per process (later calls do nothing): private root and queues (g_sipQid), the peer socket.
static void init()
{
    if (g_peer >= 0)
        return;
    fuzz_private_root();
    g_trace = getenv("VOIP_FUZZ_TRACE") != nullptr;
    for (int &q : g_queues) {
        q = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
        if (q < 0) {
            perror("sip fuzz: msgget");
            abort();
        }
    }
    atexit(removeQueues);
    // The last stack goes at exit, so that what it holds is not taken for a leak.
    atexit([] { SIP_Destruct(); });
    g_sipQid[SIP_Q_IN] = g_queues[0];
    g_sipQid[SIP_Q_TO_MMI] = g_queues[1];
    g_peer = boundUdp(0);
    sockaddr_in a{};
    socklen_t l = sizeof a;
    getsockname(g_peer, reinterpret_cast<sockaddr *>(&a), &l);
    g_peerPort = ntohs(a.sin_port);
    // The kit's port: a free one, found once.
    const int probe = boundUdp(0);
    getsockname(probe, reinterpret_cast<sockaddr *>(&a), &l);
    g_kitPort = ntohs(a.sin_port);
    close(probe);
}

void reset(bool registering)
{
    init();
    trace("stack built anew", "");
    SIP_Destruct();
    drainQueues();
    g_last.clear();
    const int rc = SIP_Init("127.0.0.1", static_cast<uint32_t>(g_peerPort), "127.0.0.1",
                            static_cast<uint32_t>(g_peerPort), "127.0.0.1", static_cast<uint32_t>(g_kitPort),
                            "127.0.0.1", 8004, 0, 8, 18, -1, "PCMU", "PCMA", "G729", "", "0000", 3600, "0000",
                            "7315", "hw", "fw", "sw", 0, "", "", "", "");
    if (rc != 0) {
        std::fprintf(stderr, "sip fuzz: the stack does not come up on 127.0.0.1:%d\n", g_kitPort);
        abort();
    }
    if (registering) {
        // Start-up's REGISTER: wait for it to reach the peer.
        pollfd p{g_peer, POLLIN, 0};
        poll(&p, 1, 1000);
    } else {
        // The register client ends, and its REGISTER with it.
        SIP_RegStop();
    }
    runUntilQuiet();
}

void feed(const uint8_t *data, size_t len)
{
    std::string text(reinterpret_cast<const char *>(data), len);
    g_last["${port}"] = std::to_string(g_kitPort);
    for (const auto &kv : g_last) {
        size_t pos = 0;
        while ((pos = text.find(kv.first, pos)) != std::string::npos) {
            text.replace(pos, kv.first.size(), kv.second);
            pos += kv.second.size();
        }
    }
    // No datagram is larger than the largest UDP payload.
    if (text.size() > kMaxDatagram)
        return;
    trace("to the kit", text);
    RvSipTransportInjectDatagram(g_pAppMgr->hStack, text.data(), static_cast<RvUint32>(text.size()), "127.0.0.1",
                                 static_cast<RvUint16>(g_peerPort));
    runUntilQuiet();
    drainQueues();
}

void runStack()
{
    runUntilQuiet();
}

// The call thread's records and the media side as start-up leaves them, on the driver simulator.
static void startMedia()
{
    devsim::Options o;
    o.realSleep = false;
    o.maxCalls = 64;
    (new devsim::Simulator(o))->select();
    SipInfo_clear(&g_SipInfo);
    g_pSipInfo = &g_SipInfo;
    g_pCallInfo[0] = &g_CallInfo;
    sip_linkMedia();
    ept_init();
}

void startVoipd()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    init();
    startMedia();
    reset(false);
}

void feed(const std::string &text)
{
    feed(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

}  // namespace sipfuzz
