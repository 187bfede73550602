// Audio driver client (/dev/halaudio): path owner, hardware gains, path connections, power level
// and the platform table.
#pragma once
#include <cstdint>

enum { EPTPOW_DEEP_SLEEP = 0, EPTPOW_ONLY_DIGITAL = 1, EPTPOW_DIGITAL_ANALOG_FULL = 2 };

// Opens the driver once and gives the audio path to the endpoint; the owner request's result.
int halaudio_open(void);
// Gives the audio path to the endpoint (1) or to the file player (3). 0 or -1.
int halaudio_setMode(uint32_t owner);
// Sets the hardware gain of endpoint parameter 161..167 (value in dB, clamped); raw ioctl result,
// -1 for any other parameter.
int halaudio_setGain(uint32_t parm, const int32_t *value);
// The value limited to the parameter's range; unchanged for other parameters.
int32_t halaudio_clampGain(uint32_t parm, int32_t value);
// Route 0 (EAR) or 1 (AUX): four connect/disconnect requests in order. 0 when all four succeeded,
// -1 when any failed or the route is unknown (then nothing is sent).
int halaudio_selectPath(const int32_t *route);
// Power level 0, 1 (sent as 2) or other (sent unchanged). 0 or -1.
int halaudio_setPower(int32_t level);
// The current power level (raw ioctl result).
int halaudio_getPower(void);
// Loads the 660-byte platform table. 0 or -1.
int halaudio_loadTable(void);

// The audio descriptor (-1 until opened) and its close, for the endpoint's close.
int halaudio_fd(void);
int halaudio_close(void);
