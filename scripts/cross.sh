#!/bin/bash
# Cross-builds the libraries, tools and unit tests for a 32-bit big-endian target (PowerPC, Debian's
# cross toolchain) and runs the unit tests under qemu-user, where layout and byte-order faults show.
# System tests and benchmarks are host-only and skipped here. Installs what it needs when missing.
set -uo pipefail
cd "$(dirname "$0")/.."
dir=build-cross
jobs=${VOIP_JOBS:-$(nproc)}

need=(g++-powerpc-linux-gnu qemu-user libgtest-dev libgmock-dev cmake)
missing=()
for pkg in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "cross: missing Debian packages: ${missing[*]} (run as root, or apt-get install them)" >&2
    exit 1
  fi
  echo "cross: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  { apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}"; } >/dev/null || exit 1
fi

start=$SECONDS
mkdir -p "$dir"
log=$dir/cross-build.log
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc-linux-gnu.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVOIP_BENCH=OFF >"$log" 2>&1 &&
cmake --build "$dir" -j"$jobs" >>"$log" 2>&1 || { tail -50 "$log"; echo "cross: build failed" >&2; exit 1; }
echo "== unit tests on powerpc (32-bit big-endian) under qemu-user"
(cd "$dir" && ctest -j"$jobs" --output-on-failure --timeout 600 -E '^system\.') || {
  echo "cross: unit tests failed" >&2; exit 1; }
echo "cross: done in $((SECONDS - start)) s"
