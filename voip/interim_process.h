// Operations and switches that the VoIP task's start-up and threads call in modules that land later:
// the debug console module, the SIP adapter's bring-up and stack turn, and the media handler's start-up
// and player. Each is declared under its own name; until its module lands, the stand-in in
// interim_process.cpp answers failure (-1) and logs one level-1 line naming what is missing. Each
// module, when it lands, takes its entries out of these two files.
#pragma once
#include <cstdint>

// Debug console module: registers module 18 "SIP" with the log service; 0 or -1.
int sip_dbg_init(void);

// SIP adapter bring-up with the 28 values of the SIP configuration; 0 or a failure.
int SIP_Init(const char *registrarAddr, uint32_t registrarPort, const char *proxyAddr, uint32_t proxyPort,
             const char *myIpAddr, uint32_t sipPort, const char *mediaIpAddr, uint32_t rtpPort,
             int32_t codec0, int32_t codec1, int32_t codec2, int32_t codec3,
             const char *codecName0, const char *codecName1, const char *codecName2, const char *codecName3,
             const char *myTelNumber, uint32_t defaultExpire, const char *authName, const char *password,
             const char *hwVersion, const char *fwVersion, const char *swVersion, uint8_t authFlag,
             const char *authUser, const char *authRealm, const char *authNonce, const char *authResponse);
// Releases what a failed bring-up built; a second call does nothing. Returns 0.
int SIP_Destruct(void);
// One turn of the stack thread: manual registration, registration supervisor, one select iteration.
int SIP_StackTick(void);
// Calls `step` when it is not null; returns 0. The call thread runs each state-machine step through it.
int SIP_RunTask(int (*step)(void));

// Media handler start-up: drivers, endpoint thread, voice stream. 0 or -1.
int ept_init(void);
// Takes eleven audio settings of the start message. 0.
int ept_initConfig(uint32_t ringType, uint32_t ringVolume, uint32_t keyType, uint32_t keyVolume,
                   uint32_t callVolume, uint8_t vibratorMode, uint8_t bindingDeviceID, uint32_t headsetLevel,
                   uint32_t speakerVolume, uint32_t pktPeriodFlag, uint32_t sidetoneLevel);
// Player state: 0 idle, 2 or 3 busy, -1 when it cannot be read.
int poly_Status(void);
// Routes the audio path to the bound device unless the player is busy.
void ept_bindDevice(void);
// Quiets the idle gains while no call audio runs. 0.
int ept_muteIdleGain(void);
// Sleep decision (0) or end music (255). 0.
int ept_setSleepMode(uint8_t request);

// Switches that start-up sets (owned by the SIP adapter and the debug console module).
extern int g_dtmfPayloadType;
extern int g_sipTraceOn;
extern int g_callTraceLevel;
extern int g_regTraceLevel;
extern int g_transcTraceLevel;
extern int g_stackLogLevel;
extern int g_regDatePrintInterval;
extern int64_t g_regDatePrintLast;
extern int64_t g_regDatePrintNext;
extern int g_noQosReport;
extern int g_telEscapeMode;
