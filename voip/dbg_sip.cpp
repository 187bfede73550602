// The debug console's commands of the VoIP task. They run in the log service's debug thread; replies
// are module-1 lines at level 4, which the service sends to the console.
#include "dbg_sip.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "Qel_app.h"
#include "Qel_trace.h"
#include "dbgmain.h"
#include "epthandler.h"
#include "sip2main.h"
#include "sipipc.h"
#include "sipmain.h"

// Every reply in this file goes through this macro, so changing its module or level moves all
// command replies at once.
#define DBG_REPLY(...) S_DBG(S_DBG_ID_DBG, 4, __VA_ARGS__)

namespace {

// The cast to unsigned char keeps isspace defined for bytes above 0x7F, which would otherwise
// reach it as negative values.
bool isBlank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// Only a result of exactly 1 from s_dbg_str_equal counts as a match; any other value is a
// mismatch.
bool wordIs(const char *word, const char *name) { return s_dbg_str_equal(word, name) == 1; }

const char kRule[] = "===============================================================================";
// 79 '=' characters plus the terminating zero make 80 bytes, so editing the rule's length breaks
// the build instead of silently changing the help layout.
static_assert(sizeof kRule == 80, "79 characters");

// Numbers that the endpoint takes as one byte, and numbers it takes as a whole int.
bool byteArg(const char *word, uint8_t *out)
{
    // dbg_readNumber reads only a sign and decimal digits and ignores the rest, so "12abc" gives
    // 12 and "abc" gives 0; "300" is rejected and *out is left unchanged.
    int64_t v = 0;
    if (!dbg_readNumber(word, 0, UINT8_MAX, &v))
        return false;
    *out = static_cast<uint8_t>(v);
    return true;
}

// Same parsing as byteArg, but accepts the whole signed 32-bit range.
bool intArg(const char *word, int *out)
{
    int64_t v = 0;
    if (!dbg_readNumber(word, INT32_MIN, INT32_MAX, &v))
        return false;
    *out = static_cast<int>(v);
    return true;
}

// RING and PROG: "stop" alone stops the tone (type 1, mode 255); "start n" plays type n (mode 0).
struct ToneCommand {
    // Called with (type, mode): stop passes (1, 255) and start passes (n, 0).
    int (*play)(uint8_t type, uint8_t mode);
    // A printf format that must take exactly one int, the tone type.
    const char *startReply; // with the type
    const char *stopReply;  // none when null
    // Both strings are used only in the usage text.
    const char *typeWord, *range;
};

// Stop needs exactly two words and start exactly three with a type of 0..255; anything else prints
// the usage and still returns 0.
int toneCommand(const char *line, const ToneCommand &t)
{
    DbgWords w;
    dbg_splitWords(line, &w);
    uint8_t type = 0;
    if (w.count == 2 && wordIs(w.word[1], "stop")) {
        t.play(1, 255);
        if (t.stopReply != nullptr)
            DBG_REPLY("%s", t.stopReply);
        return 0;
    }
    if (w.count == 3 && wordIs(w.word[1], "start") && byteArg(w.word[2], &type)) {
        t.play(type, 0);
        DBG_REPLY(t.startReply, type);
        return 0;
    }
    DBG_REPLY("USAGE : %s [start|stop] + %s(only start)", w.word[0], t.typeWord);
    DBG_REPLY("   + start\t: ring tone play start (%s)", t.range);
    DBG_REPLY("   + stop\t: ring tone play stop");
    return 0;
}

} // namespace

void dbg_splitWords(const char *line, DbgWords *w)
{
    w->count = 0;
    // A null line gives zero words, and at most S_DBG_TEXT_SIZE characters are scanned even
    // without a terminator.
    const size_t len = line ? strnlen(line, S_DBG_TEXT_SIZE) : 0;
    size_t i = 0;
    // Words past DBG_MAX_WORDS are dropped without notice.
    while (w->count < DBG_MAX_WORDS) {
        while (i < len && isBlank(line[i]))
            i++;
        // Only blanks were left, so no further word exists.
        if (i == len)
            break;
        char *out = w->word[w->count++];
        size_t n = 0;
        // A word longer than DBG_WORD_SIZE - 1 is truncated, but its remaining characters are
        // still consumed here, so they never become the next word.
        for (; i < len && !isBlank(line[i]); i++)
            if (n < DBG_WORD_SIZE - 1)
                out[n++] = line[i];
        out[n] = '\0';
    }
}

bool dbg_readNumber(const char *word, int64_t lo, int64_t hi, int64_t *out)
{
    const char *p = word;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Digits beyond what a 32-bit word holds put the value out of every range.
    constexpr int64_t cap = int64_t{1} << 40;
    // Once v reaches 2^40, further digits are skipped, so v stays below about 11 * 2^40 and cannot
    // overflow int64. For example, "99999999999999" stops near 1.1e12, which is outside every
    // 32-bit range and so rejected.
    int64_t v = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); p++)
        if (v < cap)
            v = v * 10 + (*p - '0');
    if (negative)
        v = -v;
    // No digits at all yields 0, so an empty or non-numeric word succeeds whenever 0 lies in [lo,
    // hi].
    if (v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

int sip_cmd_help(const char *)
{
    DBG_REPLY(" <<< HELP >>>");
    DBG_REPLY("%s", kRule);
    // The table must end with an entry whose name is null; %-9s pads each name so the help texts
    // line up.
    for (const SipDbgCmd *c = g_sipDbgCmdTable; c->name != nullptr; c++)
        DBG_REPLY(" %-9s : %s", c->name, c->help);
    DBG_REPLY("%s", kRule);
    return 0;
}

int sip_cmd_stack_trace(const char *line)
{
    DbgWords w;
    dbg_splitWords(line, &w);
    // Both the call and reg forms write the same g_sipTraceOn, so "reg off" also clears the flag
    // that "call on" set; the two differ only in which level they set (1 or 2).
    if (w.count == 3) {
        const bool on = wordIs(w.word[2], "on");
        const bool off = wordIs(w.word[2], "off");
        if (wordIs(w.word[1], "call") && (on || off)) {
            g_sipTraceOn = on ? 1 : 0;
            g_callTraceLevel = on ? 1 : 0;
            DBG_REPLY(on ? "SIP Stack Call Message Trace on... ^^)v" : "SIP Stack Call Message Trace off... ^^)v");
            return 0;
        }
        if (wordIs(w.word[1], "reg") && (on || off)) {
            g_sipTraceOn = on ? 1 : 0;
            g_regTraceLevel = on ? 2 : 0;
            DBG_REPLY(on ? "SIP Stack Regist Message Trace on... ^^)v" : "SIP Stack Regist Message Trace off... ^^)v");
            return 0;
        }
    }
    DBG_REPLY("USAGE : %s + [call/reg] [on/off]", w.word[0]);
    return 0;
}

int sip_cmd_eptStartup(const char *line)
{
    DbgWords w;
    dbg_splitWords(line, &w);
    // Words after the second are ignored.
    if (w.count >= 2) {
        if (wordIs(w.word[1], "on")) {
            ept_init();
            DBG_REPLY("EndPoint Start up... ^^)v  ");
            return 0;
        }
        if (wordIs(w.word[1], "off")) {
            sip_exit_proc();
            DBG_REPLY("EndPoint Kill Proc... ^^)v  ");
            return 0;
        }
        if (wordIs(w.word[1], "status")) {
            // The heading is sent before ept_currentStatus runs, so it comes before whatever that
            // call reports.
            DBG_REPLY("EndPoint Status ^^)v  ");
            ept_currentStatus();
            return 0;
        }
    }
    DBG_REPLY("USAGE : %s [on|off|status]", w.word[0]);
    return 0;
}

int sip_cmd_ringtone(const char *line)
{
    // stopReply is null here, so "stop" on the ring tone sends no reply.
    static const ToneCommand ring = {ept_playRingTone, "%dth Ring Tone Play Start... ^^)v", nullptr, "ring_type",
                                     "0~24"};
    return toneCommand(line, ring);
}

int sip_cmd_progressTone(const char *line)
{
    static const ToneCommand progress = {ept_playProgressTone, "%dth Progress Tone Play Start... ^^)v",
                                         "progress Tone Play Stop... ^^)v  ", "tone_type", "34~58"};
    return toneCommand(line, progress);
}

int sip_cmd_keyTone(const char *line)
{
    DbgWords w;
    dbg_splitWords(line, &w);
    uint8_t type = 0, key = 0;
    // The key word is tested first as "#" (key 11) and "*" (key 10), and only then as a number
    // 0..255.
    if (w.count == 3 && byteArg(w.word[1], &type)) {
        if (strcmp(w.word[2], "#") == 0) {
            ept_playDTMFTone(type, 11);
            DBG_REPLY("Sharp key Tone Play... ^^)v");
            return 0;
        }
        if (strcmp(w.word[2], "*") == 0) {
            ept_playDTMFTone(type, 10);
            DBG_REPLY("Star key Tone Play... ^^)v");
            return 0;
        }
        if (byteArg(w.word[2], &key)) {
            // Type 80 replies after playing; every other type replies before playing.
            if (type == 80) {
                ept_playDTMFTone(80, key);
                DBG_REPLY("Progress Tone Play(%02x Tone)...   ^^)v", key);
            } else {
                DBG_REPLY("%d keyType %d KeyTone Play... ^^)v", type, key);
                ept_playDTMFTone(type, key);
            }
            return 0;
        }
    }
    DBG_REPLY("USAGE : %s + keyType + keyTone", w.word[0]);
    DBG_REPLY("keyType : 0~3");
    DBG_REPLY("keyTone : 0~9, #, *");
    DBG_REPLY("if keyType is 80, EPT should Play Poly Progress Tone (keyTone : 0x00 ~ 0x05)");
    return 0;
}

int sip_cmd_rtp_stats(const char *line)
{
    DbgWords w;
    dbg_splitWords(line, &w);
    if (w.count < 2) {
        DBG_REPLY("USAGE : %s + [on/off/all/cur/info]", w.word[0]);
        return 0;
    }
    // An unrecognised second word falls through every branch and returns 0 with no reply.
    const char *arg = w.word[1];
    if (wordIs(arg, "on")) {
        ept_displayRTPStatistics(0);
        DBG_REPLY("RTP Statistics Display on  ^^)v");
    } else if (wordIs(arg, "off")) {
        ept_displayRTPStatistics(255);
        DBG_REPLY("RTP Statistics Display off  ^^)v");
    } else if (wordIs(arg, "all")) {
        DBG_REPLY("RTP Total Statistics ^^)v");
        ept_displayRTPStatistics(0x49);
    } else if (wordIs(arg, "cur")) {
        DBG_REPLY("RTP Current Call Statistics ^^)v");
        ept_displayRTPStatistics(0x23);
    } else if (wordIs(arg, "info")) {
        DBG_REPLY("RTP Infomation");
        ept_rtpLogPrint();
    }
    return 0;
}

int sip_cmd_loopback_test(const char *line)
{
    DbgWords w;
    dbg_splitWords(line, &w);
    if (w.count < 2) {
        DBG_REPLY("USAGE : %s + [on/off/all]", w.word[0]);
    } else if (wordIs(w.word[1], "on")) {
        ept_loopbackStart();
        DBG_REPLY("Loopback Test Start  ^^)v");
    } else if (wordIs(w.word[1], "off")) {
        ept_loopbackStop();
        DBG_REPLY("Loopback Test Stop  ^^)v");
    }
    return 0;
}

int sip_cmd_setdb(const char *line)
{
    // Entry 0 is null so that the index 1..9 selects its format directly; only indexes checked to
    // be in 1..9 are used here.
    static const char *const kSet[] = {
        nullptr,
        "keyTone Volume Set %02d dB",
        "ringTone Volume Set %02d dB",
        "voiceVolume Set %02d dB",
        "EPTPARAM_SIDETONE_VOLUME set %02d dB",
        "EPTPARAM_TXGAIN set %02d dB",
        "EPTPARAM_RXGAIN set %02d dB",
        "EPTPARM_HW_EAR(AUX)_GAIN set %02d dB",
        "EPTPARM_HW_MIC_GAIN set %02d dB",
        "egressVoiceLevelDb set %02d dB",
    };
    DbgWords w;
    dbg_splitWords(line, &w);
    int index = 0, db = 0;
    if (w.count == 3 && intArg(w.word[1], &index) && intArg(w.word[2], &db)) {
        // The index goes to ept_set_device_DB before the range check, so an index outside 1..9
        // still reaches it. For example, "3 7" sets index 3 and replies "voiceVolume Set 07 dB".
        if (ept_set_device_DB(index, db) == -1) {
            DBG_REPLY("setting Gain is Failed... '_')/");
            // A failure returns -1 to the caller, while every other path here returns 0.
            return -1;
        }
        if (index >= 1 && index <= 9)
            DBG_REPLY(kSet[index], db);
        else
            DBG_REPLY("<EPT_H>Invalid Index Value : %02x '_')/", index);
        return 0;
    }
    DBG_REPLY("index 1 : KeyTone Volume Change -21~6 dB, 3dB increments (H/W)");
    DBG_REPLY("index 2 : RingTone Volume Change -21~6 dB, 3dB increments (H/W)");
    DBG_REPLY("index 3 : Voice Volume Change -36~18 dB, 1dB increments (S/W)");
    DBG_REPLY("index 4 : EPTPARAM_SIDETONE_VOLUME -24~0 dB, 3dB increments (H/W)");
    DBG_REPLY("index 5 : EPTPARM_TXGAIN -36~18 dB, 1dB increments (S/W)");
    DBG_REPLY("index 6 : EPTPARM_RXGAIN -36~18 dB, 1dB increments (S/W)");
    DBG_REPLY("index 7 : EPTPARM_HW_EAR(AUX)_GAIN -21(-15)~6 dB, 3dB increments (H/W)");
    DBG_REPLY("index 8 : EPTPARM_HW_MIC_GAIN 0~33 dB, 3dB increments (H/W)");
    DBG_REPLY("index 9 : egressVoiceLevelDb -50~18 dB, 1dB increments (S/W)");
    DBG_REPLY("USAGE : %s + index + db value", w.word[0]);
    DBG_REPLY("%s", "");
    DBG_REPLY("Keytone, Ringtone volume set   1or2 + 6");
    DBG_REPLY("voiceVolume set   3 + 7");
    return 0;
}

int sip_cmd_setdv(const char *line)
{
    DbgWords w;
    dbg_splitWords(line, &w);
    uint8_t device = 0;
    if (w.count >= 2 && byteArg(w.word[1], &device)) {
        // The device is applied before it is checked, so an ID such as 5 is passed on and only the
        // reply reports it as invalid.
        ept_changeDevice(device);
        if (device == 0)
            DBG_REPLY("A Current binding Device is HandSet");
        else if (device == 1 || device == 2)
            DBG_REPLY("A Current binding Device is HeadSet");
        else
            DBG_REPLY("<EPT_H>Invalid Device ID : %02x '_')/", device);
        return 0;
    }
    DBG_REPLY("USAGE : %s + deviceID", w.word[0]);
    DBG_REPLY("deviceID - 0x00(Handset), 0x01(Headset Install), 0x02(Headset Active)");
    return 0;
}

int sip_cmd_setept(const char *line)
{
    DbgWords w;
    dbg_splitWords(line, &w);
    int level = 0;
    if (w.count >= 2 && intArg(w.word[1], &level)) {
        // Level 0 and level 1 have their own branches; any other value, negative ones included,
        // takes the third branch.
        if (level == 0) {
            ept_setDeepSleepMode();
            DBG_REPLY("endpoint is set EPTPOW_DEEP_SLEEP MODE ^^)v");
        } else if (level == 1) {
            ept_setSleepMode(0);
            DBG_REPLY("endpoint is set EPTPOW_ONLY_DIGITAL MODE ^^)v");
        } else {
            ept_setEchoCancel(0);
            DBG_REPLY("endpoint is set EPTPOW_DIGITAL_ANALOG_FULL MODE ^^)v");
        }
        return 0;
    }
    // Shown only when no valid level was given.
    DBG_REPLY("Current Power Level : %02x", ept_getPowerLevel());
    DBG_REPLY("USAGE : %s + powerleve(0,1,2)", w.word[0]);
    DBG_REPLY("0x00 - EPTPOW_DEEP_SLEEP, 0x01 - EPTPOW_ONLY_DIGITAL, 0x02 - EPTPOW_DIGITAL_ANALOG_FULL");
    return 0;
}

int sip_cmd_aec(const char *line)
{
    DbgWords w;
    dbg_splitWords(line, &w);
    if (w.count < 2) {
        DBG_REPLY("USAGE : %s + [on|off]", w.word[0]);
        DBG_REPLY("This Command set Acoustic Echo Canceller Mode On/Off");
    } else if (wordIs(w.word[1], "on")) {
        // On passes 1 and off passes 255; an unknown second word sends no reply.
        ept_setEchoCancel(1);
        DBG_REPLY("Acoustic Echo Canceller is ON");
    } else if (wordIs(w.word[1], "off")) {
        ept_setEchoCancel(255);
        DBG_REPLY("Acoustic Echo Canceller is OFF");
    }
    return 0;
}

int sip_cmd_aecCng(const char *line)
{
    static const char *const kMode[] = {nullptr, "EPTPARM_AEC_CNG is set to EPT_AEC_CNG_GENERATOR",
                                        "EPTPARM_AEC_CNG is set to EPT_AEC_CNG_SUPPRESSOR",
                                        "EPTPARM_AEC_CNG is set to EPT_AEC_CNG_OFF"};
    DbgWords w;
    dbg_splitWords(line, &w);
    int value = 0;
    if (w.count == 2) {
        // With two words only "query" acts, and nothing is replied; any other word returns 0
        // silently.
        if (wordIs(w.word[1], "query"))
            ept_aec_cng(1, 255);
        return 0;
    }
    // Three words without "set" are ignored silently as well.
    if (w.count == 3 && !wordIs(w.word[1], "set"))
        return 0;
    // A non-numeric value reads as 0 and still reaches ept_aec_cng. For example, "set x" passes 0,
    // then replies "Invalid Value : 00".
    if (w.count == 3 && intArg(w.word[2], &value)) {
        // A failure returns -1 without any reply.
        if (ept_aec_cng(2, value) == -1)
            return -1;
        if (value >= 1 && value <= 3)
            DBG_REPLY("%s", kMode[value]);
        else
            DBG_REPLY("Invalid Value : %02x", value);
        return 0;
    }
    DBG_REPLY("USAGE : %s + query ", w.word[0]);
    DBG_REPLY("USAGE : %s + set + value ", w.word[0]);
    DBG_REPLY("This Command set/query EPTPARM_AEC_CNG Parameter");
    DBG_REPLY("This Parameter have Three Value");
    DBG_REPLY(" 1: EPT_AEC_CNG_GENERATOR, 2 : EPT_AEC_CNG_SUPPRESSOR, 3 : EPT_AEC_CNG_OFF ");
    return 0;
}

int sip_cmd_sidetone(const char *line)
{
    DbgWords w;
    dbg_splitWords(line, &w);
    if (w.count < 2) {
        DBG_REPLY("USAGE : %s + [on|off]", w.word[0]);
        DBG_REPLY("This Command set SIDETONE Mode On/Off");
    } else if (wordIs(w.word[1], "on")) {
        // gSTFlag is set before the endpoint call and holds the inverse of the mode: 0 for on, 1
        // for off.
        gSTFlag = 0;
        ept_setSidetone(0);
        DBG_REPLY("SIDETONE is ON");
    } else if (wordIs(w.word[1], "off")) {
        gSTFlag = 1;
        ept_setSidetone(1);
        DBG_REPLY("SIDETONE is OFF");
    }
    return 0;
}

int sip_cmd_codecTest(const char *line)
{
    DbgWords w;
    dbg_splitWords(line, &w);
    uint8_t type = 0;
    if (w.count == 2 && wordIs(w.word[1], "stop")) {
        // 255 is the value passed to stop the test; start passes the given type, 0..255.
        ept_CodecTest(255);
        DBG_REPLY("codec test stop");
        return 0;
    }
    if (w.count == 3 && wordIs(w.word[1], "start") && byteArg(w.word[2], &type)) {
        ept_CodecTest(type);
        DBG_REPLY("codec test start (codecType : %02x)", type);
        return 0;
    }
    DBG_REPLY("USAGE : %s + stop", w.word[0]);
    DBG_REPLY("USAGE : %s + start + [codecType]", w.word[0]);
    DBG_REPLY("codecType : 00 - G.711U    08 - G.711A    18 - G.729A");
    return 0;
}

int sip_cmd_comfortNoise(const char *line)
{
    DbgWords w;
    dbg_splitWords(line, &w);
    int flag = 0;
    if (w.count >= 2 && intArg(w.word[1], &flag)) {
        // A valid flag gets no reply; only the usage line is ever sent from here.
        ept_setComfortNoise(flag);
        return 0;
    }
    DBG_REPLY("%s + flag  [0:noiseOff, 1:whiteNoise 2:HothNoise]", w.word[0]);
    return 0;
}

int sip_cmd_msgSize(const char *)
{
    // Sends no reply of its own.
    ipcMsgSize();
    return 0;
}

int sip_cmd_sleepFlag(const char *)
{
    // regFlag is read once through load(), so the value printed is a single snapshot.
    DBG_REPLY("regFlag : %02x  (0x00 : non-sleep,  0x01 : sleep)", regFlag.load());
    return 0;
}

int sip_cmd_callState(const char *line)
{
    DbgWords w;
    dbg_splitWords(line, &w);
    // With no argument only the call and registration states are shown; any extra word, whatever
    // it is, asks for the registration test.
    if (w.count < 2) {
        CallState();
        RegState();
        return 0;
    }
    // The registration test needs a running stack that registers (none in PA mode, before the
    // bring-up ended or after it failed); the test itself checks again under the supervisor's lock.
    if (s_registrationMode != SIP_MODE || !AppStackUp()) {
        DBG_REPLY("SIP Stack is not running... Register Client Test is refused '_')/");
        return -1;
    }
    RegTest();
    return 0;
}
