// Endpoint (DSP) driver client: one operation per driver request on /dev/ept0, the diversion of the
// audio parameters to the audio driver, and the event thread that calls the handler each event names.
#pragma once
#include <cstdint>

// Handlers named by an event (their 32-bit words are tokens of this process on 64-bit builds).
typedef void (*EptEvHandler0)(uint32_t a, uint32_t b, uint16_t c, uint16_t d);
typedef void (*EptEvHandler1)(void *eventRecord);
typedef void (*EptPacketHandler)(uint32_t stream, void *packetRecord, int32_t length, void *data);

struct EptEventBuf;
// Handles one event buffer as the event read returned it: calls the handler that its handler token
// names (handler tokens only, see devio_code_keep) with the kind's record. Events of an unknown kind,
// with a null or unknown handler, or with a length beyond the buffer are dropped.
void eptdrv_handleEvent(EptEventBuf &ev);

// Opens the endpoint once (with its event thread and the audio driver) and sends the init request
// {a, b, *c}. 0 when the driver accepted the init, -1 otherwise.
int eptdrv_open(uint32_t a, uint32_t b, const uint32_t *c);
// Shuts the driver's event read down, waits for the event thread, closes both devices. 0 or -1.
int eptdrv_close(void);

int eptdrv_setParm(uint32_t line, uint32_t parm, int32_t *value);
int eptdrv_setParmPair(uint32_t line, uint32_t parm, int16_t a, int16_t b);
int eptdrv_getParm(uint32_t line, uint32_t parm, int32_t *result);
int eptdrv_getStats(uint32_t stream, uint32_t kind, void *stats64);
int eptdrv_createStream(void *param, uint32_t zero, uint32_t *streamId);
int eptdrv_modifyStream(uint32_t stream, void *param);
int eptdrv_deleteStream(uint32_t stream);
int eptdrv_attachDevice(uint32_t device, uint32_t stream);
int eptdrv_detachDevice(uint32_t device, uint32_t stream);
int eptdrv_signal(uint32_t stream, uint32_t signal, void *play);
int eptdrv_ingressPacket(uint32_t stream, void *packet, uint32_t length);
int eptdrv_programTone(uint32_t slot, void *def);
int eptdrv_setLoopback(uint32_t stream, uint32_t mode);
// Writes raw data to the endpoint with one write: 0 when all of it went out, -1 otherwise.
int eptdrv_write(int unused, const void *buf, int length);

// The endpoint descriptor (-1 while closed), for diagnostics.
int eptdrv_fd(void);
