// Helpers shared by the media handler's source files.
#pragma once
#include "epthandler.h"

#include <cstdint>
#include <mutex>

namespace ept {

// Serialises the stream start, the stream stop and the sleep decision.
extern std::mutex g_eptLock;

// The call control as linked by the VoIP task (defaults when not linked).
int callState();
void setCallState(int state);
uint8_t systemModel();
uint8_t registrationMode();
int sipMainStarted();
int callTestModel();

// Sets endpoint parameter `parm` on line 0. The driver client's result (0 or -1).
int setParm(uint32_t parm, int32_t value);
// The row of a level-indexed gain table: level 0 takes the first row, levels 1..rows their own row.
// Any other level leaves `out` unchanged, logs one level-1 line naming the table, and gives false.
bool gainAt(const int32_t *table, int rows, int level, const char *name, int32_t *out);
// The bound device's output gain: 161 (earpiece) on the handset, 162 (headset output) on the headset.
int setBoundOutputGain(int32_t value);
// The bound device's idle output gain: earpiece -18 dB, or headset output -1000 (muted).
void setIdleOutputGain();
// True while the player plays or its state cannot be read.
bool playerBusy();
// The player's DAC preset of the bound device.
void boundDevicePreset();
// Switches the audio path to the handset path while a headset is bound (the ringer plays there).
void pathToHandsetForPlayer();

} // namespace ept
