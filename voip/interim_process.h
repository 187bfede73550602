// Operations and switches that the VoIP task's start-up and threads call in modules that land later:
// the media handler's start-up and idle handling, and switches of the debug console module. Each is declared under its own name; until its module lands, the stand-in in
// interim_process.cpp answers failure (-1) and logs one level-1 line naming what is missing. Each
// module, when it lands, takes its entries out of these two files.
#pragma once
#include <cstdint>

#include "polyhandler.h"

// Media handler start-up: drivers, endpoint thread, voice stream. 0 or -1.
int ept_init(void);
// Takes eleven audio settings of the start message. 0.
int ept_initConfig(uint32_t ringType, uint32_t ringVolume, uint32_t keyType, uint32_t keyVolume,
                   uint32_t callVolume, uint8_t vibratorMode, uint8_t bindingDeviceID, uint32_t headsetLevel,
                   uint32_t speakerVolume, uint32_t pktPeriodFlag, uint32_t sidetoneLevel);
// Routes the audio path to the bound device unless the player is busy.
void ept_bindDevice(void);
// Quiets the idle gains while no call audio runs. 0.
int ept_muteIdleGain(void);
// Sleep decision (0) or end music (255). 0.
int ept_setSleepMode(uint8_t request);

// Switches that start-up sets (the adapter's trace switches are in Qel_trace.h).
#include "Qel_trace.h"
extern int g_dtmfPayloadType;
extern int g_noQosReport;
extern int g_telEscapeMode;
