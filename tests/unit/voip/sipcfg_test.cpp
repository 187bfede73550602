// SIP configuration: defaults by system model and the values taken from the start message.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fakes.h"
#include "sipcfg.h"
#include "sipmain.h"

namespace {

// Sets the system model back to 0 after each test, because sip_main_getconf picks its defaults
// from that global.
class SipCfgTest : public CallControlTest {
protected:
    void TearDown() override
    {
        gSystemModel = 0;
        CallControlTest::TearDown();
    }
    // The start message built from its byte offsets, not from the record's fields.
    MmiSip_sipStart_msg_Type startMsg()
    {
        // The offsets used are: id at 0, four address bytes at 12, proxy text at 42, 16-bit port
        // at 72, auth name at 74, password at 78, user at 88, realm at 189, nonce at 290, response
        // at 391 and own number at 492. put copies no terminator, so the zeroed buffer supplies
        // them all.
        alignas(4) uint8_t b[644] = {};
        auto put = [&](size_t off, const char *t) { std::memcpy(b + off, t, std::strlen(t)); };
        const uint32_t id = 0x800B;
        std::memcpy(b, &id, 4);
        const uint8_t ip[4] = {10, 1, 2, 3};
        std::memcpy(b + 12, ip, 4);
        put(42, "proxy.example.net");
        const uint16_t port = 65000;
        std::memcpy(b + 72, &port, 2);
        put(74, "4321");
        put(78, "9876");
        put(88, "user1");
        put(189, "realm1");
        put(290, "nonce1");
        put(391, "resp1");
        put(492, "2001");
        MmiSip_sipStart_msg_Type m;
        // The static_assert ties the 644-byte buffer to the record size, so the memcpy fills the
        // record exactly.
        static_assert(sizeof(m) == sizeof(b), "start message size");
        std::memcpy(&m, b, sizeof b);
        return m;
    }
};

// One row: a system model and the proxy and RTP ports its defaults must give.
struct PortCase {
    uint8_t model;
    uint32_t proxyPort;
    uint32_t rtpPort;
};

TEST_F(SipCfgTest, DefaultsFollowTheSystemModel)
{
    // Models 0 and 3 give proxy and registrar port 5080, and models 1 and 5 give 5060. Only model
    // 5 moves the RTP port, from 8004 to 9000, and the SIP port stays 5060 for all four.
    const PortCase cases[] = {{0, 5080, 8004}, {1, 5060, 8004}, {3, 5080, 8004}, {5, 5060, 9000}};
    for (const PortCase &c : cases) {
        SCOPED_TRACE(c.model);
        // The record is cleared each round so no port set under an earlier model survives into the
        // next check.
        SipInfo_clear(&g_SipInfo);
        gSystemModel = c.model;
        EXPECT_EQ(0, sip_main_getconf());
        EXPECT_EQ(c.proxyPort, g_SipInfo.proxy_port);
        EXPECT_EQ(c.proxyPort, g_SipInfo.registrar_port);
        EXPECT_EQ(5060u, g_SipInfo.sip_port);
        EXPECT_EQ(c.rtpPort, g_SipInfo.rtp_port);
    }
    // The defaults are three codecs with payload types 18, 0 and 8; the fourth entry is marked
    // unused by -1 and an empty name.
    EXPECT_EQ(18, g_SipInfo.codec_pt[0]);
    EXPECT_EQ(0, g_SipInfo.codec_pt[1]);
    EXPECT_EQ(8, g_SipInfo.codec_pt[2]);
    EXPECT_EQ(-1, g_SipInfo.codec_pt[3]);
    EXPECT_STREQ("G729A", g_SipInfo.codec_name[0]);
    EXPECT_STREQ("PCMU", g_SipInfo.codec_name[1]);
    EXPECT_STREQ("PCMA", g_SipInfo.codec_name[2]);
    EXPECT_STREQ("", g_SipInfo.codec_name[3]);
    EXPECT_STREQ(SIP_DEFAULT_PLACEHOLDER_NUMBER, g_SipInfo.my_tel_number);
    EXPECT_EQ(150u, g_SipInfo.default_expire);
    EXPECT_STREQ("1212", g_SipInfo.auth_name);
    EXPECT_STREQ(SIP_DEFAULT_PASSWORD, g_SipInfo.auth_password);
    EXPECT_STREQ("HW_V1.0.0", g_SipInfo.hw_version);
    EXPECT_STREQ("2010", g_SipInfo.fw_version);
    EXPECT_STREQ("SW_V1.0.0", g_SipInfo.sw_version);
}

TEST_F(SipCfgTest, PasswordComesFromTheSettingElseTheDefault)
{
    // A setting longer than the field is cut to its first 15 characters.
    setenv(SIP_PASSWORD_SETTING, "a-long-secret-longer-than-its-field", 1);
    sip_main_getconf();
    EXPECT_STREQ("a-long-secret-l", g_SipInfo.auth_password);
    unsetenv(SIP_PASSWORD_SETTING);
    // Once the setting is removed, the next read goes back to the default password.
    sip_main_getconf();
    EXPECT_STREQ("7315", g_SipInfo.auth_password);
}

TEST_F(SipCfgTest, PlaceholderNumberComesFromTheSettingWhenItIsAPlainNumber)
{
    struct Case {
        const char *setting;
        const char *number;
    } cases[] = {{"9999", "9999"},       {"1234567890123456789012345678901", "1234567890123456789012345678901"},
                 {"", "0000"},           {"12a4", "0000"},
                 {"00\r\nX: y", "0000"}, {"12345678901234567890123456789012", "0000"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        setenv(SIP_PLACEHOLDER_SETTING, c.setting, 1);
        sip_main_getconf();
        EXPECT_STREQ(c.number, g_SipInfo.my_tel_number);
        // The record and the placeholder accessor must agree in every case.
        EXPECT_STREQ(c.number, sipcfg_placeholderNumber());
    }
    unsetenv(SIP_PLACEHOLDER_SETTING);
    sip_main_getconf();
    EXPECT_STREQ("0000", sipcfg_placeholderNumber());
}

TEST_F(SipCfgTest, StartMessageWithAuthorizationTakesEverything)
{
    sip_main_getconf();
    MmiSip_sipStart_msg_Type m = startMsg();
    // With authFlag 1 every text of the start message is taken, and the one proxy address fills
    // both proxy and registrar.
    m.authFlag = 1;
    EXPECT_EQ(0, mmiTosipconf(&m));
    // The four address bytes 10, 1, 2, 3 at offset 12 come back as dotted text.
    EXPECT_STREQ("10.1.2.3", g_SipInfo.my_ip_addr);
    EXPECT_STREQ("proxy.example.net", g_SipInfo.proxy_addr);
    EXPECT_STREQ("proxy.example.net", g_SipInfo.registrar_addr);
    EXPECT_EQ(65000u, g_SipInfo.proxy_port);  // unsigned 16-bit, never negative
    EXPECT_EQ(65000u, g_SipInfo.registrar_port);
    EXPECT_STREQ("4321", g_SipInfo.auth_name);
    EXPECT_STREQ("9876", g_SipInfo.auth_password);
    EXPECT_EQ(1u, g_SipInfo.auth_flag);
    EXPECT_STREQ("user1", g_SipInfo.auth_user);
    EXPECT_STREQ("realm1", g_SipInfo.auth_realm);
    EXPECT_STREQ("nonce1", g_SipInfo.auth_nonce);
    EXPECT_STREQ("resp1", g_SipInfo.auth_response);
    EXPECT_STREQ("2001", g_SipInfo.my_tel_number);
}

TEST_F(SipCfgTest, AuthorizationFlagOtherThanOneTakesNoTexts)
{
    // For models 0 and 5, a flag of 2 leaves auth_flag 0 and the authorization texts empty.
    for (uint8_t model : {0, 5}) {
        SCOPED_TRACE(model);
        SipInfo_clear(&g_SipInfo);
        gSystemModel = model;
        sip_main_getconf();
        MmiSip_sipStart_msg_Type m = startMsg();
        m.authFlag = 2;
        mmiTosipconf(&m);
        EXPECT_EQ(0u, g_SipInfo.auth_flag);
        EXPECT_STREQ("", g_SipInfo.auth_user);
        EXPECT_STREQ("", g_SipInfo.auth_nonce);
        // Only the "Quorvane-YRB" system takes the own number without Authorization.
        EXPECT_STREQ(model == 5 ? "2001" : SIP_DEFAULT_PLACEHOLDER_NUMBER, g_SipInfo.my_tel_number);
    }
}

TEST_F(SipCfgTest, FullFieldsAreCutNeverOverrun)
{
    MmiSip_sipStart_msg_Type m = startMsg();
    // Each field is filled to its full size with no terminator. The copies stop at 30, 100 and 104
    // characters, and an all-zero password gives an empty string.
    std::memset(m.proxyAddr, 'p', sizeof(m.proxyAddr));   // no terminator inside its 30 bytes
    std::memset(m.authUser, 'u', sizeof(m.authUser));
    std::memset(m.telNumber, '7', sizeof(m.telNumber));
    std::memset(m.password, 0, sizeof(m.password));
    m.authFlag = 1;
    mmiTosipconf(&m);
    EXPECT_EQ(std::string(30, 'p'), g_SipInfo.proxy_addr);
    EXPECT_EQ(std::string(100, 'u'), g_SipInfo.auth_user);
    EXPECT_EQ(std::string(104, '7'), g_SipInfo.my_tel_number);
    EXPECT_STREQ("4321", g_SipInfo.auth_name);  // 4 characters, though the next field follows at once
    EXPECT_STREQ("", g_SipInfo.auth_password);
}

TEST_F(SipCfgTest, ChangeTelNumberKeepsTheFirst127Characters)
{
    // 200 digits are cut to 127, both in the record and in the single adapter call the change
    // makes.
    const std::string longTel(200, '5');
    EXPECT_EQ(0, change_telnumber(longTel.c_str()));
    EXPECT_EQ(std::string(127, '5'), g_SipInfo.my_tel_number);
    ASSERT_EQ(1u, g_fakes.calls.size());
    EXPECT_EQ("SIP_ChangeTelNumber(" + std::string(127, '5') + ")", g_fakes.calls[0]);
}

TEST(SipCfgMask, OneStarPerCharacter)
{
    char out[8];
    sipcfg_mask(out, sizeof out, "7315");
    EXPECT_STREQ("****", out);
    sipcfg_mask(out, sizeof out, "");
    EXPECT_STREQ("", out);
    sipcfg_mask(out, 3, "7315");
    EXPECT_STREQ("**", out);
}

}  // namespace
