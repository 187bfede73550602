// UDP transport: one socket on the own address and SIP port, datagrams in and out, name resolution
// (kept until a request to the name fails, and run outside the kit lock where the caller allows).
#include "kit_stack.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sipkit {

namespace {
constexpr size_t kMaxResolvedNames = 4;
constexpr std::chrono::seconds kRetryLookupAfter{5};
}

struct Transport {
    int fd = -1;
    RvSelectEngine* engine = nullptr;
    std::string address;  // bound address text ("0.0.0.0" for any)
    int port = 0;
    std::function<void(const char*, size_t, const sockaddr_in&)> onDatagram;
    std::function<bool()> haveRoom;
    char buffer[65536];  // one datagram; the largest UDP payload
};

namespace {

// Datagrams taken in one dispatch; the rest wait in the socket for the next one, so a flood cannot
// hold the stack thread.
constexpr int kMaxDatagramsPerDispatch = 16;

bool readAll(Transport* t) {
    for (int i = 0; i < kMaxDatagramsPerDispatch; ++i) {
        if (t->haveRoom && !t->haveRoom()) return false;
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        ssize_t n = recvfrom(t->fd, t->buffer, sizeof t->buffer - 1, MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &fl);
        if (n <= 0) return true;
        t->buffer[n] = '\0';
        if (t->onDatagram) t->onDatagram(t->buffer, static_cast<size_t>(n), from);
    }
    return true;
}

}  // namespace

bool resolveHost(const std::string& host, std::string& ip) {
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) == 1) {
        ip = host;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
    char buf[INET_ADDRSTRLEN];
    bool ok = inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, buf, sizeof buf) != nullptr;
    freeaddrinfo(res);
    if (ok) ip = buf;
    return ok;
}

bool transportCanSendFrom(Transport* t, const std::string& address) {
    in_addr a{};
    if (!t || inet_pton(AF_INET, address.c_str(), &a) != 1 || a.s_addr == htonl(INADDR_ANY)) return false;
    if (t->address != "0.0.0.0") return address == t->address;
    // Bound to any address: one of this host's own (a socket can be bound to it).
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = a;
    bool own = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    close(fd);
    return own;
}

RvStatus localAddressSet(Transport* t, RvSipTransportAddressType type, RvSipTransport transport, const char* address,
                         RvUint16 port, std::string& addrOut, int& portOut) {
    if (!address) return RV_ERROR_NULLPTR;
    if (type != RVSIP_TRANSPORT_ADDRESS_TYPE_IP || transport != RVSIP_TRANSPORT_UDP) return RV_ERROR_NOTSUPPORTED;
    if (!transportCanSendFrom(t, address) || (port && port != t->port)) return RV_ERROR_BADPARAM;
    addrOut = address;
    portOut = t->port;
    return RV_OK;
}

RvStatus localAddressGet(Transport* t, const std::string& set, RvSipTransportAddressType type, RvSipTransport transport,
                         char* address, RvUint16* port) {
    if (!address || !port) return RV_ERROR_NULLPTR;
    if (type != RVSIP_TRANSPORT_ADDRESS_TYPE_IP || transport != RVSIP_TRANSPORT_UDP || !t) return RV_ERROR_NOT_FOUND;
    snprintf(address, 48, "%s", (set.empty() ? t->address : set).c_str());
    *port = static_cast<RvUint16>(t->port);
    return RV_OK;
}

Transport* transportOpen(RvSelectEngine* e, const char* address, int port, std::string& boundAddr, int& boundPort,
                         std::function<void(const char*, size_t, const sockaddr_in&)> onDatagram,
                         std::function<bool()> haveRoom) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    std::string addr = (address && *address) ? address : "0.0.0.0";
    if (inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1) return nullptr;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return nullptr;
    }
    socklen_t sl = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &sl);
    auto* t = new Transport;
    t->fd = fd;
    t->engine = e;
    t->address = addr;
    t->port = ntohs(sa.sin_port);
    t->onDatagram = std::move(onDatagram);
    t->haveRoom = std::move(haveRoom);
    if (!selectAddFd(e, fd, [t](int) { return readAll(t); })) {
        close(fd);
        delete t;
        return nullptr;
    }
    boundAddr = t->address;
    boundPort = t->port;
    return t;
}

void transportClose(Transport* t) {
    if (!t) return;
    selectRemoveFd(t->engine, t->fd);
    close(t->fd);
    delete t;
}

int transportSend(Transport* t, const char* host, int port, const char* data, size_t len) {
    if (!t || !host) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host, &to.sin_addr) != 1) return -1;
    ssize_t n = sendto(t->fd, data, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return n == static_cast<ssize_t>(len) ? 0 : -1;
}

std::string transportLocalAddress(Transport* t, const char* destHost, int destPort) {
    if (!t) return "";
    if (t->address != "0.0.0.0") return t->address;
    // A wildcard socket: the address the system would send from towards the destination.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "127.0.0.1";
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(destPort ? destPort : 5060));
    std::string out = "127.0.0.1";
    if (destHost && inet_pton(AF_INET, destHost, &to.sin_addr) == 1 &&
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        sockaddr_in me{};
        socklen_t ml = sizeof me;
        char buf[INET_ADDRSTRLEN];
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&me), &ml) == 0 &&
            inet_ntop(AF_INET, &me.sin_addr, buf, sizeof buf))
            out = buf;
    }
    close(fd);
    return out;
}

int transportPort(Transport* t) { return t ? t->port : 0; }

namespace {

// Keeps what a lookup gave: the address, or the time it failed.
void noteLookup(Stack& s, const std::string& host, bool ok, const std::string& ip) {
    if (s.resolved.size() >= kMaxResolvedNames) s.resolved.clear();
    if (s.unresolved.size() >= kMaxResolvedNames) s.unresolved.clear();
    if (ok) {
        s.resolved[host] = ip;
        s.unresolved.erase(host);
    } else {
        s.unresolved[host] = std::chrono::steady_clock::now();
    }
}

bool isLiteral(const std::string& host) {
    in_addr a{};
    return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

}  // namespace

bool resolveCached(Stack& s, const std::string& host, std::string& ip) {
    if (isLiteral(host)) {
        ip = host;
        return true;
    }
    auto it = s.resolved.find(host);
    if (it != s.resolved.end()) {
        ip = it->second;
        return true;
    }
    // Under the kit lock a lookup blocks every thread that enters the kit: a name that has just
    // failed (outside the lock, or here) is not looked up again for a while.
    auto failed = s.unresolved.find(host);
    if (failed != s.unresolved.end() && std::chrono::steady_clock::now() - failed->second < kRetryLookupAfter)
        return false;
    bool ok = resolveHost(host, ip);
    noteLookup(s, host, ok, ip);
    return ok;
}

void resolveOutsideLock(const std::string& host) {
    if (kitLockHeld() || host.empty() || isLiteral(host)) return;  // a caller up the stack holds it
    {
        KitGuard g;
        if (!currentStack() || currentStack()->resolved.count(host)) return;
    }
    std::string ip;
    bool ok = resolveHost(host, ip);
    KitGuard g;
    if (currentStack()) noteLookup(*currentStack(), host, ok, ip);
}

void forgetResolution(Stack& s, const std::string& host) { s.resolved.erase(host); }

}  // namespace sipkit

void RvSipStackResolveHost(const char* host) {
    if (host) sipkit::resolveOutsideLock(host);
}

