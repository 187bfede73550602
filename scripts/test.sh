#!/bin/bash
# Builds everything three times (plain, with ASan+UBSan, with ThreadSanitizer) and runs the tests of
# each build (a sanitizer's report from any process of a run fails it); the ThreadSanitizer build runs
# the unit tests and the system tests where the task's threads meet (voipd's own, the registration and
# the call tests; not the demo's run); two thread tests are left out there, since ThreadSanitizer gives
# every thread a stack of its own size. Then fuzzes every fuzz target for its bounded time
# (scripts/fuzz.sh).
# The plain build's tests run last. Their summary line ends the output, and just before it stands what
# every step came to, with the names of what failed, so that the last lines of a long run tell it all.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
jobs=$(nproc)
build() { # dir, cmake options...
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null &&
  cmake --build "$dir" -j"$jobs" >"$dir/build-output.log" 2>&1 || { tail -50 "$dir/build-output.log"; return 1; }
}
build build-asan -DVOIP_SANITIZE=ON -DVOIP_BENCH=OFF || exit 1
build build-tsan -DVOIP_SANITIZE_THREAD=ON -DVOIP_BENCH=OFF || exit 1
build build || exit 1

summary=() # a line per step, and the names of what failed in it
rc=0
record() { # step, status, log of its output; the failed tests and findings that the log names
  local step=$1 status=$2 log=$3
  if [ "$status" -eq 0 ]; then summary+=("$step: passed"); return; fi
  rc=1
  summary+=("$step: FAILED")
  while IFS= read -r line; do summary+=("  $line"); done < <(
    sed -n '/^The following tests FAILED:/,/^Errors while running CTest/{/^[[:space:]]*[0-9]* - /{s/^[[:space:]]*//;p}}' "$log"
    grep -h '^fuzz: .*FINDING\|^cross: .*failed\|^ASan/UBSan reports\|^ThreadSanitizer reports' "$log"
    grep -h '^SUMMARY: ' "$log" | sort | uniq -c | sed 's/^ *//')
}
reports() { # collection folder, its title: any report fails the step
  compgen -G "$1/report*" >/dev/null || return 0
  echo "$2:"; cat "$1"/report*; return 1
}

echo "== cross build (32-bit big-endian) and its unit tests"
scripts/cross.sh 2>&1 | tee build/cross.log
record "cross build and its tests under qemu" "${PIPESTATUS[0]}" build/cross.log

echo "== tests with ASan+UBSan"
# As with ThreadSanitizer below: every process of the run writes its reports (leaks included, also those
# of a voipd or a tool that SIGTERM ended) beside the build, and any report fails the run.
rm -rf build-asan/asan-reports && mkdir -p build-asan/asan-reports
(cd build-asan && ASAN_OPTIONS="log_path=$PWD/asan-reports/report detect_leaks=1 abort_on_error=0" \
   UBSAN_OPTIONS="log_path=$PWD/asan-reports/report print_stacktrace=1" \
   ctest -j"$jobs" --output-on-failure --timeout 600
 status=$?; reports asan-reports "ASan/UBSan reports" || status=1; exit $status) 2>&1 | tee build-asan/ctest.log
record "tests with ASan+UBSan" "${PIPESTATUS[0]}" build-asan/ctest.log

echo "== tests with ThreadSanitizer"
# Every process of the run (voipd included) writes its reports beside the build, so a race in a child
# process fails the run too, whatever its test looked at.
rm -rf build-tsan/tsan-reports && mkdir -p build-tsan/tsan-reports
(cd build-tsan && TSAN_OPTIONS="log_path=$PWD/tsan-reports/report second_deadlock_stack=1 suppressions=$PWD/../scripts/tsan.supp" \
   ctest -j"$jobs" --output-on-failure --timeout 900 -E '^system\.(log|devio|test_namespace|demo)|^os_tests\.OsThread\.CreatesWithItsOwnStackClassAndPriority|^media_tests\.EptEventTest\.EventThreadClassPriorityStackAndName'
 status=$?; reports tsan-reports "ThreadSanitizer reports" || status=1; exit $status) 2>&1 | tee build-tsan/ctest.log
record "tests with ThreadSanitizer" "${PIPESTATUS[0]}" build-tsan/ctest.log

echo "== fuzzing (clang, ASan+UBSan; every target for its bounded time)"
scripts/fuzz.sh 2>&1 | tee build/fuzz.log
record "fuzzing" "${PIPESTATUS[0]}" build/fuzz.log

echo "== tests"
(cd build && ctest -j"$jobs" --output-on-failure --timeout 600) >build/ctest.log 2>&1
status=$?
# The whole log only when a test failed (it holds their output); else the summary below says it all.
[ $status -ne 0 ] && sed '/tests passed, /,$d' build/ctest.log
record "tests" "$status" build/ctest.log
echo "== what every step came to"
printf '%s\n' "${summary[@]}"
sed -n '/tests passed, /,$p' build/ctest.log
exit $rc
