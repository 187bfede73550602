#!/bin/bash
# The demo's steps, run inside private namespaces: $1 is the build folder.
set -euo pipefail
build=$(cd "$1" && pwd)
export VOIP_ROOT=$(mktemp -d /tmp/voip-demo.XXXXXX)
mkdir -p "$VOIP_ROOT/nvdata"
cd "$VOIP_ROOT"
dbgcon=$build/tools/dbgcon/dbgcon

echo "== a process registers log module 18 \"SIP\" with the log service"
"$build/tools/logprobe/logprobe" 18 SIP | sed -u 's/^/   console | /' &
probe=$!
for _ in $(seq 50); do "$dbgcon" show 2>/dev/null | grep -q '^18 SIP  active=1' && break; sleep 0.1; done
"$dbgcon" show | sed -n '1p;/^18 /p'

echo "== the debug console sets the options (console, ring, FUNC and FILE, all levels) and the mask"
"$dbgcon" opt 0x5C1F
"$dbgcon" mask 0x40000
echo "== it sends module 18 the command \"log\": the lines show on the process's console"
"$dbgcon" cmd 18 log
sleep 0.2
echo "== the same lines, read back from the shared ring"
"$dbgcon" ring | sed 's/^/   ring | /'
echo "== a command whose reply travels back to the debug console as a module-1 line"
"$dbgcon" cmd 18 hello | sed 's/^/   dbgcon | /'
kill -TERM "$(pgrep -P $$ -x logprobe || true)" 2>/dev/null || true
wait "$probe" 2>/dev/null || true
rm -rf "$VOIP_ROOT"
echo "== done"
