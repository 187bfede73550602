// The kit's transactions against SIPp on loopback: server transactions and the kit's default
// answers, CANCEL matched to its INVITE, client INVITE and non-INVITE transactions, the dialog seam.
#include "kit_peer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace kittest;

namespace {

struct TrRecorder {
    std::vector<int> states;
    std::vector<std::string> received;  // method or status code of each message received
    int created = 0;
    int strays = 0;
    bool takeInvite = false;
    bool takeAll = false;
    RvSipTranscHandle last = 0;
};
TrRecorder* g_tr = nullptr;

std::string describe(RvSipMsgHandle m) {
    if (RvSipMsgGetMsgType(m) == RVSIP_MSG_RESPONSE) return std::to_string(RvSipMsgGetStatusCode(m));
    char method[32];
    RvUint32 len = 0;
    RvSipMsgGetMethodStr(m, method, sizeof method, &len);
    return method;
}

void createdEv(RvSipTranscHandle h, void*, RvSipAppTranscHandle* app, RvBool* take) {
    ++g_tr->created;
    char method[32];
    RvUint32 len = 0;
    RvSipTransactionGetMethodStr(h, method, sizeof method, &len);
    *take = (g_tr->takeAll || (g_tr->takeInvite && std::string(method) == "INVITE")) ? RV_TRUE : RV_FALSE;
    *app = g_tr;
    if (*take) g_tr->last = h;
}
void stateEv(RvSipTranscHandle, RvSipAppTranscHandle, RvInt32 s, RvInt32) { g_tr->states.push_back(s); }
RvStatus receivedEv(RvSipTranscHandle, RvSipAppTranscHandle, RvSipMsgHandle m) {
    g_tr->received.push_back(describe(m));
    return RV_OK;
}
void strayEv(RvSipMsgHandle m, void*) {
    ++g_tr->strays;
    g_tr->received.push_back("stray " + describe(m));
}

class KitTransaction : public ::testing::Test {
protected:
    void SetUp() override {
        g_tr = &rec;
        RvSipStackCfg cfg;
        ASSERT_EQ(RvSipStackInitCfg(sizeof cfg, &cfg), RV_OK);
        snprintf(cfg.localUdpAddress, sizeof cfg.localUdpAddress, "127.0.0.1");
        cfg.localUdpPort = 0;
        if (linger > 0) cfg.generalLingerTimer = linger;
        ASSERT_EQ(RvSipStackConstruct(sizeof cfg, &cfg, &stack), RV_OK);
        ownPort = cfg.localUdpPort;
        ASSERT_EQ(RvSipStackGetTransactionMgrHandle(stack, &mgr), RV_OK);
        RvSipTransactionEvHandlers ev{};
        ev.pfnEvTransactionCreated = createdEv;
        ev.pfnEvStateChanged = stateEv;
        ev.pfnEvMsgReceived = receivedEv;
        ASSERT_EQ(RvSipTransactionMgrSetEvHandlers(mgr, nullptr, &ev, sizeof ev), RV_OK);
        RvSipDialogHooks hooks{strayEv, nullptr, nullptr};
        ASSERT_EQ(RvSipStackSetDialogHooks(stack, &hooks), RV_OK);
    }
    void TearDown() override {
        EXPECT_EQ(RvSipStackDestruct(stack), RV_OK);
        g_tr = nullptr;
    }
    bool has(int state) const {
        for (int s : rec.states)
            if (s == state) return true;
        return false;
    }
    // A client transaction towards SIPp on port.
    RvSipTranscHandle client(int port) {
        RvSipTranscHandle t = 0;
        EXPECT_EQ(RvSipTranscMgrCreateTransaction(mgr, &rec, &t), RV_OK);
        for (bool to : {false, true}) {
            RvSipPartyHeaderHandle p = 0;
            EXPECT_EQ(RvSipTransactionGetNewPartyHeaderHandle(t, &p), RV_OK);
            EXPECT_EQ(RvSipPartyHeaderParse(p, to ? RV_TRUE : RV_FALSE, to ? "To: <sip:far@127.0.0.1>" : "From: <sip:kit@127.0.0.1>"),
                      RV_OK);
            EXPECT_EQ(to ? RvSipTransactionSetToHeader(t, p) : RvSipTransactionSetFromHeader(t, p), RV_OK);
        }
        EXPECT_EQ(RvSipTransactionSetOutboundAddress(t, "127.0.0.1", static_cast<RvUint16>(port)), RV_OK);
        return t;
    }

    TrRecorder rec;
    int linger = 0;  // the configured linger time (ms), 0: the kit's default
    RvSipStackHandle stack = 0;
    RvSipTranscMgrHandle mgr = 0;
    int ownPort = 0;
};

// A request from SIPp (the client) to the kit; check: SIPp's own test of the answer.
std::string uacScenario(const std::string& method, bool toTag, int expect, const std::string& check = "") {
    std::string x = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"uac\">\n<send><![CDATA[\n" +
                    method + " sip:kit@[remote_ip]:[remote_port] SIP/2.0\n"
                             "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
                             "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPp\n"
                             "To: <sip:kit@[remote_ip]:[remote_port]>" +
                    (toTag ? ";tag=gone" : "") +
                    "\nCall-ID: [call_id]\nCSeq: 1 " + method + "\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n";
    x += "<recv response=\"" + std::to_string(expect) + "\">";
    if (!check.empty())
        x += "<action><ereg regexp=\"" + check + "\" search_in=\"msg\" check_it=\"true\" assign_to=\"c\"/></action>";
    x += "</recv>\n";
    if (!check.empty()) x += "<Reference variables=\"c\"/>\n";
    return x + "</scenario>\n";
}

TEST_F(KitTransaction, RequestsNoApplicationTakesGetTheKitsDefaultAnswers) {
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
        rec = TrRecorder{};
        Sipp sipp;
        ASSERT_TRUE(sipp.startScenario(freeUdpPort(), uacScenario(c.method, c.toTag, c.code, c.check), ownPort));
        EXPECT_EQ(sipp.finish(5), 0) << sipp.log();
        EXPECT_TRUE(rec.states.empty());  // nothing reaches the application
    }
}

TEST_F(KitTransaction, CancelIsMatchedToItsInviteAndRetransmissionsAreAbsorbed) {
    rec.takeInvite = true;
    const std::string invite =
        "INVITE sip:kit@[remote_ip]:[remote_port] SIP/2.0\n"
        "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-cancel-[call_number]\n"
        "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPp\nTo: <sip:kit@[remote_ip]:[remote_port]>\n"
        "Call-ID: [call_id]\nCSeq: 1 INVITE\nContact: <sip:sipp@[local_ip]:[local_port]>\nMax-Forwards: 70\n"
        "Content-Length: 0\n\n";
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
    ASSERT_TRUE(runUntil([&] { return rec.last != 0; }, 5));
    // Unanswered for a while: SIPp retransmits the INVITE; its transaction absorbs it.
    runUntil([] { return false; }, 1.6);
    EXPECT_EQ(rec.created, 1);
    EXPECT_EQ(RvSipTransactionRespond(rec.last, 180, nullptr), RV_OK);
    EXPECT_EQ(sipp.finish(8), 0) << sipp.log();
    ASSERT_TRUE(runUntil([&] { return has(RVSIP_TRANSC_STATE_TERMINATED); }, 8));
    EXPECT_EQ(rec.created, 1);  // the CANCEL was the kit's
    EXPECT_EQ(rec.received, std::vector<std::string>{"INVITE"});
    EXPECT_EQ(rec.states, (std::vector<int>{RVSIP_TRANSC_STATE_SERVER_INVITE_REQUEST_RCVD,
                                            RVSIP_TRANSC_STATE_SERVER_CANCEL_REQUEST_RCVD,
                                            RVSIP_TRANSC_STATE_SERVER_INVITE_FINAL_RESPONSE_SENT,
                                            RVSIP_TRANSC_STATE_TERMINATED}));
    RvUint16 code = 0;
    EXPECT_EQ(RvSipTransactionGetResponseCode(rec.last, &code), RV_ERROR_INVALID_HANDLE);  // ended, released
}

// SIPp as the far end of a client transaction: answers the request with the responses, then
// (for an INVITE) expects the ACK on the INVITE's branch.
std::string uasScenario(const std::string& method, const std::vector<std::string>& responses, bool ack) {
    std::string x = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"uas\">\n<recv request=\"" +
                    method + "\"><action><ereg regexp=\"branch=([^;\\r\\n]*)\" search_in=\"hdr\" header=\"Via:\" "
                             "check_it=\"true\" assign_to=\"v,b\"/></action></recv>\n";
    for (auto& r : responses)
        x += "<send><![CDATA[\nSIP/2.0 " + r +
             "\n[last_Via:]\n[last_From:]\n[last_To:];tag=far\n[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";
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
    ASSERT_TRUE(sipp.startScenario(port, uasScenario("INVITE", {"100 Trying", "486 Busy Here"}, true)));
    RvSipTranscHandle t = client(port);
    ASSERT_EQ(RvSipTransactionRequest(t, "INVITE", ("sip:far@127.0.0.1:" + std::to_string(port)).c_str()), RV_OK);
    ASSERT_TRUE(runUntil([&] { return has(RVSIP_TRANSC_STATE_CLIENT_INVITE_ACK_SENT); }, 5));
    EXPECT_EQ(sipp.finish(5), 0) << sipp.log();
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
    EXPECT_EQ(rec.states.front(), RVSIP_TRANSC_STATE_CLIENT_GEN_REQUEST_SENT);
    EXPECT_EQ(rec.received, std::vector<std::string>{"200"});
    EXPECT_EQ(RvSipTransactionRequest(t, "OPTIONS", "sip:far@127.0.0.1"), RV_ERROR_ILLEGAL_ACTION);  // one request
}

class KitTransactionLinger : public KitTransaction {
protected:
    KitTransactionLinger() { linger = 1000; }
};

// A finished non-INVITE transaction absorbs retransmissions for the configured linger time and is
// then given back (Terminated), however long RFC 3261's timers K (T4) and J (64*T1) would keep it.
TEST_F(KitTransactionLinger, FinishedTransactionsAreGivenBackAfterTheLingerTime) {
    {
        SCOPED_TRACE("own OPTIONS answered 200");
        int port = freeUdpPort();
        Sipp sipp;
        ASSERT_TRUE(sipp.startScenario(port, uasScenario("OPTIONS", {"200 OK"}, false)));
        RvSipTranscHandle t = client(port);
        ASSERT_EQ(RvSipTransactionRequest(t, "OPTIONS", ("sip:far@127.0.0.1:" + std::to_string(port)).c_str()), RV_OK);
        ASSERT_TRUE(runUntil([&] { return has(RVSIP_TRANSC_STATE_CLIENT_GEN_FINAL_RESPONSE_RCVD); }, 5));
        EXPECT_EQ(sipp.finish(5), 0) << sipp.log();
        EXPECT_TRUE(runUntil([&] { return has(RVSIP_TRANSC_STATE_TERMINATED); }, 3));
    }
    SCOPED_TRACE("the peer's MESSAGE, answered 200 by the application");
    rec.states.clear();
    rec.takeAll = true;
    Sipp sipp;
    ASSERT_TRUE(sipp.startScenario(freeUdpPort(), uacScenario("MESSAGE", false, 200), ownPort));
    ASSERT_TRUE(runUntil([&] { return rec.last != 0; }, 5));
    EXPECT_EQ(RvSipTransactionRespond(rec.last, 200, nullptr), RV_OK);
    EXPECT_EQ(sipp.finish(5), 0) << sipp.log();
    EXPECT_TRUE(runUntil([&] { return has(RVSIP_TRANSC_STATE_TERMINATED); }, 3));
}

TEST_F(KitTransaction, AckForA2xxAndAStray2xxGoToTheDialogLayer) {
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
    ASSERT_TRUE(runUntil([&] { return rec.strays == 2; }, 5));
    EXPECT_EQ(sipp.finish(5), 0) << sipp.log();
    EXPECT_EQ(rec.received, (std::vector<std::string>{"stray ACK", "stray 200"}));
    EXPECT_EQ(rec.created, 0);
}

}  // namespace
