// Test helpers for the SIP kit: select iterations, Digest callbacks and the SIPp registrar.
#include "kit_peer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <osipparser2/osip_md5.h>
}

extern char** environ;

namespace kittest {

std::string g_user = "alice";
std::string g_password = "s3cret";

std::string md5hex(const std::string& text) {
    osip_MD5_CTX ctx;
    unsigned char digest[16];
    osip_MD5Init(&ctx);
    osip_MD5Update(&ctx, reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                   static_cast<unsigned int>(text.size()));
    osip_MD5Final(digest, &ctx);
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

void sharedSecretEv(RvSipAuthenticatorHandle, RvSipAppAuthenticatorHandle, void*, RvSipCommonStackObjectType,
                    RPOOL_Ptr*, RPOOL_Ptr* user, RPOOL_Ptr* password) {
    RPOOL_AppendFromExternalToPage(user->hPool, user->hPage, g_user.c_str(), static_cast<RvInt32>(g_user.size() + 1),
                                   &user->offset);
    RPOOL_AppendFromExternalToPage(password->hPool, password->hPage, g_password.c_str(),
                                   static_cast<RvInt32>(g_password.size() + 1), &password->offset);
}

void md5Ev(RvSipAuthenticatorHandle, RvSipAppAuthenticatorHandle, RPOOL_Ptr* in, RvUint32 length, RPOOL_Ptr* out) {
    char buf[2048];
    if (length > sizeof buf) return;
    if (RPOOL_CopyToExternal(in->hPool, in->hPage, in->offset, buf, static_cast<RvInt32>(length)) != RV_OK) return;
    std::string hex = md5hex(std::string(buf, strnlen(buf, length)));
    RPOOL_AppendFromExternalToPage(out->hPool, out->hPage, hex.c_str(), 33, &out->offset);
}

void selectOnce(int waitMs) {
    RvSelectEngine* e = nullptr;
    if (RvSelectGetThreadEngine(&e) != RV_OK) return;
    fd_set rd, wr, ex;
    int maxFd = -1;
    RvSelectLock(e);
    RvSelectCopyFdSets(e, &rd, &wr, &ex, &maxFd);
    RvSelectUnlock(e);
    timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
    int n = select(maxFd + 1, &rd, &wr, &ex, &tv);
    if (n < 0) {
        FD_ZERO(&rd);
        FD_ZERO(&wr);
        FD_ZERO(&ex);
    }
    SELI_DispatchEvents(e, &rd, &wr, &ex, n < 0 ? 0 : n);
}

bool runUntil(const std::function<bool()>& pred, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        selectOnce();
    }
    return true;
}

int boundUdpSocket(int& port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof sa;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &l) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    port = ntohs(sa.sin_port);
    return fd;
}

namespace {

// Whether a UDP socket of this network namespace is bound to `port` on any address, as the kernel lists
// them: read, not probed with a bind of our own, which would hold the port for a moment and could make
// the bind of a peer that starts just then fail.
bool udpPortBound(int port) {
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            std::istringstream row(line);
            std::string slot, local;
            row >> slot >> local;  // "sl", then "address:port" in hex
            size_t colon = local.rfind(':');
            if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port) return true;
        }
    }
    return false;
}

}  // namespace

int freeUdpPort() {
    // Handed out in turn from 20000-29999, below the ephemeral ports (32768 and up in a network namespace
    // of its own, where these tests run): no socket bound to port 0 (the kit's, SIPp's others) can take
    // one before its peer binds it, and none is handed out twice in a run.
    static int next = 20000;
    for (int tries = 0; tries < 10000; ++tries) {
        int port = next;
        next = next < 29999 ? next + 1 : 20000;
        if (!udpPortBound(port)) return port;
    }
    return -1;
}

namespace {

std::string response(const std::string& spec, int step) {
    // First line "code reason", further lines extra headers.
    std::istringstream in(spec);
    std::string status, line, extra;
    std::getline(in, status);
    while (std::getline(in, line)) extra += line + "\n";
    std::string out = "SIP/2.0 " + status + "\n[last_Via:]\n[last_From:]\n[last_To:];tag=kit" + std::to_string(step) +
                      "\n[last_Call-ID:]\n[last_CSeq:]\n" + extra + "Content-Length: 0\n\n";
    return "  <send><![CDATA[\n" + out + "]]></send>\n";
}

std::string scenario(const std::vector<Step>& steps) {
    std::string x = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"registrar\">\n";
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.verifyAuth) {
            x += "  <recv request=\"REGISTER\">\n    <action>\n      <verifyauth assign_to=\"authvalid\" username=\"" +
                 g_user + "\" password=\"" + g_password + "\" />\n    </action>\n  </recv>\n";
            std::string ok = "ok" + std::to_string(i), done = "done" + std::to_string(i);
            x += "  <nop test=\"authvalid\" next=\"" + ok + "\" />\n";
            x += "  <send next=\"" + done + "\"><![CDATA[\nSIP/2.0 400 Bad Digest\n[last_Via:]\n[last_From:]\n"
                 "[last_To:];tag=bad\n[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";
            x += "  <label id=\"" + ok + "\" />\n";
            for (auto& r : s.responses) x += response(r, static_cast<int>(i));
            x += "  <label id=\"" + done + "\" />\n";
        } else {
            x += "  <recv request=\"REGISTER\" />\n";
            for (auto& r : s.responses) x += response(r, static_cast<int>(i));
        }
    }
    x += "</scenario>\n";
    return x;
}

}  // namespace

bool Sipp::start(int port, const std::vector<Step>& steps) { return startScenario(port, scenario(steps)); }

bool Sipp::startScenario(int port, const std::string& xml, int remotePort) {
    char tmpl[] = "/tmp/kitsippXXXXXX";
    if (!mkdtemp(tmpl)) return false;
    dir_ = tmpl;
    std::ofstream(dir_ + "/scenario.xml") << xml;
    std::string portStr = std::to_string(port);
    std::string sf = dir_ + "/scenario.xml";
    std::string logFile = dir_ + "/sipp.log";
    std::string msgFile = dir_ + "/messages.log";
    std::string remote = "127.0.0.1:" + std::to_string(remotePort);
    std::vector<const char*> argv = {"sipp", "-sf", sf.c_str(), "-i", "127.0.0.1", "-p", portStr.c_str(), "-m", "1",
                                     "-nostdin", "-timeout", "40s", "-timeout_error", "-trace_msg", "-message_file",
                                     msgFile.c_str()};
    if (remotePort) argv.push_back(remote.c_str());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    int rc = posix_spawnp(&pid_, "sipp", &fa, nullptr, const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        pid_ = -1;
        return false;
    }
    if (remotePort) return true;
    // Listening once its socket is bound; a SIPp that ended (a bind it could not make, a bad scenario)
    // never will.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!udpPortBound(port)) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int Sipp::finish(double seconds) {
    if (pid_ < 0) return -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) break;
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        selectOnce(50);  // keep answering while SIPp finishes
    }
    pid_ = -1;
    selectOnce(0);  // and take in what it sent last, before it ended
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Sipp::log() const {
    std::stringstream messages, output;
    messages << std::ifstream(dir_ + "/messages.log").rdbuf();
    output << std::ifstream(dir_ + "/sipp.log").rdbuf();
    std::string out = output.str();
    return messages.str() + "--- SIPp's output (end):\n" + out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
}

Sipp::~Sipp() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) {
        std::string cmd = dir_;
        for (const char* f : {"/scenario.xml", "/sipp.log", "/messages.log"}) unlink((cmd + f).c_str());
        // SIPp may leave further trace files in its working directory, not here.
        rmdir(dir_.c_str());
    }
}

}  // namespace kittest
