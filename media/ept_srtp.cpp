// RC4 deciphering of the SRTP key blocks that the MMI sends enciphered, and the cipher key setting.
#include "epthandler.h"
#include "s_debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Used in place of the key setting when the environment variable is unset, or when a given key is
// empty or fills the whole buffer.
constexpr char kDefaultKey[] = "PLKr7";

std::mutex g_keyLock;
char g_key[SRTP_CIPHER_KEY_BUF];
// Set by the first store, so the environment is read at most once, and never after a setter call.
bool g_keyLoaded = false;

void wipe(void *p, size_t n) {
  // Each byte is written through a volatile pointer, so the stores stay even when the buffer is
  // not read again.
  volatile uint8_t *b = static_cast<volatile uint8_t *>(p);
  while (n-- > 0)
    *b++ = 0;
}

// Stores `key`, or the default when it is empty or too long (with a line that never shows the key).
void storeKey(const char *key) {
  // strnlen stops at the buffer size: a result equal to SRTP_CIPHER_KEY_BUF means no terminator
  // fits, and such a key is refused.
  size_t len = key ? strnlen(key, SRTP_CIPHER_KEY_BUF) : 0;
  if (key == nullptr) {
    key = kDefaultKey;
    len = sizeof kDefaultKey - 1;
  } else if (len == 0 || len >= SRTP_CIPHER_KEY_BUF) {
    S_DBG(S_DBG_MOD_SIP, 1, "<EPT_H>SRTP key setting is empty or longer than %u characters, using the default",
          static_cast<unsigned>(SRTP_CIPHER_KEY_BUF - 1));
    key = kDefaultKey;
    len = sizeof kDefaultKey - 1;
  }
  // Clearing the whole buffer first leaves no bytes of a longer previous key and keeps g_key
  // terminated, since len is below the buffer size.
  wipe(g_key, sizeof g_key);
  memcpy(g_key, key, len);
  g_keyLoaded = true;
}

} // namespace

void mRC4_swap(uint8_t *a, uint8_t *b) {
  uint8_t t = *a;
  *a = *b;
  *b = t;
}

// The RC4 key schedule: key bytes repeat in turn, so a 5-byte key is used as key[0..4] over and
// over, and k wraps modulo 256 through uint8_t.
void mRC4_init(const uint8_t *key, int keyLen, mRC4_state *state) {
  for (int n = 0; n < 256; ++n)
    state->S[n] = static_cast<uint8_t>(n);
  state->i = 0;
  state->j = 0;
  if (key == nullptr || keyLen <= 0)
    return; // no key: the identity permutation
  uint8_t k = 0;
  int p = 0;
  for (int n = 0; n < 256; ++n) {
    k = static_cast<uint8_t>(k + state->S[n] + key[p]);
    mRC4_swap(&state->S[n], &state->S[k]);
    p = (p + 1) % keyLen;
  }
}

// i and j are saved back, so a later call on the same state continues the same keystream.
void mRC4_crypt(uint8_t *data, int16_t length, mRC4_state *state) {
  uint8_t i = state->i, j = state->j;
  for (int16_t n = 0; n < length; ++n) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + state->S[i]);
    mRC4_swap(&state->S[i], &state->S[j]);
    data[n] ^= state->S[static_cast<uint8_t>(state->S[i] + state->S[j])];
  }
  state->i = i;
  state->j = j;
}

// A fresh state for each call means the same key gives the same keystream, so applying it twice
// restores the data.
void mRC4_Decrypt(const uint8_t *key, int keyLen, uint8_t *data, int16_t length) {
  if (data == nullptr || length <= 0)
    return;
  mRC4_state st;
  mRC4_init(key, keyLen, &st);
  mRC4_crypt(data, length, &st);
  wipe(&st, sizeof st);
}

void mRC4_Encrypt(const uint8_t *key, int keyLen, uint8_t *data, int16_t length) {
  mRC4_Decrypt(key, keyLen, data, length);
}

// A nonzero replaceLen overrides length; with 20 bytes at 16 per line, the second line shows 4
// bytes and 12 blank columns.
void hexDump(const uint8_t *data, int length, int perLine, int replaceLen) {
  if (data == nullptr)
    return;
  if (perLine <= 0)
    perLine = 16;
  if (replaceLen != 0)
    length = replaceLen;
  for (int line = 0, off = 0; off < length; ++line, off += perLine) {
    printf("\n+%02x | ", line);
    for (int n = 0; n < perLine; ++n) {
      if (off + n < length)
        printf("%02x ", data[off + n]);
      else
        printf("   ");
    }
    printf("|");
    for (int n = 0; n < perLine; ++n) {
      if (off + n < length) {
        uint8_t c = data[off + n];
        printf("%c", c >= 32 && c <= 126 ? c : '.');
      } else {
        printf(" ");
      }
    }
    printf("|");
  }
  printf("\n");
  fflush(stdout);
}

// Copies out under the lock and forces a terminator, returning the key's length.
int ept_getSrtpCipherKey(char out[SRTP_CIPHER_KEY_BUF]) {
  std::lock_guard<std::mutex> lk(g_keyLock);
  if (!g_keyLoaded)
    storeKey(getenv("VOIP_SRTP_KEY"));
  memcpy(out, g_key, SRTP_CIPHER_KEY_BUF);
  out[SRTP_CIPHER_KEY_BUF - 1] = '\0';
  return static_cast<int>(strlen(out));
}

void ept_setSrtpCipherKey(const char *key) {
  std::lock_guard<std::mutex> lk(g_keyLock);
  storeKey(key);
}
