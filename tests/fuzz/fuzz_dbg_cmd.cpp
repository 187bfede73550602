// Fuzz target: the debug console's command lines to module 18, as the log service's debug thread hands
// them to the module's command procedure, with voipd's media side on the driver simulator and its SIP
// side up on loopback (see sip_harness.h).
// Input: command lines separated by "\n%%\n", each put into a zero-filled debug message as the debug
// thread rebuilds it (text cut to the field and terminated).
#include <cstdint>
#include <cstring>

#include "dbgmain.h"
#include "fuzz_support.h"
#include "sip_harness.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    sipfuzz::startVoipd();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzMessages lines(data, size, 8);
    const uint8_t *line;
    size_t len;
    while (lines.next(line, len)) {
        S_DBG_MSG msg;
        std::memset(&msg, 0, sizeof msg);
        msg.mtype = 1;
        msg.dest = S_DBG_ID_SIP;
        msg.src = S_DBG_ID_DBG;
        msg.kind = S_DBG_KIND_CMD;
        const size_t n = len < sizeof msg.text ? len : sizeof msg.text;
        std::memcpy(msg.text, line, n);
        msg.text[sizeof msg.text - 1] = '\0';
        msg.len = static_cast<int32_t>(n);
        sip_cmd_proc(&msg);
        sipfuzz::runStack();
    }
    return 0;
}
