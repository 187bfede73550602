// Call events and messages to the MMI: the bytes that cross the queues, the converters, the name tables.
#include <sys/msg.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fakes.h"
#include "sip2main.h"

namespace {

// Each test reads back, through posted() and toMmi() of the CallControlTest base, the bytes the
// senders queued.
class Sip2MainTest : public CallControlTest {};

TEST_F(Sip2MainTest, SendersPostEventsOfTheirSize)
{
    const std::string longTel(80, '1');
    const std::string longName(200, 'N');
    // The setup event is 212 bytes: a 20-byte head, a 64-byte number slot at 20 and a 128-byte
    // name slot at 84, and 84 + 128 = 212.
    SIP2CALL_SETUP_IND(0, longTel.c_str(), "alert", 7, longName.c_str());
    SIP2CALL_ALERT_IND(0, 183);
    SIP2CALL_ANSWER_IND(0, "2002", -1);
    SIP2CALL_COMPLETION_IND(0, 487);
    SIP2CALL_ANSWER_OK_IND(0);
    // The first argument, 99, shows up in none of the checked bytes: word 4 is still 0, and the id
    // and reason are 21 and 0.
    SIP2CALL_REGISTER_OK_IND(99, "2001", "u", "r", "n", "resp", 3600);
    SIP2CALL_REGISTER_ERR_IND(3);
    // The message event is 1788 bytes. The 128-byte slots checked below start at 20, 148, 276 and
    // 532, and the 1000-byte body slot at 788 ends at 788 + 1000 = 1788.
    SIP2CALL_SMS_RECV_IND(0, 1, "", "from", "text/plain", nullptr, "subj", nullptr, "hello");

    const std::vector<Bytes> ev = posted();
    ASSERT_EQ(8u, ev.size());
    // Gives the expected size, event id at byte 8 and reason at byte 12 for each event, in posting
    // order. The 20-byte events are the 16-byte head plus one 32-bit word.
    const struct {
        size_t size;
        int id;
        int reason;
    } want[] = {{212, 0, 0}, {20, 1, 183}, {88, 2, 0}, {20, 4, 487}, {20, 6, 0}, {488, 21, 0}, {20, 22, 3}, {1788, 20, 1}};
    for (size_t i = 0; i < ev.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(want[i].size, ev[i].size());
        // Each posted event here starts with the magic word, followed by a zero word at byte 4.
        EXPECT_EQ(SIP_EV_MAGIC, word(ev[i], 0));
        EXPECT_EQ(0u, word(ev[i], 4));
        EXPECT_EQ(static_cast<uint32_t>(want[i].id), word(ev[i], 8));
        EXPECT_EQ(static_cast<uint32_t>(want[i].reason), word(ev[i], 12));
    }
    // Caller's number cut to 63, display name to 127, each terminated in its slot.
    EXPECT_EQ(std::string(63, '1'), text(ev[0], 20, 64));
    EXPECT_EQ(std::string(127, 'N'), text(ev[0], 84, 128));
    // Negotiated payload type as a signed 16-bit at 84.
    int16_t pt;
    // memcpy reads the signed 16-bit value straight from the byte buffer, with no cast to an
    // int16_t pointer.
    std::memcpy(&pt, ev[2].data() + 84, 2);
    EXPECT_EQ(-1, pt);
    EXPECT_EQ("2002", text(ev[2], 20, 64));
    // Registration: own number, four texts, expiry.
    EXPECT_EQ("2001", text(ev[5], 20, 64));
    // Registration layout: the own number in a 64-byte slot at 20, four 100-byte text slots at 84,
    // 184, 284 and 384, and the 4-byte expiry at 484, which gives the 488 bytes checked above.
    EXPECT_EQ("u", text(ev[5], 84, 100));
    EXPECT_EQ("r", text(ev[5], 184, 100));
    EXPECT_EQ("n", text(ev[5], 284, 100));
    EXPECT_EQ("resp", text(ev[5], 384, 100));
    EXPECT_EQ(3600u, word(ev[5], 484));
    // Received message: an empty kind stays empty; each text in its slot.
    EXPECT_EQ("", text(ev[7], 20, 128));
    EXPECT_EQ("from", text(ev[7], 148, 128));
    EXPECT_EQ("text/plain", text(ev[7], 276, 128));
    EXPECT_EQ("subj", text(ev[7], 532, 128));
    EXPECT_EQ("hello", text(ev[7], 788, 1000));
}

// One converter case: the primitive code, three parameter bytes, the event id expected back (-1
// for none), the word expected in the event body and the text expected at offset 20.
struct AnalyzeCase {
    uint16_t prim;
    uint8_t b12, b13, b14;
    int evId;
    int32_t word16;
    const char *text20;
};

TEST_F(Sip2MainTest, ConvertersByPrimitive)
{
    // 0x5EC5 takes its word from the third parameter byte, 9. The digit primitives turn parameter
    // bytes into text, and 0x5E40 with a first byte of 0 gives no digit and -1. The 0x5E24 and
    // 0x5E25 rows still fill the event even though they return -1.
    const AnalyzeCase cases[] = {
        {0x5E00, 7, 0, 0, 11, 7, ""},
        {0x5EC4, 3, 0, 0, 13, 3, ""},
        {0x5EC5, 1, 2, 9, 14, 9, ""},
        {0x5E38, 2, 0, 0, 12, 2, ""},
        {0x5E24, 4, 0, 0, -1, 4, ""},
        {0x5E25, 4, 0, 5, -1, 5, ""},
        {0x5E40, 1, '5', 0, 34, 0, "5"},
        {0x5E40, 0, '5', 0, -1, 0, ""},
        {0x5E48, '1', '2', '3', 34, 0, "123"},
        {0x5E60, 6, 0, 0, 37, 6, ""},
        {0x5EA8, 6, 0, 0, 38, 6, ""},
        {0x1E70, 6, 0, 0, 31, 0, ""},
        {0x1E74, 6, 0, 0, 32, 0, ""},
        {0x0000, 0, 0, 0, -1, 0, ""},
        {0x5E02, 0, 0, 0, -1, 0, ""},
    };
    // Each case converts into a zeroed event, then checks that the returned id equals the id
    // stored in the event and that the channel reads 0.
    for (const AnalyzeCase &c : cases) {
        SCOPED_TRACE(c.prim);
        Appi_msg_type conv{};
        conv.primCode = c.prim;
        conv.param[0] = c.b12;
        conv.param[1] = c.b13;
        conv.param[2] = c.b14;
        SipCall_ev_msg_type ev{};
        EXPECT_EQ(c.evId, SIP_MSG_Analyze(&ev, &conv));
        EXPECT_EQ(c.evId, SIP_MSG_GetEvId(&ev));
        EXPECT_EQ(0, SIP_MSG_GetChannel(&ev));
        // Only the unknown primitives 0 and 0x5E02 skip the body checks; the other -1 rows must
        // still carry the magic, word and text.
        if (c.evId == -1 && (c.prim == 0 || c.prim == 0x5E02))
            continue;
        EXPECT_EQ(SIP_EV_MAGIC, ev.magic);
        EXPECT_EQ(c.word16, ev.body.req.word);
        EXPECT_STREQ(c.text20, ev.body.req.text);
    }
}

TEST_F(Sip2MainTest, DialConversionKeepsPrintablePrefixUpTo42)
{
    const struct {
        const char *dialled;
        const char *want;
    } cases[] = {{"12 345", "12"}, {"2001", "2001"}, {"12345678901234567890123456789012345678901234567890",
                                                      "123456789012345678901234567890123456789012"}};
    for (const auto &c : cases) {
        Appi_msg_type conv{};
        conv.primCode = APPI_CALL_MO_SETUP_REQ;
        std::strncpy(conv.dialNumber, c.dialled, APPI_DIAL_MAX);  // the MMI interface cut it already
        SipCall_ev_msg_type ev{};
        // The dial primitive converts to event 10 for each of these numbers.
        EXPECT_EQ(10, SIP_MSG_Analyze(&ev, &conv));
        EXPECT_EQ(1, ev.reason);  // with an SDP offer
        EXPECT_STREQ(c.want, ev.body.req.text);
    }
}

// A buffer that already starts with the event magic is copied whole, all SIP_MSG_MAX bytes. The
// 0x77 marker in the very last byte has to arrive too.
TEST_F(Sip2MainTest, InternalEventPassesWhole)
{
    // Aligned to 8 so the cast to Appi_msg_type below points at aligned storage.
    alignas(8) uint8_t buf[SIP_MSG_MAX] = {};
    const uint32_t magic = SIP_EV_MAGIC;
    const int32_t id = 10, reason = 0;
    std::memcpy(buf, &magic, 4);
    std::memcpy(buf + 8, &id, 4);
    std::memcpy(buf + 12, &reason, 4);
    std::strcpy(reinterpret_cast<char *>(buf) + 20, "2002");
    buf[SIP_MSG_MAX - 1] = 0x77;
    SipCall_ev_msg_type ev{};
    EXPECT_EQ(10, SIP_MSG_Analyze(&ev, reinterpret_cast<const Appi_msg_type *>(buf)));
    EXPECT_EQ(0, std::memcmp(buf, &ev, SIP_MSG_MAX));
}

// Each call message to the MMI is 88 bytes: an id word at 0 and an argument word at 12. The setup
// indication adds a 44-byte number slot at 16 and a 28-byte name slot at 60, and 60 + 28 = 88.
TEST_F(Sip2MainTest, CallMessagesToTheMmi)
{
    const std::string tel = "2002-a-number-longer-than-forty-three-characters-xxxx";
    const std::string name = "A display name longer than 27";
    // Both texts overrun their slots, so the number comes back cut to 43 characters and the name
    // to 27.
    CALL2PHONE_SETUP_IND(1, tel.c_str(), name.c_str());
    CALL2PHONE_USER_ALERT_IND(1);
    CALL2PHONE_ALERT_IND(1);
    CALL2PHONE_ANSWER_IND(1, "2002", 18);
    // A payload type of -1 is stored as the single byte 0xFF, as the expected table shows.
    CALL2PHONE_ANSWER_IND(1, "2002", -1);
    CALL2PHONE_SETUP_CNF(1, "2002");
    // The setup error goes out as 0x900A with argument 0, and the "x" text appears nowhere in its
    // bytes.
    CALL2PHONE_SETUP_ERR("x");
    regFlag = 1;
    CALL2PHONE_DISCONNECT_CNF(1);
    CALL2PHONE_COMPLETE_IND(1, 487);
    CALL2PHONE_SM_END_IND();
    EXPECT_EQ(0, regFlag.load());  // the disconnect confirmation wakes the registration

    const std::vector<Bytes> m = toMmi();
    ASSERT_EQ(10u, m.size());
    const struct {
        uint32_t id;
        uint32_t arg;
    } want[] = {{0x9001, 1}, {0x9002, 0}, {0x9002, 0}, {0x9003, 18}, {0x9003, 0xFF},
                {0x9009, 1}, {0x900A, 0}, {0x900B, 0}, {0x9004, 487}, {0x900C, 0}};
    for (size_t i = 0; i < m.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(88u, m[i].size());
        EXPECT_EQ(want[i].id, word(m[i], 0));
        if (want[i].id == 0x9003) {
            // The answer indication carries the codec byte alone at byte 12, whatever the byte order.
            EXPECT_EQ(want[i].arg, m[i][12]);
            EXPECT_EQ(0, m[i][13] | m[i][14] | m[i][15]);
        } else {
            EXPECT_EQ(want[i].arg, word(m[i], 12));
        }
        // Only the setup indication carries texts; every later message must be zero from byte 16
        // to its end, 72 bytes.
        if (i > 0) {
            const Bytes zero(72, 0);
            EXPECT_EQ(zero, Bytes(m[i].begin() + 16, m[i].end()));
        }
    }
    EXPECT_EQ(tel.substr(0, 43), text(m[0], 16, 44));
    EXPECT_EQ(name.substr(0, 27), text(m[0], 60, 28));
}

TEST_F(Sip2MainTest, AnswerConfirmationIsTwentyBytesInPrimitiveForm)
{
    // Only the low byte of the argument is kept: 0x105 arrives as 0x05 in the last byte.
    CALL2PHONE_ANSWER_CNF(0x105);
    const std::vector<Bytes> m = toMmi();
    ASSERT_EQ(1u, m.size());
    ASSERT_EQ(20u, m[0].size());
    uint16_t h[4];
    // The 20-byte message opens with four 16-bit fields: its length 20, then 1, 0x2F and the
    // primitive 0x5E01.
    std::memcpy(h, m[0].data(), 8);
    EXPECT_EQ(20, h[0]);
    EXPECT_EQ(1, h[1]);
    EXPECT_EQ(0x2F, h[2]);
    EXPECT_EQ(0x5E01, h[3]);
    EXPECT_EQ(0x05, m[0][19]);
    for (size_t i = 8; i < 19; i++)
        EXPECT_EQ(0, m[0][i]);
}

TEST_F(Sip2MainTest, RegistrationResults)
{
    const std::string tel60(60, '3');
    const std::string auth120(120, 'a');
    // Both number and authorization text exceed their slots: the 60 digits come back as 43 and the
    // 120 characters as 100.
    CALL2PHONE_REG_OK_IND(tel60.c_str(), auth120.c_str(), "realm", "nonce", "response", 1800);
    CALL2PHONE_REG_ERR_IND(0);
    const std::vector<Bytes> m = toMmi();
    ASSERT_EQ(2u, m.size());
    // The registration message is 472 bytes: id at 0, result word 1 at 12, a 44-byte number slot
    // at 16, the expiry at 60, then four 101-byte text slots from 68, since 68 + 4 × 101 = 472.
    ASSERT_EQ(472u, m[0].size());
    EXPECT_EQ(0x9007u, word(m[0], 0));
    EXPECT_EQ(1u, word(m[0], 12));
    EXPECT_EQ(std::string(43, '3'), text(m[0], 16, 44));
    EXPECT_EQ(1800u, word(m[0], 60));
    EXPECT_EQ(std::string(100, 'a'), text(m[0], 68, 101));
    EXPECT_EQ("realm", text(m[0], 169, 101));
    EXPECT_EQ("nonce", text(m[0], 270, 101));
    EXPECT_EQ("response", text(m[0], 371, 101));

    // The error message is the same 472 bytes, but with reason 0 nothing except the id is nonzero.
    ASSERT_EQ(472u, m[1].size());
    EXPECT_EQ(0x9007u, word(m[1], 0));
    const Bytes zero(468, 0);
    EXPECT_EQ(zero, Bytes(m[1].begin() + 4, m[1].end()));
}

TEST_F(Sip2MainTest, FullQueueToTheMmiReportsTheLoss)
{
    // An invalid queue id makes the send to the MMI fail, and the sender reports the failure as
    // -1.
    g_sipQid[SIP_Q_TO_MMI] = -1;
    EXPECT_EQ(-1, CALL2PHONE_SETUP_CNF(1, "2002"));
}

TEST(Sip2MainNames, TablesGiveTheSystemsNames)
{
    // Ids without a table entry, here event 8 and primitive 0x5E02, fall back to fixed strings.
    EXPECT_STREQ("EV_P2C_SETUP_REQ", SIP_EvName(10));
    EXPECT_STREQ("EV_S2C_REGISTER_OK_IND", SIP_EvName(21));
    EXPECT_STREQ("UNKNOWN EVENT", SIP_EvName(8));
    EXPECT_STREQ("APPI_CALL_MO_SETUP_REQ", SIP_PrimName(0x5E88));
    EXPECT_STREQ("APPI_CALL_ASYNC_DISCONNECT_IND", SIP_PrimName(0x5EF3));
    EXPECT_STREQ("UNKNOWN MESSAGE", SIP_PrimName(0x5E02));
    // Each pair is a SIP status and the cause number SIP_StatusToCause must return for it, 200
    // included.
    const int status[][2] = {{301, 22}, {404, 1}, {486, 17}, {488, 65}, {500, 111}, {504, 102}, {603, 21}, {200, 38}};
    for (const auto &s : status)
        EXPECT_EQ(s[1], SIP_StatusToCause(s[0])) << s[0];
}

}  // namespace
