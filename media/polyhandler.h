// Tone and music file player on the ringer driver (/dev/reveriduva): loads a file from /pgm/tone/
// into the driver, plays it once or repeatedly, cancels it, reports its state, chooses the file of a
// key, ring or effect tone and sets the player's DAC coefficient presets.
#pragma once
#include "devio.h"

#include <cstdint>

// Player states as the driver reports them.
enum { POLY_IDLE = 0, POLY_PLAYING_ONCE = 2, POLY_PLAYING_REPEAT = 3 };

// Opens the player, resets its event counters and applies the headset preset. 0.
int poly_init(void);
// Resets the driver's five event counters under /proc/sys/reveriduva. 0.
int poly_resetEvents(void);
// Loads the whole file at the telephone path `path` into the player (taking the audio path). 0 or -1.
int poly_writeData(const char *path);
// Side tone off, then play the loaded file once / repeatedly. 0 or -1.
int poly_play(void);
int poly_playRepeat(void);
// Cancels the playout and gives the audio path back to the endpoint. 0 or -1.
int poly_cancel(void);
// Cancels, waits (bounded) for the player to go idle and closes it. 0. Safe from the crash handler.
int poly_exitPolyProc(void);
// The player state (0 idle, 2 or 3 playing), or -1 when it cannot be read.
int poly_Status(void);

// File of a key tone (key type 0..3, key 0..11), ring tone (0..20) or effect tone (0..6); null
// for an unknown type.
const char *poly_SelectDtmf(uint32_t keyType, uint32_t key);
const char *poly_SelectRingType(uint32_t ringType);
const char *poly_SelectProgressType(uint32_t type);

// DAC coefficient presets.
void poly_setHeadsetDac(void);
void poly_setHandsetDac(void);
void poly_setRingDac(void);
void poly_printDac(const RingerDac *block);

// The side-tone switch the player calls with 1 (off) before every playout; the media handler
// registers its own. Without one, playouts start without touching the side tone.
typedef int (*PolySidetoneFn)(int mode);
void poly_setSidetoneHandler(PolySidetoneFn fn);

// The player descriptor (-1 when closed), for diagnostics.
int poly_fd(void);
