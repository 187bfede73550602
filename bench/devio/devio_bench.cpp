// Costs of the device seam on a request's path: a pointer token and its resolution, a kept token's
// lookup (the event thread's data pointer), and one parameter request through the simulator against
// a call that reaches the system (an ioctl the kernel refuses on /dev/null) as the baseline.
#include "devio.h"
#include "devsim.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

static void BM_TokenRoundTrip(benchmark::State &st) {
  int v = 0;
  for (auto _ : st) {
    uint32_t t = devio_ptr_to_token(&v);
    benchmark::DoNotOptimize(devio_token_to_ptr(t));
  }
}
BENCHMARK(BM_TokenRoundTrip);

static void BM_KeptTokenLookup(benchmark::State &st) {
  static char buf[64];
  for (int i = 0; i < 8; ++i)
    devio_ptr_keep(buf + i);
  for (auto _ : st)
    benchmark::DoNotOptimize(devio_ptr_keep(buf + 7));
}
BENCHMARK(BM_KeptTokenLookup);

static void BM_SystemIoctlBaseline(benchmark::State &st) {
  int fd = open("/dev/null", O_RDWR);
  int32_t v = 0;
  EptParmArgs a{0, 40, devio_ptr_to_token(&v)};
  for (auto _ : st)
    benchmark::DoNotOptimize(devio_ioctl(fd, EPT_IOC_SET_PARM, &a));
  close(fd);
}
BENCHMARK(BM_SystemIoctlBaseline);

static void BM_SimulatedSetParm(benchmark::State &st) {
  devsim::Options o;
  o.keepCalls = true;
  o.maxCalls = 1024;
  devsim::Simulator sim(o);
  sim.select();
  int fd = devio_open(DEVIO_EPT_PATH, O_RDWR);
  int32_t v = -6;
  for (auto _ : st) {
    EptParmArgs a{0, 40, devio_ptr_to_token(&v)};
    benchmark::DoNotOptimize(devio_ioctl(fd, EPT_IOC_SET_PARM, &a));
  }
  devio_close(fd);
  sim.deselect();
}
BENCHMARK(BM_SimulatedSetParm);

BENCHMARK_MAIN();
