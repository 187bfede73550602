// The header helpers on real kit messages: headers added by name (parsed, verbatim, extension),
// extension headers read by name, the Date of a message into the call record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Qel_app.h"
#include "Qel_trace.h"
#include "kit_internal.h"

// What the helpers use of the rest of the adapter.
TraceSwitch g_sipTraceOn;
AppMgr *g_pAppMgr;
void MgrLogLine(int, const char *, ...) {}

namespace {

using namespace sipkit;

class Helpers : public ::testing::Test {
protected:
    // The Date line comes from the member date, so a derived fixture can change it before this
    // SetUp parses the message.
    void SetUp() override
    {
        KitGuard g;
        Message *m = nullptr;
        msg = messageCreate(&m, 0);
        ASSERT_NE(msg, 0u);
        const std::string text = std::string("INVITE sip:2001@10.0.0.1 SIP/2.0\r\n"
                                             "Via: SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bKabc\r\n"
                                             "From: <sip:1000@10.0.0.5>;tag=f1\r\n"
                                             "To: <sip:2001@10.0.0.1>\r\n"
                                             "Call-ID: abc@10.0.0.5\r\n"
                                             "CSeq: 1 INVITE\r\n") +
                                 date + "Alert-Info: <http://x/ring>\r\nContent-Length: 0\r\n\r\n";
        // The parsed text holds a Date and an Alert-Info header; the tests read both back or add
        // headers to it.
        ASSERT_TRUE(messageParse(text.data(), text.size(), *m));
        pool = RPOOL_Construct(1024, 8, 0, 1, "TEST");
        ASSERT_NE(pool, 0u);
    }
    void TearDown() override
    {
        // Frees the message handle and the pool, so each test starts from a freshly parsed
        // message.
        handleFree(msg);
        RPOOL_Destruct(pool);
    }
    std::string encoded()
    {
        // Encodes the message into a pool page, copies exactly len bytes out and frees the page,
        // giving the wire text as a string.
        HPAGE page = 0;
        RvUint32 len = 0;
        EXPECT_EQ(RvSipMsgEncode(msg, pool, &page, &len), RV_OK);
        std::string s(len, '\0');
        EXPECT_EQ(RPOOL_CopyToExternal(pool, page, 0, s.data(), static_cast<RvInt32>(len)), RV_OK);
        RPOOL_FreePage(pool, page);
        return s;
    }
    std::string date = "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
    RvSipMsgHandle msg = 0;
    HRPOOL pool = 0;
};

TEST_F(Helpers, HeadersAddedByName)
{
    // The tests check that each added header appears as a whole line of the encoded text.
    EXPECT_EQ(MsgAddSingleHeaderToMsg(msg, "Accept", "application/sdp", 0, 1), RV_OK);
    EXPECT_EQ(MsgAddSingleHeaderToMsg(msg, "Allow", "INVITE, ACK, CANCEL, OPTIONS, BYE", 0, 1), RV_OK);
    EXPECT_EQ(MsgAddSingleHeaderToMsg(msg, "record-route", "<sip:proxy.test;lr>", 0, 1), RV_OK);
    EXPECT_EQ(MsgAddSingleHeaderToMsg(msg, "Content-Disposition", "session", 0, 0), RV_OK);
    EXPECT_EQ(AppMsgSetOtherHeader(msg, "Subject", "MCID Invoke"), RV_OK);
    const std::string s = encoded();
    EXPECT_NE(s.find("\r\nAccept: application/sdp\r\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\r\nAllow: INVITE, ACK, CANCEL, OPTIONS, BYE\r\n"), std::string::npos) << s;
    // The header is added with the lowercase name "record-route", and the check expects the name
    // written as "Record-Route".
    EXPECT_NE(s.find("\r\nRecord-Route: <sip:proxy.test;lr>\r\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\r\nContent-Disposition: session\r\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\r\nSubject: MCID Invoke\r\n"), std::string::npos) << s;
}

TEST_F(Helpers, VerbatimTextNeedsAHeaderOfAKnownType)
{
    // Both calls, with the two argument combinations shown, are expected to return
    // RV_ERROR_BADPARAM.
    EXPECT_EQ(AppParseHeaderByType(RVSIP_HEADERTYPE_OTHER, 1, "x"), RV_ERROR_BADPARAM);
    EXPECT_EQ(AppParseHeaderByType(RVSIP_HEADERTYPE_ALLOW, 0, "x"), RV_ERROR_BADPARAM);
}

TEST_F(Helpers, ExtensionHeaderValueByName)
{
    char buf[64];
    uint32_t size = sizeof buf;
    // An absent header still returns RV_OK and fills the buffer with the text "Not Found", so
    // callers must compare the text instead of the status.
    EXPECT_EQ(AppMsgGetOtherHeaderValue(msg, "Subject", buf, &size), RV_OK);
    EXPECT_STREQ(buf, "Not Found");
    size = sizeof buf;
    // The lowercase name finds the parsed "Alert-Info" header, so the name lookup ignores case.
    EXPECT_EQ(AppMsgGetOtherHeaderValue(msg, "alert-info", buf, &size), RV_OK);
    EXPECT_STREQ(buf, "<http://x/ring>");
}

TEST_F(Helpers, DateIntoTheCallRecord)
{
    AppCallLeg call{};
    EXPECT_NE(AppSaveDateHeader(&call, msg), -1);
    // The expected record holds the Date's day, hour, minute and second as 6, 8, 49 and 37 among
    // its seven bytes.
    const uint8_t want[7] = {250, 10, 6, 8, 49, 37, 0};
    EXPECT_EQ(memcmp(call.dateFields, want, 7), 0);
}

class HelpersNoDate : public Helpers {
protected:
    void SetUp() override
    {
        // The date is cleared before the base SetUp runs, so the parsed message carries no Date
        // header.
        date = "";
        Helpers::SetUp();
    }
};

TEST_F(HelpersNoDate, MessageWithoutDateLeavesTheRecord)
{
    AppCallLeg call{};
    // The sentinel 77 shows that a failed save leaves the record's bytes unwritten.
    call.dateFields[0] = 77;
    EXPECT_EQ(AppSaveDateHeader(&call, msg), -1);
    EXPECT_EQ(call.dateFields[0], 77);
}

} // namespace
