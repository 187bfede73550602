// mmi: plays the telephone's MMI towards the VoIP task. Sends requests on the input queue (key 0xC419)
// and prints every message that arrives on the queue to the MMI (key 0xC41A), decoded.
//
//   mmi COMMAND [ARGS...]        one command, then the messages that arrive within --drain ms
//   mmi -f FILE | -f -           script mode: one command a line, '#' starts a comment
//
// Commands (multi-byte fields in the host's byte order, as the MMI writes them):
//   start [key=value...]   start message 0x800B; keys: ip proxy port auth password tel authflag user realm
//                          nonce response ring_type ring_volume key_type key_volume call_volume vibrator
//                          device headset speaker pkt_period sidetone
//   dial NUMBER            0x8001           ring                0x8002 (send 180)
//   answer                 0x8003           hangup [CALLID]     0x8004 (call id 1 by default)
//   register VALUE         0x8006 (0 de-registers)
//   rtp-start codec=N peer=A.B.C.D port=P [algo=N] [remote_key=HEX] [local_key=HEX]   0x8008
//                          (key blocks of 30 bytes as the MMI enciphers them; algo 255: no SRTP)
//   rtp-stop               0x8009
//   req ID [HEXBYTES]      any request by id, payload from byte 12 given as hex bytes ("01ff", "01 ff")
//   event EV [reason=N] [channel=N] [tel=T] [name=N] [pt=N]   an internal call event (magic 0x8765CDEF);
//                          for EV 21 (registered) also user= realm= nonce= response= expires=
//   expect ID [MS]         waits (default 3000 ms) for a message with that id, printing all that arrive;
//                          fails when none comes. ID 0 matches the incoming-call indication's zero form,
//                          0x5E01 the 20-byte answer confirmation
//   drain [MS]             prints what arrives within MS (default 200)
//   sleep MS
// Exit status: 0, or 1 when a command fails (bad arguments, queue error, an expect that timed out).
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>
#include <vector>

namespace {

enum { MAX_DATA = 2048, KEY_IN = 0xC419, KEY_MMI = 0xC41A };
const uint32_t EV_MAGIC = 0x8765CDEFu;

struct QMsg {
    long mtype;
    uint8_t data[MAX_DATA];
};

int g_qin = -1, g_qmmi = -1;

bool openQueues()
{
    g_qin = msgget(KEY_IN, IPC_CREAT | 0666);
    g_qmmi = msgget(KEY_MMI, IPC_CREAT | 0666);
    if (g_qin < 0 || g_qmmi < 0) {
        fprintf(stderr, "mmi: cannot open the queues: %s\n", strerror(errno));
        return false;
    }
    return true;
}

void put32(std::vector<uint8_t> &m, size_t off, uint32_t v) { memcpy(&m[off], &v, 4); }
void put16(std::vector<uint8_t> &m, size_t off, uint16_t v) { memcpy(&m[off], &v, 2); }
uint32_t get32(const uint8_t *p) { uint32_t v; memcpy(&v, p, 4); return v; }
uint16_t get16(const uint8_t *p) { uint16_t v; memcpy(&v, p, 2); return v; }

void putText(std::vector<uint8_t> &m, size_t off, size_t field, const std::string &s)
{
    size_t n = s.size() < field ? s.size() : field;
    memcpy(&m[off], s.data(), n);
}

bool send(const std::vector<uint8_t> &m)
{
    QMsg q;
    q.mtype = 1;
    memcpy(q.data, m.data(), m.size());
    if (msgsnd(g_qin, &q, m.size(), IPC_NOWAIT) != 0) {
        fprintf(stderr, "mmi: send failed: %s\n", strerror(errno));
        return false;
    }
    return true;
}

bool parseNum(const std::string &s, long long &out)
{
    if (s.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    out = strtoll(s.c_str(), &end, 0);
    return errno == 0 && *end == '\0';
}

bool parseIp(const std::string &s, uint8_t out[4])
{
    unsigned a, b, c, d;
    char tail;
    if (sscanf(s.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
        return false;
    out[0] = uint8_t(a), out[1] = uint8_t(b), out[2] = uint8_t(c), out[3] = uint8_t(d);
    return true;
}

// Hex text ("01ff...") into at most `max` bytes at `out`; false when malformed or too long.
bool parseHex(const std::string &hex, uint8_t *out, size_t max)
{
    if (hex.size() % 2 != 0 || hex.size() / 2 > max)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        char b[3] = {hex[i], hex[i + 1], 0};
        char *end;
        long v = strtol(b, &end, 16);
        if (*end != '\0' || !isxdigit(static_cast<unsigned char>(b[0])))
            return false;
        out[i / 2] = static_cast<uint8_t>(v);
    }
    return true;
}

// key=value arguments; false on a malformed one.
bool splitKv(const std::vector<std::string> &args, size_t from, std::vector<std::pair<std::string, std::string>> &kv)
{
    for (size_t i = from; i < args.size(); i++) {
        size_t eq = args[i].find('=');
        if (eq == std::string::npos || eq == 0) {
            fprintf(stderr, "mmi: expected key=value, got '%s'\n", args[i].c_str());
            return false;
        }
        kv.emplace_back(args[i].substr(0, eq), args[i].substr(eq + 1));
    }
    return true;
}

// ---- decoding of the messages to the MMI ----

const char *mmiName(uint32_t id)
{
    switch (id) {
    case 0x9001: return "CALL2PHONE_SETUP_IND";
    case 0x9002: return "CALL2PHONE_ALERT_IND";
    case 0x9003: return "CALL2PHONE_ANSWER_IND";
    case 0x9004: return "CALL2PHONE_COMPLETE_IND";
    case 0x9007: return "CALL2PHONE_REG_IND";
    case 0x9009: return "CALL2PHONE_SETUP_CNF";
    case 0x900A: return "CALL2PHONE_SETUP_ERR";
    case 0x900B: return "CALL2PHONE_DISCONNECT_CNF";
    case 0x900C: return "CALL2PHONE_SM_END_IND";
    default: return "message";
    }
}

std::string text(const uint8_t *p, size_t field)
{
    size_t n = strnlen(reinterpret_cast<const char *>(p), field);
    std::string s(reinterpret_cast<const char *>(p), n);
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '.';
    return s;
}

// Id used by expect: the 20-byte primitive form answers with its primitive code.
uint32_t matchId(const uint8_t *d, size_t n)
{
    if (n == 20 && get16(d) == 20)
        return get16(d + 6);
    return n >= 4 ? get32(d) : 0;
}

void printMsg(const uint8_t *d, size_t n)
{
    if (n == 20 && get16(d) == 20) {
        printf("<- %zu bytes APPI 0x%04X%s call id %u\n", n, get16(d + 6),
               get16(d + 6) == 0x5E01 ? " CALL2PHONE_ANSWER_CNF" : "", d[19]);
    } else if (n >= 16) {
        uint32_t id = get32(d);
        uint32_t arg = get32(d + 12);
        if (id == 0x9007 && n >= 472) {
            printf("<- %zu bytes 0x9007 CALL2PHONE_REG_IND result %u tel '%s' expires %u user '%s' realm '%s'\n", n,
                   arg, text(d + 16, 44).c_str(), get32(d + 60), text(d + 68, 101).c_str(),
                   text(d + 169, 101).c_str());
        } else if (id == 0x9001 || (id == 0 && n >= 88)) {
            printf("<- %zu bytes 0x%04X CALL2PHONE_SETUP_IND call id %u tel '%s' name '%s'\n", n, id, arg,
                   text(d + 16, 44).c_str(), text(d + 60, 28).c_str());
        } else if (id == 0x9003) {
            printf("<- %zu bytes 0x9003 CALL2PHONE_ANSWER_IND codec %u\n", n, d[12]);
        } else {
            printf("<- %zu bytes 0x%04X %s arg %u\n", n, id, mmiName(id), arg);
        }
    } else {
        printf("<- %zu bytes:", n);
        for (size_t i = 0; i < n; i++)
            printf(" %02x", d[i]);
        printf("\n");
    }
    fflush(stdout);
}

long long nowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Prints what arrives on the queue to the MMI until `ms` have passed, or until a message with id
// `want` arrived (want < 0: none wanted). Returns true when the wanted message came.
bool receive(long long ms, long long want)
{
    long long end = nowMs() + ms;
    QMsg q;
    for (;;) {
        ssize_t n = msgrcv(g_qmmi, &q, sizeof q.data, 0, IPC_NOWAIT | MSG_NOERROR);
        if (n >= 0) {
            printMsg(q.data, static_cast<size_t>(n));
            if (want >= 0 && matchId(q.data, static_cast<size_t>(n)) == static_cast<uint32_t>(want))
                return true;
            continue;
        }
        if (errno != ENOMSG) {
            fprintf(stderr, "mmi: receive failed: %s\n", strerror(errno));
            return false;
        }
        if (nowMs() >= end)
            return false;
        usleep(5000);
    }
}

// ---- commands ----

bool cmdStart(const std::vector<std::string> &a)
{
    std::vector<uint8_t> m(644, 0);
    put32(m, 0, 0x800B);
    uint8_t ip[4] = {127, 0, 0, 1};
    memcpy(&m[12], ip, 4);
    put16(m, 72, 5060);
    putText(m, 74, 4, "1212");
    std::vector<std::pair<std::string, std::string>> kv;
    if (!splitKv(a, 1, kv))
        return false;
    static const struct { const char *key; size_t off; int width; } nums[] = {
        {"port", 72, 2}, {"authflag", 84, 4}, {"ring_type", 596, 4}, {"ring_volume", 600, 4},
        {"key_type", 604, 4}, {"key_volume", 608, 4}, {"call_volume", 612, 4}, {"vibrator", 616, 1},
        {"device", 617, 1}, {"sidetone", 628, 4}, {"pkt_period", 632, 4}, {"headset", 636, 4},
        {"speaker", 640, 4}};
    static const struct { const char *key; size_t off, field; } texts[] = {
        {"proxy", 42, 30}, {"auth", 74, 4}, {"password", 78, 4}, {"user", 88, 101}, {"realm", 189, 101},
        {"nonce", 290, 101}, {"response", 391, 101}, {"tel", 492, 104}};
    for (auto &[k, v] : kv) {
        bool done = false;
        if (k == "ip") {
            if (!parseIp(v, &m[12])) {
                fprintf(stderr, "mmi: bad ip '%s'\n", v.c_str());
                return false;
            }
            done = true;
        }
        for (auto &n : nums) {
            if (k != n.key)
                continue;
            long long x;
            if (!parseNum(v, x)) {
                fprintf(stderr, "mmi: bad number for %s\n", k.c_str());
                return false;
            }
            if (n.width == 4)
                put32(m, n.off, static_cast<uint32_t>(x));
            else if (n.width == 2)
                put16(m, n.off, static_cast<uint16_t>(x));
            else
                m[n.off] = static_cast<uint8_t>(x);
            done = true;
        }
        for (auto &t : texts) {
            if (k != t.key)
                continue;
            memset(&m[t.off], 0, t.field);
            putText(m, t.off, t.field, v);
            done = true;
        }
        if (!done) {
            fprintf(stderr, "mmi: unknown start setting '%s'\n", k.c_str());
            return false;
        }
    }
    return send(m);
}

bool cmdRtpStart(const std::vector<std::string> &a)
{
    std::vector<uint8_t> m(88, 0);
    put32(m, 0, 0x8008);
    m[85] = m[86] = 255;
    std::vector<std::pair<std::string, std::string>> kv;
    if (!splitKv(a, 1, kv))
        return false;
    for (auto &[k, v] : kv) {
        long long x = 0;
        if (k == "peer") {
            if (!parseIp(v, &m[13])) {
                fprintf(stderr, "mmi: bad peer '%s'\n", v.c_str());
                return false;
            }
        } else if (k == "remote_key" || k == "local_key") {
            if (!parseHex(v, &m[k == "remote_key" ? 25 : 55], 30)) {
                fprintf(stderr, "mmi: %s takes at most 30 hex bytes\n", k.c_str());
                return false;
            }
        } else if ((k == "codec" || k == "port" || k == "algo") && parseNum(v, x)) {
            if (k == "codec")
                m[12] = static_cast<uint8_t>(x);
            else if (k == "port")
                m[17] = static_cast<uint8_t>(x >> 8), m[18] = static_cast<uint8_t>(x); // most significant first
            else
                m[85] = m[86] = static_cast<uint8_t>(x);
        } else {
            fprintf(stderr, "mmi: bad rtp-start setting '%s'\n", k.c_str());
            return false;
        }
    }
    return send(m);
}

bool cmdReq(const std::vector<std::string> &a)
{
    long long id;
    if (a.size() < 2 || !parseNum(a[1], id)) {
        fprintf(stderr, "mmi: req ID [HEXBYTES]\n");
        return false;
    }
    std::string hex;
    for (size_t i = 2; i < a.size(); i++)
        hex += a[i];
    if (hex.size() % 2 != 0 || hex.size() / 2 > MAX_DATA - 12) {
        fprintf(stderr, "mmi: payload must be whole hex bytes, at most %d\n", MAX_DATA - 12);
        return false;
    }
    std::vector<uint8_t> m(12 + hex.size() / 2, 0);
    put32(m, 0, static_cast<uint32_t>(id));
    if (!parseHex(hex, &m[12], hex.size() / 2)) {
        fprintf(stderr, "mmi: bad hex payload\n");
        return false;
    }
    return send(m);
}

bool cmdEvent(const std::vector<std::string> &a)
{
    long long ev;
    if (a.size() < 2 || !parseNum(a[1], ev)) {
        fprintf(stderr, "mmi: event EV [key=value...]\n");
        return false;
    }
    std::vector<uint8_t> m(ev == 21 ? 488 : 212, 0);
    put32(m, 0, EV_MAGIC);
    put32(m, 8, static_cast<uint32_t>(ev));
    std::vector<std::pair<std::string, std::string>> kv;
    if (!splitKv(a, 2, kv))
        return false;
    for (auto &[k, v] : kv) {
        long long x = 0;
        if (k == "tel")
            putText(m, 20, 63, v);
        else if (k == "name")
            putText(m, 84, 127, v);
        else if (k == "reason" && parseNum(v, x))
            put32(m, 12, static_cast<uint32_t>(x));
        else if (k == "channel" && parseNum(v, x))
            put32(m, 4, static_cast<uint32_t>(x));
        else if (k == "pt" && parseNum(v, x))
            put16(m, 84, static_cast<uint16_t>(x));
        else if (ev == 21 && (k == "user" || k == "realm" || k == "nonce" || k == "response")) {
            size_t off = k == "user" ? 84 : k == "realm" ? 184 : k == "nonce" ? 284 : 384;
            putText(m, off, 99, v);
        } else if (ev == 21 && k == "expires" && parseNum(v, x))
            put32(m, 484, static_cast<uint32_t>(x));
        else {
            fprintf(stderr, "mmi: bad event setting '%s'\n", k.c_str());
            return false;
        }
    }
    return send(m);
}

bool simple(uint32_t id, uint32_t arg)
{
    std::vector<uint8_t> m(88, 0);
    put32(m, 0, id);
    put32(m, 12, arg);
    return send(m);
}

bool run(const std::vector<std::string> &a)
{
    if (a.empty())
        return true;
    const std::string &c = a[0];
    long long x = 0;
    auto arg = [&](size_t i, long long def) {
        x = def;
        return a.size() <= i || parseNum(a[i], x);
    };
    if (c == "start")
        return cmdStart(a);
    if (c == "dial" && a.size() == 2) {
        std::vector<uint8_t> m(88, 0);
        put32(m, 0, 0x8001);
        if (a[1].size() > 60) {
            fprintf(stderr, "mmi: number too long\n");
            return false;
        }
        putText(m, 12, 60, a[1]);
        return send(m);
    }
    if (c == "ring")
        return simple(0x8002, 0);
    if (c == "answer")
        return simple(0x8003, 0);
    if (c == "hangup" && arg(1, 1))
        return simple(0x8004, static_cast<uint32_t>(x));
    if (c == "register" && a.size() == 2 && arg(1, 0))
        return simple(0x8006, static_cast<uint32_t>(x));
    if (c == "rtp-start")
        return cmdRtpStart(a);
    if (c == "rtp-stop")
        return simple(0x8009, 0);
    if (c == "req")
        return cmdReq(a);
    if (c == "event")
        return cmdEvent(a);
    if (c == "expect" && a.size() >= 2) {
        long long id, ms = 3000;
        if (!parseNum(a[1], id) || (a.size() > 2 && !parseNum(a[2], ms))) {
            fprintf(stderr, "mmi: expect ID [MS]\n");
            return false;
        }
        if (receive(ms, id))
            return true;
        fprintf(stderr, "mmi: no message 0x%llX within %lld ms\n", id, ms);
        return false;
    }
    if (c == "drain" && arg(1, 200)) {
        receive(x, -1);
        return true;
    }
    if (c == "sleep" && a.size() == 2 && arg(1, 0)) {
        usleep(static_cast<useconds_t>(x) * 1000);
        return true;
    }
    fprintf(stderr, "mmi: bad command '%s'\n", c.c_str());
    return false;
}

std::vector<std::string> words(const char *line)
{
    std::vector<std::string> w;
    std::string cur;
    for (const char *p = line;; p++) {
        if (*p == '\0' || *p == '#' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
            if (!cur.empty())
                w.push_back(cur), cur.clear();
            if (*p == '\0' || *p == '#')
                break;
        } else {
            cur += *p;
        }
    }
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    long long drainMs = 300;
    int i = 1;
    if (i + 1 < argc && strcmp(argv[i], "--drain") == 0) {
        drainMs = atoll(argv[i + 1]);
        i += 2;
    }
    if (i >= argc) {
        fprintf(stderr, "usage: mmi [--drain MS] COMMAND [ARGS...] | mmi -f FILE|-\n");
        return 1;
    }
    if (!openQueues())
        return 1;
    if (strcmp(argv[i], "-f") == 0 && i + 1 < argc) {
        FILE *f = strcmp(argv[i + 1], "-") == 0 ? stdin : fopen(argv[i + 1], "r");
        if (f == nullptr) {
            perror("mmi");
            return 1;
        }
        char line[4096];
        int lineNo = 0;
        while (fgets(line, sizeof line, f)) {
            lineNo++;
            std::vector<std::string> w = words(line);
            if (w.empty())
                continue;
            std::string shown;
            for (auto &s : w) { // secrets of the start message are never echoed in clear
                std::string shownWord = s;
                for (const char *key : {"password=", "nonce=", "response="})
                    if (s.compare(0, strlen(key), key) == 0)
                        shownWord = std::string(key) + std::string(s.size() - strlen(key), '*');
                shown += (shown.empty() ? "" : " ") + shownWord;
            }
            printf("-> %s\n", shown.c_str());
            fflush(stdout);
            if (!run(w)) {
                fprintf(stderr, "mmi: line %d failed\n", lineNo);
                return 1;
            }
        }
        return 0;
    }
    std::vector<std::string> w(argv + i, argv + argc);
    if (!run(w))
        return 1;
    if (w[0] != "expect" && w[0] != "drain")
        receive(drainMs, -1);
    return 0;
}
