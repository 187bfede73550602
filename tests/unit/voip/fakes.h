// Recording stand-ins for the SIP adapter, the media handler and the device requests, and a fixture
// that gives the call control two private System V queues.
#pragma once
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "porting.h"
#include "sipcfg.h"
#include "sipfsm.h"

// What the stand-ins were asked, one text per call, and what they answer.
struct Fakes {
    std::vector<std::string> calls;
    int inviteResult = 0;
    int answerResult = 0;
    int callKillResult = 0;
    int messageResult = 0;
    int deviceResult = 0;
    const char *ipFromTel = nullptr;
    rtpStart lastRtpStart{};
    void reset() { *this = Fakes(); }
};
extern Fakes g_fakes;

// A message as it arrived on a queue.
using Bytes = std::vector<uint8_t>;

class CallControlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts raw bytes on the input queue.
    void post(const void *data, size_t len);
    // Puts an MMI request: id at byte 0, payload bytes from byte 12.
    void postRequest(uint32_t id, const void *payload = nullptr, size_t payloadLen = 0, size_t total = 88);
    // Puts an internal call event.
    void postEvent(int evId, int reason = 0, int channel = 0, const void *body = nullptr, size_t bodyLen = 0,
                   size_t bodyOffset = 20);
    // Runs one step of the call thread on the message just posted; returns call_main's result.
    int step();
    // Every message waiting on the queue to the MMI, in order.
    std::vector<Bytes> toMmi();
    // Every message waiting on the input queue (events the code under test posted), in order.
    std::vector<Bytes> posted();
    // Ids (word at byte 0) of the messages waiting for the MMI.
    std::vector<uint32_t> toMmiIds();

    int state() const { return g_CallInfo.state.load(); }
    void setState(int s) { g_CallInfo.state.store(s); }

    int inQ_ = -1;
    int mmiQ_ = -1;
};

uint32_t word(const Bytes &b, size_t off);
// The text at off: up to its terminating zero, at most max bytes.
std::string text(const Bytes &b, size_t off, size_t max);
