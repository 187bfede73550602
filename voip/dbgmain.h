// The VoIP task as module 18 "SIP" of the log and debug service: registration, the command procedure
// that runs the debug console's command lines in the service's debug thread, and the exit procedure.
#pragma once
#include "s_debug.h"

// Sets the log service up and registers module 18; 0, or -1 (the start-up goes on either way).
int sip_dbg_init(void);
// Runs one command line from the debug console: 0 when a command ran, -1 otherwise.
int sip_cmd_proc(S_DBG_MSG *msg);
// Stops the media side when the process goes down; 0.
int sip_exit_proc(void);

// One row of the command table: name, help text, handler taking the whole command line.
struct SipDbgCmd {
    const char *name;
    const char *help;
    int (*handler)(const char *line);
};
// The command table, ended by a row with no name.
extern const SipDbgCmd g_sipDbgCmdTable[];
