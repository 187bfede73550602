// RC4 key-block deciphering against published test vectors, and the cipher key setting.
#include "epthandler.h"
#include "media_fixture.h"

#include <string>

namespace {

std::vector<uint8_t> hex(const std::string &h) {
  std::vector<uint8_t> out;
  for (size_t n = 0; n + 1 < h.size(); n += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(h.substr(n, 2), nullptr, 16)));
  return out;
}

std::vector<uint8_t> bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(Rc4, PublishedVectors) {
  struct Case {
    std::vector<uint8_t> key, plain, cipher;
  };
  const Case cases[] = {
      // RFC 6229, 40-bit key, keystream offsets 0 to 31.
      {hex("0102030405"), std::vector<uint8_t>(32, 0),
       hex("b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919")},
      // RFC 6229, 128-bit key, keystream offsets 0 to 31.
      {hex("0102030405060708090a0b0c0d0e0f10"), std::vector<uint8_t>(32, 0),
       hex("9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c")},
      // The classic text vectors.
      {bytes("Key"), bytes("Plaintext"), hex("bbf316e8d940af0ad3")},
      {bytes("Wiki"), bytes("pedia"), hex("1021bf0420")},
      {bytes("Secret"), bytes("Attack at dawn"), hex("45a01f645fc35b383552544b9bf5")},
  };
  for (const Case &k : cases) {
    std::vector<uint8_t> d = k.plain;
    mRC4_Encrypt(k.key.data(), static_cast<int>(k.key.size()), d.data(), static_cast<int16_t>(d.size()));
    EXPECT_EQ(d, k.cipher);
    mRC4_Decrypt(k.key.data(), static_cast<int>(k.key.size()), d.data(), static_cast<int16_t>(d.size()));
    EXPECT_EQ(d, k.plain);
  }
}

TEST(Rc4, StateCarriesOnAcrossCrypts) {
  // Two calls on one state give the same bytes as one call over both halves.
  const uint8_t key[] = {1, 2, 3, 4, 5};
  mRC4_state st;
  mRC4_init(key, 5, &st);
  std::vector<uint8_t> d(32, 0);
  mRC4_crypt(d.data(), 16, &st);
  mRC4_crypt(d.data() + 16, 16, &st);
  EXPECT_EQ(d, hex("b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"));
}

TEST(Rc4, OneByteKeyIsUsedAtEveryStep) {
  // Key scheduling with a one-byte key equals that with the byte repeated to 256 bytes.
  const uint8_t one[] = {0x5A};
  std::vector<uint8_t> full(256, 0x5A);
  mRC4_state a, b;
  mRC4_init(one, 1, &a);
  mRC4_init(full.data(), 256, &b);
  EXPECT_EQ(0, memcmp(a.S, b.S, 256));
}

TEST(Rc4, BothKeyBlocksDecipherEachFromTheKeystreamStart) {
  const uint8_t key[] = {'P', 'L', 'K', 'r', '7'};
  std::vector<uint8_t> remote(30), local(30);
  for (int n = 0; n < 30; ++n) {
    remote[n] = static_cast<uint8_t>(n);
    local[n] = static_cast<uint8_t>(200 - n);
  }
  // The MMI enciphers each block with a fresh state.
  std::vector<uint8_t> encRemote = remote, encLocal = local;
  mRC4_Encrypt(key, 5, encRemote.data(), 30);
  mRC4_Encrypt(key, 5, encLocal.data(), 30);
  EXPECT_EQ(encRemote[0], remote[0] ^ 0xdc); // first keystream byte of "PLKr7"

  std::vector<uint8_t> a = encRemote, b = encLocal;
  mRC4_Decrypt(key, 5, a.data(), 30);
  mRC4_Decrypt(key, 5, b.data(), 30);
  EXPECT_EQ(a, remote);
  EXPECT_EQ(b, local);

  // A keystream carried over from the first block does not give the second back.
  mRC4_state st;
  mRC4_init(key, 5, &st);
  std::vector<uint8_t> c = encRemote, d = encLocal;
  mRC4_crypt(c.data(), 30, &st);
  mRC4_crypt(d.data(), 30, &st);
  EXPECT_EQ(c, remote);
  EXPECT_NE(d, local);
}

TEST(Rc4, HexDumpLayout) {
  const uint8_t data[] = {'A', 0x01, 'z'};
  testing::internal::CaptureStdout();
  hexDump(data, 3, 2, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n+00 | 41 01 |A.|\n+01 | 7a    |z |\n");
}

using SrtpKeySetting = MediaTest;

TEST_F(SrtpKeySetting, DefaultFallbackAndNoKeyInTheLog) {
  char key[SRTP_CIPHER_KEY_BUF];
  ept_setSrtpCipherKey(nullptr);
  EXPECT_EQ(ept_getSrtpCipherKey(key), 5);
  EXPECT_STREQ(key, "PLKr7");
  EXPECT_TRUE(captured_logs().empty());

  ept_setSrtpCipherKey("Abcdefghijk"); // 11 characters: the most the cipher takes
  EXPECT_EQ(ept_getSrtpCipherKey(key), 11);
  EXPECT_STREQ(key, "Abcdefghijk");

  for (const char *bad : {"", "Abcdefghijkl"}) {
    clear_logs();
    ept_setSrtpCipherKey(bad);
    EXPECT_EQ(ept_getSrtpCipherKey(key), 5);
    EXPECT_STREQ(key, "PLKr7");
    auto logs = captured_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, 1);
    EXPECT_EQ(logs[0].text.find("PLKr7"), std::string::npos);
    EXPECT_EQ(logs[0].text.find("Abcdef"), std::string::npos);
  }
  ept_setSrtpCipherKey(nullptr);
}

} // namespace
