// Fuzz target: datagrams into the SIP kit's transport entry, as voipd's SIP side receives them: requests
// and responses, with and without a live REGISTER client transaction. Input: one mode byte (bit 0: the
// REGISTER of the bring-up stays under way), then datagrams separated by "\n%%\n"; the markers ${via},
// ${from}, ${to}, ${callid}, ${cseq} and ${port} take the values of the last request the kit sent (see
// sip_harness.h), so that responses can match its transaction.
#include <cstdint>

#include "fuzz_support.h"
#include "sip_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    sipfuzz::reset((data[0] & 1) != 0);
    FuzzMessages datagrams(data + 1, size - 1, 8);
    const uint8_t *d;
    size_t len;
    while (datagrams.next(d, len))
        sipfuzz::feed(d, len);
    return 0;
}
