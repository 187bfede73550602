// The kit's call legs against SIPp on loopback (and a raw socket where SIPp cannot observe the
// kit's timing): calls both ways, CANCEL, failure responses, INVITE challenges, re-INVITE, in-dialog
// transactions, 2xx retransmission and the lost ACK, stand-alone MESSAGE, stale handles.
#include "kit_peer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace kittest;

namespace {

// What the test application does at each event.
struct Policy {
    // Applied in order by stateEv in the Offering state; for example {180, 480} sends a 180 and
    // then rejects with 480. An empty list leaves the offered call unanswered by the policy, which
    // the challenge cases rely on when only challengeOnOffering is set.
    std::vector<int> onOffering;     // provisional codes, then a final one (200: Accept, else Reject)
    // Makes stateEv disconnect the kit's own INVITE once a provisional response has moved it to
    // Proceeding, so the CANCEL tests can cancel after the 180 rather than before it.
    bool disconnectOnProceeding = false;
    // Disconnecting inside the Connected event ends the call right after it starts; tests that
    // check the kit's BYE and its CSeq 2 rely on it.
    bool disconnectOnConnected = false;
    bool disconnectAfterMake = false;
    // Read by modifyEv only when a re-INVITE is received; false makes the handler leave it
    // unanswered.
    bool acceptReinvite = true;
    // Compared by exact, case-sensitive equality with the method name transcCreatedEv reads; a
    // method absent from the list is left to the kit, which the tests expect to answer itself (501
    // for INFO, 603 for REFER).
    std::vector<std::string> take;   // in-dialog methods the application takes (answered 200)
    // msgToSendEv adds kSdp only while this holds; a test that writes its own offer into the leg's
    // outbound message clears it, so the offer on the wire is the one the application set.
    bool sdp = true;                 // SDP on the INVITE and on its 200
    // stateEv then sends an OPTIONS and a MESSAGE with a body, and tries a BYE that must be
    // refused, all from inside the Connected event.
    bool sendInDialog = false;       // OPTIONS and MESSAGE into the call once connected
    // The second Modify, made right after the first, is expected to be refused while the first
    // re-INVITE is pending.
    bool modifyOnConnected = false;  // a re-INVITE once connected
    // stateEv calls Ack twice in Remote-Accepted; results then holds RV_OK followed by
    // RV_ERROR_ILLEGAL_ACTION.
    bool ackOnRemoteAccepted = false;  // the application acknowledges the 2xx itself
    // stateEv calls Authenticate twice in Unauthenticated, giving the same RV_OK,
    // RV_ERROR_ILLEGAL_ACTION pair in results.
    bool authenticateOnChallenge = false;  // the application answers a challenge itself
    // stateEv sends this code with a Digest challenge before the onOffering loop, with realm
    // kit.realm, nonce n0nce, opaque op4 and stale true; a SIPp regex matches these fields on the
    // wire.
    int challengeOnOffering = 0;     // 401 or 407: the INVITE is answered with a Digest challenge
    // Makes transcStateEv challenge a received in-dialog request instead of answering it 200; its
    // method must also be in take.
    int challengeInDialog = 0;       // 401 or 407: so is a request of the call the application takes
    // referEv pushes two statuses for any nonzero value; with 0 nothing is pushed and the kit
    // answers the REFER itself (603 in the tests).
    int referAnswer = 0;             // a received REFER: 0 left to the kit, a code to refuse it with, -1 ended
};

// Shared between the plain-function event handlers and the fixture; each test, and each pass of a
// looped test through rec = Recorder{}, starts from a fresh one so no trace or count carries over.
struct Recorder {
    Policy policy;
    // Order matters: tests compare positions with at() to check, for instance, that a message was
    // reported before the state it caused.
    std::vector<std::string> trace;  // "state 4", "recv INVITE", "send 200", "modify 1", "transc 1 UPDATE"
    std::vector<std::string> bodies; // bodies of received messages
    std::vector<std::string> texts;  // received messages as the application gets them (encoded), in-dialog
                                     // transactions' received requests as "transc " and the text
    RvSipCallLegHandle leg = 0;
    // Counted rather than flagged so a test can check that a call ends exactly once; runWith stops
    // waiting as soon as it is positive.
    int terminated = 0;
    // Set on the first Connected state and never cleared within a pass, so it still reads true
    // after a connected call has ended.
    bool connected = false;
    // Filled in call order; tests compare the whole vector, so an extra or missing operation
    // changes the result.
    std::vector<RvStatus> results;   // of the operations the policy called inside events
};
// Points at the fixture's rec between SetUp and TearDown; the handlers dereference it without a
// check, so every kit event must happen inside that window.
Recorder* g_rec = nullptr;

// Turns a message into the word the trace uses: a response gives its numeric code, so a 180 reads
// "180", and a request gives its method name, read into a zeroed 32-byte buffer, so "INVITE".
std::string describe(RvSipMsgHandle m) {
    if (RvSipMsgGetMsgType(m) == RVSIP_MSG_RESPONSE) return std::to_string(RvSipMsgGetStatusCode(m));
    char method[32] = {0};
    RvUint32 len = 0;
    RvSipMsgGetMethodStr(m, method, sizeof method, &len);
    return method;
}

// CRLF-ended and on port 8004; SIPp scenarios look for "m=audio 8004" to confirm that the kit's
// INVITE, re-INVITE, 200 or UPDATE answer carried it.
const char* kSdp =
    "v=0\r\no=kit 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 8004 RTP/AVP 0\r\n"
    "a=rtpmap:0 PCMU/8000\r\n";

// Runs when the kit creates a leg for an incoming INVITE; the shared recorder becomes the leg's
// application handle and the handle is kept for later calls.
void createdEv(RvSipCallLegHandle h, RvSipAppCallLegHandle* app) {
    g_rec->trace.push_back("created");
    g_rec->leg = h;
    *app = g_rec;
}

// The state number is logged before the policy acts, so every message the action causes appears
// after it in the trace.
void stateEv(RvSipCallLegHandle h, RvSipAppCallLegHandle, RvSipCallLegState st, RvSipCallLegStateChangeReason) {
    g_rec->trace.push_back("state " + std::to_string(st));
    const Policy& p = g_rec->policy;
    switch (st) {
    case RVSIP_CALL_LEG_STATE_OFFERING:
        // The challenge goes out before the onOffering loop runs; with an empty onOffering it is
        // the INVITE's only answer, and its status is pushed to results.
        if (p.challengeOnOffering)
            g_rec->results.push_back(RvSipCallLegRespondUnauthenticatedDigest(
                h, 0, static_cast<RvUint16>(p.challengeOnOffering), nullptr, "kit.realm", "sip:kit.example", "n0nce",
                "op4", RV_TRUE));
        // Each code is applied in list order within the same event; for {180, 200} the caller sees
        // a 180 and then the 200.
        for (int code : p.onOffering) {
            if (code < 200)
                RvSipCallLegProvisionalResponse(h, static_cast<RvUint16>(code));
            else if (code == 200)
                RvSipCallLegAccept(h);
            else
                RvSipCallLegReject(h, static_cast<RvUint16>(code));
        }
        break;
    // Only disconnectOnProceeding acts here: the kit's pending INVITE is disconnected once a
    // provisional answer has come, and the tests expect a Cancelling state to follow.
    case RVSIP_CALL_LEG_STATE_PROCEEDING:
        if (p.disconnectOnProceeding) RvSipCallLegDisconnect(h);
        break;
    case RVSIP_CALL_LEG_STATE_CONNECTED:
        g_rec->connected = true;
        // OPTIONS is created and sent in one call; the MESSAGE is first created with TranscCreate
        // so its outbound message can get a type and body, then sent on the same handle by
        // TranscRequest.
        if (p.sendInDialog) {
            RvSipTranscHandle options = 0, message = 0;
            RvSipMsgHandle m = 0;
            EXPECT_EQ(RvSipCallLegTranscRequest(h, "OPTIONS", &options), RV_OK);
            EXPECT_EQ(RvSipCallLegTranscCreate(h, g_rec, &message), RV_OK);
            EXPECT_EQ(RvSipTransactionGetOutboundMsg(message, &m), RV_OK);
            RvSipMsgSetContentTypeHeader(m, "text/plain");
            RvSipMsgSetBody(m, "in the call");
            EXPECT_EQ(RvSipCallLegTranscRequest(h, "MESSAGE", &message), RV_OK);
            // A BYE is refused on the in-dialog transaction path with BADPARAM, so it never
            // reaches SIPp, whose scenario expects only the OPTIONS and the MESSAGE.
            EXPECT_EQ(RvSipCallLegTranscRequest(h, "BYE", &message), RV_ERROR_BADPARAM);
        }
        if (p.modifyOnConnected) {
            EXPECT_EQ(RvSipCallLegModify(h), RV_OK);
            EXPECT_EQ(RvSipCallLegModify(h), RV_ERROR_ILLEGAL_ACTION);  // one at a time
        }
        // Comes after the other actions of this event, so they have already been started when the
        // disconnect is asked for.
        if (p.disconnectOnConnected) RvSipCallLegDisconnect(h);
        break;
    case RVSIP_CALL_LEG_STATE_UNAUTHENTICATED:
        // The first Authenticate resends the INVITE with credentials; the second finds nothing
        // left to answer. Both statuses go to results.
        if (p.authenticateOnChallenge) {
            g_rec->results.push_back(RvSipCallLegAuthenticate(h));
            g_rec->results.push_back(RvSipCallLegAuthenticate(h));  // inviting again: nothing to answer
        }
        break;
    case RVSIP_CALL_LEG_STATE_REMOTE_ACCEPTED:
        // The application may send the ACK itself only here; the second call must fail because the
        // 2xx is already acknowledged.
        if (p.ackOnRemoteAccepted) {
            g_rec->results.push_back(RvSipCallLegAck(h));
            g_rec->results.push_back(RvSipCallLegAck(h));  // acknowledged: no second one
        }
        break;
    case RVSIP_CALL_LEG_STATE_TERMINATED:
        ++g_rec->terminated;
        break;
    default:
        break;
    }
}

// Every message the leg sends passes here first. The CSeq method selects the INVITE transaction,
// and the describe check then limits the body to INVITE requests and their 200: a "180" shares the
// CSeq method but gets no body, and a 200 to a BYE fails the CSeq test.
RvStatus msgToSendEv(RvSipCallLegHandle, RvSipAppCallLegHandle, RvSipMsgHandle m) {
    std::string d = describe(m);
    g_rec->trace.push_back("send " + d);
    RvSipCSeqHeaderHandle cseq = RvSipMsgGetCSeqHeader(m);
    bool invite = RvSipCSeqHeaderGetMethodType(cseq) == RVSIP_METHOD_INVITE;
    if (g_rec->policy.sdp && invite && (d == "INVITE" || d == "200")) {
        RvSipMsgSetContentTypeHeader(m, "application/sdp");
        RvSipMsgSetBody(m, kSdp);
    }
    // RV_OK lets the message go out with any body set above.
    return RV_OK;
}

// Encodes the whole message into a page of a pool built for this call, copies it out by its
// encoded length and frees both, so the returned string outlives the pool; if encoding fails the
// result is empty.
std::string encoded(RvSipMsgHandle m) {
    HRPOOL pool = RPOOL_Construct(4096, 2, 0, RV_TRUE, "TEXT");
    HPAGE page = 0;
    RvUint32 len = 0;
    std::string text;
    if (RvSipMsgEncode(m, pool, &page, &len) == RV_OK) {
        // Sized to the encoded length first so the copy fills the string exactly, with no
        // terminator needed.
        text.resize(len);
        RPOOL_CopyToExternal(pool, page, 0, text.data(), static_cast<RvInt32>(len));
        RPOOL_FreePage(pool, page);
    }
    RPOOL_Destruct(pool);
    return text;
}

// Logs each message the leg receives three ways: its trace word, its full encoded text and, when
// it has one, its body text. The body is read into a zeroed 2048-byte buffer and pushed only when
// the read succeeds.
RvStatus msgReceivedEv(RvSipCallLegHandle, RvSipAppCallLegHandle, RvSipMsgHandle m) {
    g_rec->trace.push_back("recv " + describe(m));
    g_rec->texts.push_back(encoded(m));
    if (RvSipBodyHandle b = RvSipMsgGetBodyObject(m)) {
        char text[2048] = {0};
        RvUint32 len = 0;
        if (RvSipBodyGetBodyStr(b, text, sizeof text, &len) == RV_OK) g_rec->bodies.push_back(text);
    }
    return RV_OK;
}

// Logs each modify state; a received re-INVITE is accepted inside the event while acceptReinvite
// holds, which the hold-and-resume test relies on.
void modifyEv(RvSipCallLegHandle h, RvSipAppCallLegHandle, RvSipCallLegModifyState st, RvSipCallLegStateChangeReason) {
    g_rec->trace.push_back("modify " + std::to_string(st));
    if (st == RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_RCVD && g_rec->policy.acceptReinvite) RvSipCallLegAccept(h);
}

// Acts only on a received REFER with a nonzero referAnswer: a negative value ends the refer, a
// positive one rejects it with that code. The second End must then fail, so for 488 results reads
// {RV_OK, RV_ERROR_ILLEGAL_ACTION}.
void referEv(RvSipCallLegHandle h, RvSipAppCallLegHandle, RvSipCallLegReferState st, RvSipCallLegStateChangeReason) {
    g_rec->trace.push_back("refer " + std::to_string(st));
    int answer = g_rec->policy.referAnswer;
    if (st != RVSIP_CALL_LEG_REFER_STATE_REFER_RCVD || !answer) return;
    g_rec->results.push_back(answer < 0 ? RvSipCallLegReferEnd(h) : RvSipCallLegReferReject(h, static_cast<RvUint16>(answer)));
    g_rec->results.push_back(RvSipCallLegReferEnd(h));  // answered: nothing left to end
}

// The kit asks here whether the application takes an in-dialog request. take starts false and
// turns true when the method equals any entry of policy.take; the trace then reads, for instance,
// "transc INFO left".
void transcCreatedEv(RvSipCallLegHandle, RvSipAppCallLegHandle, RvSipTranscHandle t, RvSipAppTranscHandle* app,
                     RvBool* take) {
    char method[32] = {0};
    RvUint32 len = 0;
    RvSipTransactionGetMethodStr(t, method, sizeof method, &len);
    *take = RV_FALSE;
    for (auto& m : g_rec->policy.take)
        if (m == method) *take = RV_TRUE;
    *app = g_rec;
    g_rec->trace.push_back(std::string("transc ") + method + (*take ? " taken" : " left"));
}

// Logs every in-dialog transaction state but acts only on a received request. Its text is kept
// with a "transc " prefix so tests can tell it from the copy msgReceivedEv keeps for the leg.
void transcStateEv(RvSipCallLegHandle h, RvSipAppCallLegHandle, RvSipTranscHandle t, RvSipAppTranscHandle,
                   RvSipCallLegTranscState st, RvSipTransactionStateChangeReason) {
    g_rec->trace.push_back("transc state " + std::to_string(st));
    if (st != RVSIP_CALL_LEG_TRANSC_STATE_SERVER_GEN_REQUEST_RCVD) return;
    // The answer carries an SDP when the request had one (UPDATE), through the outbound message.
    RvSipMsgHandle in = 0, out = 0;
    if (RvSipTransactionGetReceivedMsg(t, &in) == RV_OK) g_rec->texts.push_back("transc " + encoded(in));
    // A request with a body, such as an UPDATE carrying SDP, gets kSdp on its answer; one without
    // a body gets a bodiless 200, which a test checks as "Content-Length: 0".
    if (in && RvSipMsgGetBodyObject(in) && RvSipTransactionGetOutboundMsg(t, &out) == RV_OK) {
        RvSipMsgSetContentTypeHeader(out, "application/sdp");
        RvSipMsgSetBody(out, kSdp);
    }
    // With challengeInDialog set the request is challenged instead, and the early return keeps a
    // 200 from following the challenge.
    if (int code = g_rec->policy.challengeInDialog) {
        g_rec->results.push_back(RvSipCallLegRespondUnauthenticatedDigest(
            h, t, static_cast<RvUint16>(code), nullptr, "kit.realm", "sip:kit.example", "n0nce", "op4", RV_TRUE));
        return;
    }
    RvSipCallLegTranscResponse(h, t, 200);
}

// Declared ahead so the fixture can name RawPeer in answeredCall before its definition.
struct RawPeer;

// Each test builds its own stack through construct; tests that loop over cases destroy the stack
// at the end of a pass and zero stack, so construct can run again and TearDown skips it.
class KitCallLeg : public ::testing::Test {
protected:
    // Only the recorder is wired here; the stack is built later by construct so each test can pick
    // T1 and the bind address.
    void SetUp() override { g_rec = &rec; }
    // Port 0 lets the stack pick a free UDP port; the chosen one is read back from cfg after
    // construction, so ownPort is valid only once construct has returned.
    void construct(int t1 = 500, const char* address = "127.0.0.1") {
        RvSipStackCfg cfg;
        ASSERT_EQ(RvSipStackInitCfg(sizeof cfg, &cfg), RV_OK);
        snprintf(cfg.localUdpAddress, sizeof cfg.localUdpAddress, "%s", address);
        cfg.localUdpPort = 0;
        // In milliseconds; tests shorten it to 100 or 50 so that 64*T1 timeouts take 6.4 s or 3.2
        // s.
        cfg.retransmissionT1 = t1;
        ASSERT_EQ(RvSipStackConstruct(sizeof cfg, &cfg, &stack), RV_OK);
        ownPort = cfg.localUdpPort;
        ASSERT_EQ(RvSipStackGetCallLegMgrHandle(stack, &mgr), RV_OK);
        // Value-initialised so handlers not set below stay null.
        RvSipCallLegEvHandlers ev{};
        ev.pfnCallLegCreatedEvHandler = createdEv;
        ev.pfnStateChangedEvHandler = stateEv;
        ev.pfnMsgToSendEvHandler = msgToSendEv;
        ev.pfnMsgReceivedEvHandler = msgReceivedEv;
        ev.pfnModifyStateChangedEvHandler = modifyEv;
        ev.pfnTranscCreatedEvHandler = transcCreatedEv;
        ev.pfnTranscStateChangedEvHandler = transcStateEv;
        ev.pfnReferStateChangedEvHandler = referEv;
        ASSERT_EQ(RvSipCallLegMgrSetEvHandlers(mgr, &ev, sizeof ev), RV_OK);
        RvSipAuthenticatorHandle auth = 0;
        ASSERT_EQ(RvSipStackGetAuthenticatorHandle(stack, &auth), RV_OK);
        RvSipAuthenticatorEvHandlers aev{};
        aev.pfnSharedSecretAuthenticationHandler = sharedSecretEv;
        aev.pfnMD5AuthenticationHandler = md5Ev;
        ASSERT_EQ(RvSipAuthenticationSetEventHandlers(auth, &aev, sizeof aev), RV_OK);
    }
    // A stack the test already destroyed has stack 0 and is skipped; g_rec is cleared so no later
    // event can reach this fixture's recorder.
    void TearDown() override {
        if (stack) {
            EXPECT_EQ(RvSipStackDestruct(stack), RV_OK);
        }
        g_rec = nullptr;
    }
    // An outgoing call to SIPp on port.
    RvSipCallLegHandle dial(int port) {
        // Makes an outgoing call: the leg gets the recorder as application handle and rec.leg is
        // set here, then Make sends the INVITE from a fixed From to SIPp's port. Failures are
        // EXPECTs, so the handle is returned even if they fail.
        RvSipCallLegHandle h = 0;
        EXPECT_EQ(RvSipCallLegMgrCreateCallLeg(mgr, &rec, &h), RV_OK);
        rec.leg = h;
        std::string to = "To:<sip:sipp@127.0.0.1:" + std::to_string(port) + ">";
        EXPECT_EQ(RvSipCallLegMake(h, "From:<sip:2001@127.0.0.1>", to.c_str()), RV_OK);
        return h;
    }
    // The states reported, in order.
    std::vector<int> states() const {
        // Parses the number after the six-character "state " prefix of each state line, keeping
        // trace order; "state 6" gives 6.
        std::vector<int> out;
        for (auto& t : rec.trace)
            if (t.rfind("state ", 0) == 0) out.push_back(std::stoi(t.substr(6)));
        return out;
    }
    std::string trace() const {
        std::string s;
        for (auto& t : rec.trace) s += t + "; ";
        return s;
    }
    // Whole-line equality, not a substring test.
    bool traced(const std::string& what) const {
        for (auto& t : rec.trace)
            if (t == what) return true;
        return false;
    }
    // Index of the first trace line equal to what (-1: none).
    int at(const std::string& what) const {
        // Scans from the front, so a line logged twice gives its first index.
        for (size_t i = 0; i < rec.trace.size(); ++i)
            if (rec.trace[i] == what) return static_cast<int>(i);
        return -1;
    }
    // Runs the kit until SIPp ends; its status.
    int runWith(Sipp& sipp, double seconds) {
        // Waits for the leg to terminate, ignoring whether it did in time, then runs the kit 0.6 s
        // more so the answers to SIPp's last requests leave. Returns what sipp.finish gives, which
        // each test expects to be 0.
        bool ok = runUntil([&] { return rec.terminated > 0; }, seconds);
        (void)ok;
        runUntil([] { return false; }, 0.6);  // the last answers leave
        return sipp.finish(seconds);
    }

    // A call from a raw peer that the application answers 200 (kit built with T1 t1); the kit's 200.
    std::string answeredCall(RawPeer& peer, int t1 = 500);

    Recorder rec;
    RvSipStackHandle stack = 0;
    RvSipCallLegMgrHandle mgr = 0;
    // The UDP port the stack bound, written by construct; when SIPp calls the kit it is SIPp's
    // target.
    int ownPort = 0;
};

std::string xmlHead() { return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"s\">\n"; }

std::string sdpBody(const std::string& addr) {
    return "v=0\no=sipp 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 " + addr + "\nt=0 0\nm=audio 6000 RTP/AVP 0\n"
           "a=rtpmap:0 PCMU/8000\n";
}

// SIPp answering the kit's request with code (its last request's headers).
std::string answer(const std::string& status, bool sdp = false, const std::string& extra = "", bool retrans = false) {
    // Copies Via, From, To, Call-ID and CSeq from the request SIPp last received and adds To tag
    // sipp1, which request() reuses for SIPp's later requests as callee. retrans makes SIPp repeat
    // the response every 500 ms, used for 200s to an INVITE the kit must ACK.
    std::string x = std::string("<send") + (retrans ? " retrans=\"500\"" : "") + "><![CDATA[\nSIP/2.0 " + status +
                    "\n[last_Via:]\n[last_From:]\n[last_To:];tag=sipp1\n[last_Call-ID:]\n[last_CSeq:]\n"
                    "Contact: <sip:sipp@[local_ip]:[local_port]>\n" + extra;
    // SIPp fills [len] with the body's length.
    if (sdp) x += "Content-Type: application/sdp\nContent-Length: [len]\n\n" + sdpBody("127.0.0.1");
    else x += "Content-Length: 0\n\n";
    return x + "]]></send>\n";
}

std::string recv(const std::string& what, const std::string& check = "") {
    // Status strings start with a digit ("180"), method names with a letter, which picks SIPp's
    // response or request attribute.
    bool response = isdigit(static_cast<unsigned char>(what[0]));
    std::string x = std::string("<recv ") + (response ? "response" : "request") + "=\"" + what + "\"";
    // With a check, SIPp runs the regex over the whole message with check_it and fails when it
    // does not match. Each check assigns a new variable c1, c2, … and names it in a Reference
    // element so SIPp does not refuse the scenario for an unused variable; the static counter
    // keeps names unique across every scenario of the run.
    if (check.empty()) return x + "/>\n";
    static int n = 0;
    std::string var = "c" + std::to_string(++n);
    return x + "><action><ereg regexp=\"" + check + "\" search_in=\"msg\" check_it=\"true\" assign_to=\"" + var +
           "\"/></action></recv>\n<Reference variables=\"" + var + "\"/>\n";
}

// A request from SIPp to the kit in the dialog SIPp began (SIPp the caller) or answered (callee: kitUri
// given, the kit's tag from the last message).
std::string request(const std::string& method, int cseq, const std::string& body = "", const std::string& extra = "",
                    const std::string& kitUri = "", const std::string& type = "application/sdp") {
    // As caller, SIPp's From tag is [pid]SIPp and the To lacks a tag only on the first INVITE
    // (CSeq 1); later requests add the kit's tag. As callee, From carries tag sipp1 from answer()
    // and To the kit's tag captured earlier in the variable kittag.
    bool callee = !kitUri.empty();
    std::string x = "<send><![CDATA[\n" + method + " " + (callee ? kitUri : "sip:kit@[remote_ip]:[remote_port]") +
                    " SIP/2.0\nVia: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n";
    if (callee)
        x += "From: <sip:sipp@[local_ip]:[local_port]>;tag=sipp1\nTo: <sip:2001@127.0.0.1>;tag=[$kittag]\n";
    else
        x += "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPp\nTo: <sip:kit@[remote_ip]:[remote_port]>" +
             std::string(method == "INVITE" && cseq == 1 ? "" : "[peer_tag_param]") + "\n";
    x += "Call-ID: [call_id]\nCSeq: " + std::to_string(cseq) + " " + method +
         "\nContact: <sip:sipp@[local_ip]:[local_port]>\nMax-Forwards: 70\n" + extra;
    if (!body.empty()) x += "Content-Type: " + type + "\nContent-Length: [len]\n\n" + body;
    else x += "Content-Length: 0\n\n";
    return x + "]]></send>\n";
}

// An ACK through request() with no body; its CSeq must be the INVITE's, so ack(2) follows the
// re-INVITE with CSeq 2.
std::string ack(int cseq, const std::string& kitUri = "") {
    std::string x = request("ACK", cseq, "", "", kitUri);
    return x;
}

// ---- The kit calls SIPp --------------------------------------------------------------------------

TEST_F(KitCallLeg, OutgoingCallIsAnsweredAcknowledgedAndEndedByEitherSide) {
    // Runs both endings on a fresh recorder and a new stack; each pass destroys its stack and
    // zeroes stack, so TearDown leaves it alone.
    for (bool kitHangsUp : {false, true}) {
        SCOPED_TRACE(kitHangsUp ? "the kit hangs up" : "SIPp hangs up");
        rec = Recorder{};
        rec.policy.disconnectOnConnected = kitHangsUp;
        construct();
        int port = freeUdpPort();
        // The kit's URI with its bound port, used as SIPp's request URI when SIPp, as callee,
        // sends the BYE.
        std::string kitUri = "sip:2001@127.0.0.1:" + std::to_string(ownPort);
        // The kit's From tag, for SIPp's own BYE.
        std::string x = xmlHead() +
                        "<recv request=\"INVITE\"><action><ereg regexp=\"From: .*;tag=([0-9a-f]+)\" search_in=\"msg\" "
                        "check_it=\"true\" assign_to=\"all,kittag\"/></action></recv>\n<Reference variables=\"all,kittag\"/>\n" +
                        answer("100 Trying") +
                        answer("180 Ringing") + answer("200 OK", true, "", true) + recv("ACK", "CSeq: 1 ACK");
        // The kit's BYE is its second request, hence CSeq 2; SIPp's own BYE starts SIPp's sequence
        // at 1.
        if (kitHangsUp)
            x += recv("BYE", "CSeq: 2 BYE") + answer("200 OK");
        else
            x += request("BYE", 1, "", "", kitUri) + recv("200");
        x += "</scenario>\n";
        Sipp sipp;
        ASSERT_TRUE(sipp.startScenario(port, x)) << sipp.log();
        dial(port);
        EXPECT_EQ(runWith(sipp, 10), 0) << sipp.log();
        using V = std::vector<int>;
        // Proceeding appears once although both a 100 and a 180 come in.
        V expect = {RVSIP_CALL_LEG_STATE_INVITING, RVSIP_CALL_LEG_STATE_PROCEEDING, RVSIP_CALL_LEG_STATE_REMOTE_ACCEPTED,
                    RVSIP_CALL_LEG_STATE_CONNECTED};
        if (kitHangsUp) expect.push_back(RVSIP_CALL_LEG_STATE_DISCONNECTING);
        expect.push_back(RVSIP_CALL_LEG_STATE_DISCONNECTED);
        expect.push_back(RVSIP_CALL_LEG_STATE_TERMINATED);
        EXPECT_EQ(states(), expect) << trace();
        // Message received before the state it causes; message to send before it goes.
        EXPECT_LT(at("send INVITE"), at("state 1")) << trace();
        EXPECT_LT(at("recv 100"), at("state 13")) << trace();
        EXPECT_LT(at("recv 200"), at("state 10")) << trace();
        EXPECT_LT(at("send ACK"), at("state 6")) << trace();
        // Of the messages the kit receives, only SIPp's 200 carries a body; the kit's own SDP goes
        // out and is not recorded here.
        EXPECT_EQ(rec.bodies.size(), 1u);  // the 200's answer
        EXPECT_EQ(RvSipStackDestruct(stack), RV_OK);
        stack = 0;
    }
}

TEST_F(KitCallLeg, CancelWaitsForAProvisionalResponseAndEndsWith487) {
    // The first pass disconnects right after dial, before any provisional answer; SIPp holds its
    // 180 for 700 ms, so the kit must keep its CANCEL back until the 180 has come.
    for (bool before180 : {true, false}) {
        SCOPED_TRACE(before180 ? "disconnect before any provisional response" : "disconnect after 180");
        rec = Recorder{};
        // The second pass disconnects from stateEv when the 180 moves the leg to Proceeding.
        rec.policy.disconnectOnProceeding = !before180;
        construct();
        int port = freeUdpPort();
        // SIPp fails on a CANCEL that comes before its 180.
        std::string x = xmlHead() + recv("INVITE") + "<pause milliseconds=\"700\"/>\n" + answer("180 Ringing") +
                        recv("CANCEL", "CSeq: 1 CANCEL") +
                        "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n"
                        "[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n" +
                        "<send><![CDATA[\nSIP/2.0 487 Request Terminated\n[last_Via:]\n[last_From:]\n[last_To:];tag=sipp1\n"
                        "[last_Call-ID:]\nCSeq: 1 INVITE\nContent-Length: 0\n\n]]></send>\n" +
                        recv("ACK") + "</scenario>\n";
        Sipp sipp;
        ASSERT_TRUE(sipp.startScenario(port, x)) << sipp.log();
        RvSipCallLegHandle h = dial(port);
        if (before180) {
            EXPECT_EQ(RvSipCallLegDisconnect(h), RV_OK);
        }
        EXPECT_EQ(runWith(sipp, 10), 0) << sipp.log();
        EXPECT_TRUE(traced("state " + std::to_string(RVSIP_CALL_LEG_STATE_CANCELLING))) << trace();
        // The 487 ends the INVITE and must be received before the Cancelled state is reported.
        EXPECT_LT(at("recv 487"), at("state " + std::to_string(RVSIP_CALL_LEG_STATE_CANCELLED))) << trace();
        EXPECT_EQ(states().back(), RVSIP_CALL_LEG_STATE_TERMINATED) << trace();
        EXPECT_FALSE(rec.connected);
        EXPECT_EQ(RvSipStackDestruct(stack), RV_OK);
        stack = 0;
    }
}

// SIPp answers the CANCEL with 200 but also the INVITE with 200, so the call was accepted
// meanwhile; the kit must ACK that 2xx with CSeq 1 and send a BYE in its dialog (To tag sipp1),
// never reporting Connected.
TEST_F(KitCallLeg, A2xxCrossingTheCancelIsAcknowledgedAndEndedWithBye) {
    rec.policy.disconnectOnProceeding = true;
    construct();
    int port = freeUdpPort();
    std::string x = xmlHead() + recv("INVITE") + answer("180 Ringing") + recv("CANCEL") +
                    "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n"
                    "[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n" +
                    "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:];tag=sipp1\n[last_Call-ID:]\n"
                    "CSeq: 1 INVITE\nContact: <sip:sipp@[local_ip]:[local_port]>\nContent-Length: 0\n\n]]></send>\n" +
                    recv("ACK", "CSeq: 1 ACK") + recv("BYE", "To: .*tag=sipp1") + answer("200 OK") + "</scenario>\n";
    Sipp sipp;
    ASSERT_TRUE(sipp.startScenario(port, x));
    dial(port);
    EXPECT_EQ(runWith(sipp, 10), 0) << sipp.log();
    EXPECT_FALSE(rec.connected) << trace();
    EXPECT_FALSE(traced("state " + std::to_string(RVSIP_CALL_LEG_STATE_CONNECTED))) << trace();
    EXPECT_EQ(states().back(), RVSIP_CALL_LEG_STATE_TERMINATED);
}

// Each pass sends a 100 and then one failure that the kit must ACK; a 302 must also pass through
// Redirected before the call ends.
TEST_F(KitCallLeg, FailureResponsesEndTheCallWithTheirCode) {
    for (const char* status : {"486 Busy Here", "480 Temporarily Unavailable", "404 Not Found", "503 Service Unavailable",
                               "302 Moved Temporarily"}) {
        SCOPED_TRACE(status);
        rec = Recorder{};
        construct();
        int port = freeUdpPort();
        std::string x = xmlHead() + recv("INVITE") + answer("100 Trying") + answer(status) + recv("ACK") + "</scenario>\n";
        Sipp sipp;
        ASSERT_TRUE(sipp.startScenario(port, x)) << sipp.log();
        dial(port);
        EXPECT_EQ(runWith(sipp, 10), 0) << sipp.log();
        // The first three characters of the status, such as "486" from "486 Busy Here", match the
        // trace word describe gives the response.
        std::string code = std::string(status).substr(0, 3);
        EXPECT_LT(at("recv " + code), at("state 7")) << trace();
        std::vector<int> s = states();
        // Guards the s.size() - 2 index below.
        ASSERT_GE(s.size(), 2u);
        EXPECT_EQ(s[s.size() - 2], RVSIP_CALL_LEG_STATE_DISCONNECTED) << trace();
        EXPECT_EQ(s.back(), RVSIP_CALL_LEG_STATE_TERMINATED);
        if (code == "302") {
            EXPECT_TRUE(traced("state " + std::to_string(RVSIP_CALL_LEG_STATE_REDIRECTED))) << trace();
        }
        EXPECT_EQ(RvSipStackDestruct(stack), RV_OK);
        stack = 0;
    }
}

// In the 401 case SIPp verifies the digest itself and jumps to "good" only when it holds;
// otherwise it sends 403 and jumps to the end, so rec.connected stays false. In the 407 case the
// regex already fails SIPp on a wrong digest, so its jump is unconditional.
TEST_F(KitCallLeg, InviteChallengeIsAnsweredWithADigestForThatRequest) {
    for (bool proxy : {false, true}) {
        SCOPED_TRACE(proxy ? "407" : "401");
        rec = Recorder{};
        rec.policy.disconnectOnConnected = true;
        construct();
        int port = freeUdpPort();
        std::string hdr = proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
        // SIPp checks a WWW digest itself; a proxy digest is checked against the one computed here
        // (no qop in the challenge: response = MD5(HA1:nonce:HA2)).
        std::string uri = "sip:sipp@127.0.0.1:" + std::to_string(port);
        // The URI must be exactly the request URI dial built, with the same port, or the expected
        // response differs.
        std::string expected = md5hex(md5hex(g_user + ":calls.test:" + g_password) + ":n0nce:" + md5hex("INVITE:" + uri));
        std::string check = proxy ? "<ereg regexp=\"Proxy-Authorization: Digest .*response=\\\"" + expected +
                                        "\\\"\" search_in=\"msg\" check_it=\"true\" assign_to=\"h\"/>"
                                  : "<verifyauth assign_to=\"ok\" username=\"" + g_user + "\" password=\"" + g_password +
                                        "\"/><ereg regexp=\"\nAuthorization: Digest\" search_in=\"msg\" check_it=\"true\" "
                                        "assign_to=\"h\"/>";
        // After the challenge the kit must ACK the 401 or 407 and resend the INVITE with
        // credentials; the 2xx to that second INVITE is acknowledged with CSeq 2.
        std::string x =
            xmlHead() + recv("INVITE") +
            answer(proxy ? "407 Proxy Authentication Required" : "401 Unauthorized", false,
                   hdr + ": Digest realm=\"calls.test\", nonce=\"n0nce\", algorithm=MD5\n") +
            recv("ACK") + "<recv request=\"INVITE\"><action>" + check + "</action></recv>\n<Reference variables=\"h\"/>\n" +
            (proxy ? "<nop next=\"good\"/>\n" : "<nop test=\"ok\" next=\"good\"/>\n") + answer("403 Bad Digest") +
            recv("ACK") + "<nop next=\"end\"/>\n<label id=\"good\"/>\n" + answer("200 OK", true, "", true) +
            recv("ACK", "CSeq: 2 ACK") + recv("BYE") + answer("200 OK") + "<label id=\"end\"/>\n</scenario>\n";
        Sipp sipp;
        ASSERT_TRUE(sipp.startScenario(port, x)) << sipp.log();
        dial(port);
        EXPECT_EQ(runWith(sipp, 10), 0) << sipp.log();
        EXPECT_TRUE(rec.connected) << trace();  // only a good digest gets the 200
        EXPECT_TRUE(traced("state " + std::to_string(RVSIP_CALL_LEG_STATE_UNAUTHENTICATED))) << trace();
        EXPECT_EQ(RvSipStackDestruct(stack), RV_OK);
        stack = 0;
    }
}

TEST_F(KitCallLeg, InviteSentAgainWithCredentialsIsTheSameRequest) {
    // The application's offer and header go into the INVITE through the outbound message, once:
    // the INVITE that answers the challenge carries them again, with a new CSeq.
    rec.policy.sdp = false;
    rec.policy.disconnectOnConnected = true;
    construct();
    int port = freeUdpPort();
    std::string sameRequest;
    int n = 0;
    // Four regexes, each bound to its own variable s1 to s4 with check_it, so the retried INVITE
    // must carry the new CSeq, the Subject header, the content type and the offer.
    for (const char* re : {"CSeq: 2 INVITE", "Subject: offer", "Content-Type: application/sdp",
                           "v=0.*o=kit 1 1 IN IP4 127.0.0.1.*m=audio 8004 RTP/AVP 0.*a=rtpmap:0 PCMU/8000"})
        sameRequest += std::string("<ereg regexp=\"") + re + "\" search_in=\"msg\" check_it=\"true\" assign_to=\"s" +
                       std::to_string(++n) + "\"/>";
    // The first INVITE must already carry the SDP, which can only come from the outbound message
    // because policy.sdp is off.
    std::string x = xmlHead() + recv("INVITE", "Content-Type: application/sdp") +
                    answer("407 Proxy Authentication Required", false,
                           "Proxy-Authenticate: Digest realm=\"calls.test\", nonce=\"n0nce\"\n") +
                    recv("ACK") + "<recv request=\"INVITE\"><action>" + sameRequest +
                    "<ereg regexp=\"Proxy-Authorization: Digest\" search_in=\"msg\" check_it=\"true\" "
                    "assign_to=\"auth\"/></action></recv>\n<Reference variables=\"s1,s2,s3,s4,auth\"/>\n" +
                    answer("200 OK", true, "", true) + recv("ACK", "CSeq: 2 ACK") + recv("BYE") + answer("200 OK") +
                    "</scenario>\n";
    Sipp sipp;
    ASSERT_TRUE(sipp.startScenario(port, x)) << sipp.log();
    RvSipCallLegHandle h = 0;
    ASSERT_EQ(RvSipCallLegMgrCreateCallLeg(mgr, &rec, &h), RV_OK);
    rec.leg = h;
    RvSipMsgHandle out = 0;
    // Content set on the leg's outbound message before Make goes into the INVITE; the scenario
    // checks it also survives into the INVITE sent after the challenge.
    ASSERT_EQ(RvSipCallLegGetOutboundMsg(h, &out), RV_OK);
    RvSipMsgSetContentTypeHeader(out, "application/sdp");
    RvSipMsgSetBody(out, kSdp);
    RvSipOtherHeaderHandle subject = 0;
    ASSERT_EQ(RvSipOtherHeaderConstructInMsg(out, RV_FALSE, &subject), RV_OK);
    ASSERT_EQ(RvSipOtherHeaderSetName(subject, "Subject"), RV_OK);
    ASSERT_EQ(RvSipOtherHeaderSetValue(subject, "offer"), RV_OK);
    std::string to = "To:<sip:sipp@127.0.0.1:" + std::to_string(port) + ">";
    ASSERT_EQ(RvSipCallLegMake(h, "From:<sip:2001@127.0.0.1>", to.c_str()), RV_OK);
    EXPECT_EQ(runWith(sipp, 10), 0) << sipp.log();
    EXPECT_TRUE(rec.connected) << trace();
}

// SIPp challenges three INVITEs with the same realm and nonce; the kit resends twice on its own,
// and after the third challenge the call ends Disconnected, then Terminated, without another try.
TEST_F(KitCallLeg, RepeatedChallengesEndTheCall) {
    construct();
    int port = freeUdpPort();
    std::string ch = answer("401 Unauthorized", false, "WWW-Authenticate: Digest realm=\"r\", nonce=\"a\"\n");
    std::string x = xmlHead() + recv("INVITE") + ch + recv("ACK") + recv("INVITE") + ch + recv("ACK") + recv("INVITE") + ch +
                    recv("ACK") + "</scenario>\n";
    Sipp sipp;
    ASSERT_TRUE(sipp.startScenario(port, x));
    dial(port);
    EXPECT_EQ(runWith(sipp, 10), 0) << sipp.log();
    std::vector<int> s = states();
    EXPECT_EQ(s.back(), RVSIP_CALL_LEG_STATE_TERMINATED) << trace();
    EXPECT_EQ(s[s.size() - 2], RVSIP_CALL_LEG_STATE_DISCONNECTED) << trace();
}

// ---- SIPp calls the kit ---------------------------------------------------------------------------

TEST_F(KitCallLeg, IncomingCallIsOfferedAnsweredAndEndedByEitherSide) {
    // SIPp calls the kit at ownPort, and the application rings and accepts from the Offering
    // event.
    for (bool kitHangsUp : {false, true}) {
        SCOPED_TRACE(kitHangsUp ? "the kit hangs up" : "SIPp hangs up");
        rec = Recorder{};
        rec.policy.onOffering = {180, 200};
        rec.policy.disconnectOnConnected = kitHangsUp;
        construct();
        // The 200 must carry the kit's SDP on port 8004, which msgToSendEv adds.
        std::string x = xmlHead() + request("INVITE", 1, sdpBody("127.0.0.1")) + recv("180") +
                        recv("200", "m=audio 8004 RTP/AVP 0") + ack(1);
        if (kitHangsUp)
            x += recv("BYE", "CSeq: 1 BYE") +
                 "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n"
                 "Content-Length: 0\n\n]]></send>\n";
        else
            x += request("BYE", 2) + recv("200");
        x += "</scenario>\n";
        Sipp sipp;
        ASSERT_TRUE(sipp.startScenario(freeUdpPort(), x, ownPort));
        EXPECT_EQ(runWith(sipp, 10), 0) << sipp.log();
        // The leg exists, through createdEv, before the INVITE is reported to it.
        EXPECT_LT(at("created"), at("recv INVITE")) << trace();
        EXPECT_LT(at("recv INVITE"), at("state 4")) << trace();
        EXPECT_LT(at("recv ACK"), at("state 6")) << trace();
        std::vector<int> expect = {RVSIP_CALL_LEG_STATE_OFFERING, RVSIP_CALL_LEG_STATE_ACCEPTED,
                                   RVSIP_CALL_LEG_STATE_CONNECTED};
        if (kitHangsUp) expect.push_back(RVSIP_CALL_LEG_STATE_DISCONNECTING);
        expect.push_back(RVSIP_CALL_LEG_STATE_DISCONNECTED);
        expect.push_back(RVSIP_CALL_LEG_STATE_TERMINATED);
        EXPECT_EQ(states(), expect) << trace();
        // The first received body is SIPp's offer on the INVITE, with port 6000.
        ASSERT_FALSE(rec.bodies.empty());
        EXPECT_NE(rec.bodies[0].find("m=audio 6000"), std::string::npos);
        EXPECT_EQ(RvSipStackDestruct(stack), RV_OK);
        stack = 0;
    }
}

TEST_F(KitCallLeg, IncomingCallCancelledOrRejected) {
    // Each case gives the application's answers in Offering, whether SIPp cancels, and the final
    // status SIPp must then receive.
    struct Case {
        const char* name;
        std::vector<int> onOffering;
        bool cancel;
        const char* final;
    } cases[] = {{"cancelled", {180}, true, "487"}, {"rejected 486", {486}, false, "486"},
                 {"rejected 480 after 180", {180, 480}, false, "480"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec = Recorder{};
        rec.policy.onOffering = c.onOffering;
        construct();
        std::string x = xmlHead() + request("INVITE", 1, sdpBody("127.0.0.1"));
        // Whenever the policy sends a 180, SIPp must see it first, before it cancels or waits for
        // the final.
        if (c.onOffering.front() == 180) x += recv("180");
        // [last_Via:] copies the Via of the 180 SIPp just received, which echoes the INVITE's, so
        // the CANCEL carries the INVITE's branch and matches its transaction.
        if (c.cancel)
            x += "<send><![CDATA[\nCANCEL sip:kit@[remote_ip]:[remote_port] SIP/2.0\n[last_Via:]\n"
                 "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPp\nTo: <sip:kit@[remote_ip]:[remote_port]>\n"
                 "Call-ID: [call_id]\nCSeq: 1 CANCEL\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n" +
                 recv("200");
        // The INVITE's final answer, 487 after a CANCEL or else the rejection, must be
        // acknowledged with CSeq 1.
        x += recv(c.final) + ack(1) + "</scenario>\n";
        Sipp sipp;
        ASSERT_TRUE(sipp.startScenario(freeUdpPort(), x, ownPort));
        EXPECT_EQ(runWith(sipp, 10), 0) << sipp.log();
        EXPECT_EQ(states().back(), RVSIP_CALL_LEG_STATE_TERMINATED) << trace();
        // Exactly one Terminated per call, whichever way it ended.
        EXPECT_EQ(rec.terminated, 1);
        EXPECT_EQ(RvSipStackDestruct(stack), RV_OK);
        stack = 0;
    }
}

TEST_F(KitCallLeg, ReinviteHoldAndResumeAreAccepted) {
    rec.policy.onOffering = {200};
    construct();
    std::string x = xmlHead() + request("INVITE", 1, sdpBody("127.0.0.1")) + recv("200") + ack(1) +
                    request("INVITE", 2, sdpBody("0.0.0.0")) + recv("200", "CSeq: 2 INVITE") + ack(2) +
                    request("INVITE", 3, sdpBody("127.0.0.1")) + recv("200", "CSeq: 3 INVITE") + ack(3) +
                    request("BYE", 4) + recv("200") + "</scenario>\n";
    Sipp sipp;
    ASSERT_TRUE(sipp.startScenario(freeUdpPort(), x, ownPort));
    EXPECT_EQ(runWith(sipp, 10), 0) << sipp.log();
    int rcvd = 0;
    for (auto& t : rec.trace) rcvd += t == "modify " + std::to_string(RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_RCVD);
    EXPECT_EQ(rcvd, 2) << trace();
    // Three bodies: the first INVITE's offer and the two re-INVITEs', in order.
    ASSERT_EQ(rec.bodies.size(), 3u);
    EXPECT_NE(rec.bodies[1].find("c=IN IP4 0.0.0.0"), std::string::npos);
    EXPECT_NE(rec.bodies[2].find("c=IN IP4 127.0.0.1"), std::string::npos);
    EXPECT_EQ(states().back(), RVSIP_CALL_LEG_STATE_TERMINATED);
}

TEST_F(KitCallLeg, OwnReinviteIsAcknowledged) {
    rec.policy.onOffering = {200};
    rec.policy.modifyOnConnected = true;
    construct();
    // SIPp answers the kit's re-INVITE with a 200 carrying its own SDP, echoing the request's
    // headers.
    std::string ok = "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n"
                     "[last_CSeq:]\nContact: <sip:sipp@[local_ip]:[local_port]>\nContent-Type: application/sdp\n"
                     "Content-Length: [len]\n\n" + sdpBody("127.0.0.1") + "]]></send>\n";
    // The kit's re-INVITE is its first request, so it has CSeq 1 in its own sequence; [^$]* spans
    // lines up to the kit's SDP port 8004.
    std::string x = xmlHead() + request("INVITE", 1, sdpBody("127.0.0.1")) + recv("200") + ack(1) +
                    recv("INVITE", "CSeq: 1 INVITE[^$]*m=audio 8004") + ok + recv("ACK", "CSeq: 1 ACK") +
                    request("BYE", 2) + recv("200") + "</scenario>\n";
    Sipp sipp;
    ASSERT_TRUE(sipp.startScenario(freeUdpPort(), x, ownPort)) << sipp.log();
    EXPECT_EQ(runWith(sipp, 10), 0) << sipp.log();
    // The modify states for the sent re-INVITE and for its accepted answer must come in that
    // order.
    EXPECT_LT(at("modify " + std::to_string(RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_SENT)),
              at("modify " + std::to_string(RVSIP_CALL_LEG_MODIFY_STATE_REINVITE_REMOTE_ACCEPTED)))
        << trace();
    EXPECT_EQ(states().back(), RVSIP_CALL_LEG_STATE_TERMINATED) << trace();
}

TEST_F(KitCallLeg, InDialogRequestsGoToTheApplicationOrGetTheKitsAnswer) {
    rec.policy.onOffering = {200};
    rec.policy.take = {"UPDATE", "OPTIONS", "MESSAGE"};
    construct();
    // Of two UPDATEs, the one with SDP must be answered with the kit's SDP and the other with an
    // empty 200. INFO and REFER are not taken and get the kit's 501 and 603; a MESSAGE with
    // Require: foo gets 420 naming foo in Unsupported, though MESSAGE is taken.
    std::string x = xmlHead() + request("INVITE", 1, sdpBody("127.0.0.1")) + recv("200") + ack(1) +
                    request("UPDATE", 2, sdpBody("127.0.0.1")) + recv("200", "m=audio 8004") +
                    request("UPDATE", 3) + recv("200", "Content-Length: 0") + request("OPTIONS", 4) + recv("200") +
                    request("MESSAGE", 5) + recv("200") + request("INFO", 6) + recv("501") +
                    request("REFER", 7, "", "Refer-To: <sip:x@127.0.0.1>\n") + recv("603") +
                    request("MESSAGE", 8, "", "Require: foo\n") + recv("420", "Unsupported: foo") + request("BYE", 9) +
                    recv("200") + "</scenario>\n";
    Sipp sipp;
    ASSERT_TRUE(sipp.startScenario(freeUdpPort(), x, ownPort));
    EXPECT_EQ(runWith(sipp, 15), 0) << sipp.log();
    for (const char* t : {"transc UPDATE taken", "transc OPTIONS taken", "transc MESSAGE taken", "transc INFO left"})
        EXPECT_TRUE(traced(t)) << t << ": " << trace();
    // REFER is absent from take, so transcCreatedEv must not mark it taken.
    EXPECT_FALSE(traced("transc REFER taken"));
    EXPECT_EQ(states().back(), RVSIP_CALL_LEG_STATE_TERMINATED);
}

TEST_F(KitCallLeg, InDialogRequestsBeyondTheTableAreAnswered500) {
    // Each answered OPTIONS stays in the leg's table until its timer J (32 s): the ninth finds it full.
    rec.policy.onOffering = {200};
    rec.policy.take = {"OPTIONS"};
    construct();
    std::string x = xmlHead() + request("INVITE", 1, sdpBody("127.0.0.1")) + recv("200") + ack(1);
    // Eight OPTIONS, CSeq 2 to 9, fill the table; the ninth, with CSeq 10, must get 500.
    for (int i = 2; i <= 9; ++i) x += request("OPTIONS", i) + recv("200");
    x += request("OPTIONS", 10) + recv("500") + request("BYE", 11) + recv("200") + "</scenario>\n";
    Sipp sipp;
    ASSERT_TRUE(sipp.startScenario(freeUdpPort(), x, ownPort));
    EXPECT_EQ(runWith(sipp, 15), 0) << sipp.log();
    EXPECT_EQ(states().back(), RVSIP_CALL_LEG_STATE_TERMINATED);
}

TEST_F(KitCallLeg, InDialogOptionsAndMessageGoOutInTheDialog) {
    rec.policy.onOffering = {200};
    rec.policy.sendInDialog = true;
    construct();
    // SIPp answers the kit's requests as they stand (the To carries SIPp's own tag already).
    std::string ok = "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n"
                     "[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";
    // The kit, as callee, starts its own CSeq at 1 for the OPTIONS and 2 for the MESSAGE; its To
    // carries SIPp's [pid]SIPp tag, hence "[0-9]+SIPp". The BYE tried in the Connected event is
    // refused, so SIPp sees none.
    std::string x = xmlHead() + request("INVITE", 1, sdpBody("127.0.0.1")) + recv("200") + ack(1) +
                    recv("OPTIONS", "To: .*tag=[0-9]+SIPp[^$]*CSeq: 1 OPTIONS") + ok +
                    recv("MESSAGE", "CSeq: 2 MESSAGE[^$]*in the call") + ok + request("BYE", 2) + recv("200") +
                    "</scenario>\n";
    Sipp sipp;
    ASSERT_TRUE(sipp.startScenario(freeUdpPort(), x, ownPort)) << sipp.log();
    EXPECT_EQ(runWith(sipp, 10), 0) << sipp.log();
    // Two final responses, one for the OPTIONS and one for the MESSAGE.
    int finals = 0;
    for (auto& t : rec.trace)
        finals += t == "transc state " + std::to_string(RVSIP_CALL_LEG_TRANSC_STATE_CLIENT_GEN_FINAL_RESPONSE_RCVD);
    EXPECT_EQ(finals, 2) << trace();
    // The message-to-send event for the OPTIONS precedes its transaction's request-sent state.
    EXPECT_LT(at("send OPTIONS"), at("transc state " + std::to_string(RVSIP_CALL_LEG_TRANSC_STATE_CLIENT_GEN_REQUEST_SENT)))
        << trace();
}

// ---- Raw peer: the kit's timing ----------------------------------------------------------------

struct RawPeer {
    // A bare UDP socket the test drives itself, seeing every datagram the kit sends,
    // retransmissions included, which SIPp would absorb; kitPort must be set before any send.
    int fd = -1;
    int port = 0;
    int kitPort = 0;
    RawPeer() { fd = boundUdpSocket(port); }
    ~RawPeer() {
        if (fd >= 0) close(fd);
    }
    // Always to the loopback address; the sendto result is not checked.
    void send(const std::string& text) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(kitPort));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next datagram, running the kit meanwhile; empty when none came in time.
    std::string next(double seconds) {
        // The poll has a zero timeout, so each check returns at once and runUntil keeps running
        // the kit between checks. One datagram is taken per call, up to 4096 bytes.
        std::string got;
        runUntil(
            [&] {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 0) != 1) return false;
                char buf[4096];
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n > 0) got.assign(buf, static_cast<size_t>(n));
                return n > 0;
            },
            seconds);
        return got;
    }
    // Fixed branch z9hG4bKraw1 and Call-ID raw-call, so sending it again is a retransmission of
    // the same INVITE, which the test of an INVITE after the call's end relies on.
    std::string invite() const {
        return "INVITE sip:kit@127.0.0.1:" + std::to_string(kitPort) +
               " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(port) +
               ";branch=z9hG4bKraw1\r\nFrom: <sip:raw@127.0.0.1>;tag=raw\r\nTo: <sip:kit@127.0.0.1>\r\n"
               "Call-ID: raw-call\r\nCSeq: 1 INVITE\r\nContact: <sip:raw@127.0.0.1:" +
               std::to_string(port) + ">\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    }
    // The branch is z9hG4bKraw plus the method, so two requests with one method share a branch
    // unless the caller rewrites it; From keeps tag raw and To carries the kit's tag.
    std::string inDialog(const std::string& method, int cseq, const std::string& kitTag) const {
        return method + " sip:kit@127.0.0.1:" + std::to_string(kitPort) + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
               std::to_string(port) + ";branch=z9hG4bKraw" + method + "\r\nFrom: <sip:raw@127.0.0.1>;tag=raw\r\n"
               "To: <sip:kit@127.0.0.1>;tag=" + kitTag + "\r\nCall-ID: raw-call\r\nCSeq: " + std::to_string(cseq) + " " +
               method + "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    }
};

std::string toTag(const std::string& msg) {
    size_t to = msg.find("\r\nTo:");
    size_t tag = msg.find("tag=", to);
    size_t end = msg.find_first_of(";\r\n", tag);
    return tag == std::string::npos ? "" : msg.substr(tag + 4, end - tag - 4);
}

// A response to a request the raw peer received: its Via, From, To (with the peer's tag, unless it
// has one: a request inside the dialog), Call-ID, CSeq.
std::string responseTo(const std::string& req, const std::string& status, int port) {
    // Copies the first occurrence of each listed header line, skipping any that is absent, so the
    // response matches the request's transaction; the Contact names the raw peer and the body is
    // empty.
    std::string out = "SIP/2.0 " + status + "\r\n";
    for (const char* name : {"Via:", "From:", "To:", "Call-ID:", "CSeq:"}) {
        size_t p = req.find(std::string("\r\n") + name);
        if (p == std::string::npos) continue;
        size_t e = req.find("\r\n", p + 2);
        std::string line = req.substr(p + 2, e - p - 2);
        // A dialog-forming request's To gets tag rawtag; an in-dialog one keeps the tag it already
        // has.
        if (std::string(name) == "To:" && line.find(";tag=") == std::string::npos) line += ";tag=rawtag";
        out += line + "\r\n";
    }
    return out + "Contact: <sip:raw@127.0.0.1:" + std::to_string(port) + ">\r\nContent-Length: 0\r\n\r\n";
}

// The first datagram the kit sends within 3 s must be the application's 200; callers check
// HasFailure before using the result.
std::string KitCallLeg::answeredCall(RawPeer& peer, int t1) {
    rec.policy.onOffering = {200};
    construct(t1);
    peer.kitPort = ownPort;
    peer.send(peer.invite());
    std::string ok = peer.next(3);
    EXPECT_EQ(ok.rfind("SIP/2.0 200", 0), 0u) << ok;
    return ok;
}

// The raw peer plays the callee. After the 200 and the ACK, the same 200 sent again must bring
// back a byte-identical ACK, as if the first had been lost.
TEST_F(KitCallLeg, EveryRetransmitted200GetsTheAckAgain) {
    construct();
    RawPeer peer;
    peer.kitPort = ownPort;
    RvSipCallLegHandle h = dial(peer.port);
    (void)h;
    std::string invite = peer.next(3);
    ASSERT_EQ(invite.rfind("INVITE ", 0), 0u) << invite;
    std::string ok = responseTo(invite, "200 OK", peer.port);
    peer.send(ok);
    std::string ack = peer.next(3);
    ASSERT_EQ(ack.rfind("ACK sip:raw@127.0.0.1:", 0), 0u) << ack;
    EXPECT_TRUE(rec.connected);
    peer.send(ok);  // the 200 again: the ACK was lost
    EXPECT_EQ(peer.next(3), ack);
}

// With T1 of 500 ms the kit resends the identical 200 within 3 s; the call connects only on the
// ACK, after which no datagram comes for 2.5 s.
TEST_F(KitCallLeg, The200IsResentUntilTheAck) {
    RawPeer peer;
    std::string ok = answeredCall(peer);
    ASSERT_FALSE(HasFailure());
    std::string again = peer.next(3);
    EXPECT_EQ(again, ok);  // the same 2xx, resent
    EXPECT_FALSE(rec.connected);
    peer.send(peer.inDialog("ACK", 1, toTag(ok)));
    EXPECT_TRUE(runUntil([&] { return rec.connected; }, 3)) << trace();
    std::string more = peer.next(2.5);
    EXPECT_TRUE(more.empty()) << more;  // nothing after the ACK
}

// Disconnect in Accepted is allowed but sends nothing yet: the 200 is still resent, and only after
// the ACK does a BYE go to the raw peer's Contact.
TEST_F(KitCallLeg, DisconnectBeforeTheAckSendsByeOnceTheAckHasCome) {
    RawPeer peer;
    std::string ok = answeredCall(peer);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(RvSipCallLegDisconnect(rec.leg), RV_OK);  // Accepted: no BYE yet
    std::string again = peer.next(1.5);
    EXPECT_EQ(again.rfind("SIP/2.0 200", 0), 0u) << again;
    peer.send(peer.inDialog("ACK", 1, toTag(ok)));
    std::string bye = peer.next(3);
    EXPECT_EQ(bye.rfind("BYE sip:raw@127.0.0.1:", 0), 0u) << bye;
    EXPECT_FALSE(rec.connected) << trace();
}

// With no ACK ever sent, the 200 is resent at least three times before the kit gives up and sends
// a BYE.
TEST_F(KitCallLeg, ALostAckEndsTheCallWithBye) {
    rec.policy.onOffering = {200};
    construct(100);  // T1 100 ms: 64*T1 is 6.4 s
    RawPeer peer;
    peer.kitPort = ownPort;
    peer.send(peer.invite());
    std::string msg;
    int oks = 0;
    // Up to 20 reads of 10 s each, stopping at the first datagram that is not a 200; an empty read
    // also stops it, and then the BYE assertion fails.
    for (int i = 0; i < 20; ++i) {
        msg = peer.next(10);
        if (msg.rfind("SIP/2.0 200", 0) == 0) ++oks;
        else break;
    }
    EXPECT_GE(oks, 3);
    ASSERT_EQ(msg.rfind("BYE ", 0), 0u) << msg;
    EXPECT_FALSE(rec.connected);
}

// One stack and raw peer serve both passes, answered first; only the recorder is reset, and the
// trace is cleared after connecting so states() shows just the ending.
TEST_F(KitCallLeg, ALostByeIsResentAndAnUnansweredOneStillEndsTheCall) {
    construct(50);  // 64*T1 is 3.2 s
    RawPeer peer;
    peer.kitPort = ownPort;
    const std::vector<int> ending = {RVSIP_CALL_LEG_STATE_DISCONNECTING, RVSIP_CALL_LEG_STATE_DISCONNECTED,
                                     RVSIP_CALL_LEG_STATE_TERMINATED};
    for (bool answered : {true, false}) {
        rec = Recorder{};
        dial(peer.port);
        std::string invite = peer.next(3);
        ASSERT_EQ(invite.rfind("INVITE ", 0), 0u) << invite;
        peer.send(responseTo(invite, "200 OK", peer.port));
        ASSERT_EQ(peer.next(3).rfind("ACK ", 0), 0u);
        ASSERT_TRUE(rec.connected) << trace();
        rec.trace.clear();
        ASSERT_EQ(RvSipCallLegDisconnect(rec.leg), RV_OK);
        // The first BYE goes unanswered, as if lost; the one that follows within a second must be
        // the same bytes.
        std::string bye = peer.next(1);  // lost
        ASSERT_EQ(bye.rfind("BYE ", 0), 0u) << bye;
        EXPECT_EQ(peer.next(1), bye) << "resent as it was";
        if (answered) peer.send(responseTo(bye, "200 OK", peer.port));
        // An answered BYE ends the call within 1 s; an unanswered one only once its transaction
        // times out at 64*T1, 3.2 s, hence the 5 s wait.
        EXPECT_TRUE(runUntil([&] { return rec.terminated > 0; }, answered ? 1 : 5)) << answered << trace();
        EXPECT_EQ(states(), ending) << answered << trace();
        EXPECT_EQ(traced("recv 200"), answered) << trace();
    }
}

// Once connected, the kit sends an OPTIONS and a MESSAGE; the peer then sends the OPTIONS' 200 and
// its own BYE back to back.
TEST_F(KitCallLeg, AResponseAheadOfTheByeIsReportedBeforeTheCallEnds) {
    RawPeer peer;
    std::string ok = answeredCall(peer);
    ASSERT_FALSE(HasFailure());
    peer.send(peer.inDialog("ACK", 1, toTag(ok)));
    ASSERT_TRUE(runUntil([&] { return rec.connected; }, 3)) << trace();
    RvSipTranscHandle options = 0, message = 0;
    ASSERT_EQ(RvSipCallLegTranscRequest(rec.leg, "OPTIONS", &options), RV_OK);
    ASSERT_EQ(RvSipCallLegTranscRequest(rec.leg, "MESSAGE", &message), RV_OK);
    std::string req = peer.next(3), second = peer.next(3);
    ASSERT_EQ(req.rfind("OPTIONS ", 0), 0u) << req;
    ASSERT_EQ(second.rfind("MESSAGE ", 0), 0u) << second;
    // The OPTIONS' 200, then the peer's BYE: both wait in the socket for one read of the kit. The
    // MESSAGE stays unanswered.
    peer.send(responseTo(req, "200 OK", peer.port));
    peer.send(peer.inDialog("BYE", 2, toTag(ok)));
    ASSERT_TRUE(runUntil([&] { return rec.terminated > 0; }, 3)) << trace();
    const std::string final = "transc state " + std::to_string(RVSIP_CALL_LEG_TRANSC_STATE_CLIENT_GEN_FINAL_RESPONSE_RCVD);
    const std::string ended = "transc state " + std::to_string(RVSIP_CALL_LEG_TRANSC_STATE_TERMINATED);
    ASSERT_GE(at(final), 0) << trace();
    // The final response must be reported before the BYE is.
    EXPECT_LT(at(final), at("recv BYE")) << trace();
    // Each transaction of the call ends before the call does: the answered OPTIONS and the MESSAGE
    // whose answer never came.
    EXPECT_EQ(std::count(rec.trace.begin(), rec.trace.end(), ended), 2) << trace();
    // Terminated is the very last trace line, after both transaction-ended states.
    EXPECT_EQ(rec.trace.back(), "state " + std::to_string(RVSIP_CALL_LEG_STATE_TERMINATED)) << trace();
    std::string answer = peer.next(1);
    EXPECT_EQ(answer.rfind("SIP/2.0 200", 0), 0u) << answer;  // the BYE's
}

TEST_F(KitCallLeg, TheInviteRetransmittedAfterTheCallEndedMakesNoNewCall) {
    // Under loss a proxy still forwards the caller's retransmitted INVITE after the call it made has
    // ended: it is the old call's, not a new one.
    RawPeer peer;
    std::string ok = answeredCall(peer, 50);  // 64*T1 is 3.2 s
    ASSERT_FALSE(HasFailure());
    // The BYE, CSeq 2, ends the call although the raw peer never acknowledged the 200.
    peer.send(peer.inDialog("BYE", 2, toTag(ok)));  // its ACK was lost
    ASSERT_TRUE(runUntil([&] { return rec.terminated > 0; }, 3)) << trace();
    std::string byeOk = peer.next(1);
    ASSERT_EQ(byeOk.rfind("SIP/2.0 200", 0), 0u) << byeOk;
    rec.trace.clear();
    // The same INVITE, same branch and Call-ID, within 64*T1 of the call: no leg may be created,
    // so the cleared trace stays empty.
    peer.send(peer.invite());
    std::string answer = peer.next(1);
    EXPECT_TRUE(answer.empty() || answer.rfind("SIP/2.0 200", 0) == 0) << answer;  // absorbed, or the old 200
    EXPECT_TRUE(rec.trace.empty()) << trace();
    // Once 64*T1 have passed, the same request is a new one.
    runUntil([] { return false; }, 3.4);
    // 3.4 s exceeds 64*T1 of 3.2 s, so this INVITE must create a new leg.
    peer.send(peer.invite());
    EXPECT_TRUE(runUntil([&] { return traced("created"); }, 3)) << trace();
}

// ---- Stand-alone MESSAGE and stale handles ------------------------------------------------------

struct TrRec {
    // Recorder for stand-alone transactions, which its handlers reach through g_trrec.
    std::vector<int> states;
    std::string body, uri;
    RvUint32 fromTagLength = 0;
    RvSipTranscHandle in = 0;
};
// Set by the stand-alone MESSAGE test and cleared at its end.
TrRec* g_trrec = nullptr;

// Takes every incoming stand-alone transaction and keeps its handle.
void trCreated(RvSipTranscHandle h, void*, RvSipAppTranscHandle* app, RvBool* take) {
    *app = g_trrec;
    *take = RV_TRUE;
    g_trrec->in = h;
}
// Logs each state; on a received request it reads the body into a zeroed 256-byte buffer, the
// encoded request URI and the From tag's length, keeping each only when its read succeeds, then
// answers 200.
void trState(RvSipTranscHandle h, RvSipAppTranscHandle, RvInt32 st, RvInt32) {
    g_trrec->states.push_back(st);
    if (st != RVSIP_TRANSC_STATE_SERVER_GEN_REQUEST_RCVD) return;
    RvSipMsgHandle m = 0;
    char body[256] = {0};
    RvUint32 len = 0;
    if (RvSipTransactionGetReceivedMsg(h, &m) == RV_OK && RvSipGetBody(m, body, sizeof body, &len) == RV_OK)
        g_trrec->body = body;
    RvSipAddressHandle uri = 0;
    char text[128] = {0};
    if (RvSipTransactionGetRequestUri(h, &uri) == RV_OK && RvSipAddrEncode(uri, text, sizeof text, &len) == RV_OK)
        g_trrec->uri = text;
    RvSipPartyHeaderHandle from = 0;
    if (RvSipTransactionGetFromHeader(h, &from) == RV_OK)
        g_trrec->fromTagLength = RvSipPartyHeaderGetStringLength(from, RVSIP_PARTY_TAG);
    RvSipTransactionRespond(h, 200, nullptr);
}

TEST_F(KitCallLeg, TheKitsOwnRequestsCarryMaxForwardsUnderItsOwnName) {
    // The INVITE passes the application's message-to-send handler (which adds the SDP); the ACK of
    // the 486 is the transaction layer's own.
    construct();
    RawPeer peer;
    peer.kitPort = ownPort;
    dial(peer.port);
    std::string invite = peer.next(3);
    ASSERT_EQ(invite.rfind("INVITE ", 0), 0u) << invite;
    // Both the INVITE, which passes msgToSendEv, and the ACK of the 486 must carry Max-Forwards
    // 70.
    EXPECT_NE(invite.find("\r\nMax-Forwards: 70\r\n"), std::string::npos) << invite;
    EXPECT_NE(invite.find("\r\nContent-Type: application/sdp\r\n"), std::string::npos) << invite;
    peer.send(responseTo(invite, "486 Busy Here", peer.port));
    std::string ack = peer.next(3);
    ASSERT_EQ(ack.rfind("ACK ", 0), 0u) << ack;
    EXPECT_NE(ack.find("\r\nMax-Forwards: 70\r\n"), std::string::npos) << ack;
}

// The call is answered and acknowledged first, then three OPTIONS go in order; the second raises
// the dialog's remote CSeq to 5, so the third, with 3, falls below it.
TEST_F(KitCallLeg, OnlyALowerCSeqInTheDialogIsRefused) {
    rec.policy.take = {"OPTIONS"};
    RawPeer peer;
    std::string ok = answeredCall(peer);
    std::string tag = toTag(ok);
    peer.send(peer.inDialog("ACK", 1, tag));
    struct Case {
        int cseq;
        const char* answer;
    };
    // The INVITE's CSeq (1) again: a new request all the same; then 5; then 3, below it.
    for (Case c : {Case{1, "SIP/2.0 200"}, Case{5, "SIP/2.0 200"}, Case{3, "SIP/2.0 500"}}) {
        SCOPED_TRACE(c.cseq);
        std::string req = peer.inDialog("OPTIONS", c.cseq, tag);
        // The 24 characters of "branch=z9hG4bKrawOPTIONS" get the CSeq appended, so each OPTIONS
        // is its own transaction, not a retransmission of the last.
        req.replace(req.find("branch=z9hG4bKrawOPTIONS"), 24, "branch=z9hG4bKrawOPTIONS" + std::to_string(c.cseq));
        peer.send(req);
        std::string got = peer.next(3);
        EXPECT_EQ(got.rfind(c.answer, 0), 0u) << got;
    }
}

namespace {
// Counts lines the stack hands to the log sink while countLine is installed.
int g_logLines = 0;
void countLine(const char*) { ++g_logLines; }
}  // namespace

// Received bodies stay text, whatever their Content-Type: a multipart body that oSIP's body parser
// refuses (or splits into parts) loses neither its message's headers nor its own bytes.
TEST_F(KitCallLeg, ReceivedBodiesAreKeptAsTextWithEveryHeader) {
    // Each case sends the same type and body on the INVITE and on an UPDATE the application takes,
    // so the text is kept three times.
    const std::string sdp = sdpBody("127.0.0.1");
    const std::string parts = "--b1\nContent-Type: application/sdp\n\n" + sdp + "--b1\nContent-Type: text/plain\n\nhi\n--b1--\n";
    struct Case {
        const char* what;
        std::string type, body;
    } cases[] = {
        {"an SDP part", "multipart/mixed;boundary=b1", "--b1\nContent-Type: application/sdp\n\n" + sdp + "--b1--\n"},
        {"two parts", "multipart/mixed;boundary=b1", parts},
        {"no boundary parameter", "multipart/mixed", parts},
        {"a boundary the body lacks", "multipart/mixed;boundary=zz", parts},
        {"plain text", "text/plain", "hello\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec = Recorder{};
        rec.policy.onOffering = {200};
        rec.policy.take = {"UPDATE"};
        construct();
        std::string x = xmlHead() + request("INVITE", 1, c.body, "", "", c.type) + recv("200") + ack(1) +
                        request("UPDATE", 2, c.body, "", "", c.type) + recv("200", "CSeq: 2 UPDATE") + request("BYE", 3) +
                        recv("200") + "</scenario>\n";
        Sipp sipp;
        ASSERT_TRUE(sipp.startScenario(freeUdpPort(), x, ownPort));
        EXPECT_EQ(runWith(sipp, 10), 0) << sipp.log();
        // The INVITE and the UPDATE to the call leg, the UPDATE to its transaction.
        std::vector<std::string> got;
        // Only messages with a body carry Content-Type, which drops the ACK and BYE and leaves the
        // INVITE, the UPDATE as received by the leg and the UPDATE as kept by transcStateEv.
        for (const std::string& t : rec.texts)
            if (t.find("\r\nContent-Type: ") != std::string::npos) got.push_back(t);
        ASSERT_EQ(got.size(), 3u) << trace();
        std::string body = c.body;
        // SIPp sends the body with CRLF line ends, so each LF becomes CRLF; the index skips two
        // past each replacement, so "hi\n" becomes "hi\r\n", and the Content-Length checked is
        // that converted size.
        for (size_t at = 0; (at = body.find('\n', at)) != std::string::npos; at += 2) body.replace(at, 1, "\r\n");
        for (const std::string& t : got) {
            EXPECT_NE(t.find("\r\nFrom: <sip:sipp@127.0.0.1:"), std::string::npos) << t;
            EXPECT_NE(t.find("\r\nCall-ID: "), std::string::npos) << t;
            // Only the media type before ";" is compared, so parameters may be spelled
            // differently.
            EXPECT_NE(t.find("\r\nContent-Type: " + c.type.substr(0, c.type.find(';'))), std::string::npos) << t;
            // The length is followed directly by the blank line and the body, so the body must
            // come through byte for byte.
            EXPECT_NE(t.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body), std::string::npos)
                << t;
        }
        // The transaction's copy, with its "transc " prefix, is the third of the three.
        EXPECT_EQ(got[2].rfind("transc UPDATE ", 0), 0u) << got[2];
        EXPECT_EQ(states().back(), RVSIP_CALL_LEG_STATE_TERMINATED) << trace();
        EXPECT_EQ(RvSipStackDestruct(stack), RV_OK);
        stack = 0;
    }
}

// Keep-alives go first while the log sink counts lines, then four OPTIONS with crafted lengths;
// every 400 must name its request's Call-ID, CSeq and branch. Last, a 200 with a bad length must
// be dropped.
TEST_F(KitCallLeg, MalformedLengthsAreRefusedAndKeepAlivesIgnored) {
    construct();
    RawPeer peer;
    peer.kitPort = ownPort;
    g_logLines = 0;
    RvSipStackSetLogSink(countLine);
    // n gives each OPTIONS its own branch and Call-ID, so every case is a new transaction whose
    // 400 can be matched to it; the lengths string supplies the length headers before the blank
    // line.
    auto options = [&](const std::string& lengths, const std::string& body, int n) {
        return "OPTIONS sip:kit@127.0.0.1:" + std::to_string(ownPort) + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
               std::to_string(peer.port) + ";branch=z9hG4bKlen" + std::to_string(n) +
               "\r\nFrom: <sip:raw@127.0.0.1>;tag=raw\r\nTo: <sip:kit@127.0.0.1>\r\nCall-ID: len" + std::to_string(n) +
               "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Type: text/plain\r\n" + lengths + "\r\n" + body;
    };
    // Keep-alives get nothing back, and leave no line in the log.
    for (const char* keepAlive : {"\r\n\r\n", "\r\n"}) peer.send(keepAlive);
    EXPECT_EQ(peer.next(1), "");
    EXPECT_EQ(g_logLines, 0);
    struct Case {
        const char* what;
        std::string lengths, body, answer;
    };
    // A 3-byte body against Content-Length 50 is longer than the datagram holds; two length
    // headers, or a compact l: disagreeing with the long form, are refused too.
    const Case cases[] = {
        {"a length that fits", "Content-Length: 3\r\n", "abc", "SIP/2.0 200 "},
        {"longer than the datagram", "Content-Length: 50\r\n", "abc", "SIP/2.0 400 "},
        {"two lengths that disagree", "Content-Length: 3\r\nContent-Length: 5\r\n", "abcde", "SIP/2.0 400 "},
        {"the compact form disagrees", "l: 5\r\nContent-Length: 3\r\n", "abcde", "SIP/2.0 400 "},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer.send(options(c.lengths, c.body, ++n));
        std::string got = peer.next(3);
        EXPECT_EQ(got.rfind(c.answer, 0), 0u) << got;
        if (c.answer == "SIP/2.0 400 ") {
            EXPECT_NE(got.find("\r\nCall-ID: len" + std::to_string(n) + "\r\n"), std::string::npos) << got;
            EXPECT_NE(got.find("\r\nCSeq: 1 OPTIONS\r\n"), std::string::npos) << got;
            EXPECT_NE(got.find(";branch=z9hG4bKlen" + std::to_string(n)), std::string::npos) << got;
        }
    }
    // The sink is removed before the call, which may log.
    RvSipStackSetLogSink(nullptr);
    // A response with such a length is dropped: the call waits for a good one.
    dial(peer.port);
    std::string invite = peer.next(3);
    ASSERT_EQ(invite.rfind("INVITE ", 0), 0u) << invite;
    std::string ok = responseTo(invite, "200 OK", peer.port);
    std::string bad = ok;
    // "Content-Length: 0" is 17 characters; the bad copy claims 40 bytes with no body.
    bad.replace(bad.find("Content-Length: 0"), 17, "Content-Length: 40");
    peer.send(bad);
    runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(rec.connected);
    peer.send(ok);
    std::string ack;
    // The kit keeps resending its INVITE while the bad 200 is dropped, so up to five reads pass
    // over those before the ACK.
    for (int i = 0; i < 5 && ack.rfind("ACK ", 0) != 0; ++i) ack = peer.next(3);  // past INVITE retransmissions
    EXPECT_EQ(ack.rfind("ACK ", 0), 0u) << ack;
    EXPECT_TRUE(rec.connected);
}

// The kit first sends a stand-alone MESSAGE whose headers and body SIPp checks, then SIPp sends
// one in and the handlers read and answer it; the transaction handlers are set on the manager with
// no application context.
TEST_F(KitCallLeg, StandAloneMessageOutCarriesItsHeadersAndBodyAndMessageInIsRead) {
    construct();
    TrRec tr;
    g_trrec = &tr;
    RvSipTranscMgrHandle tm = 0;
    ASSERT_EQ(RvSipStackGetTransactionMgrHandle(stack, &tm), RV_OK);
    RvSipTransactionEvHandlers ev{};
    ev.pfnEvTransactionCreated = trCreated;
    ev.pfnEvStateChanged = trState;
    ASSERT_EQ(RvSipTransactionMgrSetEvHandlers(tm, nullptr, &ev, sizeof ev), RV_OK);

    int port = freeUdpPort();
    // The Content-Type must carry the boundary as a quoted parameter after text/plain, followed
    // later by the Subject header and the body.
    std::string x = xmlHead() +
                    recv("MESSAGE", "Content-Type: text/plain;boundary=\\\"b1\\\"[^$]*Subject: MCID Invoke[^$]*Malicious call") +
                    answer("200 OK") + "</scenario>\n";
    Sipp sipp;
    ASSERT_TRUE(sipp.startScenario(port, x));
    RvSipTranscHandle t = 0;
    ASSERT_EQ(RvSipTranscMgrCreateTransaction(tm, &tr, &t), RV_OK);
    RvSipMsgHandle m = 0;
    ASSERT_EQ(RvSipTransactionGetOutboundMsg(t, &m), RV_OK);
    ASSERT_EQ(RvSipMsgSetContentTypeHeader(m, "text/plain"), RV_OK);
    RvSipOtherHeaderHandle subj = 0;
    ASSERT_EQ(RvSipOtherHeaderConstructInMsg(m, RV_FALSE, &subj), RV_OK);
    ASSERT_EQ(RvSipOtherHeaderSetName(subj, "Subject"), RV_OK);
    ASSERT_EQ(RvSipOtherHeaderSetValue(subj, "MCID Invoke"), RV_OK);
    ASSERT_EQ(RvSipMsgSetBody(m, "<Malicious call>"), RV_OK);
    RvSipBodyHandle b = RvSipMsgGetBodyObject(m);
    ASSERT_NE(b, 0u);
    RvSipContentTypeHeaderHandle ct = RvSipBodyGetContentType(b);
    ASSERT_NE(ct, 0u);
    EXPECT_EQ(RvSipContentTypeHeaderGetMediaType(ct), RVSIP_MEDIATYPE_TEXT);
    // The boundary is set on the body's own Content-Type object after the body exists, and must
    // still show on the wire.
    ASSERT_EQ(RvSipContentTypeHeaderSetBoundary(ct, "b1"), RV_OK);
    std::string to = "To:<sip:*39#@127.0.0.1:" + std::to_string(port) + ">";
    std::string uri = "sip:mcid@127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(RvSipTransactionMake(t, "From:<sip:2001@127.0.0.1>", to.c_str(), uri.c_str(), -1, "MESSAGE"), RV_OK);
    // Waits up to 5 s for the client transaction to report SIPp's final response.
    EXPECT_TRUE(runUntil([&] {
        for (int s : tr.states)
            if (s == RVSIP_TRANSC_STATE_CLIENT_GEN_FINAL_RESPONSE_RCVD) return true;
        return false;
    }, 5));
    EXPECT_EQ(sipp.finish(5), 0) << sipp.log();

    // MESSAGE in: the application reads its body and answers.
    tr = TrRec{};
    // Resetting tr beforehand keeps the outbound part's states out of the checks below.
    std::string in = xmlHead() +
                     "<send><![CDATA[\nMESSAGE sip:kit@[remote_ip]:[remote_port] SIP/2.0\n"
                     "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
                     "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPp\nTo: <sip:kit@[remote_ip]:[remote_port]>\n"
                     "Call-ID: [call_id]\nCSeq: 1 MESSAGE\nMax-Forwards: 70\nContent-Type: text/plain\n"
                     "Content-Length: [len]\n\nhello kit]]></send>\n" +
                     recv("200") + "</scenario>\n";
    Sipp peer;
    ASSERT_TRUE(peer.startScenario(freeUdpPort(), in, ownPort));
    // Done once the server transaction has sent its final response, which trState sends on the
    // received request.
    EXPECT_TRUE(runUntil([&] { return !tr.states.empty() && tr.states.back() == RVSIP_TRANSC_STATE_SERVER_GEN_FINAL_RESPONSE_SENT; }, 5));
    EXPECT_EQ(peer.finish(5), 0) << peer.log();
    EXPECT_EQ(tr.body, "hello kit");
    EXPECT_EQ(tr.uri, "sip:kit@127.0.0.1:" + std::to_string(ownPort));
    // SIPp's From tag, [pid]SIPp, is longer than one character.
    EXPECT_GT(tr.fromTagLength, 1u);
    g_trrec = nullptr;
}

// Terminate reports Terminated at once, inside the call; afterwards each operation on the same
// handle, or on handle 0, returns RV_ERROR_INVALID_HANDLE and no further state follows.
TEST_F(KitCallLeg, AStaleHandleGivesAStatusCode) {
    construct();
    RvSipCallLegHandle h = 0;
    ASSERT_EQ(RvSipCallLegMgrCreateCallLeg(mgr, &rec, &h), RV_OK);
    EXPECT_EQ(RvSipCallLegTerminate(h), RV_OK);
    EXPECT_EQ(states(), std::vector<int>{RVSIP_CALL_LEG_STATE_TERMINATED});  // at once, inside the call
    EXPECT_EQ(RvSipCallLegAccept(h), RV_ERROR_INVALID_HANDLE);
    EXPECT_EQ(RvSipCallLegDisconnect(h), RV_ERROR_INVALID_HANDLE);
    EXPECT_EQ(RvSipCallLegMake(h, "From:<sip:a@127.0.0.1>", "To:<sip:b@127.0.0.1>"), RV_ERROR_INVALID_HANDLE);
    RvSipCallLegState st;
    EXPECT_EQ(RvSipCallLegGetCurrentState(h, &st), RV_ERROR_INVALID_HANDLE);
    EXPECT_EQ(RvSipCallLegTerminate(0), RV_ERROR_INVALID_HANDLE);
    EXPECT_EQ(RvSipBodyGetContentType(0), 0u);
    EXPECT_EQ(states().size(), 1u);  // nothing after Terminated
}

// ---- Operations the system leaves to the application ---------------------------------------------

TEST_F(KitCallLeg, CallFromTheSetPartyHeadersAndOwnAddressIsAcknowledgedByTheApplication) {
    rec.policy.ackOnRemoteAccepted = true;
    construct(500, "0.0.0.0");  // any address: the call names one of the host's own
    int port = freeUdpPort();
    // Regex-escaped for SIPp; inside the XML attribute below, &lt; and &gt; are the escaped angle
    // brackets.
    std::string own = "127\\.0\\.0\\.2:" + std::to_string(ownPort);
    // One ACK only: a second within a second fails SIPp.
    std::string x = xmlHead() +
                    recv("INVITE", "^INVITE sip:sipp@127\\.0\\.0\\.1:" + std::to_string(port) +
                                       " SIP/2\\.0[^$]*Via: SIP/2\\.0/UDP " + own + ";[^$]*From: &lt;sip:2001@127\\.0\\.0\\.1&gt;;tag=" +
                                       "[^$]*To: .Far. &lt;sip:sipp@[^$]*Contact: &lt;sip:" + own + "&gt;") +
                    answer("200 OK", true) + recv("ACK", "Via: SIP/2\\.0/UDP " + own + ";") +
                    "<recv request=\"ACK\" timeout=\"1000\" ontimeout=\"once\"/>\n<recv request=\"NEVER\" timeout=\"100\"/>\n"
                    "<label id=\"once\"/>\n" + recv("BYE") + answer("200 OK") + "</scenario>\n";
    // SIPp waits 1000 ms for a second ACK: on timeout it jumps to "once", while a second ACK leads
    // to the NEVER recv, whose 100 ms timeout fails the run.
    Sipp sipp;
    ASSERT_TRUE(sipp.startScenario(port, x));
    RvSipCallLegHandle h = 0;
    ASSERT_EQ(RvSipCallLegMgrCreateCallLeg(mgr, &rec, &h), RV_OK);
    // Connect needs both From and To set first.
    EXPECT_EQ(RvSipCallLegConnect(h), RV_ERROR_ILLEGAL_ACTION);  // no From and To yet
    for (bool to : {true, false}) {
        RvSipPartyHeaderHandle party = 0;
        ASSERT_EQ(RvSipCallLegGetNewPartyHeaderHandle(h, &party), RV_OK);
        std::string text = to ? "To: \"Far\" <sip:sipp@127.0.0.1:" + std::to_string(port) + ">" : "From: <sip:2001@127.0.0.1>";
        ASSERT_EQ(RvSipPartyHeaderParse(party, to ? RV_TRUE : RV_FALSE, text.c_str()), RV_OK);
        // One loop sets To then From; the flag picks both the header kind for the parse and the
        // setter.
        ASSERT_EQ(to ? RvSipCallLegSetToHeader(h, party) : RvSipCallLegSetFromHeader(h, party), RV_OK);
    }
    ASSERT_EQ(RvSipCallLegSetLocalAddress(h, RVSIP_TRANSPORT_ADDRESS_TYPE_IP, RVSIP_TRANSPORT_UDP, "127.0.0.2", 0), RV_OK);
    char addr[48] = {0};
    RvUint16 addrPort = 0;
    ASSERT_EQ(RvSipCallLegGetLocalAddress(h, RVSIP_TRANSPORT_ADDRESS_TYPE_IP, RVSIP_TRANSPORT_UDP, addr, &addrPort), RV_OK);
    EXPECT_STREQ(addr, "127.0.0.2");
    // The leg keeps the stack's bound port with the new address.
    EXPECT_EQ(addrPort, ownPort);
    // Before any 2xx there is nothing to ACK.
    EXPECT_EQ(RvSipCallLegAck(h), RV_ERROR_ILLEGAL_ACTION);  // nothing to acknowledge
    ASSERT_EQ(RvSipCallLegConnect(h), RV_OK);
    EXPECT_EQ(RvSipCallLegConnect(h), RV_ERROR_ILLEGAL_ACTION);  // one INVITE
    ASSERT_TRUE(runUntil([&] { return rec.connected; }, 5)) << trace();
    // Lets SIPp's 1000 ms watch for a second ACK end before the BYE arrives.
    runUntil([] { return false; }, 1.5);  // SIPp's watch for a second ACK
    EXPECT_EQ(RvSipCallLegDisconnect(h), RV_OK);
    EXPECT_EQ(runWith(sipp, 10), 0) << sipp.log();
    // The two Ack calls made in the Remote-Accepted event.
    EXPECT_EQ(rec.results, (std::vector<RvStatus>{RV_OK, RV_ERROR_ILLEGAL_ACTION}));
    // No Proceeding, since SIPp sends no provisional answer here.
    EXPECT_EQ(states(), (std::vector<int>{RVSIP_CALL_LEG_STATE_INVITING, RVSIP_CALL_LEG_STATE_REMOTE_ACCEPTED,
                                          RVSIP_CALL_LEG_STATE_CONNECTED, RVSIP_CALL_LEG_STATE_DISCONNECTING,
                                          RVSIP_CALL_LEG_STATE_DISCONNECTED, RVSIP_CALL_LEG_STATE_TERMINATED}))
        << trace();
}

// SIPp challenges with 401 and checks the resent INVITE with verifyauth; a bad digest leads to the
// NEVER recv, whose 100 ms timeout fails the run. The application answers the challenge once from
// the Unauthenticated event.
TEST_F(KitCallLeg, TheApplicationAnswersTheChallengeOnce) {
    rec.policy.authenticateOnChallenge = true;
    rec.policy.disconnectOnConnected = true;
    construct();
    int port = freeUdpPort();
    std::string x = xmlHead() + recv("INVITE") +
                    answer("401 Unauthorized", false, "WWW-Authenticate: Digest realm=\"calls.test\", nonce=\"n1\", algorithm=MD5\n") +
                    recv("ACK") + "<recv request=\"INVITE\"><action><verifyauth assign_to=\"ok\" username=\"" + g_user +
                    "\" password=\"" + g_password + "\"/></action></recv>\n<nop test=\"ok\" next=\"good\"/>\n" +
                    "<recv request=\"NEVER\" timeout=\"100\"/>\n<label id=\"good\"/>\n" + answer("200 OK", true) +
                    recv("ACK", "CSeq: 2 ACK") + recv("BYE") + answer("200 OK") + "</scenario>\n";
    Sipp sipp;
    ASSERT_TRUE(sipp.startScenario(port, x));
    dial(port);
    EXPECT_EQ(runWith(sipp, 10), 0) << sipp.log();
    EXPECT_EQ(rec.results, (std::vector<RvStatus>{RV_OK, RV_ERROR_ILLEGAL_ACTION}));
    EXPECT_TRUE(rec.connected) << trace();
}

// The kit itself challenges: the incoming INVITE with 401 or 407, or a MESSAGE inside an accepted
// call, which must be taken so transcStateEv sees it.
TEST_F(KitCallLeg, IncomingInviteIsChallengedWithTheKitsOwnDigest) {
    struct Case {
        int code;
        const char* header;
        bool inDialog;  // a MESSAGE of the call, not the INVITE
    } cases[] = {{401, "WWW-Authenticate", false}, {407, "Proxy-Authenticate", false}, {401, "WWW-Authenticate", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.inDialog ? " in the call" : ""));
        rec = Recorder{};
        (c.inDialog ? rec.policy.challengeInDialog : rec.policy.challengeOnOffering) = c.code;
        // Only the in-call case accepts the INVITE and takes MESSAGE; the others leave onOffering
        // empty so the challenge is the INVITE's final answer.
        if (c.inDialog) {
            rec.policy.onOffering = {200};
            rec.policy.take = {"MESSAGE"};
        }
        construct();
        // "." matches the quote marks around each value; stale=TRUE comes from the challenge
        // call's last argument.
        std::string challenge = recv(std::to_string(c.code),
                                     std::string("\n") + c.header +
                                         ": Digest realm=.kit\\.realm., domain=.sip:kit\\.example., nonce=.n0nce., "
                                         "opaque=.op4., stale=TRUE, algorithm=MD5");
        std::string x = xmlHead() + request("INVITE", 1, sdpBody("127.0.0.1")) +
                        (c.inDialog ? recv("200") + ack(1) + request("MESSAGE", 2) + challenge + request("BYE", 3) + recv("200")
                                    : challenge + ack(1)) +
                        "</scenario>\n";
        Sipp sipp;
        ASSERT_TRUE(sipp.startScenario(freeUdpPort(), x, ownPort));
        EXPECT_EQ(runWith(sipp, 10), 0) << sipp.log();
        EXPECT_EQ(rec.results, std::vector<RvStatus>{RV_OK});
        if (!c.inDialog) {  // the refused INVITE ends the call
            EXPECT_EQ(states(), (std::vector<int>{RVSIP_CALL_LEG_STATE_OFFERING, RVSIP_CALL_LEG_STATE_DISCONNECTED,
                                                  RVSIP_CALL_LEG_STATE_TERMINATED}))
                << trace();
        }
        EXPECT_EQ(RvSipStackDestruct(stack), RV_OK);
        stack = 0;
    }
}

// A received REFER is left to the kit, which sends 603, rejected by the application with 488, or
// ended by it, which also puts 603 on the wire; whenever the application acts, its second End is
// refused.
TEST_F(KitCallLeg, AReceivedReferIsRefusedAsTheApplicationChooses) {
    struct Case {
        int answer;  // the policy's
        int code;    // on the wire
        std::vector<RvStatus> results;
    } cases[] = {
        {0, 603, {}},                                         // left to the kit
        {488, 488, {RV_OK, RV_ERROR_ILLEGAL_ACTION}},         // refused with the application's code
        {-1, 603, {RV_OK, RV_ERROR_ILLEGAL_ACTION}},          // ended
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        rec = Recorder{};
        rec.policy.onOffering = {200};
        rec.policy.referAnswer = c.answer;
        construct();
        std::string x = xmlHead() + request("INVITE", 1, sdpBody("127.0.0.1")) + recv("200") + ack(1) +
                        request("REFER", 2, "", "Refer-To: <sip:x@127.0.0.1>\n") + recv(std::to_string(c.code), "CSeq: 2 REFER") +
                        request("BYE", 3) + recv("200") + "</scenario>\n";
        Sipp sipp;
        ASSERT_TRUE(sipp.startScenario(freeUdpPort(), x, ownPort));
        EXPECT_EQ(runWith(sipp, 10), 0) << sipp.log();
        EXPECT_EQ(rec.results, c.results);
        // The refer states are compared by their logged numbers; the answer must be sent after the
        // received state and before the last one.
        EXPECT_LT(at("recv REFER"), at("refer 5")) << trace();
        EXPECT_LT(at("refer 5"), at("send " + std::to_string(c.code))) << trace();
        EXPECT_LT(at("send " + std::to_string(c.code)), at("refer 0")) << trace();
        EXPECT_EQ(states().back(), RVSIP_CALL_LEG_STATE_TERMINATED);
        EXPECT_EQ(RvSipStackDestruct(stack), RV_OK);
        stack = 0;
    }
}

// Each operation runs on a new, idle leg that never made or received a call; none of them may
// change its state.
TEST_F(KitCallLeg, OperationsOutOfPlaceGiveTheirStatus) {
    construct();
    RvSipCallLegHandle h = 0;
    ASSERT_EQ(RvSipCallLegMgrCreateCallLeg(mgr, &rec, &h), RV_OK);
    char addr[48];
    RvUint16 port = 0;
    struct Case {
        const char* what;
        std::function<RvStatus()> op;
        RvStatus expected;
    } cases[] = {
        {"refer reject without a REFER", [&] { return RvSipCallLegReferReject(h, 603); }, RV_ERROR_ILLEGAL_ACTION},
        {"refer end without a REFER", [&] { return RvSipCallLegReferEnd(h); }, RV_ERROR_ILLEGAL_ACTION},
        {"authenticate without a challenge", [&] { return RvSipCallLegAuthenticate(h); }, RV_ERROR_ILLEGAL_ACTION},
        {"ack without a 2xx", [&] { return RvSipCallLegAck(h); }, RV_ERROR_ILLEGAL_ACTION},
        {"challenge of no INVITE",
         [&] { return RvSipCallLegRespondUnauthenticatedDigest(h, 0, 401, nullptr, "r", nullptr, "n", nullptr, RV_FALSE); },
         RV_ERROR_ILLEGAL_ACTION},
        {"challenge with 403",
         [&] { return RvSipCallLegRespondUnauthenticatedDigest(h, 0, 403, nullptr, "r", nullptr, "n", nullptr, RV_FALSE); },
         RV_ERROR_BADPARAM},
        {"challenge without a realm",
         [&] { return RvSipCallLegRespondUnauthenticatedDigest(h, 0, 401, nullptr, nullptr, nullptr, "n", nullptr, RV_FALSE); },
         RV_ERROR_NULLPTR},
        {"challenge with a line end",
         [&] { return RvSipCallLegRespondUnauthenticatedDigest(h, 0, 401, nullptr, "r\r\nX: y", nullptr, "n", nullptr, RV_FALSE); },
         RV_ERROR_ILLEGAL_SYNTAX},
        {"challenge of another's transaction",
         [&] { return RvSipCallLegRespondUnauthenticatedDigest(h, 99, 401, nullptr, "r", nullptr, "n", nullptr, RV_FALSE); },
         RV_ERROR_INVALID_HANDLE},
        {"another address", [&] { return RvSipCallLegSetLocalAddress(h, RVSIP_TRANSPORT_ADDRESS_TYPE_IP, RVSIP_TRANSPORT_UDP, "127.0.0.2", 0); },
         RV_ERROR_BADPARAM},
        {"TCP", [&] { return RvSipCallLegSetLocalAddress(h, RVSIP_TRANSPORT_ADDRESS_TYPE_IP, RVSIP_TRANSPORT_TCP, "127.0.0.1", 0); },
         RV_ERROR_NOTSUPPORTED},
        {"IPv6", [&] { return RvSipCallLegGetLocalAddress(h, RVSIP_TRANSPORT_ADDRESS_TYPE_IP6, RVSIP_TRANSPORT_UDP, addr, &port); },
         RV_ERROR_NOT_FOUND},
        {"bound address", [&] { return RvSipCallLegGetLocalAddress(h, RVSIP_TRANSPORT_ADDRESS_TYPE_IP, RVSIP_TRANSPORT_UDP, addr, &port); },
         RV_OK},
    };
    for (auto& c : cases) EXPECT_EQ(c.op(), c.expected) << c.what;
    EXPECT_STREQ(addr, "127.0.0.1");
    EXPECT_EQ(port, ownPort);
    EXPECT_TRUE(states().empty()) << trace();
}

}  // namespace
