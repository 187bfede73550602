// The drivers' interface: device paths, request codes and the records each request passes, laid out as
// the drivers read them (32-bit words in the machine's byte order; pointers inside records are 32-bit
// words, see devio_ptr_to_token). Shared by the driver clients and the simulator.
#pragma once
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------------
// Device paths.
#define DEVIO_EPT_PATH "/dev/ept0"
#define DEVIO_HALAUDIO_PATH "/dev/halaudio"
#define DEVIO_RINGER_PATH "/dev/reveriduva"
#define DEVIO_RINGER_PROC_DIR "/proc/sys/reveriduva"

// ---------------------------------------------------------------------------------------------------
// Endpoint driver, ioctl group 'E'. Request n is 0xC0044500 + n; request 28 alone has size field 8.
constexpr unsigned long EPT_IOC(unsigned n) { return 0xC0044500ul + n; }
constexpr unsigned long EPT_IOC_INIT = EPT_IOC(0);            // EptInitArgs
constexpr unsigned long EPT_IOC_SET_PARM = EPT_IOC(1);        // EptParmArgs (value or EptParmPair)
constexpr unsigned long EPT_IOC_GET_PARM = EPT_IOC(2);        // EptParmArgs (result word)
constexpr unsigned long EPT_IOC_GET_STATS = EPT_IOC(3);       // EptStatsArgs
constexpr unsigned long EPT_IOC_CREATE_STREAM = EPT_IOC(4);   // EptCreateArgs
constexpr unsigned long EPT_IOC_MODIFY_STREAM = EPT_IOC(5);   // EptModifyArgs
constexpr unsigned long EPT_IOC_DELETE_STREAM = EPT_IOC(6);   // value: stream id
constexpr unsigned long EPT_IOC_ATTACH_DEVICE = EPT_IOC(7);   // EptDeviceArgs
constexpr unsigned long EPT_IOC_DETACH_DEVICE = EPT_IOC(8);   // EptDeviceArgs
constexpr unsigned long EPT_IOC_SIGNAL = EPT_IOC(10);         // EptSignalArgs
constexpr unsigned long EPT_IOC_INGRESS_PACKET = EPT_IOC(12); // EptIngressArgs
constexpr unsigned long EPT_IOC_PROGRAM_TONE = EPT_IOC(17);   // EptProgramToneArgs
constexpr unsigned long EPT_IOC_SET_LOOPBACK = EPT_IOC(18);   // EptLoopbackArgs
constexpr unsigned long EPT_IOC_EVENT_READ = EPT_IOC(21);     // EptEventBuf
constexpr unsigned long EPT_IOC_SHUTDOWN = EPT_IOC(29);       // value: 0
constexpr unsigned long EPT_IOC_28 = 0xC008451Cul;

// Endpoint parameter ids that the driver client sends to the audio driver instead.
enum : uint32_t {
  EPTPARM_AUDIO_ROUTE = 36,          // 0 EAR, 1 AUX
  EPTPARM_HW_EAR_GAIN = 161,
  EPTPARM_HW_AUX_GAIN = 162,
  EPTPARM_HW_MIC_GAIN = 163,
  EPTPARAM_SIDETONE_VOLUME = 164,
  EPTPARM_SIDETONE_ONOFF = 165,
  EPTPARM_HW_MIC_GAIN2 = 166,
  EPTPARM_HW_HEADSET_MIC_GAIN = 167,
};

struct EptInitArgs {
  uint32_t a, b, c;
};
static_assert(sizeof(EptInitArgs) == 12, "endpoint init record");

// Requests 1 and 2: value_ptr is a token for an int32_t (set, get) or an EptParmPair (set).
struct EptParmArgs {
  uint32_t line;
  uint32_t parm;
  uint32_t value_ptr;
};
static_assert(sizeof(EptParmArgs) == 12, "endpoint parameter record");

// The pair of 16-bit values of the echo-canceller tables (parameters 14 and 28): index, value.
struct EptParmPair {
  int16_t a;
  int16_t b;
};
static_assert(sizeof(EptParmPair) == 4, "endpoint parameter pair");

// Request 3: the driver fills the 64-byte EptRtpStats behind stats_ptr. The VoIP task passes kind 51.
struct EptStatsArgs {
  uint32_t stream;
  uint32_t kind;
  uint32_t stats_ptr;
};
static_assert(sizeof(EptStatsArgs) == 12, "endpoint statistics request");
constexpr uint32_t EPT_STATS_KIND_RTP = 51;

struct EptRtpStats {
  int32_t ingressRtpPkt;
  int32_t ingressRtpByte;
  int32_t egressRtpPkt;
  int32_t egressRtpByte;
  int32_t egressRtpCumLostPkt;
  int32_t egressRtpDiscardPkt;
  int32_t ingressRtpNoProfileDiscardPkt;
  int32_t ingressRtcpPkt;
  int32_t egressRtcpPkt;
  int32_t egressRtpJitter;
  int32_t ingressRtpLatency;
  int32_t unread[5];
};
static_assert(sizeof(EptRtpStats) == 64, "RTP statistics record");

// Request 4: the driver writes the new stream id to id_ptr (a uint32_t) and takes the
// EptStreamParam behind param_ptr.
struct EptCreateArgs {
  uint32_t id_ptr;
  uint32_t param_ptr;
  uint32_t zero;
};
static_assert(sizeof(EptCreateArgs) == 12, "endpoint create record");

struct EptModifyArgs {
  uint32_t stream;
  uint32_t param_ptr;
};
static_assert(sizeof(EptModifyArgs) == 8, "endpoint modify record");

// Requests 7 and 8.
struct EptDeviceArgs {
  uint32_t device;
  uint32_t stream;
};
static_assert(sizeof(EptDeviceArgs) == 8, "endpoint device record");

// Request 10: play_ptr names an EptTonePlayParam.
struct EptSignalArgs {
  uint32_t stream;
  uint32_t signal;
  uint32_t play_ptr;
};
static_assert(sizeof(EptSignalArgs) == 12, "endpoint signal record");

struct EptIngressArgs {
  uint32_t stream;
  uint32_t packet_ptr;
  uint32_t length;
};
static_assert(sizeof(EptIngressArgs) == 12, "endpoint ingress record");

// Request 17: def_ptr names an EptToneDef.
struct EptProgramToneArgs {
  uint32_t slot;
  uint32_t def_ptr;
};
static_assert(sizeof(EptProgramToneArgs) == 8, "endpoint program-tone record");

struct EptLoopbackArgs {
  uint32_t stream;
  uint32_t mode;
};
static_assert(sizeof(EptLoopbackArgs) == 8, "endpoint loopback record");

// The voice stream record (requests 4 and 5), 1468 bytes.
struct EptPayloadEntry {
  uint32_t codec;      // endpoint codec number
  uint8_t payloadType; // RTP payload type
  uint8_t zero[3];
};
static_assert(sizeof(EptPayloadEntry) == 8, "payload entry");

struct EptPayloadList {
  uint32_t count;
  EptPayloadEntry entry[64];
};
static_assert(sizeof(EptPayloadList) == 516, "payload list");

struct EptSrtpContext {
  uint32_t on[4];   // four switches, all 1 with SRTP, all 0 without
  uint8_t key[16];  // master key
  uint8_t keyLen;   // 16
  uint8_t salt[14]; // master salt
  uint8_t saltLen;  // 14
};
static_assert(sizeof(EptSrtpContext) == 48, "SRTP context");

struct EptStreamParam {
  uint32_t codec;                // 0: endpoint codec number
  uint32_t period;               // 4: packet period in ms
  uint32_t fixed8[3];            // 8..19
  uint32_t comfortNoise;         // 20: 0 off, 1 white, 2 Hoth
  uint32_t fixed24[3];           // 24..35
  int32_t egressVoiceLevelDb;    // 36
  uint32_t modified;             // 40: 1 after every modify
  uint32_t fixed44[68];          // 44..315: word at byte offset o is fixed44[(o - 44) / 4]
  uint32_t mode;                 // 316: 0 active, 3 inactive
  uint16_t fixed320;             // 320
  uint8_t zero322[2];            // 322
  EptPayloadList listA;          // 324
  EptPayloadList listB;          // 840
  uint8_t stopMark;              // 1356
  uint8_t zero1357[3];
  uint8_t srtpOn;                // 1360
  uint8_t zero1361[3];
  EptSrtpContext srtpRemote;     // 1364: the peer's key
  EptSrtpContext srtpLocal;      // 1412: the local key
  int32_t rtpFd;                 // 1460
  int32_t rtcpFd;                // 1464
};
static_assert(sizeof(EptStreamParam) == 1468, "stream record");
static_assert(offsetof(EptStreamParam, egressVoiceLevelDb) == 36, "stream record");
static_assert(offsetof(EptStreamParam, mode) == 316, "stream record");
static_assert(offsetof(EptStreamParam, listA) == 324, "stream record");
static_assert(offsetof(EptStreamParam, listB) == 840, "stream record");
static_assert(offsetof(EptStreamParam, stopMark) == 1356, "stream record");
static_assert(offsetof(EptStreamParam, srtpOn) == 1360, "stream record");
static_assert(offsetof(EptStreamParam, srtpRemote) == 1364, "stream record");
static_assert(offsetof(EptStreamParam, srtpLocal) == 1412, "stream record");
static_assert(offsetof(EptStreamParam, rtpFd) == 1460, "stream record");

// The tone-play record of request 10, 28 bytes.
struct EptTonePlayParam {
  uint32_t play;     // play word
  int32_t duration;  // ms; -1 until stopped
  int32_t level1;
  int32_t level2;    // tone gain in dB
  uint32_t mode;
  uint32_t zero;
  uint8_t flag;      // 1 for progress tones
  uint8_t zero25[3];
};
static_assert(sizeof(EptTonePlayParam) == 28, "tone-play record");

struct EptCadenceStep {
  uint16_t on;       // 1 tone, 0 silence
  uint16_t next;     // next step; 0 after the last
  uint16_t one;      // 1
  uint16_t duration; // ms
};
static_assert(sizeof(EptCadenceStep) == 8, "cadence step");

// The tone definition of request 17, 156 bytes.
struct EptToneDef {
  uint32_t name_ptr;  // 0: token for a NUL-terminated name
  uint16_t two;       // 4: 2
  int16_t level;      // 6: level x 10
  uint16_t w8, w10, w12;
  uint16_t w14, w16;  // 16020 each
  uint16_t w18, w20, w22, w24;
  uint16_t cadenceCtl; // 26
  EptCadenceStep step[16]; // 28
};
static_assert(sizeof(EptToneDef) == 156, "tone definition");
static_assert(offsetof(EptToneDef, cadenceCtl) == 26, "tone definition");
static_assert(offsetof(EptToneDef, step) == 28, "tone definition");

// The event read's buffer, 64,024 bytes: kind, handler token, then the kind's own record.
constexpr size_t EPT_EVENT_BUF_SIZE = 64024;
struct EptEventBuf {
  uint32_t kind;
  uint32_t handler;
  uint8_t body[EPT_EVENT_BUF_SIZE - 8];
};
static_assert(sizeof(EptEventBuf) == EPT_EVENT_BUF_SIZE, "event buffer");
// Byte offsets in the whole buffer.
constexpr size_t EPT_EV_K0_A = 8, EPT_EV_K0_B = 12, EPT_EV_K0_C = 16, EPT_EV_K0_D = 18;
constexpr size_t EPT_EV_K1_REC = 8, EPT_EV_K1_DATA_PTR = 28, EPT_EV_K1_LEN = 32, EPT_EV_K1_DATA = 36;
constexpr size_t EPT_EV_PKT_REC = 8, EPT_EV_PKT_TYPE = 8, EPT_EV_PKT_DATA_PTR = 12,
                 EPT_EV_PKT_STREAM = 16, EPT_EV_PKT_LEN = 20, EPT_EV_PKT_DATA = 24;

// ---------------------------------------------------------------------------------------------------
// Audio driver, ioctl group 'A'.
constexpr unsigned long HALAUDIO_IOC_SET_MODE = 0xC0044170ul;   // value: owner 1 endpoint, 3 player
constexpr unsigned long HALAUDIO_IOC_SET_GAIN = 0xC00C4173ul;   // HalGainArgs
constexpr unsigned long HALAUDIO_IOC_CONNECT = 0xC0044175ul;    // value: path
constexpr unsigned long HALAUDIO_IOC_DISCONNECT = 0xC0044176ul; // value: path
constexpr unsigned long HALAUDIO_IOC_SET_POWER = 0xC0044178ul;  // value: level
constexpr unsigned long HALAUDIO_IOC_GET_POWER = 0xC0044179ul;  // value 0; result is the level
constexpr unsigned long HALAUDIO_IOC_LOAD_TABLE = 0xC2944199ul; // HalTable

enum : uint32_t { HAL_OWNER_EPT = 1, HAL_OWNER_PLAYER = 3 };
enum : uint32_t { HAL_PATH_EAR = 0, HAL_PATH_AUX = 1, HAL_PATH_MIC = 5, HAL_PATH_HEADSET_MIC = 6,
                  HAL_GAIN_SIDETONE = 10 };

struct HalGainArgs {
  int32_t id;
  int32_t value1;
  int32_t value2;
};
static_assert(sizeof(HalGainArgs) == 12, "gain record");

struct HalTable {
  uint32_t zero[5];
  int32_t word[160];
};
static_assert(sizeof(HalTable) == 660, "platform table record");

// ---------------------------------------------------------------------------------------------------
// Ringer driver, ioctl group 'S'.
constexpr unsigned long RINGER_IOC_SET_SIZE = 0x40045380ul;    // pointer to uint32_t file size
constexpr unsigned long RINGER_IOC_PLAY = 0x5382ul;            // 0
constexpr unsigned long RINGER_IOC_PLAY_REPEAT = 0x5383ul;     // 0
constexpr unsigned long RINGER_IOC_CANCEL = 0x5384ul;          // 0
constexpr unsigned long RINGER_IOC_STATUS = 0x80045385ul;      // pointer to uint32_t state
constexpr unsigned long RINGER_IOC_GET_DAC = 0x803C5386ul;     // pointer to RingerDac
constexpr unsigned long RINGER_IOC_SET_DAC = 0x403C5387ul;     // pointer to RingerDac

enum : uint32_t { RINGER_IDLE = 0, RINGER_PLAYING_ONCE = 2, RINGER_PLAYING_REPEAT = 3 };

// The DAC coefficient block: thirty 16-bit words in five rows of six.
struct RingerDac {
  uint16_t word[30];
};
static_assert(sizeof(RingerDac) == 60, "DAC coefficient block");
