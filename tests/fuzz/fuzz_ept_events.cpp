// Fuzz target: the endpoint driver's event buffer as the event read returns it, through the handling
// that calls the handler it names with the kind's record. The input is the event (kind, handler word,
// the kind's record; cut to the 64,024-byte buffer, the rest zero). Byte 4 picks the handler word: one of
// the handlers this process gave out (one for each kind of event), none (0), or the input's own word as
// it stands. Each handler reads everything the record hands it, so that a record or length reaching past
// the buffer shows under ASan.
#include <cstdint>
#include <cstring>
#include <vector>

#include "devio.h"
#include "eptdrv.h"
#include "fuzz_support.h"

namespace {

volatile uint8_t g_sink;

void readBytes(const void *p, int32_t len)
{
    const auto *b = static_cast<const uint8_t *>(p);
    uint8_t x = 0;
    for (int32_t i = 0; i < len; i++)
        x = static_cast<uint8_t>(x ^ b[i]);
    g_sink = x;
}

void onEvent0(uint32_t, uint32_t, uint16_t, uint16_t) {}

// Kind 1: the record from byte 8 of the buffer; its data word and length as the driver wrote them.
void onEvent1(void *rec)
{
    const auto *r = static_cast<const uint8_t *>(rec);
    uint32_t dataWord;
    int32_t len;
    std::memcpy(&dataWord, r + (EPT_EV_K1_DATA_PTR - EPT_EV_K1_REC), 4);
    std::memcpy(&len, r + (EPT_EV_K1_LEN - EPT_EV_K1_REC), 4);
    if (len > 0)
        readBytes(devio_token_to_ptr(dataWord), len);
}

void onPacket(uint32_t, void *, int32_t length, void *data)
{
    readBytes(data, length);
}

std::vector<uint32_t> g_handlers;
EptEventBuf g_event;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_private_root();
    g_handlers = {eptdrv_keepHandler(onEvent0), eptdrv_keepHandler(onEvent1), eptdrv_keepHandler(onPacket)};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::memset(&g_event, 0, sizeof g_event);
    std::memcpy(&g_event, data, size < sizeof g_event ? size : sizeof g_event);
    if (size > 4) {
        const size_t pick = data[4] % (g_handlers.size() + 2);
        if (pick < g_handlers.size())
            g_event.handler = g_handlers[pick];
        else if (pick == g_handlers.size())
            g_event.handler = 0;
    }
    eptdrv_handleEvent(g_event);
    return 0;
}
