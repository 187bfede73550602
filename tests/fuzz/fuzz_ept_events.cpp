// Fuzz target: the endpoint driver's event buffer as the event thread reads it and hands it to the
// handler it names. The input is the event (kind, handler word, the kind's record; cut to the
// 64,024-byte buffer, the rest zero). Byte 4 picks the handler word: one of the handlers this process
// gave out, none (0), or the input's own word as it stands. Each handler reads everything the record
// hands it, so that a record or length reaching past the buffer shows under ASan.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "devio.h"
#include "devsim.h"
#include "eptdrv.h"
#include "fuzz_support.h"

namespace {

devsim::Simulator *g_sim;
std::mutex g_mu;
std::condition_variable g_cv;
bool g_done;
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

// Kind 1: the record from byte 8 of the buffer; its data word at record byte 20, its length at 24.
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

// Runs after the fuzzed event: the event thread has dispatched it.
void onSentinel(uint32_t, uint32_t, uint16_t, uint16_t)
{
    std::lock_guard<std::mutex> lk(g_mu);
    g_done = true;
    g_cv.notify_all();
}

std::vector<uint32_t> g_handlers;
uint32_t g_sentinel;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_private_root();
    devsim::Options o;
    o.realSleep = false;
    o.maxCalls = 64;
    g_sim = new devsim::Simulator(o);
    g_sim->select();
    const uint32_t zero = 0;
    if (eptdrv_open(0, 0, &zero) != 0) {
        std::fprintf(stderr, "fuzz_ept_events: the endpoint does not open (its event thread needs a real-time "
                             "priority: run as root)\n");
        abort();
    }
    g_handlers = {devio_ptr_keep(reinterpret_cast<void *>(onEvent0)), devio_ptr_keep(reinterpret_cast<void *>(onEvent1)),
                  devio_ptr_keep(reinterpret_cast<void *>(onPacket))};
    g_sentinel = devio_ptr_keep(reinterpret_cast<void *>(onSentinel));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::vector<uint8_t> ev(EPT_EVENT_BUF_SIZE);
    std::fill(ev.begin(), ev.end(), 0);
    std::memcpy(ev.data(), data, size < ev.size() ? size : ev.size());
    if (size > 4) {
        const size_t pick = data[4] % (g_handlers.size() + 2);
        if (pick < g_handlers.size())
            std::memcpy(ev.data() + 4, &g_handlers[pick], 4);
        else if (pick == g_handlers.size())
            std::memset(ev.data() + 4, 0, 4);
    }
    {
        std::lock_guard<std::mutex> lk(g_mu);
        g_done = false;
    }
    g_sim->inject_event(ev.data(), ev.size());
    g_sim->inject_event(0, g_sentinel, nullptr, 0);
    std::unique_lock<std::mutex> lk(g_mu);
    if (!g_cv.wait_for(lk, std::chrono::seconds(10), [] { return g_done; })) {
        std::fprintf(stderr, "fuzz_ept_events: the event thread did not come back from the event\n");
        abort();
    }
    return 0;
}
