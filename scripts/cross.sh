#!/bin/bash
# Cross-builds the whole engine for a 32-bit big-endian target (PowerPC, Debian's cross toolchain): GNU oSIP
# from its source archive (third_party/), the SIP kit, voipd, the tools and
# every unit test. Then runs, under qemu-user, where layout and byte-order faults show: every unit test
# (those that bind ports, the kit's SIPp tests among them, each in namespaces of its own, as in the host
# builds: tests/system/in_namespace.sh ahead of the emulator) and the system tests written for the target
# (tests/system/**/test_target_*.py: the target's voipd registers with Kamailio). Benchmarks and the other
# system tests are host-only. Installs what it needs when missing.
set -uo pipefail
cd "$(dirname "$0")/.."
dir=build-cross
jobs=${VOIP_JOBS:-$(nproc)}
scripts/setup.sh || exit 1

start=$SECONDS
mkdir -p "$dir"
log=$dir/cross-build.log
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc-linux-gnu.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVOIP_BENCH=OFF >"$log" 2>&1 &&
cmake --build "$dir" -j"$jobs" >>"$log" 2>&1 || { tail -50 "$log"; echo "cross: build failed" >&2; exit 1; }
echo "cross: built in $((SECONDS - start)) s"
echo "== tests on powerpc (32-bit big-endian) under qemu-user"
(cd "$dir" && ctest -j"$jobs" --output-on-failure --timeout 600) || { echo "cross: tests failed" >&2; exit 1; }
echo "cross: done in $((SECONDS - start)) s"
