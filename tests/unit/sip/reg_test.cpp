// The register client's handlers, the registration supervisor and the bring-up against a scripted
// kit: responses and their reports, placeholder number, expiry, retries, de-registration, Digest.
#include <gtest/gtest.h>

#include <cstring>

#include "MD5.h"
#include "Qel_app.h"
#include "Qel_seli.h"
#include "fake_kit.h"
#include "sip2main.h"
#include "sipmain.h"

namespace {

// Local address of the device under test, used as the stack's own UDP address and as the default
// Contact host in responses; a Contact on another host is not treated as the device's own binding,
// as ExpiryFromTheOwnContact shows.
constexpr const char *kIp = "10.0.0.2";

// Wraps SIP_Init with fixed registrar, proxy and local addresses so each test varies only the
// number, the auth flag, the expiry, the registrar port and the stored Authorization parts;
// callers assert that it returns 0.
int init(const char *tel = "1001", uint8_t authFlag = 0, uint32_t expire = 150, uint32_t regPort = 5060,
         const char *user = "", const char *realm = "", const char *nonce = "", const char *resp = "")
{
    return SIP_Init("10.0.0.1", regPort, "10.0.0.1", regPort, kIp, 5060, kIp, 8004, 18, 0, 8, -1, "G729A", "PCMU",
                    "PCMA", "", tel, expire, "1212", "7315", "HW", "FW", "SW", authFlag, user, realm, nonce, resp);
}

// The adapter keeps its state in globals, so the fixture resets the fake kit and every global a
// test touches before each case; loops that run several cases call SetUp and SIP_Destruct
// themselves for each one.
class Reg : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake is reset first, so the globals cleared below start against an empty call record
        // and a fresh clock.
        fake::reset();
        regFlag = 0;
        gSystemModel = 0;
        s_registrationMode = 1;
        auth_flag = 0;
        memset(g_authUserName, 0, sizeof g_authUserName);
        memset(g_authRealm, 0, sizeof g_authRealm);
        memset(g_authNonce, 0, sizeof g_authNonce);
        memset(g_authResponse, 0, sizeof g_authResponse);
        g_regFailRespCount = 0;
        g_linkStatus = 0;
        // The register client's gate is reset last, so REG_Client starts each case from the same
        // state however the previous case ended.
        REG_ClientResetGate();
    }
    // SIP_Destruct is allowed to run again after a test has already destroyed the stack;
    // DestructForgetsTheStack shows that a second call returns 0.
    void TearDown() override { SIP_Destruct(); }

    // Builds a 200 from the given From user with a single Contact; by default the Contact is the
    // device's own host with delta -1 and date 0, so the response carries no expiry of its own.
    fake::Msg ok(const char *fromUser = "1001", fake::Contact c = {kIp, -1, 0})
    {
        fake::Msg m;
        m.code = 200;
        m.fromUser = fromUser;
        m.contacts.push_back(c);
        return m;
    }
    // A bare final response that carries only its status code, with no From and no Contact.
    fake::Msg code(int16_t c)
    {
        fake::Msg m;
        m.code = c;
        return m;
    }
    // One supervisor turn at the fake clock plus `advance` seconds.
    void turn(time_t advance = 0)
    {
        fake::core.now += advance;
        // REG_Client(1) is the call every turn uses, both here and in the tests that call it
        // directly.
        REG_Client(1);
    }
};

TEST_F(Reg, BringUpBuildsStackAndSendsFirstRegister)
{
    ASSERT_EQ(init("1001", 0, 0), 0);
    EXPECT_EQ(fake::kit.cfg.maxCallLegs, 10);
    EXPECT_EQ(fake::kit.cfg.maxTransactions, 30);
    EXPECT_EQ(fake::kit.cfg.maxRegClients, 10);
    EXPECT_EQ(fake::kit.cfg.generalLingerTimer, 1000);
    EXPECT_EQ(fake::kit.cfg.localUdpPort, 5060);
    EXPECT_STREQ(fake::kit.cfg.localUdpAddress, kIp);
    // The recorded make arguments are joined with '|': From and To both carry the number at the
    // registrar host, then the request URI, then a Contact at the local address.
    EXPECT_EQ(fake::kit.makeArgs,
              "From:<sip:1001@10.0.0.1>|To:<sip:1001@10.0.0.1>|sip:10.0.0.1|Contact:<sip:1001@10.0.0.2>");
    EXPECT_EQ(fake::count("Expires 150"), 1); // a configured expiry of 0 asks for 150
    EXPECT_EQ(fake::count("OutboundAddress 10.0.0.1:5060"), 1);
    // The flag is still set because no 200 has arrived yet;
    // EndedClientIsRecreatedAfterRetryTimeEvenBeforeAFirstRegistration depends on the same state.
    EXPECT_EQ(g_regNeverRegistered, 1);
    ASSERT_NE(fake::kit.auth.pfnMD5AuthenticationHandler, nullptr);
    ASSERT_NE(fake::kit.reg.pfnMsgReceivedEvHandler, nullptr);
}

TEST_F(Reg, PaModeBuildsNoStack)
{
    // In registration mode 2 SIP_Init makes no kit call at all, yet it still stores the auth flag
    // and realm it was given.
    s_registrationMode = 2;
    ASSERT_EQ(init("1001", 1, 150, 5060, "u", "r", "n", "x"), 0);
    EXPECT_TRUE(fake::kit.calls.empty());
    EXPECT_FALSE(AppStackUp());
    EXPECT_EQ(auth_flag, 1);
    EXPECT_STREQ(g_authRealm, "r");
}

TEST_F(Reg, PortDefaultsBySystemModel)
{
    // Each case passes 0 for the registrar and proxy ports and a chosen SIP port. Model 1 keeps
    // the SIP port of 5080 it was given; model 5 drops it for 5060 and maps the media port of 8000
    // to 9000; model 2 defaults the registrar to 5080 and an unset SIP port to 5060.
    const struct {
        uint8_t model;
        uint32_t sipPortArg;
        int32_t regPort, sipPort, rtpPort;
    } cases[] = {{1, 5080, 5060, 5080, 8004}, {5, 5080, 5060, 5060, 9000}, {2, 0, 5080, 5060, 8004}};
    for (const auto &c : cases) {
        fake::reset();
        gSystemModel = c.model;
        // Only model 5 receives an explicit media port of 8000; the other models pass 0 and get
        // 8004.
        ASSERT_EQ(SIP_Init("10.0.0.1", 0, "10.0.0.1", 0, kIp, c.sipPortArg, kIp, c.model == 5 ? 8000 : 0, 18, 0, 8,
                           -1, "", "", "", "", "1001", 150, "1212", "7315", "", "", "", 0, "", "", "", ""),
                  0);
        EXPECT_EQ(g_pCfg->registrar_port, c.regPort) << int(c.model);
        EXPECT_EQ(g_pCfg->proxy_port, c.regPort) << int(c.model);
        EXPECT_EQ(g_pCfg->sip_port, c.sipPort) << int(c.model);
        EXPECT_EQ(g_pCfg->rtp_port, c.rtpPort) << int(c.model);
        // Each case brings the stack up from scratch, so the stack is destroyed here before the
        // next model is tried.
        SIP_Destruct();
    }
}

TEST_F(Reg, IncompleteStoredAuthorizationIsNeverValid)
{
    // The stored nonce is empty, so the Authorization is incomplete and auth_flag must stay 0 even
    // though authFlag 1 was passed.
    ASSERT_EQ(init("1001", 1, 150, 5060, "1212", "realm", "", "resp"), 0);
    EXPECT_EQ(auth_flag, 0);
    // With false the kit adds no Authorization of its own, so any entry in auths could only come
    // from the stored values.
    const fake::Msg sent = fake::sendRegister("1001", false);
    EXPECT_TRUE(sent.auths.empty());
}

TEST_F(Reg, ResponseSequences)
{
    // Each sequence of final responses: what the MMI is told and whether the kit client ends.
    const struct {
        std::vector<int16_t> codes;
        int ok, err;
        bool ended;
        int authenticate;
    } cases[] = {
        {{100, 200}, 1, 0, false, 0},      // a provisional answer changes nothing
        {{401, 200}, 1, 0, false, 1},      // one challenge, answered by the kit
        {{407, 200}, 1, 0, false, 1},      // proxy challenge like 401
        {{401, 401}, 0, 1, true, 1},       // the second challenge in a row gives up
        {{407, 407}, 0, 1, true, 1},
        {{409}, 0, 1, true, 0},
        {{500}, 0, 1, true, 0},
        {{403}, 0, 1, true, 0},            // refused: reported once and ended
        {{423}, 0, 1, true, 0},            // 423 the kit could not answer: failed state
        {{503}, 0, 1, true, 0},            // failed state: reported and ended
    };
    for (const auto &c : cases) {
        // SetUp is run by hand because every case needs fresh globals and a fresh fake inside this
        // single test.
        SetUp();
        ASSERT_EQ(init(), 0);
        for (int16_t code : c.codes) {
            // Stops feeding responses once the kit client has ended, so no response reaches a
            // client that is gone.
            if (!fake::kit.live)
                break;
            // this->code is needed here because the loop variable named code hides the member
            // function.
            fake::respond(code == 200 ? ok() : this->code(code));
        }
        // Labels failure output with the sequence, for example "401 401 ".
        std::string seq;
        for (auto code : c.codes)
            seq += std::to_string(code) + " ";
        EXPECT_EQ(fake::core.okCount, c.ok) << seq;
        EXPECT_EQ(fake::core.errCount, c.err) << seq;
        EXPECT_EQ(fake::kit.live == 0, c.ended) << seq;
        EXPECT_EQ(fake::count("Authenticate"), c.authenticate) << seq;
        if (c.ok) {
            EXPECT_EQ(g_regFailRespCount, 0) << seq;
            EXPECT_EQ(regFlag, 1) << seq;
            EXPECT_EQ(g_pAppReg->registered, 1u) << seq;
        }
        if (c.ended) {
            EXPECT_EQ(g_pAppReg->eState, RVSIP_REG_CLIENT_STATE_TERMINATED) << seq;
        }
        SIP_Destruct();
    }
}

TEST_F(Reg, YrbSystemNeverAuthenticates)
{
    // With system model 5 the REGISTER carries no Authorization even when the kit offers one, and
    // a 401 goes unanswered: the client stays unauthenticated instead of being terminated.
    gSystemModel = 5;
    ASSERT_EQ(init(), 0);
    EXPECT_TRUE(fake::sendRegister("1001", true).auths.empty());
    fake::respond(code(401));
    EXPECT_EQ(fake::count("Authenticate"), 0);
    EXPECT_EQ(g_pAppReg->eState, RVSIP_REG_CLIENT_STATE_UNAUTHENTICATED);
}

TEST_F(Reg, PlaceholderNumberIsLearnedItsBindingRemovedAndTheRealNumberRegistered)
{
    ASSERT_EQ(init(AppPlaceholderNumber()), 0);
    strcpy(g_authUserName, "1212");
    // The 200's From user differs from the placeholder, so the adapter takes 2001 as its own
    // number and reports it.
    fake::respond(ok("2001"));
    EXPECT_STREQ(g_pCfg->my_tel_number, "2001");
    EXPECT_EQ(fake::core.okCount, 2); // the learned number, then the registered state
    EXPECT_EQ(fake::core.okTel, "2001");
    // The placeholder's binding is removed first: Expires 0, To and From still the placeholder.
    EXPECT_EQ(fake::count("Sent 0"), 1);
    // The de-registration still goes out under the placeholder's To, which removes the old binding
    // and not the new one.
    EXPECT_EQ(fake::sendRegister(AppPlaceholderNumber(), true).toUser, AppPlaceholderNumber());
    fake::respond(ok(AppPlaceholderNumber()));
    EXPECT_EQ(fake::kit.live, 0u); // that client ends, unreported
    EXPECT_EQ(fake::core.okCount, 2);
    EXPECT_EQ(fake::core.errCount, 0);
    // The supervisor's next turn registers the real number with a new client.
    REG_Client(1);
    EXPECT_EQ(fake::count("Make"), 2);
    EXPECT_NE(fake::kit.makeArgs.find("<sip:2001@"), std::string::npos) << fake::kit.makeArgs;
    // The new client's make arguments must no longer carry these digits anywhere.
    EXPECT_EQ(fake::kit.makeArgs.find("0000"), std::string::npos) << fake::kit.makeArgs;
}

TEST_F(Reg, OnlyAPlainNumberIsLearnedFromTheRegistrar)
{
    const struct {
        const char *from;
        bool learned;
    } cases[] = {{"2001", true}, {"+4930123", true}, {"2001\r\nX: y", false}, {"20 01", false},
                 {"alice", false}, {"+", false}, {"12345678901234567890123456789012", false}};
    for (const auto &c : cases) {
        SetUp();
        ASSERT_EQ(init(AppPlaceholderNumber()), 0);
        fake::respond(ok(c.from));
        EXPECT_STREQ(g_pCfg->my_tel_number, c.learned ? c.from : AppPlaceholderNumber()) << c.from;
        // A learned number adds one report ahead of the registered one, so 2 reports come in place
        // of 1.
        EXPECT_EQ(fake::core.okCount, c.learned ? 2 : 1) << c.from;
        SIP_Destruct();
    }
}

TEST_F(Reg, RefusalIsReportedOnceAndRetriedWithADoublingBackoff)
{
    ASSERT_EQ(init(), 0);
    const time_t t0 = fake::core.now;
    // This turn falls inside the first REGISTER, so it only records the time and creates nothing.
    REG_Client(1); // a turn while the first REGISTER is under way
    time_t made = t0;
    // The wait starts at 10 s and doubles after each refusal, capped at 1800: 10, 20, 40, 80, 160,
    // 320, 640, 1280, then 1800 twice, because 2560 exceeds the cap.
    int32_t expectWait = 10;
    for (int refusal = 0; refusal < 10; ++refusal) {
        fake::respond(code(403));
        ASSERT_EQ(fake::kit.live, 0u);
        const int creates = fake::count("Create");
        // One second short of the wait, the turn must not create a client.
        fake::core.now = made + expectWait - 1;
        REG_Client(1);
        EXPECT_EQ(fake::count("Create"), creates) << "refusal " << refusal;
        // At exactly the wait a new client is created, and the next wait is measured from this
        // moment.
        fake::core.now = made + expectWait;
        REG_Client(1);
        ASSERT_EQ(fake::count("Create"), creates + 1) << "refusal " << refusal;
        made = fake::core.now;
        expectWait = expectWait * 2 > 1800 ? 1800 : expectWait * 2;
    }
    EXPECT_EQ(fake::core.errCount, 1); // reported once
    // A registration resets both: the next refusal is reported again and retried after retry_after.
    fake::respond(ok());
    // The test forces the kit and the adapter back to idle and unregistered by hand, so that the
    // following turn sends a fresh REGISTER that the 404 can answer.
    fake::kit.state = RVSIP_REG_CLIENT_STATE_IDLE;
    g_pAppReg->registered = 0;
    g_pAppReg->eState = RVSIP_REG_CLIENT_STATE_IDLE;
    fake::core.now += 1;
    REG_Client(1);
    fake::respond(code(404));
    EXPECT_EQ(fake::core.errCount, 2);
    // The successful registration has reset the backoff to its first step of 10 s.
    EXPECT_EQ(AppRegRetryDelay(g_pAppReg), 10);
}

TEST_F(Reg, TooBriefIntervalTakesTheRegistrarsMinimum)
{
    ASSERT_EQ(init(), 0);
    fake::Msg m = code(423);
    m.minExpires = 3600;
    // The kit registers again itself; the adapter only notes the raised expiry.
    fake::kit.reg.pfnMsgReceivedEvHandler(fake::kit.live, fake::kit.liveApp, fake::addMsg(m));
    EXPECT_EQ(g_pAppReg->expires, 3600);
    EXPECT_NE(fake::kit.live, 0u);
    EXPECT_EQ(fake::core.errCount, 0);
}

TEST_F(Reg, GivenUpRefreshClearsTheRegisteredWord)
{
    ASSERT_EQ(init(), 0);
    fake::respond(ok());
    ASSERT_EQ(g_pAppReg->registered, 1u);
    regFlag = 1;
    // The fake fails the next three Register calls.
    fake::kit.registerFailures = 3;
    for (int i = 0; i < 3; ++i) {
        // Each turn is 1000 s apart, far past half of the 150 s expiry, so every turn tries a
        // refresh that then fails.
        fake::core.now += 1000;
        REG_Client(1);
    }
    EXPECT_EQ(g_pAppReg->registered, 0u);
    EXPECT_EQ(g_pAppReg->eState, RVSIP_REG_CLIENT_STATE_TERMINATED);
    // The next turn replaces it at once, not after half the old expiry.
    fake::core.now += 10;
    const int creates = fake::count("Create");
    REG_Client(1);
    EXPECT_EQ(fake::count("Create"), creates + 1);
}

TEST_F(Reg, RegistrarEchoingThePlaceholderSetsOffNoExtraRegister)
{
    ASSERT_EQ(init(AppPlaceholderNumber()), 0);
    // The 200's From equals the placeholder, so no number is learned and no de-registration
    // REGISTER is set off.
    fake::respond(ok(AppPlaceholderNumber()));
    EXPECT_EQ(fake::count("Register"), 0);
    EXPECT_EQ(fake::core.okCount, 1);
    EXPECT_EQ(regFlag, 1);
}

TEST_F(Reg, PlaceholderRegisterNeverStoresAResponseComputedWithQop)
{
    ASSERT_EQ(init(AppPlaceholderNumber()), 0);
    // The kit's own Authorization is computed with qop=auth, which the placeholder REGISTER must
    // not copy into the stored globals.
    fake::kit.kitAuthQop = "auth";
    fake::sendRegister(AppPlaceholderNumber(), true);
    EXPECT_STREQ(g_authResponse, "");
    EXPECT_STREQ(g_authNonce, "");
}

TEST_F(Reg, NoSecondAuthorizationForTheRealmOfTheKitsOwn)
{
    // The kit always adds its own Authorization for realm "realm". A stored one with the same
    // realm is left out (1 entry in all), while a stored one for "other" is added beside it (2
    // entries).
    for (const char *realm : {"realm", "other"}) {
        SetUp();
        ASSERT_EQ(init("3003", 1, 150, 5060, "3003", realm, "nonce", "resp"), 0);
        const fake::Msg sent = fake::sendRegister("3003", true); // the kit's own is for "realm"
        EXPECT_EQ(sent.auths.size(), strcmp(realm, "realm") == 0 ? 1u : 2u) << realm;
        SIP_Destruct();
    }
}

TEST_F(Reg, PlaceholderRegisterReadsBackTheKitsAuthorization)
{
    ASSERT_EQ(init(AppPlaceholderNumber()), 0);
    // With the kit's Authorization present and nothing stored, the adapter copies the kit's nonce
    // and response into the globals instead of adding an entry.
    const fake::Msg sent = fake::sendRegister(AppPlaceholderNumber(), true);
    ASSERT_EQ(sent.auths.size(), 1u); // the kit's own, nothing added
    EXPECT_STREQ(g_authNonce, "kitnonce");
    EXPECT_STREQ(g_authResponse, "kitresponse");
    EXPECT_EQ(sent.toUser, AppPlaceholderNumber());
}

TEST_F(Reg, StoredAuthorizationGoesIntoRegister)
{
    ASSERT_EQ(init("3003", 1, 150, 5060, "3003", "realm", "nonce", "resp"), 0);
    EXPECT_EQ(auth_flag, 1);
    // To is still taken from the configured number 3003, not from the user passed in here.
    const fake::Msg sent = fake::sendRegister("0000", false);
    ASSERT_EQ(sent.auths.size(), 1u);
    EXPECT_EQ(sent.auths[0].user, "3003");
    EXPECT_EQ(sent.auths[0].nonce, "nonce");
    EXPECT_EQ(sent.auths[0].response, "resp");
    EXPECT_EQ(sent.toUser, "3003");
    // A challenge clears the stored Authorization (the user name stays).
    fake::respond(code(401));
    EXPECT_EQ(auth_flag, 0);
    EXPECT_STREQ(g_authUserName, "3003");
    EXPECT_STREQ(g_authNonce, "");
    EXPECT_TRUE(fake::sendRegister("3003", false).auths.empty());
}

TEST_F(Reg, ExpiryFromTheOwnContact)
{
    // The wall clock is used here, not the fake clock, because the date-form cases are built from
    // it; the range 595 to 600 leaves room for a few seconds passing before the response is
    // handled.
    const time_t now = time(nullptr);
    struct Case {
        fake::Contact contact;
        int32_t lo, hi;
    };
    // A delta of 2^32-1 is held at 0x7FFFFFFF, and a date in the past keeps the requested 150 s.
    std::vector<Case> cases = {
        {{kIp, 300, 0}, 300, 300},
        {{kIp, 4294967295LL, 0}, 0x7FFFFFFF, 0x7FFFFFFF}, // held, never wrapped to a negative expiry
        {{"10.9.9.9", 300, 0}, 150, 150},       // another host: the requested expiry stays
        {{kIp, -1, now + 600}, 595, 600},       // date form, GMT
        {{kIp, -1, now - 600}, 150, 150},       // a date in the past keeps the expiry
    };
    // A date 2^32 - 1 s ahead exists only where time_t is 64 bits wide.
    if (sizeof(time_t) >= 8)
        cases.push_back({{kIp, -1, static_cast<time_t>(static_cast<int64_t>(now) + 4294967295LL)}, 0x7FFFFFFF,
                         0x7FFFFFFF});
    for (const auto &c : cases) {
        SetUp();
        ASSERT_EQ(init(), 0);
        fake::respond(ok("1001", c.contact));
        EXPECT_GE(g_pAppReg->expires, c.lo) << c.contact.host << " " << c.contact.delta;
        EXPECT_LE(g_pAppReg->expires, c.hi) << c.contact.host << " " << c.contact.delta;
        // The expiry reported upward must match the one stored, after any clamping.
        EXPECT_EQ(fake::core.okExpires, static_cast<uint32_t>(g_pAppReg->expires));
        SIP_Destruct();
    }
}

TEST_F(Reg, RefreshAtHalfTheExpiry)
{
    ASSERT_EQ(init(), 0);
    turn(); // the first REGISTER is under way: the turn only notes its time
    EXPECT_EQ(fake::count("Register"), 0);
    fake::respond(ok());
    turn(1);
    turn(73);
    EXPECT_EQ(fake::count("Register"), 0);
    turn(1); // 75 s after the last acted-on turn
    EXPECT_EQ(fake::count("Register"), 1);
    fake::respond(ok());
    // After the refresh at t+75 the next one falls at t+150, so t+149 is still too early.
    turn(74);
    EXPECT_EQ(fake::count("Register"), 1);
    turn(1);
    EXPECT_EQ(fake::count("Register"), 2);
}

TEST_F(Reg, EndedClientIsRecreatedAfterRetryTimeEvenBeforeAFirstRegistration)
{
    ASSERT_EQ(init(), 0);
    turn();
    // Two challenges in a row end the client without a single registration ever succeeding.
    fake::respond(code(401));
    fake::respond(code(401)); // gives up
    ASSERT_EQ(fake::kit.live, 0u);
    ASSERT_EQ(g_regNeverRegistered, 1);
    // Five seconds after the failure the 10 s retry time has not passed, so only the first client
    // exists.
    turn(5);
    EXPECT_EQ(fake::count("Create"), 1);
    turn(5);
    EXPECT_EQ(fake::count("Create"), 2);
    EXPECT_EQ(fake::count("Make"), 2);
    EXPECT_NE(fake::kit.live, 0u);
}

TEST_F(Reg, FailedRegisterCallsGiveTheClientUpAndEndIt)
{
    ASSERT_EQ(init(), 0);
    fake::respond(ok());
    ASSERT_EQ(regFlag, 1);
    fake::kit.registerFailures = 3;
    // Each turn is 80 s apart, which exceeds the 75 s half expiry, so every turn makes a refresh
    // call and the fake fails it.
    turn(80);
    turn(80);
    EXPECT_NE(fake::kit.live, 0u);
    turn(80);
    EXPECT_EQ(fake::kit.live, 0u) << "the third failure in sleep ends the kit client";
    EXPECT_EQ(g_pAppReg->eState, RVSIP_REG_CLIENT_STATE_TERMINATED);
}

TEST_F(Reg, EventsOfAnotherClientAreIgnored)
{
    ASSERT_EQ(init(), 0);
    const RvSipRegClientHandle h = fake::kit.live;
    // A handle one off from the live one stands in for a client the adapter does not own, so its
    // state change must be ignored.
    fake::kit.reg.pfnStateChangedEvHandler(h + 7, g_pAppReg, RVSIP_REG_CLIENT_STATE_REGISTERED,
                                           RVSIP_REG_CLIENT_REASON_UNDEFINED);
    EXPECT_EQ(fake::core.okCount, 0);
    EXPECT_EQ(g_pAppReg->registered, 0u);
}

TEST_F(Reg, DeregistrationSendsOneRegisterAndStops)
{
    ASSERT_EQ(init(), 0);
    fake::respond(ok());
    const int okBefore = fake::core.okCount;
    const int regBefore = fake::count("Register");
    // Reg_manualAction(0) asks for a de-registration: one REGISTER with Expires 0.
    Reg_manualAction(0);
    EXPECT_EQ(fake::count("Expires 0"), 1);
    EXPECT_EQ(fake::count("Register"), regBefore + 1);
    EXPECT_EQ(fake::count("Sent 0"), 1);
    fake::respond(ok());
    EXPECT_EQ(fake::core.okCount, okBefore) << "a de-registration is not reported as a registration";
    EXPECT_EQ(fake::kit.live, 0u);
    // Once the client has ended, later turns neither register again nor create a new client.
    turn(100);
    turn(100);
    EXPECT_EQ(fake::count("Register"), regBefore + 1);
    EXPECT_EQ(fake::count("Create"), 1);
}

TEST_F(Reg, DeregistrationIsAuthenticatedWhenChallengedAndItsFailureIsNotReported)
{
    for (int16_t refusal : {403, 503}) {
        SCOPED_TRACE(refusal);
        // TearDown and SetUp run for each refusal code, so every case starts from a newly built
        // stack.
        TearDown();
        SetUp();
        ASSERT_EQ(init(), 0);
        fake::respond(ok());
        const int ok0 = fake::core.okCount, err0 = fake::core.errCount;
        Reg_manualAction(0);
        ASSERT_EQ(fake::count("Sent 0"), 1);
        fake::respond(code(401)); // challenged: answered like any REGISTER
        EXPECT_EQ(fake::count("Authenticate"), 1);
        EXPECT_EQ(fake::count("Sent 0"), 2);
        fake::respond(code(refusal));
        EXPECT_EQ(fake::kit.live, 0u);
        EXPECT_EQ(fake::core.okCount, ok0);
        EXPECT_EQ(fake::core.errCount, err0) << "a failed de-registration is not a failed registration";
    }
}

// The kit sends one REGISTER of a client at a time: a de-registration asked for while a REGISTER is
// under way goes out when that REGISTER ends, however it ends, and that REGISTER's outcome is not
// acted on (no report, no answer to its challenge).
TEST_F(Reg, DeregistrationDuringARegisterGoesOutWhenItEnds)
{
    struct Case {
        const char *name;
        int prelude;   // 0: the first REGISTER, 1: the challenge round under way, 2: a refresh under way
        int16_t final; // how the REGISTER under way ends
    };
    const Case cases[] = {
        {"challenge round answered", 1, 200}, {"refresh answered", 2, 200}, {"first REGISTER challenged", 0, 401},
        {"first REGISTER refused", 0, 503},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_EQ(init(), 0);
        if (c.prelude == 1)
            fake::respond(code(401));
        if (c.prelude == 2) {
            fake::respond(ok());
            // 100 s is past the 75 s half expiry, so this turn starts a refresh that is still
            // under way when the de-registration is asked for.
            turn(100);
        }
        // Each prelude must leave a REGISTER under way, which is the condition this test is about.
        ASSERT_EQ(fake::kit.state, RVSIP_REG_CLIENT_STATE_REGISTERING);
        const int ok0 = fake::core.okCount, err0 = fake::core.errCount, auth0 = fake::count("Authenticate");

        Reg_manualAction(0);
        EXPECT_EQ(fake::count("Sent 0"), 0) << "refused while the REGISTER is under way";
        fake::respond(c.final == 200 ? ok() : code(c.final));
        EXPECT_EQ(fake::count("Sent 0"), 1) << "sent once that REGISTER ended";
        EXPECT_EQ(fake::count("Authenticate"), auth0);
        EXPECT_EQ(fake::core.okCount, ok0);
        EXPECT_EQ(fake::core.errCount, err0);

        fake::respond(ok());
        EXPECT_EQ(fake::kit.live, 0u) << "the answered de-registration ends the client";
        EXPECT_EQ(fake::core.okCount, ok0);
        const size_t calls = fake::kit.calls.size();
        turn(100);
        turn(100);
        EXPECT_EQ(fake::kit.calls.size(), calls) << "the supervisor stays quiet";
    }
}

TEST_F(Reg, LinkDownSetsSleepAndStopsRegistering)
{
    ASSERT_EQ(init(), 0);
    fake::respond(code(401));
    fake::respond(code(401));
    regFlag = 0;
    // The link-down indication sets regFlag and stops any new client from being created, even 100
    // s later.
    linkStatusInd(0xFF);
    EXPECT_EQ(regFlag, 1);
    turn(100);
    EXPECT_EQ(fake::count("Create"), 1);
    // After the link is back a single second is enough, because the ended client's retry time
    // passed long before.
    linkStatusInd(0);
    EXPECT_EQ(regFlag, 1);
    turn(1);
    EXPECT_EQ(fake::count("Create"), 2);
}

TEST_F(Reg, ACallKeepsTheStackThreadAwakeUntilItEnds)
{
    // A 30 s select wait during a call would hold its retransmissions (a lost BYE, a 200 until the
    // ACK) for that long: the registration's 200 puts the thread to sleep only after the call.
    ASSERT_EQ(init(), 0);
    regFlag = 1;
    AppCallLeg *call = AppCallAlloc(); // a dial or an incoming INVITE
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(regFlag, 0);
    fake::respond(ok());
    EXPECT_EQ(g_pAppReg->registered, 1u);
    EXPECT_EQ(regFlag, 0) << "asleep during the call";
    AppCallFree(call);
    EXPECT_EQ(regFlag, 1) << "the 200 of the call's time lets it sleep after it";
    regFlag = 0;
    // A call that ends with no 200 arriving during it does not set regFlag.
    AppCallFree(AppCallAlloc());
    EXPECT_EQ(regFlag, 0) << "a call without a 200 leaves it awake";
}

TEST_F(Reg, DestructForgetsTheStack)
{
    ASSERT_EQ(init(), 0);
    SIP_Destruct();
    EXPECT_TRUE(fake::kit.stackDestructed);
    // Both handles are cleared, so the adapter operations below make no kit call at all.
    EXPECT_EQ(g_pAppMgr->hStack, 0u);
    EXPECT_EQ(g_pAppMgr->hRegClientMgr, 0u);
    const size_t calls = fake::kit.calls.size();
    SIP_RegStop();
    Reg_manualAction(0);
    REG_Client(1);
    EXPECT_EQ(fake::kit.calls.size(), calls) << "no adapter operation reaches a destroyed stack";
    // Destroying a second time is harmless and still returns 0.
    EXPECT_EQ(SIP_Destruct(), 0);
}

// The authenticator callbacks over the kit's page places.
TEST_F(Reg, DigestCallbacks)
{
    ASSERT_EQ(init(), 0);
    const char in[] = "abc";
    RvInt32 off = 0;
    // The three letters and their terminating null, 4 bytes, go into pool 1, page 5; off receives
    // where they were placed.
    RPOOL_AppendFromExternalToPage(1, 5, in, 4, &off);
    // The output starts at offset -1, which the handler replaces with the offset of the digest it
    // writes.
    RPOOL_Ptr input{1, 5, off}, output{1, 6, -1};
    fake::kit.auth.pfnMD5AuthenticationHandler(0x68, nullptr, &input, 4, &output);
    char hex[33] = "";
    // 33 bytes are copied: 32 hex digits and the terminating null.
    ASSERT_EQ(RPOOL_CopyToExternal(1, 6, output.offset, hex, 33), RV_OK);
    EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");

    RPOOL_Ptr tooLong{1, 7, -1};
    // A length of 4096 is more than the handler's buffer holds, so it writes nothing and the
    // offset stays -1.
    fake::kit.auth.pfnMD5AuthenticationHandler(0x68, nullptr, &input, 4096, &tooLong);
    EXPECT_EQ(tooLong.offset, -1) << "a text longer than the buffer is refused";

    // The realm is read from page 8 at offset 0, and the user name and password are written to
    // pages 9 and 10.
    RPOOL_Ptr realm{1, 8, 0}, user{1, 9, -1}, pass{1, 10, -1};
    fake::kit.auth.pfnSharedSecretAuthenticationHandler(0x68, nullptr, nullptr, RVSIP_COMMON_STACK_OBJECT_TYPE_REG_CLIENT,
                                                        &realm, &user, &pass);
    char u[5] = "", p[5] = "";
    ASSERT_EQ(RPOOL_CopyToExternal(1, 9, user.offset, u, 5), RV_OK);
    ASSERT_EQ(RPOOL_CopyToExternal(1, 10, pass.offset, p, 5), RV_OK);
    // These are the credentials that init passed to SIP_Init.
    EXPECT_STREQ(u, "1212");
    EXPECT_STREQ(p, "7315");
}

TEST(Trace, DigestValuesAreMasked)
{
    char text[] = "Authorization: Digest username=\"1212\", nonce=\"abc\", cnonce=\"x1\", response=\"d41d\"\r\n";
    // Only the nonce and response values are overwritten, with one asterisk per character, so
    // "abc" becomes "***" and "d41d" becomes "****"; username and cnonce stay as they were.
    AppMaskDigest(text);
    EXPECT_STREQ(text, "Authorization: Digest username=\"1212\", nonce=\"***\", cnonce=\"x1\", response=\"****\"\r\n");
}

} // namespace

namespace {
TEST(Dump, ConfigurationNeverShowsThePassword)
{
    fake::reset();
    // Mode 2 builds no stack, so the dump can run outside the fixture; the mode is restored at the
    // end because no TearDown or SetUp does it.
    s_registrationMode = 2;
    ASSERT_EQ(SIP_Init("r", 0, "p", 0, "10.0.0.2", 0, "10.0.0.2", 0, 0, 0, 0, -1, "", "", "", "", "1001", 150, "1212",
                       "s3cr3t", "", "", "", 0, "", "", "", ""),
              0);
    testing::internal::CaptureStdout();
    AppDumpConfig();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("s3cr3t"), std::string::npos);
    EXPECT_NE(out.find("******"), std::string::npos);
    s_registrationMode = 1;
}
} // namespace

namespace {
TEST(Seli, RequestBeforeTheFirstSelectIsLost)
{
    g_regManualFlag = 0;
    // Before the first select, the notify fails with RV_ERROR_UNKNOWN and leaves the manual flag
    // unset.
    EXPECT_EQ(seli_Notify(), RV_ERROR_UNKNOWN);
    EXPECT_EQ(g_regManualFlag, 0);
    // With argument 1 the wait is 30 s plus 10 ms, given in microseconds; with 0 it is half a
    // second.
    EXPECT_EQ(SELI_WaitMicroseconds(1), 30010000L);
    EXPECT_EQ(SELI_WaitMicroseconds(0), 500000L);
}
} // namespace
