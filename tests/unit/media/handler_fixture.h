// Fixture of the media handler's tests: the simulator selected, the media handler started as at
// start-up, the call control's state set by the test, and decoders of the requests it sent.
#pragma once
#include "epthandler.h"
#include "media_fixture.h"

#include <optional>

struct FakeTask {
  int callState = 0;
  uint8_t model = 0;
  uint8_t regMode = 1;
  int started = 0;
  int callTest = 0;
};
extern FakeTask g_task;

// Request codes as the drivers define them.
constexpr unsigned long kEptReq(unsigned n) { return 0xC0044500ul + n; }
constexpr unsigned long kSetParm = kEptReq(1), kStats = kEptReq(3), kCreate = kEptReq(4), kModify = kEptReq(5),
                        kAttach = kEptReq(7), kDetach = kEptReq(8), kSignal = kEptReq(10), kTone = kEptReq(17),
                        kLoop = kEptReq(18), kHalGain = 0xC00C4173, kHalConnect = 0xC0044175,
                        kHalDisconnect = 0xC0044176, kHalPower = 0xC0044178, kHalTable = 0xC2944199,
                        kRingPlay = 0x5382, kRingRepeat = 0x5383, kRingCancel = 0x5384;

// One parameter request as the drivers saw it: endpoint parameters by id, audio gains by their
// endpoint parameter (161..167 from the gain record's id), the path (36) from its connect requests.
struct Parm {
  uint32_t parm;
  int32_t value;
  bool operator==(const Parm &o) const { return parm == o.parm && value == o.value; }
};
std::ostream &operator<<(std::ostream &os, const Parm &p);

class HandlerTest : public MediaTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Every endpoint parameter set (request 1, single values) in order.
  std::vector<Parm> eptParms() const;
  // The last value set for one endpoint parameter, if any.
  std::optional<int32_t> lastEpt(uint32_t parm) const;
  // Audio gain records {id, v1, v2} in order.
  std::vector<std::vector<int32_t>> halGains() const;
  // The power levels sent, in order.
  std::vector<uint32_t> powers() const;
  // The last stream record sent with a modify (empty when none).
  std::vector<uint8_t> lastModify() const;
  // A stream-start record.
  static rtpStart startRec(uint32_t codec, const uint8_t addr[4], uint32_t port, uint8_t algoR = 255,
                              uint8_t algoL = 255);
};
