// The kit's register client against SIPp on loopback, and against a silent peer.
#include "kit_peer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kittest;

namespace {

// One report from the register client's callbacks, kept in arrival order so tests can check that a
// response is reported before the state change it causes.
struct Event {
    // Tells how to read value: a RvSipRegClientState when "state", a SIP status code when "recv".
    std::string what;  // "state" or "recv"
    int value;         // state or status code
    // The state change reason; always 0 for "recv" events.
    int reason;
    // Taken from Recorder::now(), so it is relative to the Recorder's t0; reassigning the Recorder
    // restarts the clock.
    double at;         // seconds since the fixture started
};

// Everything one test observes through the C callbacks, plus optional hooks that let a test act
// inside a callback.
struct Recorder {
    std::vector<Event> events;
    // One entry per message handed to msgToSendEv, empty when it carries no Authorization header,
    // so entry i belongs to the i-th REGISTER sent.
    std::vector<std::string> sentAuthorization;  // credentials header of each REGISTER sent
    // Each sent message as encoded by RvSipMsgEncode; it gains an entry only when encoding
    // succeeds.
    std::vector<std::string> sentTexts;
    // Called from msgReceivedEv after the "recv" event is stored.
    std::function<void(RvSipRegClientHandle, RvSipMsgHandle)> onReceived;
    // Called from stateEv after the "state" event is stored, so rec.events already holds the new
    // state when it runs.
    std::function<void(RvSipRegClientHandle, RvSipRegClientState)> onState;
    // Called before the message is encoded, so headers it adds appear in sentTexts and on the
    // wire.
    std::function<void(RvSipMsgHandle)> onSend;
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    // Seconds since t0. It reads only t0, which the timer test's peer thread relies on while the
    // main thread writes events.
    double now() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // True if the state was ever reported, not only as the current state; runUntil predicates poll
    // this.
    bool hasState(RvSipRegClientState s) const {
        for (auto& e : events)
            if (e.what == "state" && e.value == s) return true;
        return false;
    }
    // The reported states alone, in order; tests compare it whole or wait on its size.
    std::vector<int> states() const {
        std::vector<int> v;
        for (auto& e : events)
            if (e.what == "state") v.push_back(e.value);
        return v;
    }
};

// The C callbacks reach the test's Recorder only through this pointer. SetUp sets it and TearDown
// clears it, and the callbacks dereference it unchecked, so stack events may only arrive while a
// fixture is alive.
Recorder* g_rec = nullptr;

// The state handler; the reason is stored so parameterized tests can check why the client reached
// a state.
void stateEv(RvSipRegClientHandle h, RvSipAppRegClientHandle, RvSipRegClientState s, RvSipRegClientStateChangeReason r) {
    g_rec->events.push_back({"state", s, r, g_rec->now()});
    if (g_rec->onState) g_rec->onState(h, s);
}

// Raw text of a header's value, or empty when the call fails (for example when it exceeds the
// 2048-byte buffer).
std::string headerText(RvSipHeaderHandle h) {
    char buf[2048];
    RvUint32 len = 0;
    return RvSipOtherHeaderGetValue(h, buf, sizeof buf, &len) == RV_OK ? std::string(buf) : std::string();
}

// Runs for every outgoing REGISTER. The onSend hook runs first so that its changes are captured
// below. The message is then encoded into a pool built for this call alone, copied out and the
// pool destroyed. Always returns RV_OK.
RvStatus msgToSendEv(RvSipRegClientHandle, RvSipAppRegClientHandle, RvSipMsgHandle m) {
    if (g_rec->onSend) g_rec->onSend(m);
    RvSipHeaderListElemHandle el = 0;
    // Only the first Authorization header is looked at; Proxy-Authorization is checked through
    // sentTexts instead.
    RvSipHeaderHandle a = RvSipMsgGetHeaderByType(m, RVSIP_HEADERTYPE_AUTHORIZATION, RVSIP_FIRST_HEADER, &el);
    g_rec->sentAuthorization.push_back(a ? headerText(a) : "");
    HRPOOL pool = RPOOL_Construct(1024, 8, 0, 1, "TEST");
    HPAGE page = 0;
    RvUint32 len = 0;
    if (RvSipMsgEncode(m, pool, &page, &len) == RV_OK) {
        std::string text(len, '\0');
        // The encoded page is copied from offset 0 for len bytes, the whole message as it goes
        // out.
        RPOOL_CopyToExternal(pool, page, 0, text.data(), static_cast<RvInt32>(len));
        g_rec->sentTexts.push_back(text);
        RPOOL_FreePage(pool, page);
    }
    RPOOL_Destruct(pool);
    return RV_OK;
}

// Stores the status code before the hook runs, so a hook that terminates the client still leaves
// the "recv" event behind.
RvStatus msgReceivedEv(RvSipRegClientHandle h, RvSipAppRegClientHandle, RvSipMsgHandle m) {
    g_rec->events.push_back({"recv", RvSipMsgGetStatusCode(m), 0, g_rec->now()});
    if (g_rec->onReceived) g_rec->onReceived(h, m);
    return RV_OK;
}

class KitRegister : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the stack exists, so no callback can find g_rec null.
        g_rec = &rec;
        RvSipStackCfg cfg;
        ASSERT_EQ(RvSipStackInitCfg(sizeof cfg, &cfg), RV_OK);
        cfg.generalLingerTimer = 1000;
        snprintf(cfg.localUdpAddress, sizeof cfg.localUdpAddress, "127.0.0.1");
        cfg.localUdpPort = 0;  // any free port
        ASSERT_EQ(RvSipStackConstruct(sizeof cfg, &cfg, &stack), RV_OK);
        // RvSipStackConstruct writes the port it actually bound back into cfg, which is where the
        // chosen port comes from when 0 was asked for.
        ownPort = cfg.localUdpPort;
        ASSERT_GT(ownPort, 0);
        ASSERT_EQ(RvSipStackGetRegClientMgrHandle(stack, &regMgr), RV_OK);
        RvSipAuthenticatorHandle auth = 0;
        ASSERT_EQ(RvSipStackGetAuthenticatorHandle(stack, &auth), RV_OK);
        RvSipRegClientEvHandlers ev{};
        ev.pfnStateChangedEvHandler = stateEv;
        ev.pfnMsgToSendEvHandler = msgToSendEv;
        ev.pfnMsgReceivedEvHandler = msgReceivedEv;
        ASSERT_EQ(RvSipRegClientMgrSetEvHandlers(regMgr, &ev, sizeof ev), RV_OK);
        // The Digest callbacks from kit_peer supply g_user/g_password and compute MD5 with oSIP's
        // code, so the kit's own MD5 is not what checks itself.
        RvSipAuthenticatorEvHandlers aev{};
        aev.pfnSharedSecretAuthenticationHandler = sharedSecretEv;
        aev.pfnMD5AuthenticationHandler = md5Ev;
        ASSERT_EQ(RvSipAuthenticationSetEventHandlers(auth, &aev, sizeof aev), RV_OK);
    }
    void TearDown() override {
        EXPECT_EQ(RvSipStackDestruct(stack), RV_OK);
        g_rec = nullptr;
    }

    // Creates a client towards 127.0.0.1:port and sends the first REGISTER.
    RvSipRegClientHandle makeClient(int port, int expires = 300) {
        // EXPECT rather than ASSERT is used because this returns a value; on failure the test goes
        // on with a possibly zero handle and fails later.
        RvSipRegClientHandle c = 0;
        EXPECT_EQ(RvSipRegClientMgrCreateRegClient(regMgr, this, &c), RV_OK);
        RvSipExpiresHeaderHandle e = 0;
        EXPECT_EQ(RvSipRegClientGetNewExpiresHeaderHandle(c, &e), RV_OK);
        EXPECT_EQ(RvSipExpiresHeaderSetDeltaSeconds(e, expires), RV_OK);
        EXPECT_EQ(RvSipRegClientSetExpiresHeader(c, e), RV_OK);
        EXPECT_EQ(RvSipRegClientSetOutboundAddress(c, "127.0.0.1", static_cast<RvUint16>(port)), RV_OK);
        std::string from = "From:<sip:1000@kit.test>", to = "To:<sip:1000@kit.test>";
        // The Contact carries the stack's own port, which the plain test looks for in the sent
        // text and kOk echoes back.
        std::string contact = "Contact:<sip:1000@127.0.0.1:" + std::to_string(ownPort) + ">";
        // Make builds the client's REGISTER and sends it. Tests that read the peer socket right
        // after this call rely on that.
        EXPECT_EQ(RvSipRegClientMake(c, from.c_str(), to.c_str(), "sip:kit.test", contact.c_str()), RV_OK);
        return c;
    }

    Recorder rec;
    RvSipStackHandle stack = 0;
    RvSipRegClientMgrHandle regMgr = 0;
    int ownPort = 0;
};

// Digest response of a sent credentials header, computed here from its own fields.
std::string param(const std::string& hdr, const std::string& name) {
    // Looks for "name=" preceded by the start, a space or a comma. In `cnonce="c1", nonce="n1"`
    // the first hit for nonce sits after 'c' and is skipped, and the next one gives n1.
    size_t pos = 0;
    while ((pos = hdr.find(name + "=", pos)) != std::string::npos) {
        if (pos == 0 || hdr[pos - 1] == ' ' || hdr[pos - 1] == ',') break;
        // Moves past this hit so the next find starts after it.
        pos += name.size();
    }
    // A missing parameter reads as "", which the no-qop checks compare against.
    if (pos == std::string::npos) return "";
    size_t v = pos + name.size() + 1;
    // A quoted value runs to the next quote, without the quotes; an unquoted one such as
    // nc=00000001 runs to the next comma or space, or to the end.
    if (v < hdr.size() && hdr[v] == '"') return hdr.substr(v + 1, hdr.find('"', v + 1) - v - 1);
    return hdr.substr(v, hdr.find_first_of(", ", v) - v);
}

// The Digest response recomputed from the header's own realm, uri, nonce, nc, cnonce and qop plus
// the fixed credentials, with method REGISTER. It is MD5(HA1:nonce:HA2) without qop and
// MD5(HA1:nonce:nc:cnonce:qop:HA2) with it.
std::string expectedResponse(const std::string& hdr) {
    std::string ha1 = md5hex(g_user + ":" + param(hdr, "realm") + ":" + g_password);
    std::string ha2 = md5hex("REGISTER:" + param(hdr, "uri"));
    if (param(hdr, "qop").empty()) return md5hex(ha1 + ":" + param(hdr, "nonce") + ":" + ha2);
    return md5hex(ha1 + ":" + param(hdr, "nonce") + ":" + param(hdr, "nc") + ":" + param(hdr, "cnonce") + ":" +
                  param(hdr, "qop") + ":" + ha2);
}

// [last_Contact:] is filled in by SIPp with the request's Contact, so the 200 grants the kit's own
// binding for 300 seconds.
const std::string kOk = "200 OK\n[last_Contact:];expires=300";

// Header value of a REGISTER text as the kit wrote it.
std::string field(const std::string& msg, const std::string& name) {
    // The match needs the kit's CRLF line ends and the exact header name and case, and it never
    // matches the request line.
    size_t at = msg.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    // Skips the CRLF, the name, the colon and the space: for "CSeq", 4 + 4 = 8 characters.
    at += name.size() + 4;
    return msg.substr(at, msg.find("\r\n", at) - at);
}

// Every REGISTER of one binding: the first one's Call-ID and From (with its tag), the next CSeq,
// a branch of its own.
void expectOneBinding(const std::vector<std::string>& sent) {
    // The first message is the reference for all the others, so an empty list would prove nothing.
    ASSERT_FALSE(sent.empty());
    std::vector<std::string> branches;
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(field(sent[i], "Call-ID"), field(sent[0], "Call-ID")) << i;
        EXPECT_EQ(field(sent[i], "From"), field(sent[0], "From")) << i;
        EXPECT_NE(field(sent[i], "From").find(";tag="), std::string::npos) << i;
        // The i-th REGISTER (from 0) must carry CSeq i+1: 1, 2, 3 in the three-message challenge
        // test.
        EXPECT_EQ(field(sent[i], "CSeq"), std::to_string(i + 1) + " REGISTER") << i;
        std::string via = field(sent[i], "Via");
        // Takes the branch from its magic-cookie prefix to the next ';' or the end of the Via.
        std::string branch = via.substr(via.find("branch=z9hG4bK"));
        branch = branch.substr(0, branch.find(';'));
        for (auto& b : branches) EXPECT_NE(b, branch) << i;
        branches.push_back(branch);
    }
}

// One step that answers the REGISTER with 100 then 200. It checks the report order, the expiry
// read from the 200's Contact, and the shape of the single REGISTER sent.
TEST_F(KitRegister, PlainRegisterIsAnsweredAndReportedBeforeTheStateChange) {
    int port = freeUdpPort();
    Sipp sipp;
    // Braces: steps, one Step, its responses; verifyAuth stays false.
    ASSERT_TRUE(sipp.start(port, {{{"100 Trying", kOk}}}));
    uint32_t expiry = 0;
    // Only the 200 is inspected, because the 100 carries no Contact.
    rec.onReceived = [&](RvSipRegClientHandle, RvSipMsgHandle m) {
        if (RvSipMsgGetStatusCode(m) != 200) return;
        RvSipHeaderListElemHandle el = 0;
        RvSipContactHeaderHandle ct = RvSipMsgGetHeaderByType(m, RVSIP_HEADERTYPE_CONTACT, RVSIP_FIRST_HEADER, &el);
        RvSipExpiresHeaderHandle ex = 0;
        ASSERT_EQ(RvSipContactHeaderGetExpires(ct, &ex), RV_OK);
        ASSERT_EQ(RvSipExpiresHeaderGetFormat(ex), RVSIP_EXPIRES_FORMAT_DELTA_SECONDS);
        ASSERT_EQ(RvSipExpiresHeaderGetDeltaSeconds(ex, &expiry), RV_OK);
    };
    // A header the application adds verbatim reaches the wire exactly as written.
    rec.onSend = [](RvSipMsgHandle m) {
        RvSipHeaderHandle h = 0;
        ASSERT_EQ(RvSipMsgConstructHeaderInMsgByType(m, RVSIP_HEADERTYPE_ALLOW, RV_FALSE, &h), RV_OK);
        ASSERT_EQ(RvSipAllowHeaderSetStrBadSyntax(h, "INVITE, ACK,CANCEL ,  BYE"), RV_OK);
    };
    RvSipRegClientHandle c = makeClient(port);
    ASSERT_TRUE(runUntil([&] { return rec.hasState(RVSIP_REG_CLIENT_STATE_REGISTERED); }, 5));
    // finish gives 0 only if SIPp ran every step; its message trace, read by log(), holds the
    // request as received.
    EXPECT_EQ(sipp.finish(5), 0);
    // The value is matched from the start of a line to its CRLF, so extra spacing added or removed
    // by the kit would fail the test.
    EXPECT_NE(sipp.log().find("\nAllow: INVITE, ACK,CANCEL ,  BYE\r\n"), std::string::npos) << sipp.log();
    // REGISTERING, then the 100 (no state change), the 200, then REGISTERED.
    ASSERT_GE(rec.events.size(), 4u);
    EXPECT_EQ(rec.events[0].value, RVSIP_REG_CLIENT_STATE_REGISTERING);
    EXPECT_EQ(rec.events[1].what, "recv");
    EXPECT_EQ(rec.events[1].value, 100);
    EXPECT_EQ(rec.events[2].value, 200);
    EXPECT_EQ(rec.events[3].what, "state");
    EXPECT_EQ(rec.events[3].value, RVSIP_REG_CLIENT_STATE_REGISTERED);
    EXPECT_EQ(expiry, 300u);
    ASSERT_EQ(rec.sentTexts.size(), 1u);
    const std::string& reg = rec.sentTexts[0];
    EXPECT_NE(reg.find("REGISTER sip:kit.test SIP/2.0\r\n"), std::string::npos) << reg;
    EXPECT_NE(reg.find(";rport"), std::string::npos) << reg;
    EXPECT_NE(reg.find("\r\nExpires: 300\r\n"), std::string::npos) << reg;
    EXPECT_NE(reg.find("\r\nContact: <sip:1000@127.0.0.1:" + std::to_string(ownPort) + ">\r\n"), std::string::npos)
        << reg;
    // No challenge came, so the only REGISTER carries no credentials.
    EXPECT_EQ(rec.sentAuthorization[0], "");
    RvSipRegClientState st;
    ASSERT_EQ(RvSipRegClientGetCurrentState(c, &st), RV_OK);
    EXPECT_EQ(st, RVSIP_REG_CLIENT_STATE_REGISTERED);
}

// One challenge form: the header it arrives in and the header the answer must use.
struct ChallengeCase {
    const char* name;
    std::string challenge;   // the 401/407 response spec
    const char* credentialsHeader;
    bool qop;
    bool sippVerifies;  // SIPp checks Authorization only; Proxy-Authorization is checked here alone
};

// Makes gtest print the case by name instead of dumping its bytes.
void PrintTo(const ChallengeCase& c, std::ostream* os) { *os << c.name; }

class KitChallenge : public KitRegister, public ::testing::WithParamInterface<ChallengeCase> {};

// Three steps: a challenge left unchecked, then two REGISTERs each answered 200 and, for
// WWW-Authenticate, checked by SIPp. The refresh must reuse the nonce with the next nc and a fresh
// cnonce.
TEST_P(KitChallenge, ChallengeIsAnsweredWithAValidDigestAndLaterRegistersReuseIt) {
    const ChallengeCase& cc = GetParam();
    int port = freeUdpPort();
    Sipp sipp;
    // Challenge, then a checked REGISTER answered 200, then a refresh checked again.
    ASSERT_TRUE(sipp.start(port, {{{cc.challenge}}, {{kOk}, cc.sippVerifies}, {{kOk}, cc.sippVerifies}}));
    // Answering the challenge is up to the application: the kit only reports UNAUTHENTICATED, and
    // the test resubmits from inside the report.
    rec.onState = [&](RvSipRegClientHandle h, RvSipRegClientState s) {
        if (s == RVSIP_REG_CLIENT_STATE_UNAUTHENTICATED) {
            EXPECT_EQ(RvSipRegClientAuthenticate(h), RV_OK);
        }
    };
    RvSipRegClientHandle c = makeClient(port);
    ASSERT_TRUE(runUntil([&] { return rec.hasState(RVSIP_REG_CLIENT_STATE_REGISTERED); }, 8));
    // The refresh, sent once the first registration is complete.
    ASSERT_EQ(RvSipRegClientRegister(c), RV_OK);
    // The refresh's REGISTERED: SIPp may end before the kit has read its last 200.
    ASSERT_TRUE(runUntil([&] { return rec.states().size() >= 6; }, 8)) << testing::PrintToString(rec.states());
    EXPECT_EQ(sipp.finish(5), 0) << sipp.log();
    // Two REGISTERING/REGISTERED pairs after the challenge: the refresh is answered straight away,
    // with no second UNAUTHENTICATED.
    EXPECT_EQ(rec.states(), (std::vector<int>{RVSIP_REG_CLIENT_STATE_REGISTERING,
                                              RVSIP_REG_CLIENT_STATE_UNAUTHENTICATED,
                                              RVSIP_REG_CLIENT_STATE_REGISTERING, RVSIP_REG_CLIENT_STATE_REGISTERED,
                                              RVSIP_REG_CLIENT_STATE_REGISTERING, RVSIP_REG_CLIENT_STATE_REGISTERED}));
    ASSERT_EQ(rec.sentTexts.size(), 3u);
    EXPECT_EQ(rec.sentAuthorization[0], "");
    for (int i = 1; i < 3; ++i) {
        const std::string& a = rec.sentAuthorization[i];
        EXPECT_NE(rec.sentTexts[i].find(std::string("\r\n") + cc.credentialsHeader + ": Digest "), std::string::npos)
            << rec.sentTexts[i];
        EXPECT_EQ(param(a, "username"), g_user);
        EXPECT_EQ(param(a, "realm"), "kit.test");
        EXPECT_EQ(param(a, "uri"), "sip:kit.test");
        // The opaque value from the challenge must be echoed unchanged.
        EXPECT_EQ(param(a, "opaque"), "0paque");
        EXPECT_EQ(param(a, "response"), expectedResponse(a)) << a;
        if (cc.qop) {
            EXPECT_EQ(param(a, "qop"), "auth");
            // The first answer to a nonce uses count 1, and the refresh reusing it uses 2.
            EXPECT_EQ(param(a, "nc"), i == 1 ? "00000001" : "00000002");
            EXPECT_EQ(param(a, "cnonce").size(), 16u);
        } else {
            EXPECT_EQ(param(a, "qop"), "");
            EXPECT_EQ(param(a, "nc"), "");
        }
    }
    if (cc.qop) {
        EXPECT_NE(param(rec.sentAuthorization[1], "cnonce"), param(rec.sentAuthorization[2], "cnonce"));
    }
    expectOneBinding(rec.sentTexts);
}

// Four steps: the first challenge, a checked 200, a stale challenge with a new nonce, then another
// checked 200. That gives eight states: REGISTERING, UNAUTHENTICATED, REGISTERING, REGISTERED,
// then the same four for the refresh.
TEST_F(KitRegister, StaleNonceIsAnsweredWithTheNewChallenge) {
    int port = freeUdpPort();
    Sipp sipp;
    const std::string first = "401 Unauthorized\nWWW-Authenticate: Digest realm=\"kit.test\", nonce=\"n0nce-a\", qop=\"auth\"";
    const std::string stale =
        "401 Unauthorized\nWWW-Authenticate: Digest realm=\"kit.test\", nonce=\"n0nce-b\", qop=\"auth\", stale=true";
    ASSERT_TRUE(sipp.start(port, {{{first}}, {{kOk}, true}, {{stale}}, {{kOk}, true}}));
    rec.onState = [&](RvSipRegClientHandle h, RvSipRegClientState s) {
        if (s == RVSIP_REG_CLIENT_STATE_UNAUTHENTICATED) {
            EXPECT_EQ(RvSipRegClientAuthenticate(h), RV_OK);
        }
    };
    RvSipRegClientHandle c = makeClient(port);
    ASSERT_TRUE(runUntil([&] { return rec.hasState(RVSIP_REG_CLIENT_STATE_REGISTERED); }, 8));
    ASSERT_EQ(RvSipRegClientRegister(c), RV_OK);  // the refresh meets the stale nonce
    ASSERT_TRUE(runUntil([&] { return rec.states().size() >= 8; }, 8));
    EXPECT_EQ(sipp.finish(5), 0) << sipp.log();
    EXPECT_EQ(rec.states().back(), RVSIP_REG_CLIENT_STATE_REGISTERED);
    ASSERT_EQ(rec.sentTexts.size(), 4u);
    // Index 2 is the refresh, sent before the kit learns the nonce is stale.
    EXPECT_EQ(param(rec.sentAuthorization[2], "nonce"), "n0nce-a");  // the refresh reuses the first
    EXPECT_EQ(param(rec.sentAuthorization[2], "nc"), "00000002");
    EXPECT_EQ(param(rec.sentAuthorization[3], "nonce"), "n0nce-b");  // then answers the new one
    // A new nonce restarts the count at 1.
    EXPECT_EQ(param(rec.sentAuthorization[3], "nc"), "00000001");
    EXPECT_EQ(param(rec.sentAuthorization[3], "response"), expectedResponse(rec.sentAuthorization[3]));
    expectOneBinding(rec.sentTexts);
}

// The WWW cases are verified by SIPp as well as here. The proxy case is verified here only,
// because the scenario's verifyauth reads Authorization alone.
INSTANTIATE_TEST_SUITE_P(
    Digest, KitChallenge,
    ::testing::Values(
        ChallengeCase{"WwwQopAuth",
                      "401 Unauthorized\nWWW-Authenticate: Digest realm=\"kit.test\", nonce=\"n0nce-1\", "
                      "qop=\"auth,auth-int\", opaque=\"0paque\", algorithm=MD5",
                      "Authorization", true, true},
        ChallengeCase{"WwwNoQop",
                      "401 Unauthorized\nWWW-Authenticate: Digest realm=\"kit.test\", nonce=\"n0nce-2\", "
                      "opaque=\"0paque\"",
                      "Authorization", false, true},
        ChallengeCase{"ProxyQopAuth",
                      "407 Proxy Authentication Required\nProxy-Authenticate: Digest realm=\"kit.test\", "
                      "nonce=\"n0nce-3\", qop=\"auth\", opaque=\"0paque\"",
                      "Proxy-Authorization", true, false}),
    [](const ::testing::TestParamInfo<ChallengeCase>& i) { return std::string(i.param.name); });

// A single final response and the state and reason the client must end in.
struct FinalCase {
    const char* name;
    std::string response;
    RvSipRegClientState state;
    RvSipRegClientStateChangeReason reason;
};

void PrintTo(const FinalCase& c, std::ostream* os) { *os << c.name; }

class KitFinal : public KitRegister, public ::testing::WithParamInterface<FinalCase> {};

// Two states are expected, REGISTERING and then the final one; the reason is read from the last
// event, which by then is that state change.
TEST_P(KitFinal, FinalResponseGivesItsState) {
    const FinalCase& fc = GetParam();
    int port = freeUdpPort();
    Sipp sipp;
    ASSERT_TRUE(sipp.start(port, {{{fc.response}}}));
    makeClient(port);
    ASSERT_TRUE(runUntil([&] { return rec.states().size() >= 2; }, 5));
    EXPECT_EQ(sipp.finish(5), 0);
    EXPECT_EQ(rec.states().back(), fc.state);
    EXPECT_EQ(rec.events.back().reason, fc.reason);
}

// A 401 whose only challenge is Basic leaves the client UNAUTHENTICATED with nothing the kit can
// answer.
INSTANTIATE_TEST_SUITE_P(
    Responses, KitFinal,
    ::testing::Values(
        FinalCase{"Forbidden", "403 Forbidden", RVSIP_REG_CLIENT_STATE_FAILED,
                  RVSIP_REG_CLIENT_REASON_RESPONSE_REQUEST_FAILURE_RECVD},
        FinalCase{"Unavailable", "503 Service Unavailable", RVSIP_REG_CLIENT_STATE_FAILED,
                  RVSIP_REG_CLIENT_REASON_RESPONSE_SERVER_FAILURE_RECVD},
        FinalCase{"Moved", "302 Moved Temporarily\nContact: <sip:elsewhere@127.0.0.1>", RVSIP_REG_CLIENT_STATE_REDIRECTED,
                  RVSIP_REG_CLIENT_REASON_RESPONSE_REDIRECTION_RECVD},
        FinalCase{"ChallengeWithoutDigest", "401 Unauthorized\nWWW-Authenticate: Basic realm=\"x\"",
                  RVSIP_REG_CLIENT_STATE_UNAUTHENTICATED, RVSIP_REG_CLIENT_REASON_RESPONSE_UNAUTHENTICATED_RECVD}),
    [](const ::testing::TestParamInfo<FinalCase>& i) { return std::string(i.param.name); });

// The expires parameter is a quoted date, not seconds, and the client still reaches REGISTERED.
TEST_F(KitRegister, ContactExpiresInDateFormIsReadAsGmtFields) {
    int port = freeUdpPort();
    Sipp sipp;
    ASSERT_TRUE(sipp.start(port, {{{"200 OK\n[last_Contact:];expires=\"Sat, 13 Nov 2032 23:29:07 GMT\""}}}));
    std::vector<int> fields;
    rec.onReceived = [&](RvSipRegClientHandle, RvSipMsgHandle m) {
        RvSipHeaderListElemHandle el = 0;
        RvSipContactHeaderHandle ct = RvSipMsgGetHeaderByType(m, RVSIP_HEADERTYPE_CONTACT, RVSIP_FIRST_HEADER, &el);
        RvSipExpiresHeaderHandle ex = 0;
        ASSERT_EQ(RvSipContactHeaderGetExpires(ct, &ex), RV_OK);
        ASSERT_EQ(RvSipExpiresHeaderGetFormat(ex), RVSIP_EXPIRES_FORMAT_DATE);
        RvSipDateHeaderHandle d = RvSipExpiresHeaderGetDateHandle(ex);
        // Read in the order year, month, day, hour, minute, second, weekday, matching the expected
        // vector below.
        fields = {RvSipDateHeaderGetYear(d),   RvSipDateHeaderGetMonth(d),  RvSipDateHeaderGetDay(d),
                  RvSipDateHeaderGetHour(d),   RvSipDateHeaderGetMinute(d), RvSipDateHeaderGetSecond(d),
                  RvSipDateHeaderGetWeekDay(d)};
        char host[128];
        RvUint32 len = 0;
        // The Contact's host must still parse after the date parameter that follows it.
        ASSERT_EQ(RvSipAddrUrlGetHost(RvSipContactHeaderGetAddrSpec(ct), host, sizeof host, &len), RV_OK);
        EXPECT_STREQ(host, "127.0.0.1");
    };
    makeClient(port);
    ASSERT_TRUE(runUntil([&] { return rec.hasState(RVSIP_REG_CLIENT_STATE_REGISTERED); }, 5));
    EXPECT_EQ(sipp.finish(5), 0);
    // Months count from 0 and weekdays from Sunday as 0: November is 10 and Saturday is 6.
    EXPECT_EQ(fields, (std::vector<int>{2032, 10, 13, 23, 29, 7, 6}));
}

// The client is terminated from inside the 403's received callback. The state the 403 would cause
// must then never be reported.
TEST_F(KitRegister, TerminateInsideMessageReceivedEndsReportsAtOnce) {
    int port = freeUdpPort();
    Sipp sipp;
    ASSERT_TRUE(sipp.start(port, {{{"403 Forbidden"}}}));
    rec.onReceived = [&](RvSipRegClientHandle h, RvSipMsgHandle) { EXPECT_EQ(RvSipRegClientTerminate(h), RV_OK); };
    RvSipRegClientHandle c = makeClient(port);
    ASSERT_TRUE(runUntil([&] { return rec.hasState(RVSIP_REG_CLIENT_STATE_TERMINATED); }, 5));
    EXPECT_EQ(sipp.finish(5), 0);
    // Three more short iterations give any late FAILED report a chance to arrive before the check.
    for (int i = 0; i < 3; ++i) selectOnce(100);
    // TERMINATED is the last report: no FAILED for the 403 being handled.
    EXPECT_EQ(rec.states(), (std::vector<int>{RVSIP_REG_CLIENT_STATE_REGISTERING, RVSIP_REG_CLIENT_STATE_TERMINATED}));
    // The handle is stale now: every operation gives a status, none crashes.
    RvSipRegClientState st;
    // The terminated client's handle must be refused by status code rather than reused.
    EXPECT_EQ(RvSipRegClientGetCurrentState(c, &st), RV_ERROR_INVALID_HANDLE);
    EXPECT_EQ(RvSipRegClientRegister(c), RV_ERROR_INVALID_HANDLE);
    EXPECT_EQ(RvSipRegClientTerminate(c), RV_ERROR_INVALID_HANDLE);
}

// Auth gate that always refuses, so the kit must never add credentials of its own.
RvBool noOwnCredentials() { return RV_FALSE; }

TEST_F(KitRegister, ClosedAuthGateKeepsTheKitsCredentialsOut) {
    ASSERT_EQ(RvSipRegClientMgrSetAuthGate(regMgr, noOwnCredentials), RV_OK);
    int port = freeUdpPort();
    Sipp sipp;
    std::string challenge = "401 Unauthorized\nWWW-Authenticate: Digest realm=\"kit.test\", nonce=\"n\"";
    // Two unchecked challenges: the first REGISTER and the resubmitted one are each refused.
    ASSERT_TRUE(sipp.start(port, {{{challenge}}, {{challenge}}}));
    RvSipRegClientHandle c = makeClient(port);
    ASSERT_TRUE(runUntil([&] { return rec.hasState(RVSIP_REG_CLIENT_STATE_UNAUTHENTICATED); }, 5));
    ASSERT_EQ(RvSipRegClientRegister(c), RV_OK);
    // Four states: REGISTERING, UNAUTHENTICATED, REGISTERING, UNAUTHENTICATED.
    ASSERT_TRUE(runUntil([&] { return rec.states().size() >= 4; }, 5));
    EXPECT_EQ(sipp.finish(5), 0);
    ASSERT_EQ(rec.sentTexts.size(), 2u);
    // The substring also matches Proxy-Authorization, so neither credentials header may appear.
    for (auto& t : rec.sentTexts) EXPECT_EQ(t.find("Authorization"), std::string::npos) << t;
    EXPECT_EQ(rec.states().back(), RVSIP_REG_CLIENT_STATE_UNAUTHENTICATED);
}

// RvSipRegClientRegister from a thread that runs no select loop must send right away, not when the
// main thread's select wait ends.
TEST_F(KitRegister, RegisterFromAnotherThreadGoesOutInThatCallNotAfterTheWait) {
    int port = freeUdpPort();
    Sipp sipp;
    ASSERT_TRUE(sipp.start(port, {{{kOk}}, {{kOk}}}));
    RvSipRegClientHandle c = makeClient(port);
    ASSERT_TRUE(runUntil([&] { return rec.hasState(RVSIP_REG_CLIENT_STATE_REGISTERED); }, 5));
    ASSERT_EQ(rec.sentTexts.size(), 1u);
    std::thread caller([&] { EXPECT_EQ(RvSipRegClientRegister(c), RV_OK); });
    // Nothing has run the select loop since the join, so the second text can only come from inside
    // the call.
    caller.join();
    // The REGISTER left inside the call; its answer is served by the next select iteration.
    EXPECT_EQ(rec.sentTexts.size(), 2u);
    EXPECT_EQ(rec.states().back(), RVSIP_REG_CLIENT_STATE_REGISTERING);
    // While this REGISTER is outstanding a second one is refused.
    EXPECT_EQ(RvSipRegClientRegister(c), RV_ERROR_ILLEGAL_ACTION);  // one REGISTER at a time
    ASSERT_TRUE(runUntil([&] { return rec.states().size() >= 4; }, 5));
    EXPECT_EQ(rec.states().back(), RVSIP_REG_CLIENT_STATE_REGISTERED);
    EXPECT_EQ(sipp.finish(5), 0);
}

// Each client operation is tried on a terminated handle, a zero handle and a handle of another
// kind. Each must give RV_ERROR_INVALID_HANDLE.
TEST_F(KitRegister, StaleAndNullHandlesGiveStatusCodes) {
    struct Probe {
        const char* name;
        std::function<RvStatus(RvSipRegClientHandle)> op;
    };
    // A client that was created and never made, then terminated, so its handle is stale.
    RvSipRegClientHandle stale = 0;
    ASSERT_EQ(RvSipRegClientMgrCreateRegClient(regMgr, nullptr, &stale), RV_OK);
    ASSERT_EQ(RvSipRegClientTerminate(stale), RV_OK);
    std::vector<Probe> probes = {
        {"Register", [](RvSipRegClientHandle h) { return RvSipRegClientRegister(h); }},
        {"Authenticate", [](RvSipRegClientHandle h) { return RvSipRegClientAuthenticate(h); }},
        {"Terminate", [](RvSipRegClientHandle h) { return RvSipRegClientTerminate(h); }},
        {"Make", [](RvSipRegClientHandle h) { return RvSipRegClientMake(h, "From:<sip:a@b>", nullptr, "sip:b", nullptr); }},
        {"SetRegistrar", [](RvSipRegClientHandle h) { return RvSipRegClientSetRegistrar(h, 0); }},
        {"NewAddress",
         [](RvSipRegClientHandle h) {
             RvSipAddressHandle a;
             return RvSipRegClientGetNewAddressHandle(h, RVSIP_ADDRTYPE_URL, &a);
         }},
        {"CSeq",
         [](RvSipRegClientHandle h) {
             RvInt32 s;
             return RvSipRegClientGetCSeqStep(h, &s);
         }},
    };
    for (auto& p : probes) {
        EXPECT_EQ(p.op(stale), RV_ERROR_INVALID_HANDLE) << p.name;
        EXPECT_EQ(p.op(0), RV_ERROR_INVALID_HANDLE) << p.name;
        // A handle of another kind (the manager) is refused too.
        EXPECT_EQ(p.op(regMgr), RV_ERROR_INVALID_HANDLE) << p.name;
    }
    // Message, header and address operations on null and stale handles.
    EXPECT_EQ(RvSipMsgGetMsgType(0), RVSIP_MSG_UNDEFINED);
    // A register client handle passed as a message is refused too, with status -1.
    EXPECT_EQ(RvSipMsgGetStatusCode(stale), -1);
    EXPECT_EQ(RvSipMsgGetHeaderByType(0, RVSIP_HEADERTYPE_CONTACT, RVSIP_FIRST_HEADER, nullptr), 0u);
    EXPECT_EQ(RvSipOtherHeaderSetValue(0, "x"), RV_ERROR_INVALID_HANDLE);
    EXPECT_EQ(RvSipAddrUrlSetUser(0, "x"), RV_ERROR_INVALID_HANDLE);
    // Set to non-zero first, so the check below shows the output is zeroed on failure.
    RvSipRegClientMgrHandle none = 1;
    EXPECT_EQ(RvSipStackGetRegClientMgrHandle(0, &none), RV_ERROR_INVALID_HANDLE);
    EXPECT_EQ(none, 0u);
    RvSipRegClientEvHandlers ev{};
    EXPECT_EQ(RvSipRegClientMgrSetEvHandlers(stale, &ev, sizeof ev), RV_ERROR_INVALID_HANDLE);
    // A valid manager with no handler table gives a null-pointer status rather than a handle
    // error.
    EXPECT_EQ(RvSipRegClientMgrSetEvHandlers(regMgr, nullptr, sizeof ev), RV_ERROR_NULLPTR);
}

// UDP is the only transport accepted. Known other transports are NOTSUPPORTED, while UNDEFINED and
// OTHER are bad parameters.
TEST_F(KitRegister, OutboundTransportsOtherThanUdpAreNotSupported) {
    RvSipRegClientHandle c = 0;
    ASSERT_EQ(RvSipRegClientMgrCreateRegClient(regMgr, nullptr, &c), RV_OK);
    const struct {
        RvSipTransport transport;
        RvStatus expected;
    } cases[] = {
        {RVSIP_TRANSPORT_UDP, RV_OK},
        {RVSIP_TRANSPORT_TCP, RV_ERROR_NOTSUPPORTED},
        {RVSIP_TRANSPORT_SCTP, RV_ERROR_NOTSUPPORTED},
        {RVSIP_TRANSPORT_TLS, RV_ERROR_NOTSUPPORTED},
        {RVSIP_TRANSPORT_UNDEFINED, RV_ERROR_BADPARAM},  // no transport at all
        {RVSIP_TRANSPORT_OTHER, RV_ERROR_BADPARAM},
    };
    for (const auto& k : cases) EXPECT_EQ(RvSipRegClientSetOutboundTransport(c, k.transport), k.expected) << k.transport;
    // After termination, even an otherwise supported call is refused for the handle.
    ASSERT_EQ(RvSipRegClientTerminate(c), RV_OK);
    EXPECT_EQ(RvSipRegClientSetOutboundTransport(c, RVSIP_TRANSPORT_TCP), RV_ERROR_INVALID_HANDLE);
}

// Only one stack may exist at a time, and destroying it makes the stack handle, its manager, its
// clients and the thread's select engine unusable.
TEST_F(KitRegister, StaleStackHandleAfterDestructAndSecondStackRefused) {
    RvSipStackCfg cfg;
    RvSipStackInitCfg(sizeof cfg, &cfg);
    cfg.localUdpPort = 0;
    RvSipStackHandle second = 0;
    EXPECT_EQ(RvSipStackConstruct(sizeof cfg, &cfg, &second), RV_ERROR_ILLEGAL_ACTION);
    // A size other than sizeof(RvSipStackCfg) is refused.
    EXPECT_EQ(RvSipStackConstruct(100, &cfg, &second), RV_ERROR_BADPARAM);
    RvSipRegClientHandle c = 0;
    ASSERT_EQ(RvSipRegClientMgrCreateRegClient(regMgr, nullptr, &c), RV_OK);
    ASSERT_EQ(RvSipStackDestruct(stack), RV_OK);
    EXPECT_EQ(RvSipStackDestruct(stack), RV_ERROR_INVALID_HANDLE);
    EXPECT_EQ(RvSipRegClientRegister(c), RV_ERROR_INVALID_HANDLE);
    RvSipRegClientHandle c2 = 0;
    EXPECT_EQ(RvSipRegClientMgrCreateRegClient(regMgr, nullptr, &c2), RV_ERROR_INVALID_HANDLE);
    RvSelectEngine* e = nullptr;
    // After destruction this thread has no select engine, so selectOnce would return at once.
    EXPECT_EQ(RvSelectGetThreadEngine(&e), RV_ERROR_UNKNOWN);
    // Build again so that TearDown has a stack to destroy.
    ASSERT_EQ(RvSipStackConstruct(sizeof cfg, &cfg, &stack), RV_OK);
}

// A registrar that never answers: RFC 3261 Timer E retransmissions (T1 doubling up to T2), then
// FAILED when Timer F (64*T1) fires, each late by at most one select wait.
TEST_F(KitRegister, HostileResponsesAreDroppedAndTheGoodOneTaken) {
    // A status code that is not three digits from 100 to 699, and a response with two Vias, are
    // discarded; the proper answer after them ends the request.
    for (const char* bad : {"2000 OK", "20 OK", "099 Low", "700 High", "-200 OK", "200 OK\r\nVia: SIP/2.0/UDP 10.9.9.9;branch=z9hG4bKx"}) {
        // Names the bad status in any failure from this pass of the loop.
        SCOPED_TRACE(bad);
        // Reassigned in place, so g_rec still points at it and t0 restarts for this pass.
        rec = Recorder{};
        int peerPort = 0;
        // A plain socket stands in for the registrar, so the test writes every byte of the answers
        // itself.
        int fd = boundUdpSocket(peerPort);
        ASSERT_GE(fd, 0);
        RvSipRegClientHandle c = makeClient(peerPort);
        char buf[4096];
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        // Blocks until the REGISTER arrives. It is already queued, because Make sends it.
        ssize_t n = recvfrom(fd, buf, sizeof buf - 1, 0, reinterpret_cast<sockaddr*>(&from), &fl);
        ASSERT_GT(n, 0);
        std::string req(buf, static_cast<size_t>(n));
        std::string common;
        // Copies the request's Via, From, To, Call-ID and CSeq so each answer matches the
        // transaction.
        for (const char* h : {"Via", "From", "To", "Call-ID", "CSeq"}) common += std::string(h) + ": " + field(req, h) + "\r\n";
        // Each bad answer and then a valid 403 go out as separate datagrams. The last bad one
        // carries a second Via inside its status text, before the copied one.
        for (std::string status : {std::string(bad), std::string("403 Forbidden")}) {
            std::string resp = "SIP/2.0 " + status + "\r\n" + common + "Content-Length: 0\r\n\r\n";
            sendto(fd, resp.data(), resp.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
        }
        ASSERT_TRUE(runUntil([&] { return rec.hasState(RVSIP_REG_CLIENT_STATE_FAILED); }, 5));
        std::vector<int> received;
        for (auto& e : rec.events)
            if (e.what == "recv") received.push_back(e.value);
        // Only the 403 may reach the application; every malformed one is dropped unreported.
        EXPECT_EQ(received, std::vector<int>{403});
        RvSipRegClientTerminate(c);
        close(fd);
    }
}

// A 423 with Min-Expires 3600 must lead to a new REGISTER asking for 3600 within the same binding,
// without reporting FAILED.
TEST_F(KitRegister, TooBriefIntervalRegistersAgainWithMinExpires) {
    int port = freeUdpPort();
    Sipp sipp;
    ASSERT_TRUE(sipp.start(port, {{{"423 Interval Too Brief\nMin-Expires: 3600"}}, {{kOk}}}));
    makeClient(port, 60);
    ASSERT_TRUE(runUntil([&] { return rec.hasState(RVSIP_REG_CLIENT_STATE_REGISTERED); }, 5));
    EXPECT_EQ(sipp.finish(5), 0);
    EXPECT_FALSE(rec.hasState(RVSIP_REG_CLIENT_STATE_FAILED));
    ASSERT_EQ(rec.sentTexts.size(), 2u);
    EXPECT_EQ(field(rec.sentTexts[0], "Expires"), "60");
    EXPECT_EQ(field(rec.sentTexts[1], "Expires"), "3600");
    expectOneBinding(rec.sentTexts);
}

// A second client to the same registrar keeps the first one's Call-ID and From and goes on with
// CSeq 2, but uses a new branch.
TEST_F(KitRegister, NewClientForTheSameRegistrarContinuesTheBinding) {
    int port = freeUdpPort();
    Sipp sipp;
    ASSERT_TRUE(sipp.start(port, {{{kOk}}, {{kOk}}}));
    RvSipRegClientHandle first = makeClient(port);
    ASSERT_TRUE(runUntil([&] { return rec.hasState(RVSIP_REG_CLIENT_STATE_REGISTERED); }, 5));
    ASSERT_EQ(RvSipRegClientTerminate(first), RV_OK);
    // Events are cleared so the wait below needs the second client's REGISTERED; sentTexts keep
    // both REGISTERs.
    rec.events.clear();
    makeClient(port);
    ASSERT_TRUE(runUntil([&] { return rec.hasState(RVSIP_REG_CLIENT_STATE_REGISTERED); }, 5));
    EXPECT_EQ(sipp.finish(5), 0);
    ASSERT_EQ(rec.sentTexts.size(), 2u);
    EXPECT_EQ(field(rec.sentTexts[1], "Call-ID"), field(rec.sentTexts[0], "Call-ID"));
    EXPECT_EQ(field(rec.sentTexts[1], "From"), field(rec.sentTexts[0], "From"));
    EXPECT_EQ(field(rec.sentTexts[0], "CSeq"), "1 REGISTER");
    EXPECT_EQ(field(rec.sentTexts[1], "CSeq"), "2 REGISTER");
    EXPECT_NE(field(rec.sentTexts[1], "Via"), field(rec.sentTexts[0], "Via"));  // a branch of its own
}

// ".invalid" never resolves, so the failure shows up as states reported within Make, which itself
// still returns RV_OK, with nothing sent.
TEST_F(KitRegister, UnresolvableRegistrarIsAFailedStateNotAFailedCall) {
    RvSipRegClientHandle c = 0;
    ASSERT_EQ(RvSipRegClientMgrCreateRegClient(regMgr, this, &c), RV_OK);
    ASSERT_EQ(RvSipRegClientSetOutboundHostName(c, "no-such-registrar.invalid", 5060), RV_OK);
    EXPECT_EQ(RvSipRegClientMake(c, "From:<sip:1000@kit.test>", "To:<sip:1000@kit.test>", "sip:kit.test", nullptr),
              RV_OK);
    // Checked right after Make without any select iteration, so both reports come from inside that
    // call.
    EXPECT_EQ(rec.states(),
              (std::vector<int>{RVSIP_REG_CLIENT_STATE_REGISTERING, RVSIP_REG_CLIENT_STATE_FAILED}));
    EXPECT_EQ(rec.events.back().reason, RVSIP_REG_CLIENT_REASON_NETWORK_ERROR);
    EXPECT_TRUE(rec.sentTexts.empty());
}

TEST_F(KitRegister, OwnRequestSentToItselfIsNotAnswered) {
    // A registrar address that is the telephone's own: its REGISTER comes back to it, and the kit
    // neither answers it (no 501 to itself) nor reports anything but the REGISTER under way.
    makeClient(ownPort);
    // A predicate that never holds just runs the select loop for 1.2 s, long enough for the
    // request to loop back and for the first retransmission.
    runUntil([] { return false; }, 1.2);
    EXPECT_EQ(rec.states(), std::vector<int>{RVSIP_REG_CLIENT_STATE_REGISTERING});
    for (auto& e : rec.events) EXPECT_NE(e.what, "recv");
}

// After termination, the client's pending retransmissions must never go out.
TEST_F(KitRegister, TerminatedWhileUnansweredSendsNothingMore) {
    int peerPort = 0;
    int fd = boundUdpSocket(peerPort);
    ASSERT_GE(fd, 0);
    RvSipRegClientHandle c = makeClient(peerPort);
    char buf[4096];
    // Waits up to 1 s for the first REGISTER to arrive.
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    ASSERT_GT(recv(fd, buf, sizeof buf, 0), 0);  // the REGISTER
    ASSERT_EQ(RvSipRegClientTerminate(c), RV_OK);
    // Its retransmissions would come after 0.5 s and 1.5 s.
    runUntil([] { return false; }, 2.2);
    // A zero-timeout poll returns 0 only if no datagram is queued.
    EXPECT_EQ(poll(&p, 1, 0), 0) << "a REGISTER of the ended client went out";
    close(fd);
}

// A peer that never answers records when each REGISTER arrives. The gaps must double from 0.5 s to
// a 4 s cap, and FAILED with a transaction timeout must come 32 s (64 times 0.5 s) after the first
// send.
TEST_F(KitRegister, NoAnswerRetransmitsOnTimerEThenFailsOnTimerF) {
    int peerPort = 0;
    int fd = boundUdpSocket(peerPort);
    ASSERT_GE(fd, 0);
    std::mutex mu;
    std::vector<double> arrivals;
    // Polls with a 100 ms timeout so the thread sees stop soon after it is set.
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        char buf[4096];
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0 && recv(fd, buf, sizeof buf, 0) > 0) {
                std::lock_guard<std::mutex> g(mu);
                // Arrival times are taken on the peer's side and measured from the same t0 as the
                // events.
                arrivals.push_back(rec.now());
            }
        }
    });
    // The application ends the failed client inside its report, as the adapter does: the transaction
    // that timed out is dropped inside its own timeout (and freed once).
    rec.onState = [](RvSipRegClientHandle h, RvSipRegClientState st) {
        if (st == RVSIP_REG_CLIENT_STATE_FAILED) {
            EXPECT_EQ(RvSipRegClientTerminate(h), RV_OK);
        }
    };
    makeClient(peerPort);
    bool failed = runUntil([&] { return rec.hasState(RVSIP_REG_CLIENT_STATE_FAILED); }, 40);
    // Runs the loop briefly after FAILED, so a double free or a late send would show before the
    // check.
    runUntil([] { return false; }, 0.6);  // the transaction layer's turn after the timeout
    stop = true;
    peer.join();
    close(fd);
    ASSERT_TRUE(failed);
    std::lock_guard<std::mutex> g(mu);
    // With gaps of 0.5, 1, 2 and then 4 s, eleven sends fall within 32 s (the last at 31.5 s);
    // eight allows for late ones.
    ASSERT_GE(arrivals.size(), 8u);
    // One 0.5 s select wait and up to 0.5 s of scheduling on a loaded machine: still far from the next
    // doubling. A retransmission that the peer sees late shortens the gap after it by as much.
    const double lateness = 1.0;
    double expected = 0.5;
    for (size_t i = 1; i < arrivals.size(); ++i) {
        double gap = arrivals[i] - arrivals[i - 1];
        // 0.15 s of slack below, because a send seen late makes the gap after it look shorter.
        EXPECT_GE(gap, expected - 0.15) << "retransmission " << i;
        EXPECT_LE(gap, expected + lateness) << "retransmission " << i;
        expected = std::min(expected * 2, 4.0);
    }
    // FAILED was asserted above, so the search always finds an event.
    const Event& failure = *std::find_if(rec.events.begin(), rec.events.end(), [](const Event& e) {
        return e.what == "state" && e.value == RVSIP_REG_CLIENT_STATE_FAILED;
    });
    double failedAt = failure.at - arrivals.front();
    EXPECT_EQ(failure.reason, RVSIP_REG_CLIENT_REASON_TRANSACTION_TIMEOUT);
    EXPECT_GE(failedAt, 32.0 - 0.05);
    EXPECT_LE(failedAt, 32.0 + lateness);
    // No retransmission may go out after Timer F has fired.
    EXPECT_LE(arrivals.back() - arrivals.front(), 32.0);
}

}  // namespace
