// The log and debug service shared by all processes of the telephone.
#pragma once
#include <cstdint>

// Log module ids.
enum {
    S_DBG_MOD_NULL = 0, // the log and OS services' own lines
    S_DBG_MOD_DBG = 1,  // output to the debug console
    S_DBG_MOD_SIP = 18, // the VoIP task
};

// The one log call: caller's function, source file, line, detail flag (1 asks for the trailer),
// module id (0..31), level (0..4), printf format and arguments.
void s_dbg_print(const char *func, const char *file, int line, int detail, int module, int level,
                 const char *fmt, ...) __attribute__((format(printf, 7, 8)));

// Log from the calling function with the detail trailer: S_DBG(module, level, fmt, ...).
#define S_DBG(module, level, ...) s_dbg_print(__func__, __FILE_NAME__, __LINE__, 1, (module), (level), __VA_ARGS__)
