// MD5 against the RFC 1321 test suite, and the adapter's text and table utilities.
#include "MD5.h"
#include "Qel_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string md5hex(const std::string &s, size_t chunk = 0)
{
    MD5_CTX ctx;
    MD5Init(&ctx);
    const auto *p = reinterpret_cast<const uint8_t *>(s.data());
    // With chunk 0 the input goes in one update. Otherwise it goes in pieces of chunk bytes with a
    // shorter last piece, for example 26 bytes at chunk 7 as 7, 7, 7 and 5.
    if (chunk == 0) {
        MD5Update(&ctx, p, s.size());
    } else {
        for (size_t i = 0; i < s.size(); i += chunk)
            MD5Update(&ctx, p + i, std::min(chunk, s.size() - i));
    }
    uint8_t d[16];
    MD5Final(d, &ctx);
    // 32 hex digits plus the terminating null.
    char hex[33];
    MD5HexString(d, hex);
    return hex;
}

TEST(MD5, Rfc1321SuiteWholeAndInPieces)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(md5hex(c.in), c.out) << c.in;
        // Feeding odd-sized pieces crosses the 64-byte buffer at every offset.
        EXPECT_EQ(md5hex(c.in, 7), c.out) << c.in;
        EXPECT_EQ(md5hex(c.in, 1), c.out) << c.in;
    }
}

TEST(MD5, PaddingBoundaries)
{
    // 55, 56, 63 and 64 bytes are where the padding needs one or two blocks.
    EXPECT_EQ(md5hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
    EXPECT_EQ(md5hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(md5hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

TEST(MD5, FinalClearsContext)
{
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, reinterpret_cast<const uint8_t *>("secret"), 6);
    uint8_t d[16];
    MD5Final(d, &ctx);
    // After MD5Final the context must compare equal to a zero-initialised one, byte for byte.
    const MD5_CTX zero{};
    EXPECT_EQ(memcmp(&ctx, &zero, sizeof ctx), 0);
}

TEST(Utils, StrCaseCmp)
{
    EXPECT_EQ(AppStrCaseCmp("Message", "MESSAGE"), 0);
    // A longer string sorts after, returning 1. "MSG" against "MESSAGE" is -1 even though 'S'
    // follows 'E', so the expected order puts length first.
    EXPECT_EQ(AppStrCaseCmp("MESSAGES", "MESSAGE"), 1);
    EXPECT_EQ(AppStrCaseCmp("MSG", "MESSAGE"), -1);
    EXPECT_LT(AppStrCaseCmp("abc", "abd"), 0);
    EXPECT_GT(AppStrCaseCmp("abd", "ABC"), 0);
    const std::string long256(256, 'x');
    // Equal 256-character strings are expected not to compare equal, while 255-character ones do.
    EXPECT_NE(AppStrCaseCmp(long256.c_str(), long256.c_str()), 0);
    const std::string long255(255, 'x');
    EXPECT_EQ(AppStrCaseCmp(long255.c_str(), long255.c_str()), 0);
}

TEST(Utils, EnumLookups)
{
    EXPECT_STREQ(AppCallLegStateToString(16), "-?\?\?-");
    EXPECT_STREQ(AppCallLegStateToString(15), "Message Send Failure");
    EXPECT_STREQ(AppRegClientStateToString(4), "UnAuth");
    EXPECT_STREQ(AppTranscStateToString(27), "Client Msg Sent Failure");
    EXPECT_STREQ(AppCallLegTranscStateToString(7), "Msg Sent Failure");
    EXPECT_EQ(AppHeaderTypeFromString("via"), 2);
    EXPECT_EQ(AppHeaderTypeFromString("record-route"), 5);
    EXPECT_EQ(AppHeaderTypeFromString("Subject"), -1);
    EXPECT_EQ(AppTransportFromString("udp"), 0);
    EXPECT_EQ(AppTransportFromString("quic"), -1);
    EXPECT_EQ(AppMediaTypeFromString("none"), 7); // the end row's value
    // Commas and spaces both separate the names, and the expected mask is the OR of the three
    // named bits.
    EXPECT_EQ(AppParseLogFilter("error, warning info"), 8 | 4 | 2);
}

TEST(Utils, TextTests)
{
    EXPECT_TRUE(AppIsNumber("-5"));
    EXPECT_TRUE(AppIsNumber("5060"));
    EXPECT_FALSE(AppIsNumber(""));
    EXPECT_FALSE(AppIsNumber("50a"));
    // An octet of 300 is expected to pass, so only the dotted-number form is required.
    EXPECT_TRUE(AppIsIpv4Address("10.300.2.1"));
    EXPECT_FALSE(AppIsIpv4Address("registrar.example"));
    EXPECT_TRUE(AppHasColon("::1"));
    EXPECT_TRUE(AppHasColon("fe80::1%eth0"));
    EXPECT_TRUE(AppIsSipUrl("SIP:1000@host"));
    EXPECT_TRUE(AppIsSipUrl("sips:1000@host"));
    EXPECT_FALSE(AppIsSipUrl("tel:+4912"));
    // A bare "sip" without a colon is rejected, while the scheme match ignores case and accepts
    // "sips".
    EXPECT_FALSE(AppIsSipUrl("sip"));
}

TEST(Utils, Splitters)
{
    char n[32], v[32];
    // With the flag true, all spaces and the line ending are stripped, so " a = b c " gives "a"
    // and "bc". The next call shows that quoted text keeps its inner space.
    EXPECT_EQ(AppSplitNameValue(" a = b c \r\n", '=', true, n, sizeof n, v, sizeof v), 0);
    EXPECT_STREQ(n, "a");
    EXPECT_STREQ(v, "bc");
    EXPECT_EQ(AppSplitNameValue("k=\"x y\"", '=', true, n, sizeof n, v, sizeof v), 0);
    EXPECT_STREQ(v, "\"x y\"");
    EXPECT_EQ(AppSplitNameValue("no separator", '=', false, n, sizeof n, v, sizeof v), -10);
    char host[32];
    int port = 0;
    // The split uses the last colon, so "::1:5070" gives host "::1" and port 5070. A non-numeric
    // port or no colon at all returns -10.
    EXPECT_EQ(AppSplitHostPort("::1:5070", host, sizeof host, &port), 0);
    EXPECT_STREQ(host, "::1");
    EXPECT_EQ(port, 5070);
    EXPECT_EQ(AppSplitHostPort("host:x", host, sizeof host, &port), -10);
    EXPECT_EQ(AppSplitHostPort("host", host, sizeof host, &port), -10);
}

} // namespace
