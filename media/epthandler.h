// Media handler: the voice stream record and its programming, and the SRTP key-block cipher.
#pragma once
#include "devio.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// ---- The voice stream --------------------------------------------------------------------------
extern EptStreamParam eptStreamParam; // the one stream's record, sent whole on create and modify
extern uint32_t g_streamId;           // written by the driver at creation
extern int g_rtpSockfd;               // RTP socket of the call, -1 while closed
extern int g_rtcpSockfd;              // RTCP socket of the call, -1 while closed
extern std::atomic<int32_t> packetizationPrd; // ms applied by the next codec change (starts at 20)
// Codec test: while g_codecTest is 0 every modify programs g_codecTestType instead. 255 is off.
extern std::atomic<uint8_t> g_codecTest;
extern std::atomic<uint8_t> g_codecTestType;

// Stream modes of the record.
enum : uint32_t { EPT_STREAM_ACTIVE = 0, EPT_STREAM_INACTIVE = 3 };

// Sets the record to its defaults (inactive G.729 at 20 ms).
void ept_initStreamParam(void);
// Creates the stream once at start-up. 0 or -1.
int ept_createStream(void);
// Attaches `device` to the stream. 0 or -1.
int ept_attachDevice(uint32_t device);
// Makes the stream active with the codec (an RTP payload type: 0, 8 or 18) without SRTP. 0 or -1.
int ept_setModifyStream(int codecValue);
// The same with SRTP: each block is the 30 deciphered bytes of master key (16) and salt (14). The
// blocks are wiped once copied into the record.
int ept_setModifyStream_sRTP(int codecValue, uint8_t *localKey, uint8_t *remoteKey);
// Sets the codec of the next modify in memory only. 0.
int ept_setCodec(int codecValue);
// Wipes the keys and salts of both SRTP contexts from the record (at stream stop).
void ept_clearStreamKeys(void);

// ---- SRTP key blocks -------------------------------------------------------------------------
constexpr size_t SRTP_KEY_BLOCK_LEN = 30;
constexpr size_t SRTP_CIPHER_KEY_BUF = 12; // the cipher key holds at most 11 characters

struct mRC4_state {
  uint8_t S[256];
  uint8_t i;
  uint8_t j;
};
static_assert(sizeof(mRC4_state) == 258, "RC4 state");

void mRC4_init(const uint8_t *key, int keyLen, mRC4_state *state);
void mRC4_crypt(uint8_t *data, int16_t length, mRC4_state *state);
void mRC4_swap(uint8_t *a, uint8_t *b);
void mRC4_Decrypt(const uint8_t *key, int keyLen, uint8_t *data, int16_t length);
void mRC4_Encrypt(const uint8_t *key, int keyLen, uint8_t *data, int16_t length);
// Prints `data` in hex and characters, `perLine` bytes a line (16 when 0); a non-zero
// `replaceLen` takes the place of `length`.
void hexDump(const uint8_t *data, int length, int perLine, int replaceLen);

// The key setting shared with the MMI (default "PLKr7"). Copies it into `out` with its terminating
// zero and returns its length. An empty setting, or one longer than 11 characters, gives the
// default. The key is never logged.
int ept_getSrtpCipherKey(char out[SRTP_CIPHER_KEY_BUF]);
// Replaces the setting (null restores the default). Taken from VOIP_SRTP_KEY when first read.
void ept_setSrtpCipherKey(const char *key);
