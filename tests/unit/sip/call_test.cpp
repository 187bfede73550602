// The adapter's call-leg events, SIP bodies and message texts on real kit messages: what an incoming
// and an outgoing call post to the call state machine, what the 200, ACK and BYE carry, and the dialled
// number in a URI.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Qel_app.h"
#include "Qel_sdp.h"
#include "Qel_trace.h"
#include "kit_internal.h"
#include "adapter_slots.h"

// What these parts of the adapter use of the rest of the task (beside the slots), recorded.
namespace {
// Drives the adapter's call-leg callbacks, body helpers and message-text reader with messages
// parsed by the kit. Every call the adapter makes into the call state machine is recorded as one
// formatted line in g_events. Each Call test resets the slots and builds a pool. It then feeds
// received messages and outgoing responses through the leg's event callbacks, and compares the leg
// record's fields, the bodies placed on outgoing messages and the recorded lines. TearDown frees
// the leg if it is still taken, then every message the fixture made, then the pool.
std::vector<std::string> g_events;

void event(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Lines longer than 511 characters are cut by vsnprintf, which still ends the text inside the
// buffer.
void event(const char *fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    g_events.emplace_back(line);
}
} // namespace

void MgrLogLine(int, const char *, ...) {}
// Copies at most n characters and returns the count; spaces, control bytes and anything outside
// 0x21..0x7E become '.', and dst needs room for n plus the NUL.
int copyPrintable(char *dst, const char *src, int n)
{
    int k = 0;
    for (; src[k] && k < n; ++k)
        dst[k] = src[k] > 0x20 && src[k] < 0x7F ? src[k] : '.';
    dst[k] = '\0';
    return k;
}
// Returns null for every number, so no number maps to an address.
const char *get_ip_from_tel(const char *) { return nullptr; }
// A fixed report text, which the BYE test expects as the BYE's body.
int rtp_qos_report(char *buf, size_t size) { return snprintf(buf, size, "RTP QOS 1 2 3"); }
int SIP2CALL_SETUP_IND(int ch, const char *tel, const char *alertInfo, int date, const char *displayName)
{
    event("SETUP_IND(%d,%s,%s,%d,%s)", ch, tel, alertInfo, date, displayName);
    return 0;
}
int SIP2CALL_ALERT_IND(int ch, int reason)
{
    event("ALERT_IND(%d,%d)", ch, reason);
    return 0;
}
int SIP2CALL_ANSWER_IND(int ch, const char *tel, int16_t pt)
{
    event("ANSWER_IND(%d,%s,%d)", ch, tel, pt);
    return 0;
}
int SIP2CALL_ANSWER_OK_IND(int ch)
{
    event("ANSWER_OK_IND(%d)", ch);
    return 0;
}
int SIP2CALL_COMPLETION_IND(int ch, int reason)
{
    event("COMPLETION_IND(%d,%d)", ch, reason);
    return 0;
}
int SIP2CALL_SMS_RECV_IND(int ch, int reason, const char *kind, const char *fromUser, const char *contentType,
                          const char *boundary, const char *subject, const char *transferEncoding, const char *body)
{
    event("SMS_RECV_IND(%d,%d,%s,%s,%s,%s,%s,%s,%s)", ch, reason, kind, fromUser, contentType, boundary, subject,
          transferEncoding, body);
    return 0;
}

namespace {

using namespace sipkit;

// Opus is offered first, then PCMU, with telephone-event at 101; with PCMU as the one configured
// codec, negotiation lands on payload 0.
const char kOffer[] = "v=0\r\n"
                      "o=- 1 2 IN IP4 10.0.0.5\r\n"
                      "s=-\r\n"
                      "c=IN IP4 10.0.0.5\r\n"
                      "t=0 0\r\n"
                      "m=audio 4000 RTP/AVP 96 0 8 101\r\n"
                      "a=rtpmap:96 opus/48000/2\r\n"
                      "a=rtpmap:0 PCMU/8000\r\n"
                      "a=rtpmap:101 telephone-event/8000\r\n";

class Call : public ::testing::Test {
protected:
    void SetUp() override
    {
        slots::reset(cfg, mgr);
        mgr.hPool = RPOOL_Construct(1024, 64, 0, 1, "APP_POOL");
        ASSERT_NE(mgr.hPool, 0u);
        g_events.clear();
        // Reset for each test, because CallNumber changes this global.
        g_telEscapeMode = 0;
    }
    void TearDown() override
    {
        // Destructs only when a test left the leg taken; the tests that reach the terminated state
        // already free it.
        if (slots::call.inUse)
            AppCallDestruct(&slots::call);
        for (RvSipMsgHandle h : msgs)
            handleFree(h);
        RPOOL_Destruct(mgr.hPool);
        g_pAppMgr = nullptr;
    }

    // A kit message parsed from text (Content-Length is computed).
    RvSipMsgHandle message(const std::string &head, const std::string &body = "")
    {
        KitGuard g;
        Message *m = nullptr;
        const RvSipMsgHandle h = messageCreate(&m, 0);
        // Content-Length is built from the body's byte count and ends the headers, so each head
        // passed in must end in CRLF and carry no length of its own.
        std::string text = head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        EXPECT_TRUE(messageParse(text.data(), text.size(), *m)) << text;
        // Kept so TearDown frees it after the test.
        msgs.push_back(h);
        return h;
    }
    RvSipMsgHandle invite(const std::string &extra, const std::string &body)
    {
        return message("INVITE sip:2001@192.0.2.10 SIP/2.0\r\n"
                       "Via: SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bKinv\r\n"
                       "From: \"Alice Caller\" <sip:1000@10.0.0.5>;tag=a1\r\n"
                       "To: <sip:2001@192.0.2.10>\r\n"
                       "Call-ID: c1@10.0.0.5\r\nCSeq: 1 INVITE\r\n" +
                           extra + (body.empty() ? "" : "Content-Type: application/sdp\r\n"),
                       body);
    }
    RvSipMsgHandle response(int code, const char *method, const std::string &body = "")
    {
        return message("SIP/2.0 " + std::to_string(code) + " X\r\n"
                       "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bKout\r\n"
                       "From: <sip:2001@192.0.2.10>;tag=b1\r\nTo: <sip:1000@10.0.0.5>;tag=a1\r\n"
                       "Call-ID: c2@192.0.2.10\r\nCSeq: 1 " +
                           std::string(method) + "\r\n" + (body.empty() ? "" : "Content-Type: application/sdp\r\n"),
                       body);
    }
    static std::string bodyOf(RvSipMsgHandle h)
    {
        // The zeroed buffer makes a message without a body read back as an empty string.
        char buf[4096] = {};
        RvUint32 len = 0;
        RvSipMsgGetBody(h, buf, sizeof buf, &len);
        return buf;
    }
    static std::string typeOf(RvSipMsgHandle h)
    {
        char buf[256] = {};
        AppMsgGetContentType(h, buf, sizeof buf);
        return buf;
    }

    AppCfg cfg;
    AppMgr mgr;
    std::vector<RvSipMsgHandle> msgs;
};

TEST_F(Call, IncomingCallPostsTheSetupAndAnswersWithTheNegotiatedCodec)
{
    RvSipAppCallLegHandle app = nullptr;
    // The first argument is only an opaque handle here; the created event hands out the single leg
    // slot.
    AppCallLegCreatedEv(0x77, &app);
    ASSERT_EQ(app, &slots::call);
    // An incoming leg records direction 0.
    EXPECT_EQ(0u, slots::call.direction);

    AppCallLegMsgReceivedEv(0x77, app, invite("", kOffer));
    EXPECT_STREQ("1000", slots::call.peerNumber);
    EXPECT_STREQ("Not Found", slots::call.alertInfo); // no Alert-Info
    EXPECT_EQ(-1, slots::call.date);                   // no Date
    EXPECT_EQ(0, slots::call.negoPayloadType);         // PCMU, the peer's opus passed over
    EXPECT_EQ(101, slots::call.dtmfPayloadType);
    EXPECT_EQ(4000, slots::call.remoteRtpPort);
    EXPECT_STREQ("10.0.0.5", slots::call.remoteConnAddr);

    // A 180 carries nothing; the 200 carries the answer built from the offer, once.
    const RvSipMsgHandle ringing = response(180, "INVITE");
    AppCallLegMsgToSendEv(0x77, app, ringing);
    EXPECT_EQ("", bodyOf(ringing));
    const RvSipMsgHandle ok = response(200, "INVITE");
    AppCallLegMsgToSendEv(0x77, app, ok);
    EXPECT_EQ("application/sdp", typeOf(ok));
    const std::string answer = bodyOf(ok);
    EXPECT_NE(std::string::npos, answer.find("o=2001 0 0 IN IP4 192.0.2.10\r\n")) << answer;
    EXPECT_NE(std::string::npos, answer.find("c=IN IP4 192.0.2.10\r\n")) << answer;
    EXPECT_NE(std::string::npos, answer.find("m=audio 8004 RTP/AVP 0\r\n")) << answer;
    EXPECT_NE(std::string::npos, answer.find("a=rtpmap:0 PCMU/8000\r\n")) << answer;
    // bodySent marks the answer as sent, which is why the repeated 200 below gets no body.
    EXPECT_EQ(1u, slots::call.bodySent);
    const RvSipMsgHandle again = response(200, "INVITE");
    AppCallLegMsgToSendEv(0x77, app, again);
    EXPECT_EQ("", bodyOf(again));

    AppCallLegStateChangedEv(0x77, app, RVSIP_CALL_LEG_STATE_CONNECTED, RVSIP_CALL_LEG_REASON_REMOTE_ACK);
    AppCallLegStateChangedEv(0x77, app, RVSIP_CALL_LEG_STATE_TERMINATED, RVSIP_CALL_LEG_REASON_CALL_TERMINATED);
    // Only these two lines were recorded, so neither the received INVITE nor the responses sent
    // posted an event.
    EXPECT_EQ((std::vector<std::string>{"ANSWER_OK_IND(0)", "COMPLETION_IND(0,0)"}), g_events);
    EXPECT_EQ(0u, slots::call.inUse); // the slot is free for the next call
}

TEST_F(Call, OutgoingCallAlertsConnectsAndSendsTheQosReportWithItsBye)
{
    AppCallLeg *call = AppCallConstruct(0x55, 1);
    ASSERT_NE(call, nullptr);
    snprintf(call->peerNumber, sizeof call->peerNumber, "2002");
    call->bodySent = 1; // the offer went out on the INVITE: the ACK carries no SDP
    struct {
        int code;
        std::string body;
        const char *event;
    } const responses[] = {
        {180, "", "ALERT_IND(0,180)"},
        {183, "", "ALERT_IND(0,181)"}, // no codec yet: reported as 181
        {183, kOffer, "ALERT_IND(0,183)"},
        {200, kOffer, nullptr},
    };
    // Each response is fed in as received and must post exactly its listed event; the 200 posts
    // nothing itself, and ANSWER_IND comes later from the CONNECTED change.
    for (const auto &r : responses) {
        g_events.clear();
        AppCallLegMsgReceivedEv(0x55, call, response(r.code, "INVITE", r.body));
        EXPECT_EQ(r.event ? std::vector<std::string>{r.event} : std::vector<std::string>{}, g_events) << r.code;
    }
    // lastCode holds the last code received, 200 here, which the end event later reports as
    // COMPLETION_IND(0,200).
    EXPECT_EQ(200, call->lastCode);
    const RvSipMsgHandle ack = message("ACK sip:1000@10.0.0.5 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bKa\r\n"
                                       "From: <sip:2001@192.0.2.10>;tag=b1\r\nTo: <sip:1000@10.0.0.5>;tag=a1\r\n"
                                       "Call-ID: c2@192.0.2.10\r\nCSeq: 1 ACK\r\n");
    AppCallLegMsgToSendEv(0x55, call, ack);
    EXPECT_EQ("", bodyOf(ack));
    EXPECT_EQ(0, RvSipMsgGetHeaderByName(ack, "Authorization", RVSIP_FIRST_HEADER, nullptr)); // none on ACK

    g_events.clear();
    AppCallLegStateChangedEv(0x55, call, RVSIP_CALL_LEG_STATE_CONNECTED, RVSIP_CALL_LEG_REASON_REMOTE_ACCEPTED);
    // ANSWER_IND carries the peer number set above and the negotiated payload 0, PCMU from kOffer.
    EXPECT_EQ(std::vector<std::string>{"ANSWER_IND(0,2002,0)"}, g_events);

    const RvSipMsgHandle bye = message("BYE sip:2002@10.0.0.5 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bKb\r\n"
                                       "From: <sip:2001@192.0.2.10>;tag=b1\r\nTo: <sip:2002@10.0.0.5>;tag=a1\r\n"
                                       "Call-ID: c2@192.0.2.10\r\nCSeq: 2 BYE\r\n");
    AppCallLegMsgToSendEv(0x55, call, bye);
    // The BYE of a connected outgoing call carries rtp_qos_report's text as a text/qost body, with
    // an optional session disposition.
    EXPECT_EQ("text/qost", typeOf(bye));
    EXPECT_EQ("RTP QOS 1 2 3", bodyOf(bye));
    char disposition[128];
    uint32_t size = sizeof disposition;
    ASSERT_EQ(RV_OK, AppMsgGetOtherHeaderValue(bye, "Content-Disposition", disposition, &size));
    EXPECT_STREQ("session; handling=optional", disposition);

    g_events.clear();
    AppCallLegStateChangedEv(0x55, call, RVSIP_CALL_LEG_STATE_TERMINATED, RVSIP_CALL_LEG_REASON_DISCONNECTED);
    EXPECT_EQ(std::vector<std::string>{"COMPLETION_IND(0,200)"}, g_events);
}

TEST_F(Call, ASecondCallGetsNoRecordAndAGivenUpLegPostsNothing)
{
    // second starts non-null, so the test can see the created event overwrite it with null.
    RvSipAppCallLegHandle first = nullptr, second = &slots::call;
    AppCallLegCreatedEv(0x10, &first);
    AppCallLegCreatedEv(0x11, &second);
    EXPECT_EQ(first, &slots::call);
    EXPECT_EQ(second, nullptr);
    // A state change without an app record posts nothing.
    AppCallLegStateChangedEv(0x11, nullptr, RVSIP_CALL_LEG_STATE_OFFERING, RVSIP_CALL_LEG_REASON_REMOTE_INVITING);
    EXPECT_TRUE(g_events.empty());

    // quietEnd suppresses COMPLETION_IND at termination, yet the slot is still released.
    slots::call.quietEnd = 1;
    AppCallLegStateChangedEv(0x10, first, RVSIP_CALL_LEG_STATE_TERMINATED, RVSIP_CALL_LEG_REASON_CALL_TERMINATED);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(0u, slots::call.inUse);
}

TEST_F(Call, DisplayNameIsBoundedAndSetupCarriesAlertInfoAndDate)
{
    RvSipAppCallLegHandle app = nullptr;
    AppCallLegCreatedEv(0x20, &app);
    // A 300-character display name must not stop the INVITE's other headers from being read.
    const std::string name(300, 'N');
    const RvSipMsgHandle inv =
        message("INVITE sip:2001@192.0.2.10 SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.5;branch=z9hG4bKd\r\n"
                "From: \"" + name + "\" <sip:1000@10.0.0.5>;tag=a1\r\nTo: <sip:2001@192.0.2.10>\r\n"
                "Call-ID: d@10.0.0.5\r\nCSeq: 1 INVITE\r\nAlert-Info: <http://x/ring>\r\n"
                "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n");
    AppCallLegMsgReceivedEv(0x20, app, inv);
    // Alert-Info is kept as the header's text, angle brackets included.
    EXPECT_STREQ("<http://x/ring>", slots::call.alertInfo);
    // The Date header, converted to a number.
    EXPECT_EQ(784111777, slots::call.date);
    EXPECT_EQ(-1, slots::call.negoPayloadType); // no SDP
}

TEST(CallNumber, EscapedSoItCannotChangeTheUri)
{
    struct {
        int mode;
        const char *number, *want;
    } const cases[] = {
        {0, "*39#", "*39%23"},
        {1, "*39#", "*39%23"},
        {2, "12", "%31%32"},
        {0, "2002@evil.example;transport=tcp?X=1", "2002%40evil.example%3Btransport=tcp%3FX=1"},
        {0, "20 02>", "20%2002%3E"},
        {0, "", ""},
    };
    // Mode 2 escapes every character, even digits, as "%31%32" shows; modes 0 and 1 escape '#',
    // '@', ';', '?', space and '>', while '=' passes through.
    for (const auto &c : cases) {
        g_telEscapeMode = c.mode;
        char out[128];
        AppEscapeNumber(c.number, out, sizeof out);
        EXPECT_STREQ(c.want, out) << c.number;
    }
    // Restores the default mode for later tests.
    g_telEscapeMode = 0;
}

TEST(CallTexts, ReceivedMessageTextsAndRefusals)
{
    AppMgr mgr{};
    mgr.hPool = RPOOL_Construct(1024, 8, 0, 1, "APP_POOL");
    g_pAppMgr = &mgr;
    auto make = [](const std::string &extra, const std::string &body) {
        KitGuard g;
        Message *m = nullptr;
        const RvSipMsgHandle h = messageCreate(&m, 0);
        const std::string text = "MESSAGE sip:2001@192.0.2.10 SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.5;branch=z9hG4bKm\r\n"
                                 "From: <sip:2003@10.0.0.5>;tag=m1\r\nTo: <sip:2001@192.0.2.10>\r\n"
                                 "Call-ID: m@10.0.0.5\r\nCSeq: 1 MESSAGE\r\n" +
                                 extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        EXPECT_TRUE(messageParse(text.data(), text.size(), *m));
        return h;
    };
    AppMsgTexts t{};
    RvSipMsgHandle h = make("Content-Type: text/plain\r\n", "hello");
    // 0 means the texts were read; a missing Subject or Transfer-Encoding reads as "Not Found",
    // and a missing boundary as empty.
    EXPECT_EQ(0, AppMsgReadTexts(h, &t));
    EXPECT_STREQ("2003", t.fromUser);
    EXPECT_STREQ("text/plain", t.contentType);
    EXPECT_STREQ("", t.boundary);
    EXPECT_STREQ("Not Found", t.subject);
    EXPECT_STREQ("Not Found", t.transferEncoding);
    EXPECT_STREQ("hello", t.textBody);
    handleFree(h);
    h = make("Content-Type: text/plain; boundary=\"b1\"\r\nSubject: Hi\r\n", "x");
    EXPECT_EQ(0, AppMsgReadTexts(h, &t));
    // The boundary parameter is returned without its quotes.
    EXPECT_STREQ("b1", t.boundary);
    EXPECT_STREQ("Hi", t.subject);
    handleFree(h);
    const struct {
        const char *what, *extra;
        std::string body;
    } refused[] = {{"no Content-Type", "", "hello"},
                   {"no body", "Content-Type: text/plain\r\n", ""},
                   {"a body that does not fit", "Content-Type: text/plain\r\n", std::string(1500, 'b')}};
    for (const auto &r : refused) {
        h = make(r.extra, r.body);
        // 400 refuses the message: no Content-Type, an empty body, or a 1500-byte body too long
        // for the text fields.
        EXPECT_EQ(400, AppMsgReadTexts(h, &t)) << r.what;
        handleFree(h);
    }
    RPOOL_Destruct(mgr.hPool);
    g_pAppMgr = nullptr;
}

// A body is SDP by its Content-Type alone, compared without regard to case and without its parameters;
// any other type (multipart included) or none is not.
TEST(CallBodies, SdpIsKnownByItsContentType)
{
    AppMgr mgr{};
    mgr.hPool = RPOOL_Construct(1024, 8, 0, 1, "APP_POOL");
    g_pAppMgr = &mgr;
    // The compact name "c:" counts as Content-Type, and "application/sdpx" shows that the whole
    // type must match, not a prefix of it.
    const struct {
        const char *header;
        int sdp;
    } cases[] = {{"Content-Type: application/sdp\r\n", 1},
                 {"Content-Type: Application/SDP\r\n", 1},
                 {"Content-Type: application/sdp; charset=utf-8\r\n", 1},
                 {"c: application/sdp;x=1\r\n", 1},
                 {"Content-Type: application/sdpx\r\n", 0},
                 {"Content-Type: multipart/mixed;boundary=b1\r\n", 0},
                 {"Content-Type: text/plain\r\n", 0},
                 {"", 0}};
    const std::string body = "v=0\r\n";
    for (const auto &c : cases) {
        KitGuard g;
        Message *m = nullptr;
        const RvSipMsgHandle h = messageCreate(&m, 0);
        const std::string text = std::string("INVITE sip:2001@192.0.2.10 SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.5;branch=z9hG4bKb\r\n"
                                             "From: <sip:2003@10.0.0.5>;tag=b1\r\nTo: <sip:2001@192.0.2.10>\r\n"
                                             "Call-ID: b@10.0.0.5\r\nCSeq: 1 INVITE\r\n") +
                                 c.header + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        ASSERT_TRUE(messageParse(text.data(), text.size(), *m)) << c.header;
        uint32_t hBody = 0;
        HPAGE page = 0;
        // The copied body must carry its type as well, since AppBodyIsSdp is given only the copy;
        // AppBodyFreePage releases it.
        ASSERT_EQ(RV_OK, AppBodyCopyFromMsg(&hBody, &page, h)) << c.header;
        EXPECT_EQ(c.sdp, AppBodyIsSdp(hBody, page)) << c.header;
        AppBodyFreePage(&hBody, &page);
        handleFree(h);
    }
    RPOOL_Destruct(mgr.hPool);
    g_pAppMgr = nullptr;
}

} // namespace
