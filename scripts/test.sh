#!/bin/bash
# Builds everything three times (plain, with ASan+UBSan, with ThreadSanitizer) and runs the tests of
# each build (a sanitizer's report from any process of a run fails it); the ThreadSanitizer build runs
# the unit tests and the system tests where the task's threads meet (voipd's own, the registration and
# the call tests; not the demo's run); two thread tests are left out there, since ThreadSanitizer gives
# every thread a stack of its own size. Then fuzzes every fuzz target for its bounded time
# (scripts/fuzz.sh).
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
build build-tsan -DVOIP_SANITIZE_THREAD=ON -DVOIP_BENCH=OFF || exit 1
build build || exit 1
echo "== cross build (32-bit big-endian) and its unit tests"
scripts/cross.sh || rc=1
echo "== tests with ASan+UBSan"
# As with ThreadSanitizer below: every process of the run writes its reports (leaks included, also those
# of a voipd or a tool that SIGTERM ended) beside the build, and any report fails the run.
rm -rf build-asan/asan-reports && mkdir -p build-asan/asan-reports
(cd build-asan && ASAN_OPTIONS="log_path=$PWD/asan-reports/report detect_leaks=1 abort_on_error=0" \
   UBSAN_OPTIONS="log_path=$PWD/asan-reports/report print_stacktrace=1" \
   ctest -j"$jobs" --output-on-failure --timeout 600) || rc=1
if compgen -G "build-asan/asan-reports/report*" >/dev/null; then
  echo "ASan/UBSan reports:"; cat build-asan/asan-reports/report*; rc=1
fi
echo "== tests with ThreadSanitizer"
# Every process of the run (voipd included) writes its reports beside the build, so a race in a child
# process fails the run too, whatever its test looked at.
rm -rf build-tsan/tsan-reports && mkdir -p build-tsan/tsan-reports
(cd build-tsan && TSAN_OPTIONS="log_path=$PWD/tsan-reports/report second_deadlock_stack=1 suppressions=$PWD/../scripts/tsan.supp" \
   ctest -j"$jobs" --output-on-failure --timeout 900 -E '^system\.(log|devio|test_namespace|demo)|^os_tests\.OsThread\.CreatesWithItsOwnStackClassAndPriority|^media_tests\.EptEventTest\.EventThreadClassPriorityStackAndName') || rc=1
if compgen -G "build-tsan/tsan-reports/report*" >/dev/null; then
  echo "ThreadSanitizer reports:"; cat build-tsan/tsan-reports/report*; rc=1
fi
echo "== fuzzing (clang, ASan+UBSan; every target for its bounded time)"
scripts/fuzz.sh || rc=1
# The plain build's tests last, so that the run ends with ctest's summary line.
echo "== tests"
(cd build && ctest -j"$jobs" --output-on-failure --timeout 600) || rc=1
exit $rc
