// A scripted SIP kit and VoIP core for the adapter's unit tests: records what the adapter asks of
// the kit, delivers register-client events the way the kit does, and keeps a settable clock.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "sipkit.h"

namespace fake {

struct Contact {
    std::string host;
    int64_t delta = -1;  // expires parameter in seconds, -1 none
    time_t dateGmt = 0;  // expires parameter in date form (GMT), 0 none
};

struct Auth {
    std::string user, realm, nonce, response, qop;
};

struct Msg {
    RvSipMsgType type = RVSIP_MSG_RESPONSE;
    int16_t code = 0;
    std::string toUser, fromUser, requestUri;
    std::vector<Contact> contacts;
    std::vector<Auth> auths;
    long minExpires = -1;  // Min-Expires header, -1 none
};

struct Kit {
    std::vector<std::string> calls;      // "Make", "Register", "Authenticate", "Terminate", "Expires 150", ...
    RvSipStackCfg cfg{};                  // the configuration the adapter constructed with
    RvSipRegClientEvHandlers reg{};
    RvSipAuthenticatorEvHandlers auth{};
    RvSipRegClientAuthGate gate = nullptr;
    RvSipRegClientHandle live = 0;        // the client that exists in the kit
    void *liveApp = nullptr;
    uint32_t nextHandle = 0x100;
    int registerFailures = 0;             // the next n RvSipRegClientRegister calls fail
    RvSipRegClientState state = RVSIP_REG_CLIENT_STATE_IDLE; // of the live client; REGISTERING refuses
                                                              // another REGISTER, as the kit does
    std::string expires;                  // the client's Expires value; each REGISTER sent adds "Sent <expires>"
    std::string nextExpires;              // set on the stand-alone Expires header, not yet on the client
    std::vector<Msg> msgs;
    bool stackDestructed = false;
    std::string makeArgs;
    std::string kitAuthQop;               // qop of the kit's own Authorization in sendRegister
};

extern Kit kit;

struct Core {
    int okCount = 0, errCount = 0;
    std::string okTel;
    uint32_t okExpires = 0;
    time_t now = 1700000000;
    int callState = 0;
};
extern Core core;

void reset();
// A message of the kit; returns its handle.
RvSipMsgHandle addMsg(const Msg &m);
Msg &msgOf(RvSipMsgHandle h);
// Delivers a response to the live client as the kit does: message received, then the state change
// (2xx REGISTERED, 401/407 UNAUTHENTICATED, 3xx REDIRECTED, other FAILED) unless it ended meanwhile.
void respond(const Msg &m);
// The kit sends a REGISTER of the live client: builds it (users, the kit's Authorization when the
// gate lets it) and gives it to the message-to-send handler; returns the message.
Msg sendRegister(const std::string &user, bool kitAuth);
int count(const std::string &call);
// The live client sends a REGISTER: "Sent <expires>" is recorded and REGISTERING reported.
RvStatus sent(RvSipRegClientHandle h);

} // namespace fake
