// The adapter's operations that the system's roads do not call, over the real kit on loopback with a
// raw peer socket: each one's kit call, its status, its trace line, and what reaches the wire.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "Qel_app.h"
#include "Qel_sdp.h"
#include "Qel_trace.h"
#include "Qel_utils.h"
#include "kit_peer.h"
#include "adapter_slots.h"

// What these parts of the adapter use of the rest of the task (beside the slots); trace lines and call
// events recorded.
namespace {
// Each MgrLogLine call appends one formatted line here in call order. Tests clear it right before
// an operation, so they can compare the whole vector with exactly the lines that operation wrote.
std::vector<std::string> g_traces;
// Call indications are recorded here as "NAME(args)" strings, built by the SIP2CALL_* functions
// below that record anything.
std::vector<std::string> g_events;

// Formats through a fixed 2048-byte buffer, so a line longer than 2047 characters is cut short by
// vsnprintf rather than overrunning.
std::string format(const char *fmt, va_list ap)
{
    char line[2048];
    vsnprintf(line, sizeof line, fmt, ap);
    return line;
}
} // namespace

// The level argument is ignored; only the text is kept, so expected lines in the tests never
// include a level.
void MgrLogLine(int, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    g_traces.push_back(format(fmt, ap));
    va_end(ap);
}
// Copies at most n characters, stopping early at the source's terminator, then writes a terminator
// at dst[k], so dst must hold n+1 bytes. Example: src "abc", n 2 copies 'a' and 'b', stops because
// k reaches 2, sets dst[2] to '\0' and returns 2.
int copyPrintable(char *dst, const char *src, int n)
{
    int k = 0;
    for (; src[k] && k < n; ++k)
        dst[k] = src[k];
    dst[k] = '\0';
    return k;
}
// Writes a fixed report text. Like snprintf, it returns the length the text needs (7), even when
// size cuts it short.
int rtp_qos_report(char *buf, size_t size) { return snprintf(buf, size, "RTP QOS"); }
// Only the channel is recorded; the other setup arguments are dropped.
int SIP2CALL_SETUP_IND(int ch, const char *, const char *, int, const char *)
{
    g_events.push_back("SETUP_IND(" + std::to_string(ch) + ")");
    return 0;
}
// The alert, answer and completion indications succeed and record nothing.
int SIP2CALL_ALERT_IND(int, int) { return 0; }
int SIP2CALL_ANSWER_IND(int, const char *, int16_t) { return 0; }
int SIP2CALL_ANSWER_OK_IND(int ch)
{
    g_events.push_back("ANSWER_OK_IND(" + std::to_string(ch) + ")");
    return 0;
}
int SIP2CALL_COMPLETION_IND(int, int) { return 0; }
// The channel, reason and body are recorded. body is appended to a std::string, so it must not be
// null.
int SIP2CALL_SMS_RECV_IND(int ch, int reason, const char *, const char *, const char *, const char *, const char *,
                          const char *, const char *body)
{
    g_events.push_back("SMS_RECV_IND(" + std::to_string(ch) + "," + std::to_string(reason) + "," + body + ")");
    return 0;
}

namespace {

using kittest::runUntil;

// The peer's offer: one PCMU audio stream on port 6000 at loopback. It is also reused as a parsed
// SDP body in the transaction-body test.
const char kPeerSdp[] = "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                        "m=audio 6000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";

// The far end: a UDP socket on loopback that speaks SIP as text.
struct Peer {
    // The descriptor is -1 until kittest::boundUdpSocket returns. port is handed to that call and
    // is afterwards used as the peer's own port in Via and Contact.
    int fd = -1;
    int port = 0;
    // The kit's UDP port, filled in by the fixture once the stack is constructed; send addresses
    // every datagram to it.
    int kitPort = 0;
    Peer() { fd = kittest::boundUdpSocket(port); }
    // Closes the socket only when binding produced a descriptor.
    ~Peer()
    {
        if (fd >= 0)
            close(fd);
    }
    // Sends one datagram to loopback at kitPort. sendto's result is not checked, so a failed send
    // shows up only as a missing reply.
    void send(const std::string &text) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(kitPort));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    // The next datagram, the kit running meanwhile; empty when none came in time.
    std::string next(double seconds = 3) const
    {
        std::string got;
        runUntil(
            [&] {
                // poll uses a zero timeout, so each check of the predicate returns at once and
                // never blocks the loop that keeps the kit running.
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 0) != 1)
                    return false;
                // One datagram per successful check. A datagram larger than 8192 bytes is cut
                // short by recv. A failed recv leaves got untouched and lets the waiting go on.
                char buf[8192];
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n > 0)
                    got.assign(buf, static_cast<size_t>(n));
                return n > 0;
            },
            seconds);
        // got is still empty when the time ran out without a datagram.
        return got;
    }
    // The next request (responses and retransmissions of the kit's 200 passed over).
    std::string nextRequest(double seconds = 3) const
    {
        // Responses, meaning lines starting with "SIP/2.0", are skipped. Each next() gets the full
        // timeout, so the total wait can exceed seconds when several responses arrive. An empty
        // next() ends the search with "".
        for (std::string m = next(seconds); !m.empty(); m = next(seconds))
            if (m.rfind("SIP/2.0", 0) != 0)
                return m;
        return "";
    }
    // The branch is "z9hG4bK" plus method plus cseq, so each method and CSeq pair forms its own
    // transaction. Call-ID is always ops-call, and the To tag is added only when toTag is
    // non-empty. extra must end in CRLF. Example: request("ACK", 1, "abc", "") gives a To ending
    // in ";tag=abc", branch z9hG4bKACK1 and "Content-Length: 0".
    std::string request(const std::string &method, int cseq, const std::string &toTag, const std::string &extra,
                        const std::string &body = "") const
    {
        return method + " sip:2001@127.0.0.1:" + std::to_string(kitPort) + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
               std::to_string(port) + ";branch=z9hG4bK" + method + std::to_string(cseq) +
               "\r\nFrom: <sip:1000@127.0.0.1>;tag=peer\r\nTo: <sip:2001@127.0.0.1>" +
               (toTag.empty() ? "" : ";tag=" + toTag) + "\r\nCall-ID: ops-call\r\nCSeq: " + std::to_string(cseq) + " " +
               method + "\r\nContact: <sip:1000@127.0.0.1:" + std::to_string(port) + ">\r\nMax-Forwards: 70\r\n" +
               extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    // A response to a request received: its Via, From, To (tagged), Call-ID and CSeq.
    std::string answer(const std::string &req, const std::string &status) const
    {
        // The status text is put in as given, e.g. "200 OK" gives "SIP/2.0 200 OK".
        std::string out = "SIP/2.0 " + status + "\r\n";
        for (const char *name : {"Via:", "From:", "To:", "Call-ID:", "CSeq:"}) {
            // A header is matched only right after a CRLF, so the request line is never taken as a
            // header. A header that is missing is simply left out of the response.
            const size_t p = req.find(std::string("\r\n") + name);
            if (p == std::string::npos)
                continue;
            // Takes the whole header line, from just after its leading CRLF up to the next CRLF.
            std::string line = req.substr(p + 2, req.find("\r\n", p + 2) - p - 2);
            // A To without a tag gets ";tag=peer2", so the response always carries a to-tag. A To
            // that already has a tag keeps it unchanged.
            if (std::string(name) == "To:" && line.find(";tag=") == std::string::npos)
                line += ";tag=peer2";
            out += line + "\r\n";
        }
        // The response always ends with the peer's Contact and an empty body.
        return out + "Contact: <sip:1000@127.0.0.1:" + std::to_string(port) + ">\r\nContent-Length: 0\r\n\r\n";
    }
};

// With no CRLF, find returns npos and the whole message is returned.
std::string startLine(const std::string &msg) { return msg.substr(0, msg.find("\r\n")); }
bool has(const std::string &msg, const std::string &part) { return msg.find(part) != std::string::npos; }
std::string tagOfTo(const std::string &msg)
{
    const size_t to = msg.find("\r\nTo:");
    const size_t tag = msg.find("tag=", to);
    return msg.substr(tag + 4, msg.find_first_of(";\r\n", tag) - tag - 4);
}

// Transaction events: the adapter's, except that a test may keep a received request waiting
// (unanswered, its record held) as the system's own MESSAGE road does not.
bool g_holdRequests = false;
// Set: the final response to an own INVITE is acknowledged to this Request-URI inside its event.
const char *g_ackUri = nullptr;
// Holds the result of the last acknowledgement made inside transcStateEv. It stays
// RV_ERROR_UNKNOWN until g_ackUri triggers one.
RvStatus g_ackStatus = RV_ERROR_UNKNOWN;
// Wraps the adapter's transaction handler. When g_ackUri is set, a final response to an own INVITE
// is acknowledged first, and the adapter's handler still runs afterwards. A held request returns
// before the adapter's handler, so no response is sent and its record stays in use.
void transcStateEv(RvSipTranscHandle h, RvSipAppTranscHandle app, RvInt32 state, RvInt32 reason)
{
    if (g_ackUri && app && state == RVSIP_TRANSC_STATE_CLIENT_INVITE_FINAL_RESPONSE_RCVD)
        g_ackStatus = AppTranscAck(static_cast<AppTransc *>(app), g_ackUri);
    if (g_holdRequests && app && state == RVSIP_TRANSC_STATE_SERVER_GEN_REQUEST_RCVD) {
        // The received state is written into the record here, because the adapter's handler, which
        // is skipped for a held request, would otherwise be the one to see it.
        static_cast<AppTransc *>(app)->eState = static_cast<uint32_t>(state);
        return;
    }
    AppTransactionStateChangedEv(h, app, state, reason);
}

// Refer events: the adapter's, then, for a received REFER, what a test asks of the call leg.
RvStatus (*g_onReferRcvd)(AppCallLeg *) = nullptr;
// The status of the test's action on the last REFER_RCVD. Each case resets it so a stale value
// cannot pass.
RvStatus g_referStatus = RV_ERROR_UNKNOWN;
void referStateEv(RvSipCallLegHandle h, RvSipAppCallLegHandle app, RvSipCallLegReferState state,
                  RvSipCallLegStateChangeReason reason)
{
    // The adapter's handler runs first, so its own handling of the received REFER is done before
    // the test's action.
    AppCallLegReferStateChangedEv(h, app, state, reason);
    if (g_onReferRcvd && app && state == RVSIP_CALL_LEG_REFER_STATE_REFER_RCVD)
        g_referStatus = g_onReferRcvd(static_cast<AppCallLeg *>(app));
}

class Ops : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The adapter's slots and records are reset from cfg and mgr before anything else. The
        // hooks below are cleared so settings from one test never reach the next.
        slots::reset(cfg, mgr);
        snprintf(cfg.media_ip_addr, sizeof cfg.media_ip_addr, "127.0.0.1");
        g_holdRequests = false;
        g_ackUri = nullptr;
        g_onReferRcvd = nullptr;

        // The stack listens on loopback UDP with port 0, so the system picks a free port. The
        // value read back from kc after construction is the port the peer sends to.
        RvSipStackCfg kc;
        ASSERT_EQ(RV_OK, RvSipStackInitCfg(sizeof kc, &kc));
        snprintf(kc.localUdpAddress, sizeof kc.localUdpAddress, "127.0.0.1");
        kc.localUdpPort = 0;
        ASSERT_EQ(RV_OK, RvSipStackConstruct(sizeof kc, &kc, &mgr.hStack));
        peer.kitPort = kc.localUdpPort;
        ASSERT_EQ(RV_OK, RvSipStackGetCallLegMgrHandle(mgr.hStack, &mgr.hCallLegMgr));
        ASSERT_EQ(RV_OK, RvSipStackGetTransactionMgrHandle(mgr.hStack, &mgr.hTranscMgr));
        ASSERT_EQ(RV_OK, RvSipStackGetTransportMgrHandle(mgr.hStack, &mgr.hTransportMgr));
        ASSERT_EQ(RV_OK, RvSipStackGetMsgMgrHandle(mgr.hStack, &mgr.hMsgMgr));
        // ASSERT_NE checks that the pool was built before any test uses mgr.hPool.
        mgr.hPool = RPOOL_Construct(4096, 64, 0, 1, "APP_POOL");
        ASSERT_NE(0u, mgr.hPool);
        // Every call-leg event goes to the adapter's handler, except refer-state changes, which
        // pass through referStateEv so a test can act on a received REFER.
        RvSipCallLegEvHandlers ev{};
        ev.pfnCallLegCreatedEvHandler = AppCallLegCreatedEv;
        ev.pfnStateChangedEvHandler = AppCallLegStateChangedEv;
        ev.pfnMsgToSendEvHandler = AppCallLegMsgToSendEv;
        ev.pfnMsgReceivedEvHandler = AppCallLegMsgReceivedEv;
        ev.pfnModifyStateChangedEvHandler = AppCallLegModifyStateChangedEv;
        ev.pfnReferStateChangedEvHandler = referStateEv;
        ev.pfnReferNotifyEvHandler = AppCallLegReferNotifyEv;
        ev.pfnTranscCreatedEvHandler = AppCallLegTranscCreatedEv;
        ev.pfnTranscStateChangedEvHandler = AppCallLegTranscStateChangedEv;
        ASSERT_EQ(RV_OK, RvSipCallLegMgrSetEvHandlers(mgr.hCallLegMgr, &ev, sizeof ev));
        // State changes pass through transcStateEv for the holding and ACK hooks. &mgr is
        // registered as the manager's application context.
        RvSipTransactionEvHandlers tev{};
        tev.pfnEvTransactionCreated = AppTransactionCreatedEv;
        tev.pfnEvStateChanged = transcStateEv;
        tev.pfnEvMsgToSend = AppTransactionMsgToSendEv;
        tev.pfnEvMsgReceived = AppTransactionMsgReceivedEv;
        ASSERT_EQ(RV_OK, RvSipTransactionMgrSetEvHandlers(mgr.hTranscMgr, &mgr, &tev, sizeof tev));
        // Traces and events written during construction are dropped, so each test starts with
        // empty records.
        g_traces.clear();
        g_events.clear();
    }
    void TearDown() override
    {
        // The stack is destroyed first. The call record is then destructed only when its slot is
        // still marked in use, and g_pAppMgr is cleared last.
        if (mgr.hStack) {
            EXPECT_EQ(RV_OK, RvSipStackDestruct(mgr.hStack));
        }
        if (slots::call.inUse)
            AppCallDestruct(&slots::call);
        RPOOL_Destruct(mgr.hPool);
        g_pAppMgr = nullptr;
    }

    // A call from the peer, answered and acknowledged; the kit's tag.
    std::string connectedCall()
    {
        // The peer's INVITE with SDP must first draw "100 Trying". AppCallAccept then sends the
        // 200, and its To tag is echoed in the ACK. The call must reach CONNECTED within 3 s.
        // Traces are cleared afterwards, so a test sees only its own lines. The tag is returned
        // for in-dialog requests.
        peer.send(peer.request("INVITE", 1, "", "Content-Type: application/sdp\r\n", kPeerSdp));
        EXPECT_EQ("SIP/2.0 100 Trying", startLine(peer.next()));
        EXPECT_EQ(RV_OK, AppCallAccept(&slots::call));
        const std::string ok = peer.next();
        EXPECT_EQ("SIP/2.0 200 OK", startLine(ok)) << ok;
        const std::string tag = tagOfTo(ok);
        peer.send(peer.request("ACK", 1, tag, ""));
        EXPECT_TRUE(runUntil([] { return slots::call.eState == RVSIP_CALL_LEG_STATE_CONNECTED; }, 3));
        g_traces.clear();
        return tag;
    }
    // Whether this trace line was written.
    static bool traced(const char *line)
    {
        // Needs an exact, whole-line match; a line that only contains the text does not count.
        for (const std::string &t : g_traces)
            if (t == line)
                return true;
        return false;
    }
    static std::string traces()
    {
        // All lines are joined with " | " so a failed expectation can show every trace at once.
        std::string all;
        for (const std::string &t : g_traces)
            all += t + " | ";
        return all;
    }

    // cfg and mgr are what slots::reset fills in. peer is a fresh socket per test because the
    // fixture is built anew for each test.
    AppCfg cfg;
    AppMgr mgr;
    Peer peer;
};

// One row of a wrapper table: the call, the status wanted, and the trace line wanted ("" none).
struct Row {
    // Appears in the failure message so a failing row can be identified.
    const char *name;
    std::function<RvStatus()> call;
    RvStatus want;
    std::string trace;
};

void runTable(const std::vector<Row> &rows)
{
    // Traces are cleared before each row, so a row is judged only on its own lines. An empty trace
    // demands no line at all; otherwise exactly one line must match.
    for (const Row &r : rows) {
        g_traces.clear();
        EXPECT_EQ(r.want, r.call()) << r.name;
        if (r.trace.empty()) {
            // The first stray line is shown, guarded so that an empty vector is never indexed.
            EXPECT_TRUE(g_traces.empty()) << r.name << ": " << (g_traces.empty() ? "" : g_traces[0]);
        } else {
            EXPECT_EQ(std::vector<std::string>{r.trace}, g_traces) << r.name;
        }
    }
}

} // namespace

namespace {

const RvStatus kNotSupported = RV_ERROR_NOTSUPPORTED;

// Builds the adapter's failure line. Example: failed(3, 0x1a, "RvSipCallLegAck", "AppCallAck", -2)
// gives "3 0x1a RvSipCallLegAck() failed in AppCallAck() (rv=-2)".
std::string failed(uint32_t id, uint32_t handle, const char *kitOp, const char *op, RvStatus rv)
{
    char line[256];
    snprintf(line, sizeof line, "%u 0x%x %s() failed in %s() (rv=%d)", id, handle, kitOp, op, rv);
    return line;
}

TEST_F(Ops, CallLegWrappersHandBackTheKitStatusAndTraceItsFailure)
{
    connectedCall();
    AppCallLeg *c = &slots::call;
    // Binds the connected call's id and handle, so each row names only the kit call, the wrapper
    // and the status.
    auto line = [c](const char *kitOp, const char *op, RvStatus rv) { return failed(c->id, c->hCallLeg, kitOp, op, rv); };
    // Filled by the two GetLocalAddress rows and checked after the table. The IPv6 row's failure
    // must not overwrite the IPv4 result.
    char addr[64] = {};
    uint16_t port = 0;
    runTable({
        // No REFER was received: nothing to refuse or end.
        {"AppCallReferReject", [c] { return AppCallReferReject(c, 603); }, RV_ERROR_ILLEGAL_ACTION,
         line("RvSipCallLegReferReject", "AppCallReferReject", RV_ERROR_ILLEGAL_ACTION)},
        {"AppCallReferEnd", [c] { return AppCallReferEnd(c); }, RV_ERROR_ILLEGAL_ACTION,
         line("RvSipCallLegReferEnd", "AppCallReferEnd", RV_ERROR_ILLEGAL_ACTION)},
        {"AppCallReferCancel", [c] { return AppCallReferCancel(c); }, kNotSupported,
         line("RvSipCallLegReferCancel", "AppCallReferCancel", kNotSupported)},
        {"AppCallRefer", [c] { return AppCallRefer(c, "<sip:3000@127.0.0.1>", "-unknown-", ""); }, kNotSupported,
         line("RvSipCallLegReferGetCurrentState", "AppCallRefer", kNotSupported)},
        {"AppCallSetReplacesHeader", [c] { return AppCallSetReplacesHeader(c, 0, "a@b;to-tag=1;from-tag=2"); },
         kNotSupported, line("RvSipCallLegGetNewReplacesHeaderHandle", "AppCallSetReplacesHeader", kNotSupported)},
        {"AppCallSetSetionTimerParams",
         [c] { return AppCallSetSetionTimerParams(c, nullptr, 1800, 90, RVSIP_SESSION_EXPIRES_REFRESHER_LOCAL); },
         kNotSupported,
         line("RvSipCallLegSessionTimerSetPreferenceParams", "AppCallSetSetionTimerParams", kNotSupported)},
        {"AppCallSetSetionTimerParams in a transaction",
         [c] {
             AppCallTransc *t = nullptr;
             EXPECT_EQ(RV_OK, AppCallTransCreate(c, &t));
             // Drops the creation's lines so that the operation's line comes first in the vector.
             g_traces.clear();
             const RvStatus rv =
                 AppCallSetSetionTimerParams(c, t, 1800, 90, RVSIP_SESSION_EXPIRES_REFRESHER_REMOTE);
             AppCallTransTerminate(t);
             g_traces.resize(1); // the transaction's own lines after the one of the operation
             return rv;
         },
         kNotSupported,
         line("RvSipCallLegTranscSessionTimerSetPreferenceParams", "AppCallSetSetionTimerParams", kNotSupported)},
        {"AppCallSendProvisionalResponse, reliable", [c] { return AppCallSendProvisionalResponse(c, 1, 183); },
         kNotSupported,
         line("RvSipCallLegProvisionalResponseReliable", "AppCallSendProvisionalResponse", kNotSupported)},
        {"AppCallSetSetionTimerAlarm", [c] { return AppCallSetSetionTimerAlarm(c, 30); }, kNotSupported,
         line("RvSipCallLegSessionTimerSetAlertTime", "AppCallSetSetionTimerAlarm", kNotSupported)},
        // The manager record holds no challenge texts: the kit takes no challenge without realm and nonce.
        {"AppCallAuthSrvRespondUnauth", [c] { return AppCallAuthSrvRespondUnauth(c, nullptr); }, RV_ERROR_NULLPTR,
         "AppCallAuthSrvRespondUnauth() failed to respond Unauthenticated"},
        {"AppCallAuthenticate while connected", [c] { return AppCallAuthenticate(c); }, RV_ERROR_ILLEGAL_ACTION,
         line("RvSipCallLegAuthenticate", "AppCallAuthenticate", RV_ERROR_ILLEGAL_ACTION)},
        {"AppCallAck: the kit acknowledges itself", [c] { return AppCallAck(c); }, RV_ERROR_ILLEGAL_ACTION,
         line("RvSipCallLegAck", "AppCallAck", RV_ERROR_ILLEGAL_ACTION)},
        {"AppCallSetPartyHeader, empty text", [c] { return AppCallSetPartyHeader(c, 1, ""); }, RV_OK, ""},
        {"AppCallSetPartyHeader, flag 2", [c] { return AppCallSetPartyHeader(c, 2, "<sip:a@b>"); },
         RV_ERROR_ILLEGAL_ACTION, ""},
        {"AppCallBuidReplacesHeaderForCall", [c] { return AppCallBuidReplacesHeaderForCall(c); }, RV_OK, ""},
        {"AppCallGetLocalAddress",
         [&] { return AppCallGetLocalAddress(c, RVSIP_TRANSPORT_UDP, RVSIP_TRANSPORT_ADDRESS_TYPE_IP, addr, &port); },
         RV_OK, ""},
        {"AppCallGetLocalAddress IPv6: not found, not traced",
         [&] { return AppCallGetLocalAddress(c, RVSIP_TRANSPORT_UDP, RVSIP_TRANSPORT_ADDRESS_TYPE_IP6, addr, &port); },
         RV_ERROR_NOT_FOUND, ""},
        {"AppCallSetLocalAddress, the kit's own",
         [&] {
             // Sets the address and port the kit already uses, so the call succeeds without moving
             // anything.
             return AppCallSetLocalAddress(c, RVSIP_TRANSPORT_UDP, RVSIP_TRANSPORT_ADDRESS_TYPE_IP, "127.0.0.1",
                                           static_cast<uint16_t>(peer.kitPort));
         },
         RV_OK, ""},
    });
    // Read back from the stack: the loopback address and the port the kit bound.
    EXPECT_STREQ("127.0.0.1", addr);
    EXPECT_EQ(peer.kitPort, port);
    EXPECT_EQ("", peer.next(0.3)); // none of them put anything on the wire
    // None of the refused or not-supported operations changes the call's state.
    EXPECT_EQ(RVSIP_CALL_LEG_STATE_CONNECTED, slots::call.eState);
}

TEST_F(Ops, AReceivedReferIsRefusedOrEndedInsideItsEvent)
{
    const std::string tag = connectedCall();
    const struct {
        RvStatus (*action)(AppCallLeg *);
        const char *answer;
    } cases[] = {{[](AppCallLeg *c) { return AppCallReferReject(c, 403); }, "SIP/2.0 403 "},
                 {AppCallReferEnd, "SIP/2.0 603 "}};
    // CSeq 1 belongs to the INVITE and its ACK, so the REFERs count up from 2, one per case.
    int cseq = 2;
    for (const auto &k : cases) {
        g_onReferRcvd = k.action;
        g_referStatus = RV_ERROR_UNKNOWN;
        peer.send(peer.request("REFER", cseq++, tag, "Refer-To: <sip:3000@127.0.0.1>\r\n"));
        const std::string resp = peer.next();
        // rfind(..., 0) == 0 means the response starts with the expected status.
        EXPECT_EQ(0u, resp.rfind(k.answer, 0)) << resp;
        EXPECT_EQ(RV_OK, g_referStatus) << k.answer;
    }
}

TEST_F(Ops, CallLegPartyHeaderAndActionNames)
{
    AppCallLeg *c = nullptr;
    // The call record is built without any wire traffic, so the party headers are only set and
    // read back locally.
    ASSERT_EQ(RV_OK, AppCallCreate(&c));
    // In this test, flag 1 sets To and flag 0 sets From. The header name is part of the text
    // given.
    EXPECT_EQ(RV_OK, AppCallSetPartyHeader(c, 1, "To: <sip:3000@127.0.0.1>"));
    EXPECT_EQ(RV_OK, AppCallSetPartyHeader(c, 0, "From: \"Me\" <sip:2001@127.0.0.1>"));
    char text[256];
    uint32_t size = sizeof text;
    ASSERT_EQ(RV_OK, AppCallGetPartyHeader(c, 1, text, &size));
    EXPECT_TRUE(has(text, "sip:3000@127.0.0.1")) << text;
    // size is reset before each get because it is passed by pointer and may come back changed.
    size = sizeof text;
    ASSERT_EQ(RV_OK, AppCallGetPartyHeader(c, 0, text, &size));
    EXPECT_TRUE(has(text, "sip:2001@127.0.0.1")) << text;

    g_traces.clear();
    // The missing closing '>' makes the parse fail. The wrapper then writes exactly one line
    // naming RvSipPartyHeaderParse with the status it returns.
    const RvStatus rv = AppCallSetPartyHeader(c, 1, "To: <sip:3000@127.0.0.1");
    EXPECT_NE(RV_OK, rv);
    EXPECT_EQ(std::vector<std::string>{failed(c->id, c->hCallLeg, "RvSipPartyHeaderParse", "AppCallSetPartyHeader", rv)},
              g_traces);

    const struct {
        const char *name;
        int32_t value;
    } actions[] = {{"call", 0}, {"refer", 1}, {"bye", 2}};
    // Each name and value must map both ways.
    for (const auto &a : actions) {
        EXPECT_EQ(a.value, AppCallActionFromString(a.name));
        EXPECT_STREQ(a.name, AppCallActionToString(a.value));
    }
    EXPECT_EQ(1, AppCallActionFromString("REFER")); // any case
    EXPECT_EQ(-1, AppCallActionFromString("hold"));
    EXPECT_STREQ("-?\?\?-", AppCallActionToString(3));
}

TEST_F(Ops, HoldAndResumeSendReinvitesAndTheHoldToPortKeepsTheConfiguredPort)
{
    connectedCall();
    // Runs an operation on channel 0, expects a re-INVITE, answers it with 200 and expects the
    // kit's ACK. The re-INVITE is returned so its SDP can be checked.
    auto reinvite = [this](int (*op)(int)) {
        EXPECT_EQ(0, op(0));
        const std::string inv = peer.nextRequest();
        EXPECT_EQ(0u, inv.rfind("INVITE ", 0)) << inv;
        peer.send(peer.answer(inv, "200 OK"));
        EXPECT_EQ(0u, peer.nextRequest().rfind("ACK ", 0));
        return inv;
    };
    std::string inv = reinvite(SIP_CallHoldToPort);
    // Hold-to-port sends the hold address and media port 20000, while cfg.rtp_port stays at 8004.
    EXPECT_TRUE(has(inv, "c=IN IP4 0.0.0.0\r\n")) << inv;
    EXPECT_TRUE(has(inv, "m=audio 20000 RTP/AVP")) << inv;
    EXPECT_EQ(8004, cfg.rtp_port);

    // Resume goes back to the media address and the configured port and clears the hold flag.
    inv = reinvite(SIP_CallResume);
    EXPECT_TRUE(has(inv, "c=IN IP4 127.0.0.1\r\n")) << inv;
    EXPECT_TRUE(has(inv, "m=audio 8004 RTP/AVP")) << inv;
    EXPECT_EQ(0u, slots::call.hold);

    // Plain hold uses the hold address but keeps the configured port, and sets the hold flag to 1.
    inv = reinvite(SIP_CallHold);
    EXPECT_TRUE(has(inv, "c=IN IP4 0.0.0.0\r\n")) << inv;
    EXPECT_TRUE(has(inv, "m=audio 8004 RTP/AVP")) << inv;
    EXPECT_EQ(1u, slots::call.hold);

    for (int (*op)(int) : {SIP_CallHold, SIP_CallHoldToPort, SIP_CallResume})
        EXPECT_EQ(-1, op(1)); // no call on that channel
}

TEST_F(Ops, RequestsInsideTheCallGoOutOnTheOneTransactionSlot)
{
    connectedCall();
    const struct {
        // The asked names are in mixed case, so the lookup must ignore case when mapping them to
        // the methods sent.
        const char *asked, *sent, *content;
    } requests[] = {
        {"message", "MESSAGE", "This is a Test"},
        {"Options", "OPTIONS", nullptr},
        {"UPDATE", "UPDATE", "m=audio 8004 RTP/AVP 0 101\r\n"},
    };
    for (const auto &r : requests) {
        EXPECT_EQ(0, SIP_CallTransRequest(r.asked)) << r.asked;
        const std::string req = peer.nextRequest();
        // Each request goes to the peer's Contact URI within the existing dialog, so it carries
        // the dialog's Call-ID.
        EXPECT_EQ(0u, req.rfind(std::string(r.sent) + " sip:1000@127.0.0.1", 0)) << req;
        EXPECT_TRUE(has(req, "Call-ID: ops-call\r\n")) << req;
        if (r.content) {
            EXPECT_TRUE(has(req, r.content)) << req;
        }
        ASSERT_EQ(1u, slots::callTransc.inUse);
        EXPECT_STREQ(r.sent, slots::callTransc.method);
        // The slot records the method sent. Its direction is 1 for a request this side sends, as
        // checked here.
        EXPECT_EQ(1u, slots::callTransc.direction);
        EXPECT_EQ(RV_OK, AppCallTransTerminate(&slots::callTransc));
        EXPECT_EQ(0u, slots::callTransc.inUse) << r.asked; // its end frees the slot
    }

    // The slot taken: the kit's status; another method, or no call: -1 and nothing sent.
    EXPECT_EQ(0, SIP_CallTransRequest("options"));
    // The first OPTIONS holds the slot. Reading it here keeps it from being taken for traffic in
    // the final check.
    peer.nextRequest();
    testing::internal::CaptureStdout();
    // A second request while the slot is busy fails with APP_OUT_OF_RES, and the message goes to
    // standard output, not to the trace.
    EXPECT_EQ(APP_OUT_OF_RES, SIP_CallTransRequest("options"));
    EXPECT_EQ("\n<VoIP> AppCallTransCreate() error !", testing::internal::GetCapturedStdout());
    AppCallTransTerminate(&slots::callTransc);
    // Once the slot is free, a method outside the table or a null name returns -1 without sending
    // anything.
    EXPECT_EQ(-1, SIP_CallTransRequest("info"));
    EXPECT_EQ(-1, SIP_CallTransRequest(nullptr));
    EXPECT_EQ("", peer.next(0.3));
}

TEST_F(Ops, ARequestTheKitRefusesGivesItsTransactionUp)
{
    // The INVITE has no body and is not accepted, so the call stays in OFFERING without a
    // confirmed dialog.
    peer.send(peer.request("INVITE", 1, "", ""));
    ASSERT_EQ("SIP/2.0 100 Trying", startLine(peer.next()));
    ASSERT_EQ(RVSIP_CALL_LEG_STATE_OFFERING, slots::call.eState);
    testing::internal::CaptureStdout();
    const int rv = SIP_CallTransRequest("options"); // created, but there is no dialog to send it in yet
    const std::string printed = testing::internal::GetCapturedStdout();
    // A negative status other than -1 must be the kit's own, not the adapter's generic failure,
    // and the slot must be released again.
    EXPECT_LT(rv, 0);
    EXPECT_NE(-1, rv); // the kit's status
    EXPECT_EQ("\n<VoIP> RvSipCallLegTranscCreate() error !", printed);
    EXPECT_EQ(0u, slots::callTransc.inUse);
    EXPECT_EQ("", peer.next(0.3));
}

TEST_F(Ops, InDialogTransactionBodyAndTheRefreshThatTheKitDoesNotCarry)
{
    connectedCall();
    AppCallTransc *t = nullptr;
    // The one in-dialog transaction slot is handed out first. A second create fails with
    // APP_OUT_OF_RES and sets the out pointer to null.
    ASSERT_EQ(RV_OK, AppCallTransCreate(&slots::call, &t));
    ASSERT_EQ(&slots::callTransc, t);
    EXPECT_EQ(APP_OUT_OF_RES, AppCallTransCreate(&slots::call, &t)); // one slot
    EXPECT_EQ(nullptr, t);
    t = &slots::callTransc;

    // The record's body goes out with the transaction's request.
    RvSdpMsg sdp;
    // The peer's SDP is parsed and converted into the record's body handle and page.
    // AppCallTranscSetBody then attaches it to the outgoing request.
    ASSERT_EQ(0, AppSdpParseBody(kPeerSdp, strlen(kPeerSdp), &sdp, nullptr, nullptr));
    ASSERT_EQ(0, AppBodyConvertSdpToSipBody(&sdp, &t->hBody, &t->hBodyPage));
    EXPECT_EQ(RV_OK, AppCallTranscSetBody(t));
    EXPECT_EQ(RV_OK, AppCallTransRequest(t, "INFO"));
    const std::string info = peer.nextRequest();
    EXPECT_EQ(0u, info.rfind("INFO ", 0)) << info;
    EXPECT_TRUE(has(info, "Content-Type: application/sdp\r\n")) << info;
    EXPECT_TRUE(has(info, "o=peer 1 1 IN IP4 127.0.0.1\r\n")) << info;
    // The peer answers before the transaction is terminated, so the INFO is not left waiting for a
    // response.
    peer.send(peer.answer(info, "200 OK"));
    AppCallTransTerminate(t);
    EXPECT_EQ(0u, slots::callTransc.inUse);

    // A refresh the kit does not carry: its transaction is given up, the slot is free again.
    g_traces.clear();
    EXPECT_EQ(kNotSupported, AppCallGeneralRefresh(&slots::call, 1800, 90, RVSIP_SESSION_EXPIRES_REFRESHER_LOCAL, &t));
    EXPECT_EQ(nullptr, t);
    EXPECT_EQ(0u, slots::callTransc.inUse);
    // The id and handle are read from the slot after it was released. The expected line uses those
    // fields, which are still set after inUse is cleared.
    EXPECT_TRUE(traced(failed(slots::callTransc.id, slots::callTransc.hTransc, "RvSipCallLegTranscSessionTimerGeneralRefresh",
                              "AppCallGeneralRefresh", kNotSupported)
                           .c_str()))
        << traces();
    EXPECT_EQ("", peer.next(0.3));
    // A following request gets the slot, which shows that the failed refresh did not keep it.
    EXPECT_EQ(0, SIP_CallTransRequest("options"));
    EXPECT_EQ(0u, peer.nextRequest().rfind("OPTIONS ", 0));
}

TEST_F(Ops, SessionTimerHandlersTraceAndTheOtherEntryPointsOnlyRefreshTheTexts)
{
    connectedCall();
    AppCallLeg *c = &slots::call;
    char want[160];
    // Each session-timer handler writes one line with the record's id, the call-leg handle and the
    // alert value it was given.
    snprintf(want, sizeof want, "%u 0x%x stack CallLeg Session Timer Notification alert %d", c->id, c->hCallLeg, 3);
    EXPECT_EQ(RV_OK, AppCallLegSessionTimerNotificationEv(c->hCallLeg, c, 3));
    EXPECT_EQ(std::vector<std::string>{want}, g_traces);
    g_traces.clear();
    snprintf(want, sizeof want, "%u 0x%x stack CallLeg Session Timer Negotiation Fault alert %d", c->id, c->hCallLeg, 1);
    EXPECT_EQ(RV_OK, AppCallLegSessionTimerNegotiationFaultEv(c->hCallLeg, c, 1));
    EXPECT_EQ(std::vector<std::string>{want}, g_traces);
    // The refresh alert takes no arguments and only returns RV_OK.
    EXPECT_EQ(RV_OK, AppCallLegSessionTimerRefreshAlertEv());

    using Entry = RvStatus (*)(RvSipCallLegHandle, RvSipAppCallLegHandle);
    const struct {
        Entry entry;
        bool refreshes;
    } entries[] = {{AppCallLegPrackStateChangedEv, false}, {AppCallLegPrackTimerEv, false},
                   {AppCallLegByeCreatedEv, false},        {AppCallLegByeStateChangedEv, false},
                   {AppCallLegRedirectedEv, true},         {AppCallLegUnauthenticatedEv, true},
                   {AppCallLegReferAcceptedEv, true}};
    for (const auto &e : entries) {
        // To and From are emptied first, so refilled text shows which entry points read the
        // parties again. For this call, To holds sip:2001 and From holds sip:1000.
        c->strTo[0] = c->strFrom[0] = '\0';
        EXPECT_EQ(RV_OK, e.entry(c->hCallLeg, c));
        EXPECT_EQ(e.refreshes, has(c->strTo, "sip:2001@127.0.0.1")) << c->strTo;
        EXPECT_EQ(e.refreshes, has(c->strFrom, "sip:1000@127.0.0.1")) << c->strFrom;
        // A null record must also return RV_OK without touching anything.
        EXPECT_EQ(RV_OK, e.entry(c->hCallLeg, nullptr)); // a call leg without a record
    }
}

TEST_F(Ops, BodyContentTypeAndBoundaryGoOutWithTheMessage)
{
    AppTransc *t = nullptr;
    ASSERT_EQ(RV_OK, AppTranscCreate(&t));
    RvSipMsgHandle msg = 0;
    ASSERT_EQ(RV_OK, RvSipTransactionGetOutboundMsg(t->hTransc, &msg));
    RvSipBodyHandle body = 0;
    ASSERT_EQ(RV_OK, RvSipBodyConstructInMsg(msg, &body));
    // The body text is given with length -1 and must arrive unchanged after the blank line.
    ASSERT_EQ(RV_OK, RvSipBodySetBodyStr(body, "hello", -1));
    const struct {
        const char *type, *subType, *want;
    } types[] = {
        {"Application", "Sdp", "application/sdp"},
        {"application", "vnd.custom", "application/vnd.custom"}, // names the tables lack go as they are
        {"x-type", "RFC822", "x-type/RFC822"},
        {"multipart", "mixed", "multipart/mixed"},
        {"text", "plain", "text/plain"},
    };
    // After each set, the message's Content-Type header is encoded and compared without regard to
    // case. The last entry, text/plain, is the one sent.
    for (const auto &ty : types) {
        EXPECT_EQ(RV_OK, AppBodySetContentType(body, ty.type, ty.subType)) << ty.want;
        char ct[256] = {};
        RvUint32 len = 0;
        ASSERT_EQ(RV_OK, ContentTypeHeaderConsecutiveEncode(msg, ct, sizeof ct, &len));
        EXPECT_EQ(0, strcasecmp(ty.want, ct)) << ct;
    }
    // The boundary is added to the text/plain type and goes out quoted as a parameter.
    EXPECT_EQ(RV_OK, AppBodySetBoundry(body, "xyz"));
    const std::string to = "To:<sip:3000@127.0.0.1:" + std::to_string(peer.port) + ">";
    const std::string uri = "sip:3000@127.0.0.1:" + std::to_string(peer.port);
    ASSERT_EQ(RV_OK, RvSipTransactionMake(t->hTransc, "From:<sip:2001@127.0.0.1>", to.c_str(), uri.c_str(), -1, "MESSAGE"));
    const std::string sent = peer.nextRequest();
    EXPECT_TRUE(has(sent, "Content-Type: text/plain; boundary=\"xyz\"\r\n")) << sent;
    EXPECT_TRUE(has(sent, "\r\n\r\nhello")) << sent;

    g_traces.clear();
    // A null body handle fails with APP_FAILURE and writes no trace.
    EXPECT_EQ(APP_FAILURE, AppBodySetContentType(0, "text", "plain"));
    EXPECT_TRUE(g_traces.empty());
    RvSipMsgHandle bare = 0;
    RvSipTranscHandle h2 = 0;
    // A bare transaction is created with no application record. Its outgoing message has a body
    // whose content type was never set.
    ASSERT_EQ(RV_OK, RvSipTranscMgrCreateTransaction(mgr.hTranscMgr, nullptr, &h2));
    ASSERT_EQ(RV_OK, RvSipTransactionGetOutboundMsg(h2, &bare));
    RvSipBodyHandle noType = 0;
    ASSERT_EQ(RV_OK, RvSipBodyConstructInMsg(bare, &noType));
    EXPECT_EQ(APP_FAILURE, AppBodySetBoundry(noType, "xyz"));
    // This failure line has no id and handle prefix, unlike the call and transaction wrappers. It
    // is terminated directly at the end.
    EXPECT_EQ(std::vector<std::string>{"RvSipBodyGetContentType() failed in AppBodySetBoundry() (rv=-10)"}, g_traces);
    RvSipTransactionTerminate(h2);
}

TEST_F(Ops, OwnStandAloneRequestTakesItsCallIdPartiesAndOutboundProxy)
{
    AppTransc *t = nullptr;
    // The created transaction takes transc[0], which is checked free once it ends.
    ASSERT_EQ(RV_OK, AppTranscCreate(&t));
    const std::string port = std::to_string(peer.port);
    auto line = [t](const char *kitOp, const char *op, RvStatus rv) {
        return failed(static_cast<uint32_t>(t->id), t->hTransc, kitOp, op, rv);
    };
    char addr[64] = {};
    uint16_t ownPort = 0;
    runTable({
        {"AppTranscSetCallId, empty", [t] { return AppTranscSetCallId(t, ""); }, RV_OK, ""},
        {"AppTranscSetCallId", [t] { return AppTranscSetCallId(t, "ops-standalone"); }, RV_OK, ""},
        {"AppTranscSetPartyHeader To", [t] { return AppTranscSetPartyHeader(t, 1, "To: <sip:3000@192.0.2.99>"); },
         RV_OK, ""},
        {"AppTranscSetPartyHeader From",
         [t] { return AppTranscSetPartyHeader(t, 0, "From: <sip:2001@127.0.0.1>;tag=own"); }, RV_OK, ""},
        {"AppTranscSetPartyHeader, flag 2", [t] { return AppTranscSetPartyHeader(t, 2, "To: <sip:a@b>"); },
         RV_ERROR_ILLEGAL_ACTION, ""},
        {"AppTranscSetOutboundProxy TCP",
         [t, port] { return AppTranscSetOutboundProxy(t, "127.0.0.1", port.c_str(), "TCP"); }, kNotSupported,
         line("RvSipTransactionSetOutboundTransport", "AppTranscSetOutboundProxy", kNotSupported)},
        {"AppTranscSetOutboundProxy UDP",
         [t, port] { return AppTranscSetOutboundProxy(t, "127.0.0.1", port.c_str(), "UDP"); }, RV_OK, ""},
        {"AppTranscPesistencyEnable", [t] { return AppTranscPesistencyEnable(t, 1); }, kNotSupported,
         line("RvSipTransactionEnablePersistecy", "AppTranscPesistencyEnable", kNotSupported)},
        {"AppTranscGetLocalAddress",
         [&] { return AppTranscGetLocalAddress(t, RVSIP_TRANSPORT_UDP, RVSIP_TRANSPORT_ADDRESS_TYPE_IP, addr, &ownPort); },
         RV_OK, ""},
        {"AppTranscGetLocalAddress IPv6: not found, not traced",
         [&] { return AppTranscGetLocalAddress(t, RVSIP_TRANSPORT_UDP, RVSIP_TRANSPORT_ADDRESS_TYPE_IP6, addr, &ownPort); },
         RV_ERROR_NOT_FOUND, ""},
    });
    EXPECT_STREQ("127.0.0.1", addr);
    EXPECT_EQ(peer.kitPort, ownPort);
    EXPECT_STREQ("ops-standalone", t->strCallId);
    EXPECT_STREQ("To: <sip:3000@192.0.2.99>", t->strTo);

    // The request goes to the outbound proxy (the peer), not to the Request-URI's host.
    ASSERT_EQ(RV_OK, AppTranscRequest(t, "OPTIONS", "sip:3000@192.0.2.99"));
    const std::string req = peer.nextRequest();
    EXPECT_EQ("OPTIONS sip:3000@192.0.2.99 SIP/2.0", startLine(req)) << req;
    EXPECT_TRUE(has(req, "Call-ID: ops-standalone\r\n")) << req;
    EXPECT_TRUE(has(req, "To: <sip:3000@192.0.2.99>\r\n")) << req;
    EXPECT_TRUE(has(req, "tag=own")) << req;
    g_traces.clear();
    // The transaction's request is OPTIONS, so the cancel fails with a traced line.
    EXPECT_EQ(RV_ERROR_ILLEGAL_ACTION, AppTranscCancel(t)); // not an INVITE
    EXPECT_EQ(std::vector<std::string>{line("RvSipTransactionCancel", "AppTranscCancel", RV_ERROR_ILLEGAL_ACTION)},
              g_traces);
    EXPECT_EQ(RV_OK, AppTranscTerminate(t));
    EXPECT_EQ(0u, slots::transc[0].inUse); // its end frees the slot

    // A host name is resolved when the request goes; a port text beyond 16 bits names no port (the
    // request goes to the default port), it does not wrap onto another one.
    const struct {
        const char *proxy;
        int port;
        bool reachesPeer;
    } proxies[] = {{"localhost", peer.port, true}, {"127.0.0.1", peer.port + 65536, false}};
    for (const auto &p : proxies) {
        ASSERT_EQ(RV_OK, AppTranscCreate(&t));
        AppTranscSetPartyHeader(t, 1, "To: <sip:3000@192.0.2.99>");
        AppTranscSetPartyHeader(t, 0, "From: <sip:2001@127.0.0.1>");
        // No transport text is given here. The failing case waits only 0.6 s, since nothing is
        // expected to arrive.
        EXPECT_EQ(RV_OK, AppTranscSetOutboundProxy(t, p.proxy, std::to_string(p.port).c_str(), nullptr)) << p.proxy;
        ASSERT_EQ(RV_OK, AppTranscRequest(t, "OPTIONS", "sip:3000@192.0.2.99"));
        EXPECT_EQ(p.reachesPeer, !peer.next(p.reachesPeer ? 3 : 0.6).empty()) << p.proxy << ":" << p.port;
        AppTranscTerminate(t);
    }
}

TEST_F(Ops, OwnStandAloneInviteIsCancelledOrAcknowledged)
{
    const std::string uri = "sip:3000@127.0.0.1:" + std::to_string(peer.port);
    AppTransc *t = nullptr;
    // Each round builds a fresh stand-alone INVITE addressed to the peer at its own port.
    auto invite = [&] {
        ASSERT_EQ(RV_OK, AppTranscCreate(&t));
        ASSERT_EQ(RV_OK, AppTranscSetPartyHeader(t, 1, ("To: <" + uri + ">").c_str()));
        ASSERT_EQ(RV_OK, AppTranscSetPartyHeader(t, 0, "From: <sip:2001@127.0.0.1>"));
        ASSERT_EQ(RV_OK, AppTranscRequest(t, "INVITE", uri.c_str()));
    };
    invite();
    std::string inv = peer.nextRequest();
    ASSERT_EQ(0u, inv.rfind("INVITE ", 0)) << inv;
    // Cancel is asked for before any response has arrived. The CANCEL itself must reach the peer
    // only after the 180.
    EXPECT_EQ(RV_OK, AppTranscCancel(t)); // sent once a provisional response has come
    peer.send(peer.answer(inv, "180 Ringing"));
    std::string req = peer.nextRequest();
    // Retransmitted INVITEs that arrive before the CANCEL are skipped.
    while (req.rfind("INVITE ", 0) == 0) // retransmissions
        req = peer.nextRequest();
    EXPECT_EQ(0u, req.rfind("CANCEL " + uri, 0)) << req;
    AppTranscTerminate(t);

    invite();
    inv = peer.nextRequest();
    // The ";x=ack" parameter makes this URI differ from the INVITE's, so the ACK's start line
    // shows which URI was used.
    const std::string ackUri = "sip:3000@127.0.0.1:" + std::to_string(peer.port) + ";x=ack";
    // Set before the 200 is sent, so transcStateEv acknowledges inside the final-response event.
    // The string outlives the test body, and SetUp clears the pointer for the next test.
    g_ackUri = ackUri.c_str();
    peer.send(peer.answer(inv, "200 OK"));
    req = peer.nextRequest();
    EXPECT_EQ(0u, req.rfind("ACK " + ackUri + " SIP/2.0", 0)) << req;
    EXPECT_EQ(RV_OK, g_ackStatus);
}

TEST_F(Ops, WaitingReceivedRequestIsAnsweredWithItsOwnBodyOrACode)
{
    g_holdRequests = true;
    // Each MESSAGE has its own branch, From tag and Call-ID, so it is a new transaction. The wait
    // ends once the adapter has filled transc[1].
    auto message = [this](int n) {
        peer.send("MESSAGE sip:2001@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.port) +
                  ";branch=z9hG4bKmsg" + std::to_string(n) + "\r\nFrom: <sip:1000@127.0.0.1>;tag=m" + std::to_string(n) +
                  "\r\nTo: <sip:2001@127.0.0.1>\r\nCall-ID: msg" + std::to_string(n) +
                  "\r\nCSeq: 1 MESSAGE\r\nMax-Forwards: 70\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello");
        return runUntil([] { return slots::transc[1].inUse == 1; }, 3);
    };
    ASSERT_TRUE(message(1));
    AppTransc *t = &slots::transc[1];
    g_traces.clear();
    // A reliable provisional answer to a MESSAGE is not supported and writes exactly one failure
    // line.
    EXPECT_EQ(kNotSupported, AppTranscRespondReliable(t, 183));
    EXPECT_EQ((std::vector<std::string>{failed(static_cast<uint32_t>(t->id), t->hTransc,
                                               "RvSipTransactionRespondReliable", "AppTranscRespondReliable",
                                               kNotSupported)}),
              g_traces);
    // The received "hello" body with its text/plain type is copied into the response.
    // SIP_MessageAccept(1) then sends the 200 that carries it.
    EXPECT_EQ(RV_OK, AppTranscSetBody(t)); // the body it came with
    EXPECT_EQ(0, SIP_MessageAccept(1));
    std::string resp = peer.next();
    EXPECT_EQ("SIP/2.0 200 OK", startLine(resp)) << resp;
    EXPECT_TRUE(has(resp, "Content-Type: text/plain\r\n")) << resp;
    EXPECT_TRUE(has(resp, "\r\n\r\nhello")) << resp;
    EXPECT_EQ(RV_OK, AppTranscTerminate(t));
    EXPECT_EQ(0u, slots::transc[1].inUse);
    // With the record terminated and the slot free, there is nothing left to accept.
    EXPECT_EQ(-1, SIP_MessageAccept(1)); // no waiting request

    // The second MESSAGE lands in the same transc[1] slot, so t points to the new record.
    ASSERT_TRUE(message(2));
    // The code is stored in the record, and the response goes out with the standard reason phrase
    // and no body.
    EXPECT_EQ(RV_OK, AppTranscRespond(t, 486));
    EXPECT_EQ(486, t->responseCode);
    resp = peer.next();
    EXPECT_EQ("SIP/2.0 486 Busy Here", startLine(resp)) << resp;
    EXPECT_FALSE(has(resp, "hello")) << resp;
    AppTranscTerminate(t);
}

} // namespace
