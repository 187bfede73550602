#!/bin/bash
# Builds the engine and runs its host demo in private namespaces.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
exec tests/system/in_namespace.sh scripts/demo_steps.sh build
