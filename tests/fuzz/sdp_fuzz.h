// The SDP fuzz target's road, shared with the SDP unit tests and the SDP benchmark: a fixed adapter
// configuration and one received body taken through the adapter's SDP layer.
#pragma once
#include <cstddef>
#include <cstdint>

struct AppCfg;

// The configuration of the road, the telephone's defaults: number 2001, media address 192.0.2.10, RTP
// port 8004, codecs 18 "G729A", 0 "PCMU", 8 "PCMA".
const AppCfg &AppSdpFuzzConfig(void);

// Parses data as a received SDP body, negotiates it into a scratch call record and builds and encodes
// the answer and the 200 to UPDATE, with the configuration above and telephone-event type 101 (the
// adapter's settings are put back afterwards). Always 0.
int AppSdpFuzzOne(const uint8_t *data, size_t size);
