// Fuzz target: a received SDP body through the SDP library's parser, the adapter's codec negotiation,
// and the answer built on it and encoded (AppSdpFuzzOne). The input is the body.
#include <cstdint>

#include "fuzz_support.h"
#include "sdp_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return AppSdpFuzzOne(data, size);
}
