// Test helpers for the SIP kit: a stack on loopback driven one select iteration at a time, the
// application's Digest callbacks (MD5 from oSIP's own code, independent of the kit), and a SIPp
// registrar run from a generated scenario.
#pragma once

#include "sipkit.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kittest {

// MD5 of a text as 32 lower-case hex digits (oSIP's MD5, not the kit's path).
std::string md5hex(const std::string& text);

// The application side of the authenticator: fixed credentials, MD5 as above.
extern std::string g_user;
extern std::string g_password;
void sharedSecretEv(RvSipAuthenticatorHandle, RvSipAppAuthenticatorHandle, void*, RvSipCommonStackObjectType,
                    RPOOL_Ptr*, RPOOL_Ptr* user, RPOOL_Ptr* password);
void md5Ev(RvSipAuthenticatorHandle, RvSipAppAuthenticatorHandle, RPOOL_Ptr* in, RvUint32 length, RPOOL_Ptr* out);

// One iteration of the select loop with the awake wait (0.5 s).
void selectOnce(int waitMs = 500);
// Iterates until pred() holds or the time is up; true when it held.
bool runUntil(const std::function<bool()>& pred, double seconds);

// A UDP port that nothing binds yet, for a peer to bind (each call another one; -1 when none is left).
int freeUdpPort();
// A UDP socket bound to a free port of 127.0.0.1 (-1 on failure); the port out.
int boundUdpSocket(int& port);

// One REGISTER the registrar answers: the responses it sends in order; verifyAuth checks the
// request's Digest (SIPp's own check) and answers 400 "Bad Digest" instead when it is wrong.
struct Step {
    std::vector<std::string> responses;  // e.g. "401 Unauthorized\nWWW-Authenticate: ..."
    bool verifyAuth = false;
};

class Sipp {
public:
    // Starts SIPp as a registrar on port with the steps; waits until it listens.
    bool start(int port, const std::vector<Step>& steps);
    // Starts SIPp with a scenario of its own on port: as a server (remotePort 0; waits until it
    // listens) or as a client towards 127.0.0.1:remotePort.
    bool startScenario(int port, const std::string& xml, int remotePort = 0);
    // Waits for SIPp to end, answering meanwhile, and takes in what it sent last; its exit status (0:
    // every step ran), -1 when it had to be stopped.
    int finish(double seconds);
    ~Sipp();
    // The messages SIPp traced, then the end of its own output (why it failed to start or ended).
    std::string log() const;

private:
    int pid_ = -1;
    std::string dir_;
};

}  // namespace kittest
