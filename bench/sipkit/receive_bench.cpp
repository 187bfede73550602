// A received 401 and 200 through the kit (parse, transaction match, events up to the register
// client's state changes) against oSIP's parse alone of the same two texts, in one run.
#include "sipkit.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <osipparser2/osip_parser.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Counts every state change that stateEv receives for any register client. It is never reset and
// is checked only after the kit benchmark's loop.
int g_states = 0;
void stateEv(RvSipRegClientHandle, RvSipAppRegClientHandle, RvSipRegClientState, RvSipRegClientStateChangeReason) {
    ++g_states;
}
// Reading the status code makes the received-message handler touch the message. Returning RV_OK
// lets the kit go on processing it.
RvStatus receivedEv(RvSipRegClientHandle, RvSipAppRegClientHandle, RvSipMsgHandle m) {
    benchmark::DoNotOptimize(RvSipMsgGetStatusCode(m));
    return RV_OK;
}

// Returns the value of the first header line named `name`, up to the next CRLF, or an empty string
// if there is none. A preceding CRLF is required, so the first line of the text never matches. For
// "\r\nCSeq: 1 REGISTER\r\n", `at` lands on the CR, and adding strlen("CSeq") + 4 skips "\r\nCSeq:
// " to give "1 REGISTER".
std::string field(const std::string& msg, const char* name) {
    size_t at = msg.find(std::string("\r\n") + name + ": ");
    if (at == std::string::npos) return "";
    at += strlen(name) + 4;
    return msg.substr(at, msg.find("\r\n", at) - at);
}

// The answers of a registrar to a REGISTER text, as it would write them.
std::string answer(const std::string& reg, const char* status, const char* extra) {
    // Via, From, Call-ID and CSeq are copied from the request as received, and To gains the tag
    // reg1. This lets the answer reach the client's own transaction. `extra` is inserted before
    // Server, and Content-Length: 0 ends the message with an empty body.
    return std::string("SIP/2.0 ") + status + "\r\nVia: " + field(reg, "Via") + "\r\nFrom: " + field(reg, "From") +
           "\r\nTo: " + field(reg, "To") + ";tag=reg1\r\nCall-ID: " + field(reg, "Call-ID") + "\r\nCSeq: " +
           field(reg, "CSeq") + "\r\n" + extra + "Server: bench\r\nContent-Length: 0\r\n\r\n";
}

// The 401's challenge header. The 200 carries kContact instead.
const char* kChallenge =
    "WWW-Authenticate: Digest realm=\"bench.test\", nonce=\"5f3a9c0d1e2f\", qop=\"auth\", algorithm=MD5\r\n";
const char* kContact = "Contact: <sip:1000@127.0.0.1:5070>;expires=300\r\n";

// Holds one stack bound to loopback UDP, plus a plain UDP socket that plays the registrar. Every
// client created by start() sends to that socket.
struct Bench {
    RvSipStackHandle stack = 0;
    RvSipRegClientMgrHandle mgr = 0;
    int peer = -1;
    int peerPort = 0;
    Bench() {
        RvSipStackCfg cfg;
        RvSipStackInitCfg(sizeof cfg, &cfg);
        snprintf(cfg.localUdpAddress, sizeof cfg.localUdpAddress, "127.0.0.1");
        cfg.localUdpPort = 0;
        RvSipStackConstruct(sizeof cfg, &cfg, &stack);
        RvSipStackGetRegClientMgrHandle(stack, &mgr);
        RvSipRegClientEvHandlers ev{};
        ev.pfnStateChangedEvHandler = stateEv;
        ev.pfnMsgReceivedEvHandler = receivedEv;
        RvSipRegClientMgrSetEvHandlers(mgr, &ev, sizeof ev);
        // The peer socket binds loopback on port 0. getsockname then reads back the port the
        // system chose, and that port becomes every client's outbound port.
        peer = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(peer, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t l = sizeof sa;
        getsockname(peer, reinterpret_cast<sockaddr*>(&sa), &l);
        peerPort = ntohs(sa.sin_port);
    }
    ~Bench() {
        RvSipStackDestruct(stack);
        close(peer);
    }
    // Blocks until one datagram arrives (at most 4096 bytes are kept). An error or an empty
    // datagram gives an empty string.
    std::string received() {
        char buf[4096];
        ssize_t n = recv(peer, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    // A new client's REGISTER, as the registrar receives it.
    RvSipRegClientHandle start(std::string& reg) {
        RvSipRegClientHandle c = 0;
        // The client is created without an application handle and pointed at the peer socket. Its
        // REGISTER therefore lands on the peer, where received() picks up its text.
        RvSipRegClientMgrCreateRegClient(mgr, nullptr, &c);
        RvSipRegClientSetOutboundAddress(c, "127.0.0.1", static_cast<RvUint16>(peerPort));
        RvSipRegClientMake(c, "From:<sip:1000@bench.test>", "To:<sip:1000@bench.test>", "sip:bench.test",
                           "Contact:<sip:1000@127.0.0.1:5070>");
        reg = received();
        return c;
    }
};

// Only the two injections are timed. Creating the client, building the answers, the second
// REGISTER and the terminate all run while timing is paused.
void KitReceives401And200(benchmark::State& state) {
    Bench b;
    for (auto _ : state) {
        state.PauseTiming();
        std::string reg;
        RvSipRegClientHandle c = b.start(reg);
        std::string challenge = answer(reg, "401 Unauthorized", kChallenge);
        state.ResumeTiming();
        // The 401 enters the stack as a datagram from the peer's address and port, just as the
        // registrar would send it.
        RvSipTransportInjectDatagram(b.stack, challenge.data(), static_cast<RvUint32>(challenge.size()), "127.0.0.1",
                                     static_cast<RvUint16>(b.peerPort));
        state.PauseTiming();
        // The refresh's answer: a second REGISTER of the client, answered 200.
        RvSipRegClientRegister(c);
        // The 200 is built from the text of the second REGISTER that the peer receives, not from
        // the first one. Its headers therefore match the client's newer request.
        std::string ok = answer(b.received(), "200 OK", kContact);
        state.ResumeTiming();
        RvSipTransportInjectDatagram(b.stack, ok.data(), static_cast<RvUint32>(ok.size()), "127.0.0.1",
                                     static_cast<RvUint16>(b.peerPort));
        state.PauseTiming();
        // Each pass ends its client, so clients do not pile up in the stack across iterations.
        RvSipRegClientTerminate(c);
        state.ResumeTiming();
    }
    // A count of zero after the loop means no injected answer drove any client through a state
    // change.
    if (g_states == 0) state.SkipWithError("no state reached the application");
}
BENCHMARK(KitReceives401And200);

// The stack serves only to produce realistic texts. One client's REGISTER yields both answers, and
// the client is ended before timing starts. The loop then parses each text into a freshly
// initialised message and frees it.
void OsipParsesThe401And200(benchmark::State& state) {
    Bench b;
    std::string reg;
    RvSipRegClientHandle c = b.start(reg);
    std::string texts[2] = {answer(reg, "401 Unauthorized", kChallenge), answer(reg, "200 OK", kContact)};
    RvSipRegClientTerminate(c);
    for (auto _ : state) {
        for (const std::string& t : texts) {
            osip_message_t* m = nullptr;
            osip_message_init(&m);
            // The parse result is kept from being optimised away but is not checked.
            benchmark::DoNotOptimize(osip_message_parse(m, t.data(), t.size()));
            osip_message_free(m);
        }
    }
}
BENCHMARK(OsipParsesThe401And200);

}  // namespace

BENCHMARK_MAIN();
