// The registration supervisor: refreshes, re-creates and gives up the register client once per turn
// of the stack thread; the MMI's register, link and system-model indications; the adapter's trace
// routines MgrLogLine and AppPrintMessage.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>

#include "Qel_app.h"
#include "Qel_seli.h"
#include "Qel_trace.h"
#include "Qel_utils.h"
#include "porting.h"
#include "s_debug.h"
#include "sip2main.h"
#include "sipmain.h"

std::atomic<uint8_t> g_linkStatus{0};
std::atomic<int32_t> gRegAppErrCount{0};
int g_regDatePrintInterval;
int64_t g_regDatePrintLast;
int64_t g_regDatePrintNext;

namespace {

std::mutex g_regClientLock;
int32_t curr_time;
// Written under g_regClientLock, and reset without it from kit callbacks (which run under the kit
// lock, while REG_Client holds g_regClientLock and enters the kit): one whole atomic word.
std::atomic<int32_t> prev_time{0};
int s_regUseOffCount;

// Trace lines of the supervisor: level 4 unless named, only while the registration trace is 2.
#define REG_TRACE(level, ...)                                                                                \
    do {                                                                                                     \
        if (g_regTraceLevel == 2)                                                                            \
            S_DBG(S_DBG_MOD_SIP, (level), __VA_ARGS__);                                                      \
    } while (0)

int32_t nowSeconds()
{
    struct tm tm {};
    SIP_GET_LOCALTIME(&tm);
    return static_cast<int32_t>(mktime(&tm));
}

int32_t callLegState() { return g_pAppCall ? g_pAppCall->eState : 0; }

bool clientEnded(int32_t s)
{
    return s == RVSIP_REG_CLIENT_STATE_FAILED || s == RVSIP_REG_CLIENT_STATE_TERMINATED;
}

void printDate(int32_t now)
{
    if (g_regDatePrintInterval == 0 || now - g_regDatePrintLast < g_regDatePrintInterval)
        return;
    const time_t t = now;
    struct tm tm {};
    localtime_r(&t, &tm);
    printf("\n<VoIP> Date : %04d.%02d.%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
           tm.tm_hour, tm.tm_min, tm.tm_sec);
    fflush(stdout);
    g_regDatePrintLast = now;
    g_regDatePrintNext = now + g_regDatePrintInterval;
}

int regClientLocked(int automatic)
{
    AppRegClient *reg = g_pAppReg;
    if (!g_pCfg || !reg || !AppStackUp())
        return -1;

    if (g_pCfg->reg_use == 0) {
        if (++s_regUseOffCount > 100) {
            s_regUseOffCount = 0;
            REG_TRACE(4, "<REG>g_pCfg->reg_use = 0x00,  g_pAppCall[0]->eState = %02x, g_pAppReg->eState : %02x ",
                      callLegState(), reg->eState);
        }
        return 0;
    }

    curr_time = nowSeconds();
    printDate(curr_time);

    if (g_linkStatus == 0xFF) {
        REG_TRACE(4, "<REG>WLAN Link Down State... (g_pAppReg->eState : %02x)", reg->eState);
        return 0;
    }
    if (curr_time - prev_time < 0) {
        REG_TRACE(4, "<REG>curr_time is smaller than prev_time.curr_time = %x prev_time = %x", curr_time,
                  prev_time.load());
        prev_time = curr_time;
    }

    if (automatic) {
        if (reg->registered == 1) {
            if (curr_time - prev_time < (reg->expires >> 1)) {
                REG_TRACE(4, "curr_time - prev_time: %x ( g_pAppReg->eState : %02x )", curr_time - prev_time,
                          reg->eState);
                return 0;
            }
        } else if (curr_time - prev_time < (clientEnded(reg->eState) ? AppRegRetryDelay(reg) : reg->retry_after)) {
            REG_TRACE(4, "curr_time - prev_time: %0x, g_pAppReg->retry_after = %x", curr_time - prev_time,
                      reg->retry_after);
            // An ended client is re-created only once retry_after has passed since the last turn that
            // worked on it, so a registrar that refuses or does not answer is not flooded.
            if (clientEnded(reg->eState))
                return 0;
        }
    }

    prev_time = curr_time;
    REG_TRACE(4, "<REG>g_pAppReg->eState : %02x", reg->eState);

    // A de-registration is never held back by a REGISTER under way: it is handed to the event that
    // ends that REGISTER.
    if (automatic && reg->eState == RVSIP_REG_CLIENT_STATE_REGISTERING) {
        REG_TRACE(1, "<REG>g_pAppReg->eState == RVSIP_REG_CLIENT_STATE_REGISTERING (g_pAppCall[0]->eState = %02x)",
                  callLegState());
        return 0;
    }

    if (!automatic) {
        AppRegDeregisterBegin();
        reg->eState = RVSIP_REG_CLIENT_STATE_REGISTERED;
        reg->expires = 0;
        SIP_SetExpire(0, g_pCfg->reg_use);
        S_DBG(S_DBG_MOD_SIP, 4, "<REG>expire time is zero ^^)v");
    } else if (clientEnded(reg->eState)) {
        // A client that ended (refused, timed out or given up) is replaced by a new one, also before
        // the first registration succeeded, so the telephone registers once the registrar answers.
        REG_TRACE(4, "<REG>Make Reg Client Newly ^^)v");
        const int rv = SIP_Init_MakeRegClient();
        if (rv == -1)
            S_DBG(S_DBG_MOD_SIP, 1, "<REG>SIP_Init_MakeRegClient() Fail.. (%d)", rv);
        return 0;
    }

    const RvStatus rv = automatic ? AppRegRegister(reg, reg->strRegistrar) : AppRegDeregister(reg);
    if (rv == RV_OK) {
        REG_TRACE(2, "<REG>AppRegRegister Success.. (g_pAppReg->eState : %02x)", reg->eState);
        gRegAppErrCount = 0;
    } else {
        S_DBG(S_DBG_MOD_SIP, 1, "<REG>AppRegRegister Function is failed in REG_Client... (retVal : %d)", rv);
        const int32_t count = ++gRegAppErrCount;
        if ((count > 2 && regFlag == 1) || (count > 95 && regFlag == 0)) {
            S_DBG(S_DBG_MOD_SIP, 1,
                  "<REG>AppRegRegister Function is failed at %dth times. eState is turned Failed State", count);
            AppRegGiveUp(reg);
            gRegAppErrCount = 0;
        }
    }
    return 0;
}

} // namespace

void REG_ClientResetGate(void)
{
    prev_time = 0;
}

namespace {
// The register-client record is touched by the kit's callbacks under the kit lock: the supervisor
// takes it too, after its own lock. The registrar's name is resolved before, outside both.
struct RecordLock {
    std::lock_guard<std::mutex> own{g_regClientLock};
    AppKitLock kit;
};

void resolveRegistrar()
{
    if (g_pCfg)
        RvSipStackResolveHost(g_pCfg->registrar_addr);
}
} // namespace

int REG_Client(int automatic)
{
    if (!AppReady())
        return -1;
    resolveRegistrar();
    RecordLock lock;
    return regClientLocked(automatic);
}

int Reg_manualAction(uint32_t value)
{
    S_DBG(S_DBG_MOD_SIP, 4, "Reg_testCode  RECEIVED");
    if (!AppReady() || !g_pCfg || !g_pAppReg || !AppStackUp())
        return 0;
    if (value != 0) {
        seli_Notify();
        return 0;
    }
    // De-registration: one REGISTER with Expires 0 from this thread, or from the event that ends a
    // REGISTER under way; then registration stays off until the next register request.
    {
        resolveRegistrar();
        RecordLock lock;
        AppRegClient *reg = g_pAppReg;
        AppRegDestruct(reg);
        reg->registered = 0;
        g_pCfg->reg_use = 1;
        regClientLocked(0);
        g_pCfg->reg_use = 0;
    }
    return 0;
}

int linkStatusInd(uint8_t status)
{
    if (status == 0xFF && regFlag == 0)
        regFlag = 1;
    g_linkStatus = status;
    S_DBG(S_DBG_MOD_SIP, 4, "<REG>WLAN Link Status Msg Received : %02x (0x00:Up, 0xff:Down)", status);
    return 0;
}

int systemModelInd(uint8_t model)
{
    gSystemModel = model;
    S_DBG(S_DBG_MOD_SIP, 4, "<REG>WLAN System Model Msg Received : %02x (0x00:Up, 0xff:Down)", model);
    return 0;
}

void MgrLogLine(int kind, const char *fmt, ...)
{
    (void)kind;
    if (!g_sipTraceOn)
        return;
    char line[4096]; // one buffer per call: threads that trace at once do not mix their lines
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap); // a longer line is cut to the buffer
    va_end(ap);
    s_dbg_print("MgrLogLine", __FILE_NAME__, __LINE__, 1, S_DBG_MOD_SIP, 4, "%s", line);
}

void AppMaskDigest(char *text)
{
    // Digest responses and nonces are credentials: traces show them masked.
    static const char *const keys[] = {"response=", "nonce="};
    for (const char *key : keys) {
        const size_t klen = strlen(key);
        for (char *p = text; (p = strcasestr(p, key)) != nullptr;) {
            // only whole parameter names (not cnonce=)
            if (p != text && (isalnum(static_cast<unsigned char>(p[-1])))) {
                p += klen;
                continue;
            }
            p += klen;
            const bool quoted = *p == '"';
            if (quoted)
                ++p;
            while (*p && *p != '\r' && *p != '\n' && (quoted ? *p != '"' : (*p != ',' && *p != ' ')))
                *p++ = '*';
        }
    }
}

RvStatus AppMsgEncodeText(RvSipMsgHandle hMsg, char *buf, uint32_t size)
{
    if (!g_pAppMgr || !g_pAppMgr->hPool || size == 0)
        return APP_FAILURE;
    HPAGE page = 0;
    uint32_t len = 0;
    RvStatus rv = RvSipMsgEncode(hMsg, g_pAppMgr->hPool, &page, &len);
    if (rv != RV_OK)
        return rv;
    const uint32_t n = len < size ? len : size - 1; // a longer message is cut for the trace
    rv = RPOOL_CopyToExternal(g_pAppMgr->hPool, page, 0, buf, static_cast<int32_t>(n));
    RPOOL_FreePage(g_pAppMgr->hPool, page);
    buf[rv == RV_OK ? n : 0] = '\0';
    return rv;
}

void AppPrintMessage(RvSipMsgHandle hMsg)
{
    constexpr uint32_t kTraceTextSize = 8192;
    if (!g_sipTraceOn)
        return;
    // Only while the SIP trace is on: the text is taken from the heap, not kept in every thread's
    // storage (a thread-local buffer sits at the top of each thread's stack) nor behind a lock that
    // would order against the kit's.
    const std::unique_ptr<char[]> buf(new (std::nothrow) char[kTraceTextSize]);
    if (!buf)
        return;
    char *const text = buf.get();
    const RvStatus rv = AppMsgEncodeText(hMsg, text, kTraceTextSize);
    if (rv != RV_OK) {
        printf("Message encoding failed");
        fflush(stdout);
        return;
    }
    AppMaskDigest(text);
    for (char *line = text; *line;) {
        char *end = strchr(line, '\n');
        size_t len = end ? static_cast<size_t>(end - line) : strlen(line);
        if (len > 0 && line[len - 1] == '\r')
            --len;
        for (size_t off = 0; off < len; off += 300) {
            const int piece = static_cast<int>(len - off > 300 ? 300 : len - off);
            s_dbg_print(__func__, __FILE_NAME__, __LINE__, 0, S_DBG_MOD_SIP, 4, "%.*s", piece, line + off);
        }
        if (!end)
            break;
        line = end + 1;
    }
}

int RegState(void)
{
    // The three lines come in every case; without the adapter's records the state reads as idle.
    int32_t state = 0;
    if (AppReady()) {
        RecordLock lock;
        state = g_pAppReg ? g_pAppReg->eState : 0;
    }
    S_DBG(S_DBG_MOD_SIP, 4, "<REG>g_pAppReg->eState : %02x", state);
    S_DBG(S_DBG_MOD_SIP, 4, "<REG>0x00:IDLE, 0x01:TERMINATED, 0x02:REGISTERING, 0x05:REGISTERED, 0x06:FAILED)");
    S_DBG(S_DBG_MOD_SIP, 4, "<REG>gRegAppErrCount : %02x", gRegAppErrCount.load());
    return 0;
}

int RegTest(void)
{
    if (!AppReady() || !g_pAppReg || !AppStackUp())
        return -1;
    resolveRegistrar();
    RecordLock lock;
    AppRegGiveUp(g_pAppReg);
    const int rv = SIP_Init_MakeRegClient();
    if (rv == -1)
        S_DBG(S_DBG_MOD_SIP, 1, "<REG>SIP_Init_MakeRegClient() Fail.. (%d)", rv);
    return rv;
}

int AppDumpConfig(void)
{
    const AppCfg *c = g_pCfg;
    if (!c)
        return -1;
    char masked[APP_TEXT_LEN];
    const size_t n = strnlen(c->password, sizeof masked - 1);
    memset(masked, '*', n);
    masked[n] = '\0';
    printf("\n<VoIP> ------------------------- Configure -------------------------");
    printf("\n<VoIP> Proxy use      : %d", c->proxy_use);
    printf("\n<VoIP> Proxy          : %s:%d", c->proxy_addr, c->proxy_port);
    printf("\n<VoIP> Registrar      : %s:%d", c->registrar_addr, c->registrar_port);
    printf("\n<VoIP> Expire / Retry : %d / %d", c->default_expire, g_pAppReg ? g_pAppReg->retry_after : 0);
    printf("\n<VoIP> My IP          : %s", c->my_ip_addr);
    printf("\n<VoIP> SIP / RTP port : %d / %d", c->sip_port, c->rtp_port);
    for (int i = 0; i < APP_CODEC_MAX; ++i)
        printf("\n<VoIP> Codec %d        : %d %s", i, c->codec_pt[i], c->codec_name[i]);
    printf("\n<VoIP> Tel number     : %s", c->my_tel_number);
    printf("\n<VoIP> Auth user      : %s", c->auth_name);
    printf("\n<VoIP> Password       : %s", masked);
    printf("\n<VoIP> HW / FW / SW   : %s / %s / %s", c->hw_version, c->fw_version, c->sw_version);
    printf("\n<VoIP> Stack          : SIP kit on GNU oSIP\n");
    fflush(stdout);
    return 0;
}

int AppDumpRegClient(void)
{
    const AppRegClient *r = g_pAppReg;
    if (!r)
        return -1;
    printf("\n<VoIP> ------------------------- Reg Client -------------------------");
    printf("\n<VoIP> Registered     : %s", r->registered == 1 ? "Yes" : "No");
    printf("\n<VoIP> State          : %s", AppRegClientStateToString(r->eState));
    printf("\n<VoIP> Last response  : %d", r->lastCode);
    printf("\n<VoIP> Contact        : %s", r->strContact);
    printf("\n<VoIP> Expire         : %d", r->expires);
    printf("\n<VoIP> Retry after    : %d\n", r->retry_after);
    fflush(stdout);
    return 0;
}

int AppDumpCall(void)
{
    const AppCallLeg *c = g_pAppCall;
    if (!c)
        return -1;
    printf("\n<VoIP> ------------------------- Call State -------------------------");
    printf("\n<VoIP> Direction      : %s", c->direction == 1 ? "Out" : "In");
    printf("\n<VoIP> State          : %s", AppCallLegStateToString(c->eState));
    printf("\n<VoIP> Last response  : %d", c->lastCode);
    printf("\n<VoIP> Peer           : %s", c->peerNumber);
    printf("\n<VoIP> Peer RTP       : %s:%d", c->remoteConnAddr, c->remoteRtpPort);
    printf("\n<VoIP> Codec          : %d %s", c->negoPayloadType, c->negoCodecName);
    printf("\n<VoIP> DTMF PT        : %d", c->dtmfPayloadType);
    printf("\n<VoIP> Date           : %d (%02u.%02u.%02u %02u:%02u:%02u)", c->date, c->dateFields[0],
           c->dateFields[1] + 1u, c->dateFields[2], c->dateFields[3], c->dateFields[4], c->dateFields[5]);
    printf("\n<VoIP> Alert-Info     : %s\n", c->alertInfo);
    fflush(stdout);
    return 0;
}

int AppDumpAll(void)
{
    AppDumpConfig();
    AppDumpRegClient();
    AppDumpCall();
    return 0;
}

int32_t AppCallGetLastCode(void) { return g_pAppCall ? g_pAppCall->lastCode : 0; }

int AppRegSetRegistrarText(const char *text)
{
    if (!g_pAppReg || !text)
        return -1;
    const size_t n = strnlen(text, sizeof g_pAppReg->strRegistrar - 1);
    memcpy(g_pAppReg->strRegistrar, text, n);
    g_pAppReg->strRegistrar[n] = '\0';
    return 0;
}

int AppRegPrintRegistrarText(void)
{
    printf("\nReg Addr = %s", g_pAppReg ? g_pAppReg->strRegistrar : "");
    fflush(stdout);
    return 0;
}
