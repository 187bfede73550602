// Operations of the call events and of the messages to the MMI that no road of the system calls: the
// bytes they put on the real queues, what they return and their lines.
#include <sys/msg.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fakes.h"
#include "sip2main.h"
#include "test_support.h"

namespace {

// Shares the two private queues of CallControlTest and adds a byte check for the zero tail of a
// message.
class OfferedTest : public CallControlTest {
protected:
    void TearDown() override
    {
        // Tracing is switched off before the base TearDown, so a case that turned it on cannot
        // make later tests print.
        g_sipPrintfTrace = 0;
        CallControlTest::TearDown();
    }
    // True when every byte from off to the end is zero, and also when off is at or past the end.
    static bool zeroFrom(const Bytes &b, size_t off)
    {
        for (size_t i = off; i < b.size(); i++)
            if (b[i] != 0)
                return false;
        return true;
    }
};

// Each hook runs twice, trace off and on; it must return 0, print its name and a newline only when
// traced, and post exactly one event of the expected size and words.
TEST_F(OfferedTest, TestHooksPostWhatTheMmisRequestsBecome)
{
    // size is the whole posted message; id and reason are the words at bytes 8 and 12, word the
    // one at byte 16; text is checked only when size is over 20.
    struct Case {
        const char *name;
        int (*post)();
        size_t size;
        int id, reason;
        uint32_t word;
        std::string text;  // at byte 20
    };
    // The DTMF hook is given 80 digits but its 84-byte event must carry only 63 of them, followed
    // by zeros to its end.
    const Case cases[] = {
        {"simul_PHONE2CALL_SETUP_REQ", [] { return simul_PHONE2CALL_SETUP_REQ("5551234"); }, 1108, 10, 1, 0, "5551234"},
        {"simul_PHONE2CALL_ANSWER_REQ", [] { return simul_PHONE2CALL_ANSWER_REQ(2); }, 20, 11, 0, 2, ""},
        {"simul_PHONE2CALL_DISCONNECT_REQ", [] { return simul_PHONE2CALL_DISCONNECT_REQ(1); }, 20, 12, 0, 1, ""},
        {"simul_PHONE2CALL_SMS_RECV_RSP", [] { return simul_PHONE2CALL_SMS_RECV_RSP(); }, 20, 35, 0, 0, ""},
        {"simul_PHONE2CALL_MCID_REQ", [] { return simul_PHONE2CALL_MCID_REQ(); }, 20, 39, 0, 0, ""},
        {"simulPHONE2CALL_DTMF_SEND_REQ",
         [] { return simulPHONE2CALL_DTMF_SEND_REQ(std::string(80, '7').c_str()); }, 84, 34, 0, 0,
         std::string(63, '7')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int traceOn : {0, 1}) {
            g_sipPrintfTrace = traceOn;
            testing::internal::CaptureStdout();
            EXPECT_EQ(0, c.post());
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(traceOn ? std::string(c.name) + "\n" : std::string(), out);
            // posted() drains the input queue, so each run sees only its own event and leaves the
            // queue empty for the next.
            const std::vector<Bytes> ev = posted();
            ASSERT_EQ(1u, ev.size());
            ASSERT_EQ(c.size, ev[0].size());
            EXPECT_EQ(SIP_EV_MAGIC, word(ev[0], 0));
            // The channel word at byte 4 must be zero for every hook.
            EXPECT_EQ(0u, word(ev[0], 4));
            EXPECT_EQ(static_cast<uint32_t>(c.id), word(ev[0], 8));
            EXPECT_EQ(static_cast<uint32_t>(c.reason), word(ev[0], 12));
            EXPECT_EQ(c.word, word(ev[0], 16));
            if (c.size > 20) {
                EXPECT_EQ(c.text, text(ev[0], 20, 64));
                // Checking from the byte just after the text also covers its terminating zero.
                EXPECT_TRUE(zeroFrom(ev[0], 20 + c.text.size()));
            }
        }
    }

    // The setup response hook posts two 88-byte requests, not an event: ids 0x8002 then 0x8003,
    // with every byte after the id zero.
    g_sipPrintfTrace = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, simul_PHONE2CALL_SETUP_RSP());
    EXPECT_EQ("simul_PHONE2CALL_SETUP_RSP\n", testing::internal::GetCapturedStdout());
    const std::vector<Bytes> req = posted();
    ASSERT_EQ(2u, req.size());
    for (size_t i = 0; i < 2; i++) {
        ASSERT_EQ(88u, req[i].size());
        EXPECT_EQ(i == 0 ? 0x8002u : 0x8003u, word(req[i], 0));
        EXPECT_TRUE(zeroFrom(req[i], 4));
    }
}

TEST_F(OfferedTest, HookedDialStartsACallLikeTheMmisDial)
{
    g_fakes.ipFromTel = "10.0.0.5";
    simul_PHONE2CALL_SETUP_REQ("5551234");
    EXPECT_EQ(0, step());
    ASSERT_FALSE(g_fakes.calls.empty());
    EXPECT_NE(std::find(g_fakes.calls.begin(), g_fakes.calls.end(), "SIP_InviteSend(5551234,10.0.0.5,5060,1)"),
              g_fakes.calls.end());
    EXPECT_EQ(3, state());
}

TEST_F(OfferedTest, EndpointEventPosterAndDisconnectAllConverter)
{
    // Clearing first means take_logs later holds only the two lines these calls write.
    clear_logs();
    // Channel 0, event 8, reason 0x55 must come out as a 20-byte event with those words.
    EXPECT_EQ(0, DSP2CALL_EVENT_IND(0, 8, 0x55));
    const std::vector<Bytes> ev = posted();
    ASSERT_EQ(1u, ev.size());
    ASSERT_EQ(20u, ev[0].size());
    EXPECT_EQ(SIP_EV_MAGIC, word(ev[0], 0));
    EXPECT_EQ(8u, word(ev[0], 8));
    EXPECT_EQ(0x55u, word(ev[0], 12));

    SipCall_ev_msg_type out{};
    Appi_msg_type conv{};
    // The all-disconnect converter returns event id 41 and fills out with the magic, channel 0 and
    // that id.
    EXPECT_EQ(41, PHONE2CALL_ALL_DISCONNECT(&out, &conv));
    EXPECT_EQ(SIP_EV_MAGIC, out.magic);
    EXPECT_EQ(0, out.channel);
    EXPECT_EQ(41, out.ev_id);

    const std::vector<LogLine> lines = take_logs();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("DSP2CALL_EVENT_IND", lines[0].func);
    EXPECT_EQ("<VoIP>Channel : 0", lines[0].text);
    EXPECT_EQ(3, lines[0].level);
    EXPECT_EQ("PHONE2CALL_ALL_DISCONNECT", lines[1].func);
    EXPECT_EQ("<VoIP>", lines[1].text);
    EXPECT_EQ(3, lines[1].level);
}

TEST_F(OfferedTest, PrimitiveFormsToTheMmi)
{
    struct Case {
        const char *func;
        int (*send)();
        size_t size;
        uint16_t family, code;
        // Offsets count from the start of the message.
        std::vector<std::pair<size_t, uint8_t>> bytes;  // bytes after the header that are not zero
        const char *line;                               // level 3
    };
    const Case cases[] = {
        {"CALL2PHONE_MMS_IND", [] { return CALL2PHONE_MMS_IND("tok", "multipart/related", "b0", "hi"); }, 1768, 4,
         0x1000, {}, nullptr},
        {"CALL2PHONE_SMS_SEND_CNF", [] { return CALL2PHONE_SMS_SEND_CNF(0x2A); }, 264, 41, 0x3401, {{8, 0x2A}},
         "<VoIP>"},
        {"CALL2PHONE_SMS_SEND_ERR", [] { return CALL2PHONE_SMS_SEND_ERR(7, 408); }, 264, 41, 0x3401,
         {{8, 7}, {9, 69}, {10, 38}}, "<VoIP>"},
        {"CALL2PHONE_SMS_SEND_ERR", [] { return CALL2PHONE_SMS_SEND_ERR(7, 500); }, 264, 41, 0x3401,
         {{8, 7}, {9, 69}, {10, 95}}, "<VoIP>"},
        {"CALL2PHONE_HOLD_CNF", [] { return CALL2PHONE_HOLD_CNF(0x103); }, 20, 0x2F, 0x5E61, {{19, 3}},
         "<VoIP>CallId : 259"},
        {"CALL2PHONE_RETRIEVE_CNF", [] { return CALL2PHONE_RETRIEVE_CNF(1); }, 20, 0x2F, 0x5EA9, {{19, 1}},
         "<VoIP>CallId : 1"},
        {"CALL2PHONE_REG_CNF", [] { return CALL2PHONE_REG_CNF(); }, 60, 0x2F, 0x1E71, {}, "<VoIP>"},
        {"CALL2PHONE_REG_ERR", [] { return CALL2PHONE_REG_ERR(); }, 60, 0x2F, 0x1E72, {}, "<VoIP>"},
        {"CALL2PHONE_REG_1E09", [] { return CALL2PHONE_REG_1E09(); }, 60, 0x2F, 0x1E09, {}, "<VoIP>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.func);
        clear_logs();
        testing::internal::CaptureStdout();
        EXPECT_EQ(0, c.send());
        const std::string out = testing::internal::GetCapturedStdout();
        const std::vector<Bytes> m = toMmi();
        ASSERT_EQ(1u, m.size());
        ASSERT_EQ(c.size, m[0].size());
        // The header is four native-endian 16-bit words: size, 1, family, code.
        uint16_t h[4];
        std::memcpy(h, m[0].data(), sizeof h);
        EXPECT_EQ(c.size, h[0]);
        EXPECT_EQ(1, h[1]);
        EXPECT_EQ(c.family, h[2]);
        EXPECT_EQ(c.code, h[3]);
        // want is zero from byte 8 except the listed bytes, so any stray nonzero byte fails the
        // comparison.
        Bytes want(m[0].size() - 8, 0);
        for (const auto &b : c.bytes)
            want[b.first - 8] = b.second;
        EXPECT_EQ(want, Bytes(m[0].begin() + 8, m[0].end()));
        const std::vector<LogLine> lines = take_logs();
        // The MMS form alone logs no line; its fields go to stdout instead.
        if (c.line == nullptr) {
            EXPECT_TRUE(lines.empty());
            EXPECT_NE(std::string::npos,
                      out.find("MMS token : tok\nMIME type : multipart/related\nboundary : b0\nmessage : hi\n"));
        } else {
            ASSERT_EQ(1u, lines.size());
            EXPECT_EQ(c.func, lines[0].func);
            EXPECT_EQ(c.line, lines[0].text);
            EXPECT_EQ(3, lines[0].level);
        }
    }

    // The call-waiting indication is the incoming-call indication without number and name.
    CALL2PHONE_SETUP_IND(1, "", "");
    // The waiting form must be 88 bytes and byte for byte the setup form on channel 1 with empty
    // number and name.
    CALL2PHONE_CALL_WAITING_IND(1);
    const std::vector<Bytes> m = toMmi();
    ASSERT_EQ(2u, m.size());
    EXPECT_EQ(88u, m[1].size());
    EXPECT_EQ(m[0], m[1]);

    // A queue to the MMI that is gone: each form reports the loss.
    g_sipQid[SIP_Q_TO_MMI] = -1;
    // With the slot at -1 each form returns -1.
    EXPECT_EQ(-1, CALL2PHONE_SMS_SEND_CNF(1));
    EXPECT_EQ(-1, CALL2PHONE_HOLD_CNF(1));
    EXPECT_EQ(-1, CALL2PHONE_REG_CNF());
    testing::internal::CaptureStdout();
    // MMS is given null for every field; its stdout is captured and discarded so nothing reaches
    // the test output.
    EXPECT_EQ(-1, CALL2PHONE_MMS_IND(nullptr, nullptr, nullptr, nullptr));
    testing::internal::GetCapturedStdout();
}

// The output is pre-filled with 0xEE, so the comparison proves the converter writes exactly size
// bytes, zero except the id at 0 and the word at 12, and writes nothing when it returns -1.
TEST(CallToMmiConvert, PrimitivesBecomeZeroedMessagesWithTheirIds)
{
    struct Case {
        uint16_t code;
        int size;
        // arg is the word expected at byte 12; only the disconnect and the registration carry one.
        uint32_t id, arg;
    };
    const Case cases[] = {
        {0x5EC3, 88, 0x9001, 0},    {0x5EDB, 88, 0x9002, 0}, {0x5E6B, 88, 0x9002, 0},
        {0x5E7B, 88, 0x9003, 0},    {0x5EF3, 88, 0x9004, 0xA5},  // the disconnect: byte 13
        {0x1E33, 472, 0x9007, 0x5A},                           // the registration: byte 12
        {0x5E88, -1, 0, 0},         {0, -1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        Appi_msg_type prim{};
        prim.primCode = c.code;
        // Two different parameter values show which one the converter copied: 0xA5 from param[1],
        // 0x5A from param[0].
        prim.param[0] = 0x5A;
        prim.param[1] = 0xA5;
        // Aligned for word writes; 472 bytes holds the largest form, the registration.
        alignas(4) uint8_t out[472];
        std::memset(out, 0xEE, sizeof out);
        // ASSERT, so a wrong size stops the case before the byte comparison.
        ASSERT_EQ(c.size, CALL_TO_MMI_MSG_CONVERT(&prim, out));
        Bytes want(sizeof out, 0xEE);
        if (c.size > 0) {
            std::fill(want.begin(), want.begin() + c.size, 0);
            std::memcpy(want.data(), &c.id, 4);
            std::memcpy(want.data() + 12, &c.arg, 4);
        }
        EXPECT_EQ(want, Bytes(out, out + sizeof out));
    }
}

}  // namespace
