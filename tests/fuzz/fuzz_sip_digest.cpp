// Fuzz target: Digest challenges to the REGISTER under way, through the kit's authenticator and the
// adapter's credentials and MD5, up to the answering REGISTER. Input: one mode byte (bit 0: a proxy's
// 407 with Proxy-Authenticate, else a registrar's 401 with WWW-Authenticate), then challenge values
// separated by "\n%%\n", each sent in a response to the latest REGISTER.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "sip_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool proxy = (data[0] & 1) != 0;
    sipfuzz::reset(true);
    FuzzMessages challenges(data + 1, size - 1, 4);
    const uint8_t *c;
    size_t len;
    while (challenges.next(c, len)) {
        std::string msg = proxy ? "SIP/2.0 407 Proxy Authentication Required\r\n" : "SIP/2.0 401 Unauthorized\r\n";
        msg += "Via: ${via}\r\nFrom: ${from}\r\nTo: ${to};tag=fz\r\nCall-ID: ${callid}\r\nCSeq: ${cseq}\r\n";
        msg += proxy ? "Proxy-Authenticate: " : "WWW-Authenticate: ";
        msg.append(reinterpret_cast<const char *>(c), len);
        msg += "\r\nContent-Length: 0\r\n\r\n";
        sipfuzz::feed(msg);
    }
    return 0;
}
