// Trace switches of the SIP adapter, set by the debug console's STACK command (0 after start-up).
#pragma once
#include <atomic>
#include <cstdint>

// A trace switch: set by the debug console's thread, read by the SIP threads. It guards no other data,
// so relaxed loads and stores serve; it reads and is set like an int.
class TraceSwitch {
public:
    constexpr TraceSwitch(int v = 0) : value_(v) {}
    operator int() const { return value_.load(std::memory_order_relaxed); }
    TraceSwitch &operator=(int v)
    {
        value_.store(v, std::memory_order_relaxed);
        return *this;
    }
    TraceSwitch &operator=(const TraceSwitch &other) { return *this = static_cast<int>(other); }
    TraceSwitch(const TraceSwitch &) = delete;

private:
    std::atomic<int> value_;
};

extern TraceSwitch g_sipTraceOn;
extern TraceSwitch g_callTraceLevel;
extern TraceSwitch g_regTraceLevel;
extern TraceSwitch g_transcTraceLevel;
extern TraceSwitch g_stackLogLevel;
extern int g_regDatePrintInterval;
extern int64_t g_regDatePrintLast;
extern int64_t g_regDatePrintNext;
