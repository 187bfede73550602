// The call state machine through call_main: each (state, event) entry of the table with the messages it
// sends, the adapter and media operations it calls and the state it leaves; the dial; the events outside
// the table; the roads of an outgoing and an incoming call driven over the queues.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes.h"
#include "epthandler.h"
#include "rtpsock.h"
#include "sipfsm.h"
#include "s_debug.h"
#include "test_support.h"

extern int g_regRefreshAfterCall; // registration refreshes asked for after calls (fakes.cpp)

namespace {

using Calls = std::vector<std::string>;
using Ids = std::vector<uint32_t>;

constexpr uint32_t ANSWER_CNF = 0x5E01;  // the 20-byte answer confirmation

// A record set up for a call: handle 0, call id 1, peer 2002, a second number 3003.
void primeRecord(int state)
{
    // The record is cleared first, so callWaiting, heldCallId, alertSent and the other flags start
    // cleared before a case sets any of them.
    CallInfo_clear(&g_CallInfo);
    g_CallInfo.callId = 1;
    std::strcpy(g_CallInfo.peerNumber, "2002");
    std::strcpy(g_CallInfo.secondNumber, "3003");
    g_CallInfo.state = state;
}

// The record flags and adapter result that a case sets before posting; each defaults to 0.
struct Extra {
    int callWaiting = 0;
    int heldCallId = 0;
    int alertSent = 0;
    int answerResult = 0;
};

// One table case: the starting state, the event and reason posted, extra settings, the MMI ids and
// adapter calls expected in order, and the state left after one step.
struct FsmCase {
    const char *what;
    int state;
    int ev;
    int reason;
    Extra extra;
    Ids mmi;
    Calls calls;
    int next;
};

class FsmTest : public CallControlTest {
protected:
    void SetUp() override
    {
        CallControlTest::SetUp();
        std::strcpy(g_SipInfo.proxy_addr, "10.0.0.9");
        g_SipInfo.proxy_port = 5080;
    }
    // Posts an event whose body carries `word` at 16, a number at 20 and a payload type at 84.
    void postFull(int ev, int reason, int channel = 0, int32_t word16 = 0, const char *tel = "2002", int16_t pt = 18)
    {
        // Body offsets 0, 4 and 68 land at event offsets 16, 20 and 84, because the body is posted
        // at 16.
        uint8_t body[88] = {};
        std::memcpy(body, &word16, 4);
        std::strcpy(reinterpret_cast<char *>(body) + 4, tel);
        std::memcpy(body + 68, &pt, 2);
        postEvent(ev, reason, channel, body, sizeof body, 16);
    }
};

TEST_F(FsmTest, StateTable)
{
    const Calls none;
    // A few rows show the less obvious effects. A provisional after alertSent sends nothing. A
    // failing answer sends the confirmation, then 0x9004, and goes idle. A hang-up with a held
    // call sends a resume MESSAGE instead of a release. A hang-up while offered or inviting keeps
    // its state.
    const FsmCase cases[] = {
        {"setup ind in idle", 0, 0, 0, {}, {0x9001}, none, 1},
        {"setup ind while offered", 1, 0, 0, {}, {}, none, 1},
        {"setup ind in voice", 4, 0, 0, {}, {}, none, 4},
        {"first provisional", 3, 1, 180, {}, {0x9002}, none, 3},
        {"later provisional", 3, 1, 183, {.alertSent = 1}, {}, none, 3},
        {"alert in voice", 4, 1, 180, {}, {}, none, 4},
        {"answered", 3, 2, 0, {}, {0x9003}, {"ept_setCodec(18)"}, 4},
        {"answer ind in idle", 0, 2, 0, {}, {}, none, 0},
        {"update while offered", 1, 3, 0, {}, {}, none, 1},
        {"update in voice", 4, 3, 0, {}, {}, none, 4},
        {"completion in idle", 0, 4, 487, {}, {}, none, 0},
        {"completion while offered", 1, 4, 487, {}, {0x9004}, none, 0},
        {"completion waiting for ACK", 2, 4, 408, {}, {0x9004}, none, 0},
        {"completion while inviting", 3, 4, 486, {}, {0x9004}, none, 0},
        {"completion in voice", 4, 4, 200, {}, {0x9004}, none, 0},
        {"release ok in idle", 0, 5, 0, {}, {}, none, 0},
        {"release ok in voice", 4, 5, 0, {}, {0x900B}, none, 0},
        {"release ok while inviting", 3, 5, 0, {}, {0x900B}, none, 0},
        {"ACK received", 2, 6, 0, {}, {}, none, 4},
        {"answer ok while offered", 1, 6, 0, {}, {}, none, 1},
        {"refer in idle", 0, 7, 0, {}, {}, none, 0},
        {"event 8", 4, 8, 0, {}, {}, none, 4},
        {"event 19", 2, 19, 0, {}, {}, none, 2},
        {"answer while offered", 1, 11, 0, {}, {ANSWER_CNF}, {"SIP_Answer(0)"}, 2},
        {"answer that fails", 1, 11, 0, {.answerResult = -1}, {ANSWER_CNF, 0x9004}, {"SIP_Answer(0)"}, 0},
        {"answer in idle", 0, 11, 0, {}, {}, none, 0},
        {"answer in voice, nothing waits", 4, 11, 0, {}, {}, none, 4},
        {"answer in voice, a call waits", 4, 11, 0, {.callWaiting = 1}, {ANSWER_CNF}, none, 4},
        {"hang-up in idle", 0, 12, 0, {}, {0x900B}, {"SIP_Release(0)"}, 0},
        {"hang-up while offered", 1, 12, 0, {}, {0x900B}, {"SIP_Release(0)"}, 1},
        {"hang-up waiting for ACK", 2, 12, 0, {}, {0x900B}, {"SIP_Release(0)"}, 2},
        {"hang-up while inviting", 3, 12, 0, {}, {0x900B}, {"SIP_Release(0)"}, 3},
        {"hang-up in voice", 4, 12, 0, {}, {0x900B}, {"SIP_Release(0)"}, 4},
        {"hang-up in voice with a held call", 4, 12, 0, {.heldCallId = 1}, {0x900B},
         {"SIP_MessageSend(resume,2002,10.0.0.9,5080,-,-,-,-,Call Resume Invoke,-)"}, 4},
        {"ringing response while offered", 1, 13, 0, {}, {0x9002}, {"SIP_Alerting(0)"}, 1},
        {"ringing response in voice", 4, 13, 0, {}, {}, none, 4},
        {"ringing response in voice, a call waits", 4, 13, 0, {.callWaiting = 1}, {0x9002}, none, 4},
        {"reject while offered", 1, 14, 0, {}, {}, {"SIP_Release(0)"}, 0},
        {"reject in voice", 4, 14, 0, {}, {}, none, 4},
        {"reject in voice, a call waits", 4, 14, 0, {.callWaiting = 1}, {}, {"SIP_MessageReject(0)"}, 4},
        {"reject while inviting", 3, 14, 0, {}, {}, none, 3},
    };
    for (const FsmCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Fakes are reset and the record primed for each row, so no call, message or state carries
        // over to the next row.
        g_fakes.reset();
        primeRecord(c.state);
        g_CallInfo.callWaiting = c.extra.callWaiting;
        g_CallInfo.heldCallId = c.extra.heldCallId;
        g_CallInfo.alertSent = c.extra.alertSent;
        g_fakes.answerResult = c.extra.answerResult;
        postFull(c.ev, c.reason);
        // step handles exactly one queued event and returns 0 for each row of this table.
        EXPECT_EQ(0, step());
        EXPECT_EQ(c.mmi, toMmiIds());
        EXPECT_EQ(c.calls, g_fakes.calls);
        EXPECT_EQ(c.next, state());
    }
}

// What each handler does for a call record primed by primeRecord (nothing waits, nothing held, no alert
// sent yet), given an event with reason 486, word 1 at 16, number 2002 at 20 and payload type 18 at 84.
struct HandlerEffect {
    const char *handler;
    const char *line;  // its first log line (none for SIP_BUSY_SETUPREQ)
    Ids mmi;
    Calls calls;
};
const HandlerEffect kEffects[] = {
    {"SIP_NO_ACTION", "<VoIP>Channel : 0", {}, {}},
    {"SIP_IDLE_SETUPIND", "<VoIP>Channel : 0", {0x9001}, {}},
    {"SIP_IDLE_SETUPREQ", "<VoIP>Channel : 0", {0x9009},
     {"get_ip_from_tel(2002)", "SIP_InviteSend(2002,10.1.1.1,5060,486)"}},
    {"SIP_IDLE_REFERIND", "<VoIP>", {}, {}},
    {"SIP_BUSY_SETUPREQ", nullptr, {0x900A}, {"SIP_CallKill(0)"}},
    {"SIP_SETUPIND_UPDATEIND", "<VoIP>Channel : 0", {}, {}},
    {"SIP_ACKWAIT_UPDATEIND", "<VoIP>Channel : 0", {}, {}},
    {"SIP_SETUPREQ_UPDATEIND", "<VoIP>Channel : 0", {}, {}},
    {"SIP_VOICE_UPDATEIND", "<VoIP>Channel : 0", {}, {}},
    {"SIP_SETUPIND_SETUPRSP", "<VoIP>Channel : 0", {0x9002}, {"SIP_Alerting(0)"}},
    {"SIP_SETUPIND_ANSWERREQ", "<VoIP>Channel : 0", {ANSWER_CNF}, {"SIP_Answer(0)"}},
    {"SIP_SETUPIND_SETUPRJT", "<VoIP>Channel : 0", {}, {"SIP_Release(0)"}},
    {"SIP_ACKWAIT_ANSWEROKIND", "<VoIP>Channel : 0", {}, {}},
    {"SIP_SETUPREQ_ALERTIND", "<VoIP>Channel : 0", {0x9002}, {}},
    {"SIP_SETUPREQ_ANSWERIND", "<VoIP>Channel : 0", {0x9003}, {"ept_setCodec(18)"}},
    {"SIP_COMPLETION_IND", "<VoIP>Channel : 0, Reason : 486", {0x9004}, {}},
    {"SIP_RELEASEOK_IND", "<VoIP>Channel : 0", {0x900B}, {}},
    {"SIP_DISCONNREQ_CANCEL", "<VoIP>Channel : 0", {0x900B}, {"SIP_Release(0)"}},
    {"SIP_DISCONNREQ_BYE", "<VoIP>Channel : 0", {0x900B}, {"SIP_Release(0)"}},
    {"SIP_VOICE_SETUPRSP", "<VoIP>Channel : 0", {}, {}},
    {"SIP_VOICE_SETUPRJT", "<VoIP>Channel : 0", {}, {}},
    {"SIP_VOICE_ANSWERREQ", "<VoIP>Channel : 0", {}, {}},
};

// One table cell: the handler expected for it and the next state the dispatch must give.
struct Cell {
    const char *handler;
    int next;  // the state the dispatch returns
};

TEST_F(FsmTest, EveryCellOfTheTable)
{
    // The table, event by event, for the states idle, offered, waiting for the ACK, inviting, voice.
    const Cell NA0 = {"SIP_NO_ACTION", 0}, NA1 = {"SIP_NO_ACTION", 1}, NA2 = {"SIP_NO_ACTION", 2},
               NA3 = {"SIP_NO_ACTION", 3}, NA4 = {"SIP_NO_ACTION", 4};
    // Indexed [event][state]. Events with no work in a state map to SIP_NO_ACTION, which keeps
    // that state, and the busy dial cells all name 3 as next state.
    const Cell table[EV_FSM_MAX][SIP_ST_MAX] = {
        /* 0 */ {{"SIP_IDLE_SETUPIND", 1}, NA1, NA2, NA3, NA4},
        /* 1 */ {NA0, NA1, NA2, {"SIP_SETUPREQ_ALERTIND", 3}, NA4},
        /* 2 */ {NA0, NA1, NA2, {"SIP_SETUPREQ_ANSWERIND", 4}, NA4},
        /* 3 */ {NA0, {"SIP_SETUPIND_UPDATEIND", 1}, {"SIP_ACKWAIT_UPDATEIND", 2}, {"SIP_SETUPREQ_UPDATEIND", 3},
                 {"SIP_VOICE_UPDATEIND", 4}},
        /* 4 */ {NA0, {"SIP_COMPLETION_IND", 0}, {"SIP_COMPLETION_IND", 0}, {"SIP_COMPLETION_IND", 0},
                 {"SIP_COMPLETION_IND", 0}},
        /* 5 */ {NA0, {"SIP_RELEASEOK_IND", 0}, {"SIP_RELEASEOK_IND", 0}, {"SIP_RELEASEOK_IND", 0},
                 {"SIP_RELEASEOK_IND", 0}},
        /* 6 */ {NA0, NA1, {"SIP_ACKWAIT_ANSWEROKIND", 4}, NA3, NA4},
        /* 7 */ {{"SIP_IDLE_REFERIND", 0}, NA1, NA2, NA3, NA4},
        /* 8 */ {NA0, NA1, NA2, NA3, NA4},
        /* 9 */ {NA0, NA1, NA2, NA3, NA4},
        /* 10 */ {{"SIP_IDLE_SETUPREQ", 3}, {"SIP_BUSY_SETUPREQ", 3}, {"SIP_BUSY_SETUPREQ", 3},
                  {"SIP_BUSY_SETUPREQ", 3}, {"SIP_BUSY_SETUPREQ", 3}},
        /* 11 */ {NA0, {"SIP_SETUPIND_ANSWERREQ", 2}, NA2, NA3, {"SIP_VOICE_ANSWERREQ", 4}},
        /* 12 */ {{"SIP_DISCONNREQ_CANCEL", 0}, {"SIP_DISCONNREQ_CANCEL", 1}, {"SIP_DISCONNREQ_CANCEL", 2},
                  {"SIP_DISCONNREQ_CANCEL", 3}, {"SIP_DISCONNREQ_BYE", 4}},
        /* 13 */ {NA0, {"SIP_SETUPIND_SETUPRSP", 1}, NA2, NA3, {"SIP_VOICE_SETUPRSP", 4}},
        /* 14 */ {NA0, {"SIP_SETUPIND_SETUPRJT", 0}, NA2, NA3, {"SIP_VOICE_SETUPRJT", 4}},
        /* 15 */ {NA0, NA1, NA2, NA3, NA4},
        /* 16 */ {NA0, NA1, NA2, NA3, NA4},
        /* 17 */ {NA0, NA1, NA2, NA3, NA4},
        /* 18 */ {NA0, NA1, NA2, NA3, NA4},
        /* 19 */ {NA0, NA1, NA2, NA3, NA4},
    };
    for (int ev = 0; ev < EV_FSM_MAX; ev++) {
        for (int st = 0; st < SIP_ST_MAX; st++) {
            const Cell &cell = table[ev][st];
            SCOPED_TRACE("event " + std::to_string(ev) + ", state " + std::to_string(st) + ": " + cell.handler);
            const HandlerEffect *want = nullptr;
            // Finds the effect row by handler name; the ASSERT fails any cell whose handler has no
            // row.
            for (const HandlerEffect &e : kEffects)
                if (std::strcmp(e.handler, cell.handler) == 0)
                    want = &e;
            ASSERT_NE(nullptr, want);
            g_fakes.reset();
            g_fakes.ipFromTel = "10.1.1.1";
            primeRecord(st);
            SipCall_ev_msg_type evMsg{};
            evMsg.magic = SIP_EV_MAGIC;
            evMsg.ev_id = ev;
            evMsg.reason = 486;
            evMsg.body.req.word = 1;
            std::strcpy(evMsg.body.req.text, "2002");
            evMsg.body.answerInd.payloadType = 18;
            clear_logs();
            // The dispatcher is called directly, bypassing the queue, so its result arrives packed
            // with the next state in the low 16 bits.
            const int packed = SIP_FSM_Dispatch(ev, st, 0, &evMsg);
            EXPECT_EQ(cell.next, packed & 0xFFFF);
            EXPECT_EQ(want->mmi, toMmiIds());
            EXPECT_EQ(want->calls, g_fakes.calls);
            std::vector<LogLine> lines;
            // Only lines logged under the cell's handler name count. The first must match the
            // row's text at SIP module level 3, and SIP_BUSY_SETUPREQ must log none.
            for (const LogLine &l : take_logs())
                if (l.func == cell.handler)
                    lines.push_back(l);
            if (want->line == nullptr) {
                EXPECT_TRUE(lines.empty());
            } else {
                ASSERT_FALSE(lines.empty());
                EXPECT_EQ(want->line, lines[0].text);
                EXPECT_EQ(S_DBG_MOD_SIP, lines[0].module);
                EXPECT_EQ(3, lines[0].level);
            }
        }
    }
}

TEST_F(FsmTest, DispatchRefusesOutOfRangeAndPacksTheResult)
{
    SipCall_ev_msg_type ev{};
    // Event 20, event -1 and state 5 fall outside the table's bounds, and each is refused with -1.
    EXPECT_EQ(-1, SIP_FSM_Dispatch(20, 0, 0, &ev));
    EXPECT_EQ(-1, SIP_FSM_Dispatch(-1, 0, 0, &ev));
    EXPECT_EQ(-1, SIP_FSM_Dispatch(0, 5, 0, &ev));
    // The completion handler refuses when the record is already idle: -1 in the high half, next state 0.
    primeRecord(0);
    EXPECT_EQ(static_cast<int>(0xFFFF0000u), SIP_FSM_Dispatch(4, 1, 0, &ev));
    primeRecord(1);
    // The dispatch arguments are the same as on the line above, but the record is now in state 1.
    // The handler returns 0 and the next state is 0, so the packed value is 0: the record's own
    // state decides.
    EXPECT_EQ(0, SIP_FSM_Dispatch(4, 1, 0, &ev));  // handler 0, next state 0
    // Event 8 has no work in state 1, so the packed value is just the unchanged state 1.
    EXPECT_EQ(1, SIP_FSM_Dispatch(8, 1, 0, &ev));  // stays 1
}

TEST_F(FsmTest, CompletionReportsTheLastStatusAndKeepsTheRecord)
{
    primeRecord(4);
    // releaseMode is set nonzero to show that the completion clears it while leaving the peer
    // number in the record.
    g_CallInfo.releaseMode = 2;
    postFull(4, 487);
    step();
    const std::vector<Bytes> m = toMmi();
    ASSERT_EQ(1u, m.size());
    EXPECT_EQ(0x9004u, word(m[0], 0));
    EXPECT_EQ(487u, word(m[0], 12));
    EXPECT_EQ(0, g_CallInfo.releaseMode);
    EXPECT_STREQ("2002", g_CallInfo.peerNumber);
}

TEST_F(FsmTest, EventForAnotherChannelIsDropped)
{
    primeRecord(1);
    // Posted on channel 1 while the call is on channel 0. The event is consumed without a handler:
    // step returns 0, nothing reaches the MMI and state stays 1.
    postFull(4, 487, 1);
    EXPECT_EQ(0, step());
    EXPECT_TRUE(toMmi().empty());
    EXPECT_EQ(1, state());
}

TEST_F(FsmTest, AnswerInVoiceSwapsTheCalls)
{
    primeRecord(4);
    g_CallInfo.callWaiting = 1;
    // Word 2 at offset 16 is the answered call id, and the confirmation carries it in its last
    // byte. The record then swaps: call 2 with 3003 becomes current and call 1 with 2002 is held.
    postFull(11, 0, 0, 2);
    step();
    const std::vector<Bytes> m = toMmi();
    ASSERT_EQ(1u, m.size());
    ASSERT_EQ(20u, m[0].size());
    EXPECT_EQ(2, m[0][19]);
    EXPECT_EQ(1, g_CallInfo.heldCallId);
    EXPECT_EQ(2, g_CallInfo.callId);
    EXPECT_STREQ("3003", g_CallInfo.peerNumber);
    EXPECT_STREQ("2002", g_CallInfo.secondNumber);

    // The first hang-up resumes the held call without a BYE, the second ends it.
    postFull(12, 0);
    step();
    EXPECT_EQ(Ids{0x900B}, toMmiIds());
    EXPECT_EQ(1, g_CallInfo.callId);
    EXPECT_EQ(0, g_CallInfo.heldCallId);
    EXPECT_STREQ("2002", g_CallInfo.peerNumber);
    EXPECT_STREQ("", g_CallInfo.secondNumber);
    postFull(12, 0);
    step();
    EXPECT_EQ(Ids{0x900B}, toMmiIds());
    // Both hang-ups show up in order: the resume MESSAGE addressed to 3003, then the release of
    // handle 0.
    const Calls want = {"SIP_MessageSend(resume,3003,10.0.0.9,5080,-,-,-,-,Call Resume Invoke,-)", "SIP_Release(0)"};
    EXPECT_EQ(want, g_fakes.calls);
    // Neither hang-up moves the state from 4; the state goes idle on a completion event.
    EXPECT_EQ(4, state());
}

// ---- The dial ----

struct DialCase {
    // The dial inputs are use_proxy, the directory answer (nullptr for none) and the INVITE
    // result. The expected outputs are step's return value, the MMI ids, the adapter calls and the
    // next state.
    const char *what;
    uint8_t useProxy;
    const char *dirEntry;
    int inviteResult;
    int result;
    Ids mmi;
    Calls calls;
    int next;
};

TEST_F(FsmTest, DialInIdle)
{
    const DialCase cases[] = {
        {"through the proxy", 1, nullptr, 0, 0, {0x9009}, {"SIP_InviteSend(2002,10.0.0.9,5080,1)"}, 3},
        {"to a directory entry", 0, "10.0.0.7", 0, 0, {0x9009},
         {"get_ip_from_tel(2002)", "SIP_InviteSend(2002,10.0.0.7,5060,1)"}, 3},
        {"without a destination", 0, nullptr, 0, -1, {0x900A}, {"get_ip_from_tel(2002)"}, 0},
        {"INVITE not sent", 1, nullptr, -1, -1, {0x900A}, {"SIP_InviteSend(2002,10.0.0.9,5080,1)"}, 0},
    };
    for (const DialCase &c : cases) {
        SCOPED_TRACE(c.what);
        g_fakes.reset();
        CallInfo_clear(&g_CallInfo);
        g_SipInfo.use_proxy = c.useProxy;
        g_fakes.ipFromTel = c.dirEntry;
        g_fakes.inviteResult = c.inviteResult;
        regFlag = 1;
        // A 5-byte request: the four digits and their terminator.
        postRequest(0x8001, "2002", 5);
        EXPECT_EQ(c.result, step());
        EXPECT_EQ(0, regFlag.load());  // every dial wakes the registration
        EXPECT_EQ(c.mmi, toMmiIds());
        EXPECT_EQ(c.calls, g_fakes.calls);
        EXPECT_EQ(c.next, state());
    }
    // A dial whose INVITE failed leaves the dialled number and the failed handle in the idle record.
    EXPECT_EQ(-1, g_CallInfo.callHandle);
    // A dial sets direction 2; the incoming road below leaves 1.
    EXPECT_EQ(2, g_CallInfo.direction);
    EXPECT_STREQ("2002", g_CallInfo.peerNumber);
}

TEST_F(FsmTest, EmptyDialIsRefusedWithoutAnInvite)
{
    g_SipInfo.use_proxy = 1;
    // A length of 1 carries only the terminator, so the empty number is refused before any lookup
    // or INVITE.
    postRequest(0x8001, "", 1);
    EXPECT_EQ(-1, step());
    EXPECT_EQ(Ids{0x900A}, toMmiIds());
    EXPECT_EQ(Calls{}, g_fakes.calls);
    EXPECT_EQ(0, state());
}

TEST_F(FsmTest, InternalDialTakesOnlyThePrintableNumber)
{
    g_SipInfo.use_proxy = 1;
    // The number is read only up to the carriage return, so "2002" alone is dialled and stored.
    postFull(10, 1, 0, 0, "2002\r\nX-Injected: 1");
    EXPECT_EQ(0, step());
    EXPECT_EQ(Calls{"SIP_InviteSend(2002,10.0.0.9,5080,1)"}, g_fakes.calls);
    EXPECT_STREQ("2002", g_CallInfo.peerNumber);
}

TEST_F(FsmTest, DialConfirmationCarriesCallIdOne)
{
    g_SipInfo.use_proxy = 1;
    postRequest(0x8001, "2002", 5);
    step();
    const std::vector<Bytes> m = toMmi();
    ASSERT_EQ(1u, m.size());
    ASSERT_EQ(88u, m[0].size());
    EXPECT_EQ(0x9009u, word(m[0], 0));
    // The confirmation is a full 88-byte message with call id 1 at byte 12.
    EXPECT_EQ(1u, word(m[0], 12));
}

TEST_F(FsmTest, InternalDialWithoutOfferSendsInviteWithoutSdp)
{
    g_SipInfo.use_proxy = 1;
    // Reason 0 passes through as the last INVITE argument, where the dials with reason 1 show 1.
    postFull(10, 0, 0, 0, "2003");
    EXPECT_EQ(0, step());
    EXPECT_EQ(Calls{"SIP_InviteSend(2003,10.0.0.9,5080,0)"}, g_fakes.calls);
    EXPECT_EQ(3, state());
}

TEST_F(FsmTest, DialWhileACallExists)
{
    // A private temp directory holds the shell trace file, so the shell command written on a
    // failed kill can be read back.
    char dir[] = "/tmp/voip_fsm_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string trace = std::string(dir) + "/shell.trace";
    setenv("VOIP_ROOT", dir, 1);
    setenv("VOIP_SHELL_TRACE", trace.c_str(), 1);

    const struct {
        const char *what;
        int userHold;
        int killResult;
        Calls calls;
        int next;
        bool problem;
    } cases[] = {
        {"the leg is killed", 0, 0, {"SIP_CallKill(0)"}, 4, false},
        {"the user holds the call", 1, 0, {}, 4, false},
        {"no leg to kill (loopback test)", 0, -1, {"SIP_CallKill(0)"}, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        g_fakes.reset();
        primeRecord(4);
        g_CallInfo.userHold = c.userHold;
        g_fakes.callKillResult = c.killResult;
        g_SipInfo.use_proxy = 1;
        // The trace is removed before each case, so only that case's command, if any, is read.
        unlink(trace.c_str());
        postRequest(0x8001, "2009", 5);
        // Each case refuses the dial with -1 and 0x900A. With user hold set no kill is tried. A
        // kill returning -1 drops the record to idle, clears the peer number and writes the one
        // command.
        EXPECT_EQ(-1, step());
        EXPECT_EQ(Ids{0x900A}, toMmiIds());
        EXPECT_EQ(c.calls, g_fakes.calls);  // the new number is never dialled
        EXPECT_EQ(c.next, state());
        std::ifstream f(trace);
        std::stringstream ss;
        ss << f.rdbuf();
        EXPECT_EQ(c.problem ? "config set SIP_STATE PROBLEM\n" : "", ss.str());
        if (c.problem) {
            EXPECT_STREQ("", g_CallInfo.peerNumber);
        }
    }
    // Environment and files are removed so later tests run without a trace file.
    unsetenv("VOIP_ROOT");
    unsetenv("VOIP_SHELL_TRACE");
    unlink(trace.c_str());
    rmdir(dir);
}

// ---- Events outside the table ----

struct OutCase {
    const char *what;
    int state;
    int ev;
    int callWaiting;
    Calls calls;
};

TEST_F(FsmTest, EventsOutsideTheTable)
{
    // Ids 20 and 30 to 41 are handled outside the state table. In every row here they may call the
    // adapter, but they send nothing to the MMI and keep the state.
    const OutCase cases[] = {
        {"register", 0, 31, 0, {"SIP_RegReStart(0)"}},
        {"de-register", 4, 32, 0, {"SIP_RegStop()"}},
        {"DTMF", 4, 33, 0, {}},
        {"DTMF digits", 4, 34, 0, {}},
        {"hold in voice", 4, 37, 0, {"SIP_MessageSend(hold,2002,10.0.0.9,5080,-,-,-,-,Call Hold Invoke,-)"}},
        {"hold with a call waiting", 4, 37, 1,
         {"SIP_MessageSend(resume,3003,10.0.0.9,5080,-,-,-,-,Call Resume Invoke,-)"}},
        {"hold outside voice", 3, 37, 0, {}},
        {"retrieve in voice", 4, 38, 0, {"SIP_MessageSend(resume,2002,10.0.0.9,5080,-,-,-,-,Call Resume Invoke,-)"}},
        {"retrieve outside voice", 1, 38, 0, {}},
        {"malicious call id in voice", 4, 39, 0, {"SIP_McidSend(0,10.0.0.9,5080)"}},
        {"malicious call id in idle", 0, 39, 0, {}},
        {"received message", 4, 20, 0, {}},
        {"disconnect all", 4, 41, 0, {}},
        {"SMS send", 4, 30, 0, {}},
    };
    for (const OutCase &c : cases) {
        SCOPED_TRACE(c.what);
        g_fakes.reset();
        primeRecord(c.state);
        g_CallInfo.callWaiting = c.callWaiting;
        // holdFlag starts at 7, different from the 0 and 1 the handlers write, so any write shows.
        // A hold in voice sets 1 and a retrieve in voice sets 0. A hold while a call waits sends a
        // resume for 3003 and leaves 7.
        g_CallInfo.holdFlag = 7;
        postFull(c.ev, 0);
        EXPECT_EQ(0, step());
        EXPECT_EQ(c.calls, g_fakes.calls);
        EXPECT_TRUE(toMmi().empty());
        EXPECT_EQ(c.state, state());
        if (c.ev == 37 && c.state == 4) {
            EXPECT_EQ(c.callWaiting ? 7 : 1, g_CallInfo.holdFlag);
        }
        if (c.ev == 38 && c.state == 4) {
            EXPECT_EQ(0, g_CallInfo.holdFlag);
        }
    }
}

// A hold, retrieve or resume whose MESSAGE cannot go out (its slot still taken, no route) leaves the call
// as it was and tells the MMI nothing.
TEST_F(FsmTest, MessageThatCannotBeSentChangesNothing)
{
    const struct {
        const char *what;
        int ev;
        int holdFlag;
        int heldCallId;
    } cases[] = {
        {"hold", 37, 0, 0},
        {"retrieve", 38, 1, 0},
        {"hang-up that resumes the held call", 12, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        g_fakes.reset();
        // Every MESSAGE send fails here. callId 2 and the given flags are set so that any change
        // to call id, hold flag, held id or numbers would show.
        g_fakes.messageResult = -1;
        primeRecord(4);
        g_CallInfo.callId = 2;
        g_CallInfo.holdFlag = c.holdFlag;
        g_CallInfo.heldCallId = c.heldCallId;
        postFull(c.ev, 0);
        step();
        // Exactly one send is tried, and after it fails no other adapter call follows.
        ASSERT_EQ(1u, g_fakes.calls.size());
        EXPECT_EQ(0u, g_fakes.calls[0].find("SIP_MessageSend("));
        EXPECT_TRUE(toMmi().empty());
        EXPECT_EQ(4, state());
        EXPECT_EQ(c.holdFlag, g_CallInfo.holdFlag);
        EXPECT_EQ(2, g_CallInfo.callId);
        EXPECT_EQ(c.heldCallId, g_CallInfo.heldCallId);
        EXPECT_STREQ("2002", g_CallInfo.peerNumber);
        EXPECT_STREQ("3003", g_CallInfo.secondNumber);
    }
}

TEST_F(FsmTest, RegistrationResultsReachTheMmi)
{
    // Body offsets are 20 less than the event offsets in the line comments, because the body is
    // posted at 20.
    uint8_t body[472] = {};
    std::strcpy(reinterpret_cast<char *>(body), "2001");          // 20
    std::strcpy(reinterpret_cast<char *>(body) + 64, "alice");    // 84
    std::strcpy(reinterpret_cast<char *>(body) + 164, "example"); // 184
    std::strcpy(reinterpret_cast<char *>(body) + 264, "abc");     // 284
    std::strcpy(reinterpret_cast<char *>(body) + 364, "def");     // 384
    const uint32_t expires = 900;
    std::memcpy(body + 464, &expires, 4);                         // 484
    // The 468 bytes posted make 20 + 468 = 488 bytes, the size of a registration event.
    postEvent(21, 0, 0, body, 468, 20);
    step();
    EXPECT_EQ(1u, g_SipInfo.registered);
    EXPECT_STREQ("2001", g_SipInfo.my_tel_number);
    // The error event with reason 5 clears registered and reaches the MMI with 5 at byte 12.
    postEvent(22, 5);
    step();
    EXPECT_EQ(0u, g_SipInfo.registered);

    const std::vector<Bytes> m = toMmi();
    ASSERT_EQ(2u, m.size());
    ASSERT_EQ(472u, m[0].size());
    EXPECT_EQ(0x9007u, word(m[0], 0));
    EXPECT_EQ(1u, word(m[0], 12));
    // The MMI copy moves each text to its own slot: number at 16, expiry at 60, then texts at 68,
    // 169, 270 and 371, each 101 bytes apart.
    EXPECT_STREQ("2001", reinterpret_cast<const char *>(m[0].data() + 16));
    EXPECT_EQ(900u, word(m[0], 60));
    EXPECT_STREQ("alice", reinterpret_cast<const char *>(m[0].data() + 68));
    EXPECT_STREQ("example", reinterpret_cast<const char *>(m[0].data() + 169));
    EXPECT_STREQ("abc", reinterpret_cast<const char *>(m[0].data() + 270));
    EXPECT_STREQ("def", reinterpret_cast<const char *>(m[0].data() + 371));
    EXPECT_EQ(0x9007u, word(m[1], 0));
    EXPECT_EQ(5u, word(m[1], 12));
}

// ---- Roads of a call over the queues ----

TEST_F(FsmTest, OutgoingCallRoad)
{
    g_SipInfo.use_proxy = 1;
    // The counter is zeroed so that the one refresh after the call can be counted.
    g_regRefreshAfterCall = 0;
    postRequest(0x8001, "2002", 5);       // dial
    postFull(1, 180);                     // ringing
    postFull(1, 183);                     // session progress: no second alert
    // Payload type 0 in this answer leads to ept_setCodec(0).
    postFull(2, 0, 0, 0, "2002", 0);      // answered with PCMU
    const uint32_t callId = 1;
    postRequest(0x8004, &callId, 4);      // hang-up
    postFull(4, 200);                     // the leg ended
    // Six posted items take six steps, each returning 0. The 183 makes no second 0x9002, so the
    // steps yield five MMI messages.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(0, step());
    EXPECT_EQ((Ids{0x9009, 0x9002, 0x9003, 0x900B, 0x9004}), toMmiIds());
    const Calls want = {"SIP_InviteSend(2002,10.0.0.9,5080,1)", "ept_setCodec(0)", "SIP_Release(0)"};
    EXPECT_EQ(want, g_fakes.calls);
    EXPECT_EQ(1, g_regRefreshAfterCall); // the registration is refreshed once the call has ended
    EXPECT_EQ(0, state());
}

TEST_F(FsmTest, IncomingCallRoad)
{
    // The body starts at event offset 20, putting the number at 20 and the name at 84 inside a
    // 212-byte setup event.
    uint8_t body[192] = {};
    std::strcpy(reinterpret_cast<char *>(body), "2002");
    std::strcpy(reinterpret_cast<char *>(body) + 64, "Bob");
    postEvent(0, 0, 0, body, sizeof body, 20);  // offered
    postRequest(0x8002);                         // ring
    postRequest(0x8003);                         // answer
    postFull(6, 0);                              // ACK
    postRequest(0x8004);                         // hang-up
    postFull(4, 200);                            // the leg ended
    // The state after each step: offered, still offered after ringing, waiting for the ACK after
    // answering, voice after the ACK, voice after the hang-up, idle after the completion.
    const int want[] = {1, 1, 2, 4, 4, 0};
    for (int s : want) {
        EXPECT_EQ(0, step());
        EXPECT_EQ(s, state());
    }
    const std::vector<Bytes> m = toMmi();
    ASSERT_EQ(5u, m.size());
    EXPECT_EQ(0x9001u, word(m[0], 0));
    EXPECT_EQ(1u, word(m[0], 12));
    EXPECT_STREQ("2002", reinterpret_cast<const char *>(m[0].data() + 16));
    EXPECT_STREQ("Bob", reinterpret_cast<const char *>(m[0].data() + 60));
    EXPECT_EQ(0x9002u, word(m[1], 0));
    // The answer confirmation is the 20-byte form.
    EXPECT_EQ(20u, m[2].size());
    EXPECT_EQ(0x900Bu, word(m[3], 0));
    EXPECT_EQ(0x9004u, word(m[4], 0));
    EXPECT_EQ(200u, word(m[4], 12));
    const Calls calls = {"SIP_Alerting(0)", "SIP_Answer(0)", "SIP_Release(0)"};
    EXPECT_EQ(calls, g_fakes.calls);
    // An incoming call sets direction 1, where a dial sets 2.
    EXPECT_EQ(1, g_CallInfo.direction);
}

TEST_F(FsmTest, RequestsThatMakeNoEventChangeNothing)
{
    primeRecord(3);
    postRequest(0x8009);                    // stream stop: carried out, no event
    postRequest(0x9999);                    // no request of the MMI
    postRequest(0x800B, nullptr, 0, 644);   // a start message after start-up
    postRequest(0x8001, nullptr, 0, 4);     // short: only the id
    // The first three requests are consumed one per step without an event, and only the stream
    // stop calls the adapter.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(0, step());
    EXPECT_TRUE(toMmi().empty());
    EXPECT_EQ(3, state());
    EXPECT_EQ(Calls{"ept_rtpStop()"}, g_fakes.calls);
    // The short dial reaches the state machine with an empty number and is refused (a call exists).
    EXPECT_EQ(-1, step());
    EXPECT_EQ(Ids{0x900A}, toMmiIds());
}

TEST_F(FsmTest, PollsWhileMusicPlays)
{
    gStartMusicFlag = 1;
    EXPECT_EQ(0, step());  // nothing waiting: returns after the pause instead of blocking
    postFull(4, 200);
    // The record is primed after the completion is queued, and the completion is handled on the
    // next step with the record in voice, ending idle.
    primeRecord(4);
    EXPECT_EQ(0, step());
    EXPECT_EQ(0, state());
    // Cleared so later tests see the flag off.
    gStartMusicFlag = 0;
}

}  // namespace

namespace {

// The level of the logged line with exactly this text, or -1 when no such line was logged.
int levelOf(const std::vector<LogLine> &lines, const std::string &text)
{
    // Only lines of the SIP module count, and the first matching line decides the level.
    for (const LogLine &l : lines)
        if (l.text == text && l.module == S_DBG_MOD_SIP)
            return l.level;
    return -1;
}

}  // namespace

TEST_F(FsmTest, QuotedLinesOfStateChangesUnknownEventsDroppedDialsAndSizes)
{
    struct Case {
        const char *what;
        int state;
        int proxy;
        uint32_t request;  // an MMI request with this id (and the number 5551234), or 0 for a completion
        std::vector<std::pair<std::string, int>> lines;  // text and level
    };
    // Expected levels: the proxy line and state changes at 3, a dropped dial and a failed
    // conversion at 1, the unknown event line at 3.
    const Case cases[] = {
        {"a dial taken", 0, 1, 0x8001,
         {{"<VoIP>Using Proxy_addr : 10.0.0.9(5080)", 3}, {"<VoIP>SIP_FSM[0]: State Changed 0->3", 3}}},
        {"a call completed", 4, 0, 0, {{"<VoIP>SIP_FSM[0]: State Changed 4->0", 3}}},
        {"a dial while a call exists", 4, 0, 0x8001, {{"<VoIP>state=4, user_hold=0 drop SETUP_REQ", 1}}},
        {"a request that makes no event", 0, 0, 0x8007,
         {{"<VoIP>MMITOCALL Msg Convert Error", 1}, {"<VoIP>UNKNOWN EVENT !", 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_fakes.reset();
        primeRecord(c.state);
        g_SipInfo.use_proxy = static_cast<uint8_t>(c.proxy);
        if (c.request != 0)
            postRequest(c.request, "5551234", 7);
        else
            postFull(4, 200);
        // Logs are cleared after posting, so only lines from this one step are searched.
        clear_logs();
        step();
        const std::vector<LogLine> got = take_logs();
        for (const auto &[text, level] : c.lines)
            EXPECT_EQ(level, levelOf(got, text)) << text;
    }
    g_SipInfo.use_proxy = 0;

    clear_logs();
    // ipcMsgSize logs three message sizes at level 4: 88, 644 and 472 bytes, the sizes the other
    // tests build and check.
    ipcMsgSize();
    const std::vector<LogLine> sizes = take_logs();
    EXPECT_EQ(4, levelOf(sizes, "Size of SipMmi_ipc_msg_type : 88 bytes"));
    EXPECT_EQ(4, levelOf(sizes, "Size of MmiSip_sipStart_msg_Type : 644 bytes"));
    EXPECT_EQ(4, levelOf(sizes, "Size of SipMmi_RegInd_msg_Type : 472 bytes"));
}
