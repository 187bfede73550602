// MMI interface: the dispatcher's results and what it writes, the dialled-number copy, the stream start.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fakes.h"
#include "sipipc.h"

namespace {

// Fixture that builds requests for MMI_TO_CALL_MSG_CONVERT in req_ and receives the converted
// primitive in conv_. Both are zeroed before each test, so a test can check that a request wrote
// nothing.
class SipIpcTest : public CallControlTest {
protected:
    void SetUp() override
    {
        CallControlTest::SetUp();
        // Reset because one test expects g_callTestModel to be exactly 1 after its requests; a
        // value left by an earlier test would hide that.
        g_callTestModel = 0;
        std::memset(req_, 0, sizeof req_);
        std::memset(conv_, 0, sizeof conv_);
    }
    // Puts the request id in the first four bytes and the payload from offset 12. Bytes 4 to 11
    // stay zero from SetUp. The payload must fit in SIP_MSG_MAX minus 12.
    int convert(uint32_t id, const void *payload = nullptr, size_t len = 0)
    {
        std::memcpy(req_, &id, 4);
        if (payload != nullptr)
            std::memcpy(req_ + 12, payload, len);
        return MMI_TO_CALL_MSG_CONVERT(req_, conv_);
    }
    // Reads conv_ as the converted primitive; the alignas(8) on the buffers keeps this cast
    // aligned.
    const Appi_msg_type &conv() const { return *reinterpret_cast<const Appi_msg_type *>(conv_); }

    alignas(8) uint8_t req_[SIP_MSG_MAX];
    alignas(8) uint8_t conv_[SIP_MSG_MAX];
};

// The return value must equal the copied length, and the copy stops at a space, tab, 0x7F or 0xA0.
// For "*39#" with n 2 the result is "*3", so n caps the count. For "\t9" the result is empty,
// because the first byte already ends the copy.
TEST(CopyPrintable, StopsAtTheFirstByteOutsidePrintableRange)
{
    struct Case {
        const char *src;
        int n;
        const char *want;
    } cases[] = {
        {"12 34", 42, "12"},
        {"2001", 42, "2001"},
        {"12\x7f" "3", 42, "12"},
        {"1\xa0" "2", 42, "1"},
        {"\t9", 42, ""},
        {"*39#", 2, "*3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.src);
        char dst[64];
        // Filling dst with 'x' makes EXPECT_STREQ fail unless copyPrintable writes the terminating
        // zero itself.
        std::memset(dst, 'x', sizeof dst);
        EXPECT_EQ(static_cast<int>(std::strlen(c.want)), copyPrintable(dst, c.src, c.n));
        EXPECT_STREQ(c.want, dst);
    }
}

struct ResultCase {
    uint32_t id;
    int result;
};

TEST_F(SipIpcTest, ResultsByRequestId)
{
    // The expected results are 0 for requests converted or carried out, 2 for requests handed to a
    // device handler, and -1 for ids not served. The -1 ids include 0x8007, 0x800B, 0x800C,
    // 0x802D, 0x8000, 0 and all ones.
    const ResultCase cases[] = {
        {0x8001, 0}, {0x8002, 0}, {0x8003, 0}, {0x8004, 0}, {0x8005, 0}, {0x8006, 0},
        {0x8007, -1}, {0x8008, 0}, {0x8009, 0}, {0x800A, 0}, {0x800B, -1}, {0x800C, -1},
        {0x800D, 2}, {0x8020, 2}, {0x8021, 2}, {0x8026, 2}, {0x802C, 2},
        {0x802D, -1}, {0x8000, -1}, {0x0, -1}, {0xFFFFFFFF, -1},
    };
    for (const ResultCase &c : cases) {
        SCOPED_TRACE(c.id);
        // Cleared between cases so one id's output cannot pass for the next id's.
        std::memset(conv_, 0, sizeof conv_);
        EXPECT_EQ(c.result, convert(c.id));
    }
}

TEST_F(SipIpcTest, CallRequestsBecomePrimitives)
{
    // The payload is 50 bytes: 49 digits and a terminator. The dial number must be cut at 42
    // characters.
    EXPECT_EQ(0, convert(0x8001, "0123456789012345678901234567890123456789012345678", 50));
    EXPECT_EQ(APPI_CALL_MO_SETUP_REQ, conv().primCode);
    EXPECT_EQ(std::string("012345678901234567890123456789012345678901"), conv().dialNumber);  // cut to 42

    std::memset(conv_, 0, sizeof conv_);
    const uint32_t callId = 0x102;
    // Call id 0x102 must give param 0x02, so the disconnect carries only the low byte of the call
    // id.
    EXPECT_EQ(0, convert(0x8004, &callId, 4));
    EXPECT_EQ(APPI_CALL_DISCONNECT_REQ, conv().primCode);
    EXPECT_EQ(0x02, conv().param[0]);

    for (uint32_t id : {0x8002u, 0x8003u}) {
        std::memset(conv_, 0, sizeof conv_);
        EXPECT_EQ(0, convert(id, &callId, 4));
        EXPECT_EQ(id == 0x8002 ? APPI_CALL_SETUP_RSP : APPI_CALL_ANSWER_REQ, conv().primCode);
        EXPECT_EQ(0, conv().param[0]);  // the call id is not taken
    }
}

// A request whose first word is SIP_EV_MAGIC is copied as it stands. The 0x5A in the last byte
// proves that all SIP_MSG_MAX bytes are copied.
TEST_F(SipIpcTest, InternalEventIsCopiedWhole)
{
    uint32_t magic = SIP_EV_MAGIC;
    std::memcpy(req_, &magic, 4);
    const int ev = 41;
    std::memcpy(req_ + 8, &ev, 4);
    req_[SIP_MSG_MAX - 1] = 0x5A;
    EXPECT_EQ(0, MMI_TO_CALL_MSG_CONVERT(req_, conv_));
    EXPECT_EQ(0, std::memcmp(req_, conv_, SIP_MSG_MAX));
    // The start wait passes one buffer as both.
    EXPECT_EQ(0, MMI_TO_CALL_MSG_CONVERT(req_, req_));
}

// These requests act through calls recorded in g_fakes.calls and leave conv_ all zero. The volume
// byte 7 is logged as two hex digits.
TEST_F(SipIpcTest, CarriedOutRequestsWriteNothingConverted)
{
    const uint32_t value = 3600;
    EXPECT_EQ(0, convert(0x8006, &value, 4));
    EXPECT_EQ(0, convert(0x8009));
    g_fakes.deviceResult = -1;  // a failed device request still counts as carried out
    const uint8_t vol = 7;
    EXPECT_EQ(2, convert(0x8015, &vol, 1));
    const uint8_t blank[SIP_MSG_MAX] = {};
    EXPECT_EQ(0, std::memcmp(blank, conv_, SIP_MSG_MAX));
    const std::vector<std::string> want = {"Reg_manualAction(3600)", "ept_rtpStop()", "CHANGE_VOICEVOLUME(07)"};
    EXPECT_EQ(want, g_fakes.calls);
}

TEST_F(SipIpcTest, DeviceRequestsReachTheirHandler)
{
    const struct {
        uint32_t id;
        const char *handler;
    } cases[] = {
        {0x800D, "SET_MUTEMODE"},   {0x8010, "PLAY_RINGTONE"},       {0x8016, "CHANGE_BINDDEVICE"},
        {0x801A, "SET_TELNUMBER"},  {0x801C, "PHONETEST"},           {0x8020, "SYSTEM_MODEL_IND"},
        {0x8022, "CHANGE_BASEVOLUME"}, {0x8025, "CHANGE_PKTPERIOD"}, {0x8029, "CHANGE_TONE"},
        {0x802A, "SET_DEBUGFILTER"}, {0x802B, "PLAY_STARTMUSIC"},    {0x802C, "SET_EPT_AUS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.handler);
        g_fakes.calls.clear();
        // 0x42 shows that each handler gets the first payload byte, logged as "(42)".
        const uint8_t b = 0x42;
        EXPECT_EQ(2, convert(c.id, &b, 1));
        // ASSERT ends the case before calls[0] is read when no handler was called.
        ASSERT_EQ(1u, g_fakes.calls.size());
        EXPECT_EQ(std::string(c.handler) + "(42)", g_fakes.calls[0]);
    }
}

TEST_F(SipIpcTest, RequestInAnUnalignedBufferIsServed)
{
    static uint8_t raw[SIP_MSG_MAX + 1];
    // Starts one byte past a 4-aligned address, so the id and call id words are read from an
    // address that is not a multiple of 4.
    uint8_t *req = raw + (reinterpret_cast<uintptr_t>(raw) % 4 == 0 ? 1 : 0);
    std::memset(req, 0, SIP_MSG_MAX);
    const uint32_t id = 0x8004, callId = 0x203;
    std::memcpy(req, &id, 4);
    std::memcpy(req + 12, &callId, 4);
    EXPECT_EQ(0, MMI_TO_CALL_MSG_CONVERT(req, conv_));
    EXPECT_EQ(APPI_CALL_DISCONNECT_REQ, conv().primCode);
    // Call id 0x203 gives 0x03, the same low-byte rule as in the aligned buffer.
    EXPECT_EQ(0x03, conv().param[0]);
}

TEST_F(SipIpcTest, CallTestModelIsSetWithoutAHandler)
{
    // 0x8021 returns 2 without calling any handler. After two calls g_callTestModel is 1, so a
    // repeat sets the value rather than counting.
    EXPECT_EQ(2, convert(0x8021));
    EXPECT_EQ(2, convert(0x8021));
    EXPECT_EQ(1, g_callTestModel.load());
    EXPECT_TRUE(g_fakes.calls.empty());
}

TEST_F(SipIpcTest, StreamStartBuildsTheMediaRecord)
{
    std::strcpy(g_CallInfo.peerNumber, "2002");
    // The payload holds the codec at 0, the address at 1 to 4, the port at 5 and 6, the keys at 13
    // to 42 and 43 to 72, and the algorithms at 73 and 74. Bytes 7 to 12 stay zero.
    uint8_t p[75] = {};
    p[0] = 18;                                  // codec
    p[1] = 192; p[2] = 168; p[3] = 7; p[4] = 9;  // peer address
    p[5] = 0x1F; p[6] = 0x40;                   // port 8000, most significant byte first
    for (int i = 0; i < 30; i++) {
        p[13 + i] = static_cast<uint8_t>(0xA0 + i);  // remote key
        p[43 + i] = static_cast<uint8_t>(0x10 + i);  // local key
    }
    p[73] = 255;
    p[74] = 1;
    EXPECT_EQ(0, convert(0x8008, p, sizeof p));
    const rtpStart &r = g_fakes.lastRtpStart;
    EXPECT_EQ(SIP_EV_MAGIC, r.magic);
    EXPECT_EQ(3, r.ev_id);
    EXPECT_STREQ("2002", r.peer_tel);
    EXPECT_EQ(0, std::memcmp(p + 1, r.peer_rtp_addr, 4));
    EXPECT_EQ(8000u, r.peer_rtp_port);
    EXPECT_EQ(18u, r.peer_rtp_codec);
    EXPECT_EQ(0, std::memcmp(p + 13, r.srtp_remote_key, 30));
    EXPECT_EQ(0, std::memcmp(p + 43, r.srtp_local_key, 30));
    EXPECT_EQ(255, r.srtp_algo_remote);
    EXPECT_EQ(1, r.srtp_algo_local);
    // A stream start sets both rtpFlag entries; the 0x8009 request at the end must clear both
    // again.
    EXPECT_EQ(1, g_CallInfo.rtpFlag[0]);
    EXPECT_EQ(1, g_CallInfo.rtpFlag[1]);

    // Every byte the record does not name is zero.
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(&r);
    // These offsets follow the layout of rtpStart and must change if its fields move.
    for (size_t off : {16u, 24u, 60u, 88u, 147u, 156u, 163u, 226u, 227u})
        EXPECT_EQ(0, raw[off]) << off;

    EXPECT_EQ(0, convert(0x8009));
    EXPECT_EQ(0, g_CallInfo.rtpFlag[0]);
    EXPECT_EQ(0, g_CallInfo.rtpFlag[1]);
}

TEST_F(SipIpcTest, PeerNumberFillsItsFieldAndNoMore)
{
    // r is left uninitialised. A 40-character number must fill all 32 bytes of peer_tel and leave
    // reserved52[0] at zero.
    rtpStart r;
    MmiSip_ipc_msg_type req{};
    const std::string tel(40, '9');
    sipipc_buildRtpStart(&r, &req, tel.c_str());
    EXPECT_EQ(0, std::memcmp(tel.data(), r.peer_tel, 32));
    EXPECT_EQ(0, r.reserved52[0]);
}

// Ids such as 0x8020 and 0x8026 are served by the converter, yet sipMsgName gives them nullptr, as
// it does for 0x9001 outside the range.
TEST(SipMsgName, NamesAndGaps)
{
    EXPECT_STREQ("_msg_InviteReq_MmiToCall", sipMsgName(0x8001));
    EXPECT_STREQ("_msg_changePktPeriod_MmiToCall", sipMsgName(0x8025));
    EXPECT_EQ(nullptr, sipMsgName(0x8020));
    EXPECT_EQ(nullptr, sipMsgName(0x8026));
    EXPECT_EQ(nullptr, sipMsgName(0x9001));
}

}  // namespace
