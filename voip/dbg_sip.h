// The debug console's commands of the VoIP task: the reading of a command line into words and
// numbers, and one handler per command. Each handler takes the whole command line and answers the
// console with module-1 log lines.
#pragma once
#include <cstdint>

#include "s_debug.h"

// The words of a command line: the command word and at most two argument words. Each word is cut to
// its buffer, which holds any word that fits a debug message.
enum { DBG_MAX_WORDS = 3, DBG_WORD_SIZE = S_DBG_TEXT_SIZE };
struct DbgWords {
    int count; // words found, 0 to DBG_MAX_WORDS; further words are ignored
    char word[DBG_MAX_WORDS][DBG_WORD_SIZE];
};

// Splits `line` (read no further than one debug message's text) at white space.
void dbg_splitWords(const char *line, DbgWords *w);

// Reads a number as the console gives it: decimal with an optional sign, its leading digits only ("3x"
// reads 3, a word without leading digits reads 0). False when the value lies outside lo..hi, the range
// that the command's target can take.
bool dbg_readNumber(const char *word, int64_t lo, int64_t hi, int64_t *out);

// The command handlers, in the order of the command table.
int sip_cmd_help(const char *line);
int sip_cmd_eptStartup(const char *line);
int sip_cmd_ringtone(const char *line);
int sip_cmd_progressTone(const char *line);
int sip_cmd_keyTone(const char *line);
int sip_cmd_stack_trace(const char *line);
int sip_cmd_rtp_stats(const char *line);
int sip_cmd_loopback_test(const char *line);
int sip_cmd_setdb(const char *line);
int sip_cmd_setdv(const char *line);
int sip_cmd_setept(const char *line);
int sip_cmd_aec(const char *line);
int sip_cmd_aecCng(const char *line);
int sip_cmd_msgSize(const char *line);
int sip_cmd_sidetone(const char *line);
int sip_cmd_codecTest(const char *line);
int sip_cmd_sleepFlag(const char *line);
int sip_cmd_comfortNoise(const char *line);
int sip_cmd_callState(const char *line);
