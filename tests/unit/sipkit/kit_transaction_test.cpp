// The kit's transactions against SIPp on loopback: server transactions and the kit's default
// answers, CANCEL matched to its INVITE, client INVITE and non-INVITE transactions, the dialog seam.
#include "kit_peer.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace kittest;

namespace {

// Collects what the stack's callbacks report during one test, reached through g_tr because the
// callbacks carry no fixture pointer. Messages and states are logged in arrival order. The
// counters and the takeInvite switch let a test see how many transactions were created, how many
// messages fell through to the dialog hook, and whether an incoming INVITE is kept for the
// application.
struct TrRecorder {
    std::vector<int> states;
    std::vector<std::string> received;  // method or status code of each message received
    int created = 0;
    int strays = 0;
    // When true, createdEv takes only a transaction whose method is INVITE; every other method is
    // refused and gets the kit's own answer.
    bool takeInvite = false;
    // Handle of the INVITE taken last; it stays 0 until one is taken, which is what the CANCEL
    // test polls on.
    RvSipTranscHandle last = 0;
    // Called by stateEv after the state is logged, so a test can act at the exact report, e.g.
    // acknowledge a 2xx while the final-response state is being delivered.
    std::function<void(RvSipTranscHandle, int)> onState;  // the application's step at a state
};
// Set in SetUp and cleared in TearDown, so it points at the running test's recorder only between
// the two.
TrRecorder* g_tr = nullptr;

// Gives a response as its numeric status (a 486 becomes "486") and a request as its method name,
// so both kinds fit one list of strings.
std::string describe(RvSipMsgHandle m) {
    if (RvSipMsgGetMsgType(m) == RVSIP_MSG_RESPONSE) return std::to_string(RvSipMsgGetStatusCode(m));
    char method[32];
    RvUint32 len = 0;
    RvSipMsgGetMethodStr(m, method, sizeof method, &len);
    return method;
}

// Counts every transaction the stack reports as created and hands the recorder back as the
// application handle, whether or not the transaction is taken.
void createdEv(RvSipTranscHandle h, void*, RvSipAppTranscHandle* app, RvBool* take) {
    ++g_tr->created;
    char method[32];
    RvUint32 len = 0;
    // The method is read into a local buffer and then compared as a string; only an exact "INVITE"
    // can be taken.
    RvSipTransactionGetMethodStr(h, method, sizeof method, &len);
    *take = (g_tr->takeInvite && std::string(method) == "INVITE") ? RV_TRUE : RV_FALSE;
    *app = g_tr;
    // Only a taken transaction is remembered, so refused ones never overwrite last.
    if (*take) g_tr->last = h;
}
// Logs each state in order before running the test's hook, so a hook that itself causes a new
// state (an ACK, a termination) is logged after the state that triggered it.
void stateEv(RvSipTranscHandle h, RvSipAppTranscHandle, RvInt32 s, RvInt32) {
    g_tr->states.push_back(s);
    if (g_tr->onState) g_tr->onState(h, s);
}
// Logs each message delivered to a transaction's owner and always returns RV_OK.
RvStatus receivedEv(RvSipTranscHandle, RvSipAppTranscHandle, RvSipMsgHandle m) {
    g_tr->received.push_back(describe(m));
    return RV_OK;
}
// Dialog hook for messages that reach no transaction; the "stray " prefix puts them in the same
// list as delivered messages, so a test can check both kinds and their order together.
void strayEv(RvSipMsgHandle m, void*) {
    ++g_tr->strays;
    g_tr->received.push_back("stray " + describe(m));
}

class KitTransaction : public ::testing::Test {
protected:
    // The recorder is linked before build registers the handlers that write to it.
    void SetUp() override {
        g_tr = &rec;
        build("127.0.0.1");
    }
    // The stack on its own address (a wildcard "0.0.0.0" too), in place of the one there.
    void build(const char* address) {
        // A call from a test replaces the stack SetUp built, so ownPort and mgr below always
        // belong to the current stack.
        if (stack) {
            ASSERT_EQ(RvSipStackDestruct(stack), RV_OK);
        }
        // Cleared before construction, so a failed construct leaves 0 rather than the handle just
        // destroyed.
        stack = 0;
        RvSipStackCfg cfg;
        ASSERT_EQ(RvSipStackInitCfg(sizeof cfg, &cfg), RV_OK);
        snprintf(cfg.localUdpAddress, sizeof cfg.localUdpAddress, "%s", address);
        // Port 0 asks for any free port; the stack writes the bound port back into cfg, which is
        // read next as ownPort and given to SIPp as the kit's port.
        cfg.localUdpPort = 0;
        ASSERT_EQ(RvSipStackConstruct(sizeof cfg, &cfg, &stack), RV_OK);
        ownPort = cfg.localUdpPort;
        ASSERT_EQ(RvSipStackGetTransactionMgrHandle(stack, &mgr), RV_OK);
        // Value-initialized, so every handler not assigned below stays null.
        RvSipTransactionEvHandlers ev{};
        ev.pfnEvTransactionCreated = createdEv;
        ev.pfnEvStateChanged = stateEv;
        ev.pfnEvMsgReceived = receivedEv;
        ASSERT_EQ(RvSipTransactionMgrSetEvHandlers(mgr, nullptr, &ev, sizeof ev), RV_OK);
        // Only the stray hook is set; the two other entries stay null.
        RvSipDialogHooks hooks{strayEv, nullptr, nullptr};
        ASSERT_EQ(RvSipStackSetDialogHooks(stack, &hooks), RV_OK);
    }
    void TearDown() override {
        // Destroys whichever stack is current, including one rebuilt by a test.
        EXPECT_EQ(RvSipStackDestruct(stack), RV_OK);
        g_tr = nullptr;
    }
    // True if the state was reported at any point; tests poll with this rather than the last
    // state, because further states may follow the one they wait for.
    bool has(int state) const {
        for (int s : rec.states)
            if (s == state) return true;
        return false;
    }
    // A client transaction towards SIPp on port (0: no outbound address).
    RvSipTranscHandle client(int port) {
        RvSipTranscHandle t = 0;
        EXPECT_EQ(RvSipTranscMgrCreateTransaction(mgr, &rec, &t), RV_OK);
        // First pass builds From (to is false), second builds To; the same flag picks the header
        // text, the parse flag and the setter.
        for (bool to : {false, true}) {
            RvSipPartyHeaderHandle p = 0;
            EXPECT_EQ(RvSipTransactionGetNewPartyHeaderHandle(t, &p), RV_OK);
            EXPECT_EQ(RvSipPartyHeaderParse(p, to ? RV_TRUE : RV_FALSE, to ? "To: <sip:far@127.0.0.1>" : "From: <sip:kit@127.0.0.1>"),
                      RV_OK);
            EXPECT_EQ(to ? RvSipTransactionSetToHeader(t, p) : RvSipTransactionSetFromHeader(t, p), RV_OK);
        }
        // Port 0 leaves the outbound address unset, so the caller can set a host name instead, or
        // try a request with no destination set.
        if (port) {
            EXPECT_EQ(RvSipTransactionSetOutboundAddress(t, "127.0.0.1", static_cast<RvUint16>(port)), RV_OK);
        }
        return t;
    }

    TrRecorder rec;
    RvSipStackHandle stack = 0;
    RvSipTranscMgrHandle mgr = 0;
    int ownPort = 0;
};

// A request from SIPp (the client) to the kit; check: SIPp's own test of the answer.
std::string uacScenario(const std::string& method, bool toTag, int expect, const std::string& check = "") {
    // Via carries SIPp's own branch, so each run is a new server transaction in the kit; with
    // toTag the To header names a dialog ("gone") the kit does not hold.
    std::string x = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"uac\">\n<send><![CDATA[\n" +
                    method + " sip:kit@[remote_ip]:[remote_port] SIP/2.0\n"
                             "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
                             "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPp\n"
                             "To: <sip:kit@[remote_ip]:[remote_port]>" +
                    (toTag ? ";tag=gone" : "") +
                    "\nCall-ID: [call_id]\nCSeq: 1 " + method + "\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n";
    // SIPp waits for exactly this status; any other answer fails the run.
    x += "<recv response=\"" + std::to_string(expect) + "\">";
    // With check_it, SIPp fails the run when the regexp is not found in the answer.
    if (!check.empty())
        x += "<action><ereg regexp=\"" + check + "\" search_in=\"msg\" check_it=\"true\" assign_to=\"c\"/></action>";
    x += "</recv>\n";
    // Lists c as referenced, so the scenario uses every variable it assigns.
    if (!check.empty()) x += "<Reference variables=\"c\"/>\n";
    return x + "</scenario>\n";
}

TEST_F(KitTransaction, RequestsNoApplicationTakesGetTheKitsDefaultAnswers) {
    // Each case: the method SIPp sends, whether it carries a To tag, the status SIPp must receive
    // and an optional regexp the answer must match.
    struct Case {
        const char* method;
        bool toTag;
        int code;
        const char* check;
    } cases[] = {
        {"OPTIONS", false, 200, "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS"},
        {"FOO", false, 501, ""},          // a method the kit does not implement
        {"SUBSCRIBE", false, 501, ""},
        {"BYE", true, 481, ""},           // names a dialog the kit does not hold
        {"UPDATE", true, 481, ""},
        {"MESSAGE", false, 480, ""},      // implemented, but no application object took it
        {"INVITE", false, 480, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // Reset per case so one case's states never count toward the next; plain assignment keeps
        // the object, so g_tr still points at it.
        rec = TrRecorder{};
        Sipp sipp;
        // freeUdpPort gives SIPp its own port; ownPort is where it sends, the kit's bound port.
        ASSERT_TRUE(sipp.startScenario(freeUdpPort(), uacScenario(c.method, c.toTag, c.code, c.check), ownPort));
        EXPECT_EQ(sipp.finish(5), 0) << sipp.log();
        // takeInvite is false here, so createdEv refuses every transaction and each answer comes
        // from the kit without any state reaching the recorder.
        EXPECT_TRUE(rec.states.empty());  // nothing reaches the application
    }
}

TEST_F(KitTransaction, CancelIsMatchedToItsInviteAndRetransmissionsAreAbsorbed) {
    // The taken INVITE stays unanswered until the test sends the 180 itself, which gives SIPp time
    // to retransmit.
    rec.takeInvite = true;
    // The CANCEL and the ACK below reuse this branch; the same branch is what ties the CANCEL to
    // this INVITE's transaction.
    const std::string invite =
        "INVITE sip:kit@[remote_ip]:[remote_port] SIP/2.0\n"
        "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-cancel-[call_number]\n"
        "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPp\nTo: <sip:kit@[remote_ip]:[remote_port]>\n"
        "Call-ID: [call_id]\nCSeq: 1 INVITE\nContact: <sip:sipp@[local_ip]:[local_port]>\nMax-Forwards: 70\n"
        "Content-Length: 0\n\n";
    // retrans makes SIPp resend the INVITE over UDP until an answer arrives, starting at 500 ms;
    // the scenario expects the 200 for the CANCEL and then the 487 for the INVITE, and ends by
    // acknowledging the 487 on the INVITE's branch with the kit's To tag.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"cancel\">\n"
        "<send retrans=\"500\"><![CDATA[\n" + invite + "]]></send>\n"
        "<recv response=\"180\"/>\n"
        "<send><![CDATA[\nCANCEL sip:kit@[remote_ip]:[remote_port] SIP/2.0\n"
        "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-cancel-[call_number]\n"
        "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPp\nTo: <sip:kit@[remote_ip]:[remote_port]>\n"
        "Call-ID: [call_id]\nCSeq: 1 CANCEL\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n"
        "<recv response=\"200\"><action><ereg regexp=\"CSeq: 1 CANCEL\" search_in=\"msg\" check_it=\"true\" "
        "assign_to=\"c1\"/></action></recv>\n"
        "<recv response=\"487\"><action><ereg regexp=\"CSeq: 1 INVITE\" search_in=\"msg\" check_it=\"true\" "
        "assign_to=\"c2\"/></action></recv>\n"
        "<send><![CDATA[\nACK sip:kit@[remote_ip]:[remote_port] SIP/2.0\n"
        "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-cancel-[call_number]\n"
        "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPp\nTo: <sip:kit@[remote_ip]:[remote_port]>[peer_tag_param]\n"
        "Call-ID: [call_id]\nCSeq: 1 ACK\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n"
        "<Reference variables=\"c1,c2\"/>\n</scenario>\n";
    Sipp sipp;
    ASSERT_TRUE(sipp.startScenario(freeUdpPort(), xml, ownPort));
    // Waits for createdEv to take the INVITE, which sets last.
    ASSERT_TRUE(runUntil([&] { return rec.last != 0; }, 5));
    // Unanswered for a while: SIPp retransmits the INVITE; its transaction absorbs it.
    runUntil([] { return false; }, 1.6);
    // The retransmissions matched the first transaction; none created another.
    EXPECT_EQ(rec.created, 1);
    // The 180 is what lets SIPp move on to send its CANCEL.
    EXPECT_EQ(RvSipTransactionRespond(rec.last, 180, nullptr), RV_OK);
    EXPECT_EQ(sipp.finish(8), 0) << sipp.log();
    // Terminated comes only after the 487 is acknowledged, so waiting for it covers the whole
    // exchange.
    ASSERT_TRUE(runUntil([&] { return has(RVSIP_TRANSC_STATE_TERMINATED); }, 8));
    EXPECT_EQ(rec.created, 1);  // the CANCEL was the kit's
    EXPECT_EQ(rec.received, std::vector<std::string>{"INVITE"});
    // The CANCEL shows up as a state of the INVITE's own transaction, between the INVITE and the
    // 487 the kit sent as its final response.
    EXPECT_EQ(rec.states, (std::vector<int>{RVSIP_TRANSC_STATE_SERVER_INVITE_REQUEST_RCVD,
                                            RVSIP_TRANSC_STATE_SERVER_CANCEL_REQUEST_RCVD,
                                            RVSIP_TRANSC_STATE_SERVER_INVITE_FINAL_RESPONSE_SENT,
                                            RVSIP_TRANSC_STATE_TERMINATED}));
    RvUint16 code = 0;
    // Once terminated the transaction is released, so even a plain getter reports the handle as
    // invalid rather than returning its last code.
    EXPECT_EQ(RvSipTransactionGetResponseCode(rec.last, &code), RV_ERROR_INVALID_HANDLE);  // ended, released
}

// SIPp as the far end of a client transaction: answers the request with the responses, then
// (for an INVITE) expects the ACK on the INVITE's branch.
std::string uasScenario(const std::string& method, const std::vector<std::string>& responses, bool ack) {
    // v gets the whole branch match and b the captured branch value, compared with the ACK's
    // later.
    std::string x = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"uas\">\n<recv request=\"" +
                    method + "\"><action><ereg regexp=\"branch=([^;\\r\\n]*)\" search_in=\"hdr\" header=\"Via:\" "
                             "check_it=\"true\" assign_to=\"v,b\"/></action></recv>\n";
    // Each response echoes the request's Via, From, To, Call-ID and CSeq, adding the To tag "far".
    for (auto& r : responses)
        x += "<send><![CDATA[\nSIP/2.0 " + r +
             "\n[last_Via:]\n[last_From:]\n[last_To:];tag=far\n[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";
    // The ACK's branch goes into a; strcmp gives 0 when it equals b, test sets ok, and the nop
    // jumps to done. Otherwise SIPp waits for a request named NEVER with a 100 ms timeout, so an
    // ACK on another branch fails the run.
    if (ack)
        x += "<recv request=\"ACK\"><action><ereg regexp=\"branch=([^;\\r\\n]*)\" search_in=\"hdr\" header=\"Via:\" "
             "check_it=\"true\" assign_to=\"w,a\"/><strcmp assign_to=\"same\" variable=\"b\" variable2=\"a\"/>"
             "<test assign_to=\"ok\" variable=\"same\" compare=\"equal\" value=\"0\"/></action></recv>\n"
             "<nop condexec=\"ok\" next=\"done\"/>\n<recv request=\"NEVER\" timeout=\"100\"/>\n<label id=\"done\"/>\n"
             "<Reference variables=\"v,w\"/>\n";
    else
        x += "<Reference variables=\"v,b\"/>\n";
    return x + "</scenario>\n";
}

TEST_F(KitTransaction, InviteAnswered486IsAcknowledgedByItsTransaction) {
    int port = freeUdpPort();
    Sipp sipp;
    // Here SIPp is the server on its own port; the kit reaches it through the outbound address
    // client(port) sets.
    ASSERT_TRUE(sipp.startScenario(port, uasScenario("INVITE", {"100 Trying", "486 Busy Here"}, true)));
    RvSipTranscHandle t = client(port);
    ASSERT_EQ(RvSipTransactionRequest(t, "INVITE", ("sip:far@127.0.0.1:" + std::to_string(port)).c_str()), RV_OK);
    // ACK_SENT shows the transaction itself acknowledged the 486, with no step from the
    // application.
    ASSERT_TRUE(runUntil([&] { return has(RVSIP_TRANSC_STATE_CLIENT_INVITE_ACK_SENT); }, 5));
    EXPECT_EQ(sipp.finish(5), 0) << sipp.log();
    // The provisional 100 reaches the application too, before the 486.
    EXPECT_EQ(rec.received, (std::vector<std::string>{"100", "486"}));
    EXPECT_EQ(rec.states, (std::vector<int>{RVSIP_TRANSC_STATE_CLIENT_INVITE_CALLING,
                                            RVSIP_TRANSC_STATE_CLIENT_INVITE_PROCEEDING,
                                            RVSIP_TRANSC_STATE_CLIENT_INVITE_FINAL_RESPONSE_RCVD,
                                            RVSIP_TRANSC_STATE_CLIENT_INVITE_ACK_SENT}));
    RvUint16 code = 0;
    EXPECT_EQ(RvSipTransactionGetResponseCode(t, &code), RV_OK);
    EXPECT_EQ(code, 486);
    // Ended by its owner: Terminated at once, and the handle is stale afterwards.
    EXPECT_EQ(RvSipTransactionTerminate(t), RV_OK);
    EXPECT_EQ(rec.states.back(), RVSIP_TRANSC_STATE_TERMINATED);
    // After Terminate the handle is released, so a second Terminate finds nothing.
    EXPECT_EQ(RvSipTransactionTerminate(t), RV_ERROR_INVALID_HANDLE);
}

TEST_F(KitTransaction, NonInviteRequestGetsItsFinalResponse) {
    int port = freeUdpPort();
    Sipp sipp;
    ASSERT_TRUE(sipp.startScenario(port, uasScenario("OPTIONS", {"200 OK"}, false)));
    RvSipTranscHandle t = client(port);
    ASSERT_EQ(RvSipTransactionRequest(t, "OPTIONS", ("sip:far@127.0.0.1:" + std::to_string(port)).c_str()), RV_OK);
    ASSERT_TRUE(runUntil([&] { return has(RVSIP_TRANSC_STATE_CLIENT_GEN_FINAL_RESPONSE_RCVD); }, 5));
    EXPECT_EQ(sipp.finish(5), 0) << sipp.log();
    // Only the first state is pinned; states after the final response are not checked here.
    EXPECT_EQ(rec.states.front(), RVSIP_TRANSC_STATE_CLIENT_GEN_REQUEST_SENT);
    EXPECT_EQ(rec.received, std::vector<std::string>{"200"});
    // The transaction carries a single request; a second is refused even though the first is
    // already answered.
    EXPECT_EQ(RvSipTransactionRequest(t, "OPTIONS", "sip:far@127.0.0.1"), RV_ERROR_ILLEGAL_ACTION);  // one request
}

TEST_F(KitTransaction, AckForA2xxAndAStray2xxGoToTheDialogLayer) {
    // The ACK carries To tag k1 and a fresh branch, so no server transaction matches it; the 200
    // carries branch z9hG4bKgone, which the kit never sent, so no client transaction matches it
    // either. The pause keeps SIPp running while the kit reads both.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"stray\">\n"
        "<send><![CDATA[\nACK sip:kit@[remote_ip]:[remote_port] SIP/2.0\n"
        "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
        "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPp\nTo: <sip:kit@[remote_ip]:[remote_port]>;tag=k1\n"
        "Call-ID: [call_id]\nCSeq: 1 ACK\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n"
        "<send><![CDATA[\nSIP/2.0 200 OK\n"
        "Via: SIP/2.0/[transport] [remote_ip]:[remote_port];branch=z9hG4bKgone\n"
        "From: <sip:kit@[remote_ip]:[remote_port]>;tag=k1\nTo: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPp\n"
        "Call-ID: [call_id]\nCSeq: 1 INVITE\nContent-Length: 0\n\n]]></send>\n"
        "<pause milliseconds=\"200\"/>\n</scenario>\n";
    Sipp sipp;
    ASSERT_TRUE(sipp.startScenario(freeUdpPort(), xml, ownPort));
    // Waits for both messages to reach the stray hook.
    ASSERT_TRUE(runUntil([&] { return rec.strays == 2; }, 5));
    EXPECT_EQ(sipp.finish(5), 0) << sipp.log();
    EXPECT_EQ(rec.received, (std::vector<std::string>{"stray ACK", "stray 200"}));
    // Neither message created a transaction.
    EXPECT_EQ(rec.created, 0);
}

// SIPp's receipt of a request or response, each regexp checked (in any order) against the message.
std::string recvChecked(const std::string& what, const std::vector<std::string>& regexps) {
    // Static, so variable names stay unique across every call in the process (k1, k2, ...), and
    // two checked receipts in one scenario never share a name.
    static int n = 0;
    // A leading digit marks a response: "200" builds a response receipt, "ACK" a request receipt.
    bool response = isdigit(static_cast<unsigned char>(what[0]));
    std::string x = std::string("<recv ") + (response ? "response" : "request") + "=\"" + what + "\"><action>";
    std::string vars;
    for (const std::string& r : regexps) {
        std::string v = "k" + std::to_string(++n), attr;  // the regexp as an XML attribute
        // Escapes angle brackets so a regexp fits in an XML attribute: "Contact: <sip:" becomes
        // "Contact: &lt;sip:".
        for (char ch : r) attr += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : std::string(1, ch);
        x += "<ereg regexp=\"" + attr + "\" search_in=\"msg\" check_it=\"true\" assign_to=\"" + v + "\"/>";
        // Builds a comma list such as "k3,k4" for the Reference line below.
        vars += (vars.empty() ? "" : ",") + v;
    }
    return x + "</action></recv>\n<Reference variables=\"" + vars + "\"/>\n";
}

// Opening shared by the scenarios built from recvChecked and answerWith.
const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"s\">\n";

// SIPp's answer to the last request received, with the To tag "far" and the CSeq given.
std::string answerWith(const std::string& status, const std::string& cseq, const std::string& extra = "") {
    // Unlike uasScenario the CSeq is given rather than copied, so an answer can carry a CSeq other
    // than the last request's; extra must end with its own newline.
    return "<send><![CDATA[\nSIP/2.0 " + status + "\n[last_Via:]\n[last_From:]\n[last_To:];tag=far\n[last_Call-ID:]\nCSeq: " +
           cseq + "\n" + extra + "Content-Length: 0\n\n]]></send>\n";
}

TEST_F(KitTransaction, InviteWithItsOwnCallIdAddressRouteAndBodyIsAcknowledgedByTheApplication) {
    build("0.0.0.0");  // any address: the request names one of the host's own
    int port = freeUdpPort();
    // A regexp for the kit's own address as SIPp must see it: with ownPort 5070 it reads
    // 127\.0\.0\.2:5070.
    const std::string own = "127\\.0\\.0\\.2:" + std::to_string(ownPort);
    Sipp sipp;
    // The INVITE must show the application's Request-URI, Call-ID, local address in Via and
    // Contact, and its SDP body; the ACK must go to the 200's Contact target rather than
    // far.invalid, keep the Call-ID and To tag "far", and carry a new branch from the same
    // address.
    ASSERT_TRUE(sipp.startScenario(
        port, std::string(kXmlHead) +
                  recvChecked("INVITE", {"^INVITE sip:far@far\\.invalid SIP/2\\.0", "Call-ID: call-17@kit\\.example",
                                         "Via: SIP/2\\.0/UDP " + own + ";", "Contact: <sip:" + own + ">",
                                         "Content-Type: application/sdp", "m=audio 8004 RTP/AVP 0"}) +
                  answerWith("200 OK", "1 INVITE", "Contact: <sip:target@[local_ip]:[local_port]>\n") +
                  recvChecked("ACK", {"^ACK sip:target@127\\.0\\.0\\.1:[0-9]+ SIP/2\\.0", "CSeq: 1 ACK",
                                      "Call-ID: call-17@kit\\.example", "To: <sip:far@127\\.0\\.0\\.1>;tag=far",
                                      "From: <sip:kit@127\\.0\\.0\\.1>;tag=", "Via: SIP/2\\.0/UDP " + own + ";branch=z9hG4bK"}) +
                  "</scenario>\n"));
    // No outbound address: the destination comes from the host name set below.
    RvSipTranscHandle t = client(0);
    ASSERT_EQ(RvSipTransactionSetCallId(t, "call-17@kit.example"), RV_OK);
    // Port 0 asks for the stack's own port, which the getter below is expected to return as
    // ownPort.
    ASSERT_EQ(RvSipTransactionSetLocalAddress(t, RVSIP_TRANSPORT_ADDRESS_TYPE_IP, RVSIP_TRANSPORT_UDP, "127.0.0.2", 0), RV_OK);
    ASSERT_EQ(RvSipTransactionSetOutboundHostName(t, "localhost", static_cast<RvUint16>(port)), RV_OK);
    ASSERT_EQ(RvSipTransactionSetOutboundTransport(t, RVSIP_TRANSPORT_UDP), RV_OK);
    char addr[48] = {0};
    RvUint16 addrPort = 0;
    ASSERT_EQ(RvSipTransactionGetLocalAddress(t, RVSIP_TRANSPORT_ADDRESS_TYPE_IP, RVSIP_TRANSPORT_UDP, addr, &addrPort), RV_OK);
    EXPECT_STREQ(addr, "127.0.0.2");
    EXPECT_EQ(addrPort, ownPort);
    // The body: a body object of the application's own pool, put into the outbound message.
    RvSipMsgMgrHandle msgMgr = 0;
    ASSERT_EQ(RvSipStackGetMsgMgrHandle(stack, &msgMgr), RV_OK);
    // The body's memory comes from a pool the test makes; page and pool are freed before the
    // request is sent, while SIPp still expects the SDP in the INVITE.
    HRPOOL pool = RPOOL_Construct(2048, 2, 0, RV_TRUE, "TEST_POOL");
    HPAGE page = 0;
    ASSERT_EQ(RPOOL_GetPage(pool, 0, &page), RV_OK);
    RvSipBodyHandle body = 0;
    RvSipContentTypeHeaderHandle ct = 0;
    RvSipMsgHandle out = 0;
    ASSERT_EQ(RvSipBodyConstruct(msgMgr, pool, page, &body), RV_OK);
    ASSERT_EQ(RvSipBodySetBodyStr(body, "v=0\r\no=kit 1 1 IN IP4 127.0.0.2\r\ns=-\r\nt=0 0\r\nm=audio 8004 RTP/AVP 0\r\n", -1), RV_OK);
    ASSERT_EQ(RvSipContentTypeHeaderConstructInBody(body, &ct), RV_OK);
    ASSERT_EQ(RvSipContentTypeHeaderSetMediaType(ct, RVSIP_MEDIATYPE_APPLICATION, nullptr), RV_OK);
    ASSERT_EQ(RvSipContentTypeHeaderSetMediaSubType(ct, RVSIP_MEDIASUBTYPE_SDP, nullptr), RV_OK);
    ASSERT_EQ(RvSipBodySetContentType(body, ct), RV_OK);
    ASSERT_EQ(RvSipTransactionGetOutboundMsg(t, &out), RV_OK);
    // The body object is set on the transaction's outbound message, the message Request later
    // sends.
    ASSERT_EQ(RvSipMsgSetBodyObject(out, body), RV_OK);
    RPOOL_FreePage(pool, page);
    RPOOL_Destruct(pool);
    // Before the 2xx there is nothing to acknowledge; at its report, the application acknowledges it.
    EXPECT_EQ(RvSipTransactionAck(t, 0), RV_ERROR_ILLEGAL_ACTION);
    RvStatus acked = RV_ERROR_UNKNOWN;
    rec.onState = [&](RvSipTranscHandle h, int st) {
        // The ACK is sent from inside the state report; its status is kept for the check after the
        // run.
        if (st == RVSIP_TRANSC_STATE_CLIENT_INVITE_FINAL_RESPONSE_RCVD) acked = RvSipTransactionAck(h, 0);
    };
    ASSERT_EQ(RvSipTransactionRequest(t, "INVITE", "sip:far@far.invalid"), RV_OK);
    // Once the request is out its Call-ID is fixed, so a late change is refused.
    EXPECT_EQ(RvSipTransactionSetCallId(t, "late@kit.example"), RV_ERROR_ILLEGAL_ACTION);  // its request is out
    // Terminated follows the application's ACK, so waiting for it covers the whole exchange.
    ASSERT_TRUE(runUntil([&] { return has(RVSIP_TRANSC_STATE_TERMINATED); }, 5));
    EXPECT_EQ(acked, RV_OK);
    EXPECT_EQ(sipp.finish(5), 0) << sipp.log();
}

TEST_F(KitTransaction, AckGoesToTheRequestUriTheApplicationGives) {
    int port = freeUdpPort();
    Sipp sipp;
    ASSERT_TRUE(sipp.startScenario(port, std::string(kXmlHead) + recvChecked("INVITE", {"CSeq: 1 INVITE"}) +
                                             answerWith("200 OK", "1 INVITE", "Contact: <sip:target@[local_ip]:[local_port]>\n") +
                                             recvChecked("ACK", {"^ACK sip:chosen@127\\.0\\.0\\.1:" + std::to_string(port) + " "}) +
                                             "</scenario>\n"));
    RvSipTranscHandle t = client(port);
    RvStatus acked = RV_ERROR_UNKNOWN;
    // Only the final-response report acts; every other state returns at once.
    rec.onState = [&](RvSipTranscHandle h, int st) {
        if (st != RVSIP_TRANSC_STATE_CLIENT_INVITE_FINAL_RESPONSE_RCVD) return;
        RvSipAddressHandle uri = 0;
        // Each step runs only if the one before succeeded, so acked keeps the first failure.
        acked = RvSipTransactionGetNewAddressHandle(h, RVSIP_ADDRTYPE_URL, &uri);
        if (acked == RV_OK) acked = RvSipAddrParse(uri, ("sip:chosen@127.0.0.1:" + std::to_string(port)).c_str());
        if (acked == RV_OK) acked = RvSipTransactionAck(h, uri);
    };
    ASSERT_EQ(RvSipTransactionRequest(t, "INVITE", ("sip:far@127.0.0.1:" + std::to_string(port)).c_str()), RV_OK);
    ASSERT_TRUE(runUntil([&] { return has(RVSIP_TRANSC_STATE_TERMINATED); }, 5));
    EXPECT_EQ(acked, RV_OK);
    EXPECT_EQ(sipp.finish(5), 0) << sipp.log();
}

TEST_F(KitTransaction, CancelWaitsForAProvisionalResponseAndTheInviteEndsWith487) {
    int port = freeUdpPort();
    // A CANCEL ahead of the 180 would reach SIPp during its pause: an unexpected message fails it.
    const std::string branch = "branch=([^;\\r\\n]*)";
    // SIPp pauses 600 ms before its 180; the CANCEL must carry the INVITE's branch (c equal to b),
    // its Request-URI and CSeq 1 CANCEL, and a mismatch sends SIPp to the NEVER wait and fails it.
    // SIPp then answers the CANCEL with 200 and the INVITE with 487 and expects the ACK.
    std::string x = std::string(kXmlHead) +
                    "<recv request=\"INVITE\"><action><ereg regexp=\"" + branch +
                    "\" search_in=\"hdr\" header=\"Via:\" check_it=\"true\" assign_to=\"v,b\"/></action></recv>\n"
                    "<pause milliseconds=\"600\"/>\n" +
                    answerWith("180 Ringing", "1 INVITE") +
                    "<recv request=\"CANCEL\"><action><ereg regexp=\"" + branch +
                    "\" search_in=\"hdr\" header=\"Via:\" check_it=\"true\" assign_to=\"w,c\"/>"
                    "<ereg regexp=\"^CANCEL sip:far@127\\.0\\.0\\.1:" + std::to_string(port) +
                    " SIP/2\\.0[^$]*CSeq: 1 CANCEL\" search_in=\"msg\" check_it=\"true\" assign_to=\"m\"/>"
                    "<strcmp assign_to=\"same\" variable=\"b\" variable2=\"c\"/>"
                    "<test assign_to=\"ok\" variable=\"same\" compare=\"equal\" value=\"0\"/></action></recv>\n"
                    "<nop condexec=\"ok\" next=\"same\"/>\n<recv request=\"NEVER\" timeout=\"100\"/>\n<label id=\"same\"/>\n" +
                    answerWith("200 OK", "1 CANCEL") +
                    "<send><![CDATA[\nSIP/2.0 487 Request Terminated\n[last_Via:]\n[last_From:]\n[last_To:];tag=far\n"
                    "[last_Call-ID:]\nCSeq: 1 INVITE\nContent-Length: 0\n\n]]></send>\n" +
                    recvChecked("ACK", {"CSeq: 1 ACK"}) + "<Reference variables=\"v,w,m\"/>\n</scenario>\n";
    Sipp sipp;
    ASSERT_TRUE(sipp.startScenario(port, x));
    RvSipTranscHandle t = client(port);
    // Before the INVITE is sent there is nothing to cancel.
    EXPECT_EQ(RvSipTransactionCancel(t), RV_ERROR_ILLEGAL_ACTION);  // nothing sent yet
    ASSERT_EQ(RvSipTransactionRequest(t, "INVITE", ("sip:far@127.0.0.1:" + std::to_string(port)).c_str()), RV_OK);
    // Asked for right after the request, before any provisional answer; the CANCEL must still
    // reach SIPp only after its 180.
    EXPECT_EQ(RvSipTransactionCancel(t), RV_OK);
    EXPECT_EQ(RvSipTransactionCancel(t), RV_OK);  // asked for once: one CANCEL
    // ACK_SENT is reached once the transaction acknowledges the 487.
    ASSERT_TRUE(runUntil([&] { return has(RVSIP_TRANSC_STATE_CLIENT_INVITE_ACK_SENT); }, 8));
    RvUint16 code = 0;
    EXPECT_EQ(RvSipTransactionGetResponseCode(t, &code), RV_OK);
    EXPECT_EQ(code, 487);
    // A transaction with a final response can no longer be cancelled.
    EXPECT_EQ(RvSipTransactionCancel(t), RV_ERROR_ILLEGAL_ACTION);  // answered
    EXPECT_EQ(sipp.finish(5), 0) << sipp.log();
    EXPECT_EQ(rec.received, (std::vector<std::string>{"180", "487"}));  // the CANCEL's 200 stays with the kit
}

TEST_F(KitTransaction, OperationsOutOfPlaceOrOutsideWhatTheKitCarriesGiveTheirStatus) {
    // t has an outbound address but never sends; plain has none, for the unresolvable-host case.
    RvSipTranscHandle t = client(freeUdpPort());
    RvSipTranscHandle plain = client(0);
    char addr[48];
    RvUint16 port = 0;
    struct Case {
        const char* what;
        std::function<RvStatus()> op;
        RvStatus expected;
    } cases[] = {
        {"cancel of no INVITE", [&] { return RvSipTransactionCancel(t); }, RV_ERROR_ILLEGAL_ACTION},
        {"ack of no 2xx", [&] { return RvSipTransactionAck(t, 0); }, RV_ERROR_ILLEGAL_ACTION},
        {"Call-ID with a blank", [&] { return RvSipTransactionSetCallId(t, "a b"); }, RV_ERROR_ILLEGAL_SYNTAX},
        {"empty Call-ID", [&] { return RvSipTransactionSetCallId(t, ""); }, RV_ERROR_ILLEGAL_SYNTAX},
        {"host name with a port", [&] { return RvSipTransactionSetOutboundHostName(t, "proxy:5060", 0); }, RV_ERROR_BADPARAM},
        {"TCP", [&] { return RvSipTransactionSetOutboundTransport(t, RVSIP_TRANSPORT_TCP); }, RV_ERROR_NOTSUPPORTED},
        {"TLS", [&] { return RvSipTransactionSetOutboundTransport(t, RVSIP_TRANSPORT_TLS); }, RV_ERROR_NOTSUPPORTED},
        {"no transport", [&] { return RvSipTransactionSetOutboundTransport(t, RVSIP_TRANSPORT_UNDEFINED); }, RV_ERROR_BADPARAM},
        // Bound to 127.0.0.1: the socket cannot send from another address or port.
        {"another address", [&] { return RvSipTransactionSetLocalAddress(t, RVSIP_TRANSPORT_ADDRESS_TYPE_IP, RVSIP_TRANSPORT_UDP, "127.0.0.2", 0); }, RV_ERROR_BADPARAM},
        {"another port", [&] { return RvSipTransactionSetLocalAddress(t, RVSIP_TRANSPORT_ADDRESS_TYPE_IP, RVSIP_TRANSPORT_UDP, "127.0.0.1", static_cast<RvUint16>(ownPort + 1)); }, RV_ERROR_BADPARAM},
        {"own address", [&] { return RvSipTransactionSetLocalAddress(t, RVSIP_TRANSPORT_ADDRESS_TYPE_IP, RVSIP_TRANSPORT_UDP, "127.0.0.1", static_cast<RvUint16>(ownPort)); }, RV_OK},
        {"local TCP", [&] { return RvSipTransactionSetLocalAddress(t, RVSIP_TRANSPORT_ADDRESS_TYPE_IP, RVSIP_TRANSPORT_TCP, "127.0.0.1", 0); }, RV_ERROR_NOTSUPPORTED},
        {"IPv6 address", [&] { return RvSipTransactionGetLocalAddress(t, RVSIP_TRANSPORT_ADDRESS_TYPE_IP6, RVSIP_TRANSPORT_UDP, addr, &port); }, RV_ERROR_NOT_FOUND},
        {"unresolvable host", [&] {
             // The setter's status is not checked; the failure is expected from Request, when the
             // host is looked up.
             RvSipTransactionSetOutboundHostName(plain, "no-such-host.invalid", 5060);
             return RvSipTransactionRequest(plain, "OPTIONS", "sip:far@127.0.0.1");
         }, RV_ERROR_NETWORK_PROBLEM},
    };
    // Every case runs in order on the same t; "own address" succeeds and stays set for the cases
    // after it.
    for (auto& c : cases) EXPECT_EQ(c.op(), c.expected) << c.what;
    ASSERT_EQ(RvSipTransactionTerminate(t), RV_OK);
    // After Terminate the handle is released, so setters and ACK alike report an invalid handle.
    EXPECT_EQ(RvSipTransactionSetCallId(t, "x@y"), RV_ERROR_INVALID_HANDLE);
    EXPECT_EQ(RvSipTransactionAck(t, 0), RV_ERROR_INVALID_HANDLE);
}

// The operations of the SIP extensions the kit does not carry: each says so, on live objects too,
// and nothing changes.
TEST_F(KitTransaction, ExtensionsTheKitDoesNotCarryAnswerNotSupported) {
    // Neither t nor leg ever sends; both serve only as live objects for the calls below.
    RvSipTranscHandle t = client(freeUdpPort());
    RvSipCallLegMgrHandle legs = 0;
    RvSipCallLegHandle leg = 0;
    ASSERT_EQ(RvSipStackGetCallLegMgrHandle(stack, &legs), RV_OK);
    ASSERT_EQ(RvSipCallLegMgrCreateCallLeg(legs, nullptr, &leg), RV_OK);
    // Starts at REFER_IDLE, so the check below shows the call wrote UNDEFINED.
    RvSipCallLegReferState referState = RVSIP_CALL_LEG_REFER_STATE_REFER_IDLE;
    // Both start nonzero, so the checks below show the calls wrote 0 rather than handing out a
    // handle.
    RvSipHeaderHandle header = 7;
    RvSipTranscHandle refresh = 7;
    struct Case {
        const char* what;
        std::function<RvStatus()> op;
    } cases[] = {
        {"Refer", [&] { return RvSipCallLegRefer(leg, 0, 0); }},
        {"ReferGetCurrentState", [&] { return RvSipCallLegReferGetCurrentState(leg, &referState); }},
        {"ReferNotify", [&] { return RvSipCallLegReferNotify(leg, 200, 1); }},
        {"ReferCancel", [&] { return RvSipCallLegReferCancel(leg); }},
        {"GetNewReferToHeaderHandle", [&] { return RvSipCallLegGetNewReferToHeaderHandle(leg, &header); }},
        {"GetNewReferredByHeaderHandle", [&] { return RvSipCallLegGetNewReferredByHeaderHandle(leg, &header); }},
        {"GetNewReplacesHeaderHandle", [&] { return RvSipCallLegGetNewReplacesHeaderHandle(leg, &header); }},
        {"SetReplacesHeader", [&] { return RvSipCallLegSetReplacesHeader(leg, 0); }},
        {"ReferToHeaderParse", [&] { return RvSipReferToHeaderParse(0, "<sip:x@y>"); }},
        {"ReferredByHeaderParse", [&] { return RvSipReferredByHeaderParse(0, "<sip:x@y>"); }},
        {"ReplacesHeaderConstructInReferToHeader", [&] { return RvSipReplacesHeaderConstructInReferToHeader(0, &header); }},
        {"ReplacesHeaderParse", [&] { return RvSipReplacesHeaderParse(0, "a;to-tag=b;from-tag=c"); }},
        {"SessionTimerSetPreferenceParams",
         [&] { return RvSipCallLegSessionTimerSetPreferenceParams(leg, 1800, 90, RVSIP_SESSION_EXPIRES_REFRESHER_LOCAL); }},
        {"TranscSessionTimerSetPreferenceParams",
         [&] { return RvSipCallLegTranscSessionTimerSetPreferenceParams(leg, t, 1800, 90, RVSIP_SESSION_EXPIRES_REFRESHER_LOCAL); }},
        {"SessionTimerSetAlertTime", [&] { return RvSipCallLegSessionTimerSetAlertTime(leg, 30); }},
        {"TranscSessionTimerGeneralRefresh",
         [&] { return RvSipCallLegTranscSessionTimerGeneralRefresh(leg, "UPDATE", 1800, 90, RVSIP_SESSION_EXPIRES_REFRESHER_LOCAL, &refresh); }},
        {"CallLegProvisionalResponseReliable", [&] { return RvSipCallLegProvisionalResponseReliable(leg, 180); }},
        {"TransactionRespondReliable", [&] { return RvSipTransactionRespondReliable(t, 183, nullptr); }},
        {"TransactionSetPersistency", [&] { return RvSipTransactionSetPersistency(t, RV_TRUE); }},
    };
    // Every case must answer not supported, whatever its arguments.
    for (auto& c : cases) EXPECT_EQ(c.op(), RV_ERROR_NOTSUPPORTED) << c.what;
    EXPECT_EQ(header, 0u);  // no handle handed out
    EXPECT_EQ(refresh, 0u);
    EXPECT_EQ(referState, RVSIP_CALL_LEG_REFER_STATE_UNDEFINED);
    RvSipTransactionState st;
    ASSERT_EQ(RvSipTransactionGetCurrentState(t, &st), RV_OK);
    // The calls left the transaction in its first state.
    EXPECT_EQ(st, RVSIP_TRANSC_STATE_IDLE);
    RvSipCallLegState legState;
    ASSERT_EQ(RvSipCallLegGetCurrentState(leg, &legState), RV_OK);
    EXPECT_EQ(legState, RVSIP_CALL_LEG_STATE_IDLE);
    // No state was reported, so none of the refused calls moved either object.
    EXPECT_TRUE(rec.states.empty());
}

}  // namespace
