#!/bin/bash
# Builds the fuzz targets with clang, ASan and UBSan (build-fuzz/) and runs each for a bounded time from
# its corpus in tests/fuzz/corpus/<target>/ (seeds and regression cases). Fails on any finding.
#   scripts/fuzz.sh                    every target, VOIP_FUZZ_SECONDS (default 30) each
#   scripts/fuzz.sh TARGET [SECONDS]   one target, longer (default 600 s)
# New inputs that widen coverage collect in build-fuzz/fuzz/<target>/corpus; a finding is written to
# build-fuzz/fuzz/<target>/findings/ and the run fails.
set -uo pipefail
cd "$(dirname "$0")/.."
src=$PWD
dir=build-fuzz
jobs=${VOIP_JOBS:-$(nproc)}

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
     >/dev/null 2>&1; then
  echo "fuzz: clang and its fuzzer runtime are missing (scripts/setup.sh installs clang and libclang-rt-14-dev)" >&2
  exit 1
fi

mkdir -p "$dir"
log=$dir/fuzz-build.log
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOIP_FUZZ=ON >"$log" 2>&1 &&
cmake --build "$dir" -j"$jobs" >>"$log" 2>&1 || { tail -50 "$log"; echo "fuzz: build failed" >&2; exit 1; }

if [ $# -ge 1 ]; then
  targets=("$1")
  seconds=${2:-600}
  grep -qx "$1" "$dir/fuzz-targets.txt" || { echo "fuzz: no target $1 (see $dir/fuzz-targets.txt)" >&2; exit 1; }
else
  mapfile -t targets <"$dir/fuzz-targets.txt"
  seconds=${VOIP_FUZZ_SECONDS:-30}
fi

# Targets run in private IPC and network namespaces when they can (as root), so their queues and sockets
# never meet the host's; the configuration command that voipd runs is the build's stand-in.
ns=()
[ "$(id -u)" -eq 0 ] && ns=("$src/tests/system/in_namespace.sh")

rc=0
start=$SECONDS
for t in "${targets[@]}"; do
  work=$src/$dir/fuzz/$t
  mkdir -p "$work/corpus" "$work/findings"
  seeds=$src/tests/fuzz/corpus/$t
  out=$work/run.log
  dict=()
  case $t in
    fuzz_sip_*) dict=(-dict="$src/tests/fuzz/sip.dict") ;;
    fuzz_sdp) dict=(-dict="$src/tests/fuzz/sdp.dict") ;;
  esac
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    VOIP_SOURCE_DIR=$src VOIP_BUILD_DIR=$src/$dir PATH="$src/$dir/tools/config:$PATH" \
    "${ns[@]}" "$src/$dir/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$work/findings/" "${dict[@]}" \
    "$work/corpus" "$seeds" >"$out" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out")
  cov=$(grep -o 'cov: [0-9]*' "$out" | tail -1)
  if [ $status -ne 0 ]; then
    rc=1
    grep -v '^INFO\|^#' "$out" | tail -40
    echo "fuzz: $t: FINDING (exit $status); input in $work/findings/; minimise it with" \
         "$dir/tests/fuzz/$t -minimize_crash=1 -runs=10000 FILE, mend the fault and add the input as" \
         "tests/fuzz/corpus/$t/regress-<what>" >&2
  else
    echo "fuzz: $t: ${seconds} s, ${runs:-?} runs, ${cov:-cov: ?}, no finding"
  fi
done
echo "fuzz: done in $((SECONDS - start)) s"
exit $rc
