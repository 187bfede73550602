// Media handler: the voice stream record and its programming, and the SRTP key-block cipher.
#pragma once
#include "devio.h"
#include "rtp_start.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// ---- The voice stream --------------------------------------------------------------------------
extern EptStreamParam eptStreamParam; // the one stream's record, sent whole on create and modify
extern uint32_t g_streamId;           // written by the driver at creation
// The call's sockets, -1 while closed: written under g_eptLock, read by operations that run without it.
extern std::atomic<int> g_rtpSockfd;  // RTP socket of the call
extern std::atomic<int> g_rtcpSockfd; // RTCP socket of the call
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
// The endpoint's codec number of an RTP payload type (0 -> 0, 8 -> 1, 18 -> 6), -1 for any other.
int ept_codecNumber(int codecValue);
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

// ---- What the media handler reads and writes of the call control -------------------------------
// The VoIP task links its own state here at start-up; until then the media handler sees an idle call
// in SIP mode on a telephone of model 0, before the start message, outside the call test.
struct EptTaskLink {
  int (*callState)(void);          // the call record's state (0 idle, 4 voice)
  void (*setCallState)(int state); // the loopback test's voice and idle
  uint8_t (*systemModel)(void);    // 5 for the system with its own RTP port
  uint8_t (*registrationMode)(void); // 1 SIP mode, 2 PA mode
  int (*sipMainStarted)(void);     // 1 once the start message was applied
  int (*callTestModel)(void);      // 1 once the call-test indication arrived
};
void ept_setTaskLink(const EptTaskLink *link); // null: the defaults above

// Flags shared with the call thread: 1 while start or end music / a key or effect tone plays.
extern std::atomic<int32_t> gStartMusicFlag;
extern std::atomic<int32_t> gKeyToneFlag;

// ---- Start-up and configuration ------------------------------------------------------------------
int ept_init(void);
int ept_initConfig(uint32_t ringType, uint32_t ringVolume, uint32_t keyType, uint32_t keyVolume,
                   uint32_t callVolume, uint8_t vibratorMode, uint8_t bindingDeviceID, uint32_t headsetLevel,
                   uint32_t speakerVolume, uint32_t pktPeriodFlag, uint32_t sidetoneLevel);
int ept_resetAllConfig(uint32_t ringType, uint32_t ringVolume, uint32_t keyType, uint32_t keyVolume,
                       uint32_t callVolume, uint8_t vibratorMode, uint8_t bindingDeviceID, uint32_t headsetLevel,
                       uint32_t speakerVolume);
int ept_initConfig3(uint32_t oHandsetVolume, uint32_t oSpeakerVolume, uint32_t oHeadsetVolume, uint32_t handset_tx,
                    uint32_t speaker_tx, uint32_t headset_tx, uint32_t side_tone, uint32_t oPktPrdFlag,
                    uint32_t echo_cancel);
int ept_setEPTstate(int32_t state);
extern std::atomic<int32_t> eptState;

// ---- Voice stream start and stop ------------------------------------------------------------------

extern std::atomic<int32_t> g_micMuteFlag;
extern std::atomic<int32_t> g_loopbackTest;
extern uint8_t g_peerIPAddr[4];
extern int32_t g_peerRtpPort;

constexpr int RTP_STATS_HISTORY = 51; // 50 ended calls and the total
extern EptRtpStats g_rtpStatsHistory[RTP_STATS_HISTORY];
extern int32_t g_rtpStatsIndex;
extern std::atomic<uint8_t> g_rtpStatsDisplay;
extern int32_t g_rtpLogCount;

// Local RTP port of this telephone (8004, 9000 on model 5); RTCP is the port above.
uint16_t ept_localRtpPort(void);
// `request` is the MMI interface's stream-start record; its key blocks are deciphered in place and
// wiped once programmed.
int ept_rtpStart(rtpStart *request);
int ept_rtpStop(void);
int ept_displayRTPStatistics(uint8_t command);
int ept_DisplayRTPStats(int slot);
int ept_rtpLogAdd(const rtpStart *request);
int ept_rtpLogPrint(void);
// The entry's four fields: sequence number, peer address, port, codec.
struct EptRtpLogEntry {
  int32_t seq;
  uint8_t addr[4];
  uint32_t port;
  uint32_t codec;
};
EptRtpLogEntry ept_rtpLogEntry(int index);
int ept_loopbackStart(void);
int ept_loopbackStop(void);

// ---- Devices, volumes and gains -------------------------------------------------------------------
struct EptKeyTone { int32_t keytoneLevel, keytoneType, keytoneVolume; };
struct EptRingTone { int32_t ringLevel, ringType, ringVolume; };
struct EptSmsTone { int32_t smsLevel, smsVolume; };
struct EptVoiceVolume { int32_t voiceLevel, speakerVolume, micVolume; };
struct EptVolumeParam {
  EptKeyTone keyTone;
  EptRingTone ringTone;
  EptSmsTone smsTone;
  EptVoiceVolume voiceVolume;
  int32_t handsetVolume;
  int32_t sidetone_level;
  int32_t headsetVolume;
  int32_t progressVolume;
  int32_t swGain;
  int32_t hwGain;
};
extern EptVolumeParam volumeParam;
extern std::atomic<uint8_t> gCurDevice;    // 0 handset, 1 headset
extern std::atomic<uint8_t> gPhoneMode;    // 0 normal, 1 speakerphone
extern std::atomic<uint8_t> gPrePhoneMode; // 1 while speakerphone is suspended by a headset
extern std::atomic<uint8_t> gSTFlag;       // side tone 0 on, 1 off
extern std::atomic<int32_t> g_platformAus;
extern int32_t handset_tx_gain, headset_tx_gain, speaker_tx_gain;

// Endpoint parameters that stay in the endpoint.
enum : uint32_t {
  EPTPARAM_RXGAIN = 1,
  EPTPARAM_TXGAIN = 2,
  EPTPARM_AEC_CNG = 11,
  EPTPARM_SPEAKERPHONE = 9,
  EPTPARM_SPK_ECHO = 14,
  EPTPARM_ECHO_CANCEL = 20,
  EPTPARM_ECHO = 28,
  EPTPARM_START = 35,
};

int ept_initVolumeParam(void);
int ept_setDeviceToInit(void);
void ept_bindDevice(void);
int ept_applyDeviceGain(void);
int ept_changeDevice(uint8_t device);
int ept_speakerPhoneMode(uint8_t mode);
int ept_voiceVolumeChange(uint8_t level);
int ept_keyVolumeChange(uint8_t level);
int ept_ringToneVolumeChange(uint8_t level);
int ept_smsVolumeChange(uint8_t level);
int ept_SideToneVolumeChange(uint8_t setting);
int ept_baseVolumeChange(uint8_t level);
int ept_ringBaseVolumeChange(uint8_t level);
int ept_keyVolumeToDb(int device, int kind, int level);
int ept_keyVolumeDeviceShift(int device);
int ept_setSidetone(int mode);
int ept_setEchoTable(int mode);
int ept_setSpeakerTable(void);
int ept_setMicGainTxGain(int mode);
int ept_setSPMicGainTxGain(void);
int ept_set_device_DB(int index, int value);
int ept_setPlatformAus(void);

// ---- Tones ----------------------------------------------------------------------------------------
extern EptTonePlayParam g_tonePlayParam;
int ept_ToneChange(uint8_t on1, uint8_t off1, uint8_t on2, uint8_t off2, uint8_t spare1, uint8_t kind,
                   uint8_t level, uint8_t spare2, uint8_t spare3, uint8_t spare4);
int ept_SendDtmfReq(uint8_t digit, uint8_t spare);
int ept_playProgressTone(uint8_t type, uint8_t flag);
int ept_playDTMFTone(uint8_t type, uint8_t key);
int ept_playRingTone(uint8_t type, uint8_t flag);
int ept_ringToneTypeChange(uint8_t type);
int ept_playMOHReq(void);
int ept_phoneStartMusic(uint8_t tune);
// Programs the hold tone of start-up into slot 18. 0 or -1.
int ept_programHoldTone(void);
// Plays the endpoint's ring tones 59 to 107 in turn, 3 s each, at the ring gain. 0, or -1 when the
// driver refuses one.
int ept_playRingTest(void);

// ---- Sleep modes, power and idle gains --------------------------------------------------------------
int ept_setSleepMode(uint8_t request);
int ept_setDeepSleepMode(void);
int ept_muteIdleGain(void);
int ept_getPowerLevel(void);

// ---- Mute, echo canceller, comfort noise, stream tests, release -----------------------------------
int ept_setMuteMode(uint8_t mode);
int ept_setEchoCancel(uint8_t flag);
int ept_aec_cng(int operation, int value);
int ept_setComfortNoise(int id);
int ept_CodecTest(uint8_t value);
int ept_setPktPeriod(uint8_t flag);
int ept_currentStatus(void);
int ept_deleteStream(void);
int ept_detachDevice(void);
int ept_close(void);
