#!/bin/bash
# Builds everything twice (plain, and with ASan+UBSan) and runs every test of both builds, then fuzzes.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
jobs=$(nproc)
build() { # dir, cmake options...
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null &&
  cmake --build "$dir" -j"$jobs" >"$dir/build-output.log" 2>&1 || { tail -50 "$dir/build-output.log"; return 1; }
}
rc=0
build build-asan -DVOIP_SANITIZE=ON -DVOIP_BENCH=OFF || exit 1
build build || exit 1
echo "== cross build (32-bit big-endian) and its unit tests"
scripts/cross.sh || rc=1
echo "== tests with ASan+UBSan"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest -j"$jobs" --output-on-failure --timeout 600) || rc=1
echo "== tests"
(cd build && ctest -j"$jobs" --output-on-failure --timeout 600) || rc=1
echo "== fuzzing (clang, ASan+UBSan; every target for its bounded time)"
scripts/fuzz.sh || rc=1
exit $rc
