// The VoIP task's process: the configuration probe, the start-up sequence, the wait for the MMI's
// start message, and the bodies of the call thread and the stack thread.
#pragma once
#include <atomic>
#include <cstdint>

// Registration modes (s_registrationMode).
enum { SIP_MODE = 1, PA_MODE = 2 };
// gSystemModel of the "Quorvane-YRB" system.
enum { SIP_SYSTEM_MODEL_YRB = 5 };

// System model: 5 on the "Quorvane-YRB" system, else 0; set by the probe, replaced by the MMI's
// system-model indication in the call thread, read by every thread.
extern std::atomic<uint8_t> gSystemModel;
// Registration mode, set once by the probe before any thread exists.
extern uint8_t s_registrationMode;
// 1 once the start message has been applied (read by the stream start).
extern std::atomic<int32_t> g_sipMainStarted;
// Stack thread state: 0 bring-up pending, 1 running, 2 bring-up failed.
extern std::atomic<int32_t> g_sipStackState;

// Configuration probe: runs "config get SYSTEM_MODEL" and "config get REG_MODE" and sets gSystemModel
// and s_registrationMode from their output; prints "REG_MODE = %d \n".
void sip_configProbe(void);
// Start-up sequence; never returns (exits with status 1 when a working thread cannot be created).
int VoIPTask_Start(int argc, char **argv);
// Clears and initialises the task's state; returns 0.
int sip_main_init(void);
// Serves the early requests until the start message has been applied; returns 0.
int sip_waitStartMsg(void);
// Thread bodies; the argument is not read; they never return.
void *sip_main(void *arg);
void *sip_stackMain(void *arg);
// State (0..4) of call record 0.
int CallState(void);

// Fixed version values of the module.
const char *sip_getHwVersion(void);
const char *sip_getSwVersion(void);
uint32_t sip_getVersionNumber(void);
