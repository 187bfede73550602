#!/bin/bash
# The demo's steps, run inside private namespaces: $1 is the build folder; further arguments name the
# sections to run (all by default). The calls' capture file is VOIP_DEMO_CAPTURE, by default
# demo/calls.pcap in the build folder (the namespace's /tmp goes with it).
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)

log_service() {
(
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
me=$BASHPID; kill -TERM "$(pgrep -P "$me" -x logprobe || true)" 2>/dev/null || true
wait "$probe" 2>/dev/null || true
rm -rf "$VOIP_ROOT"
)
}

call_messages() {
run=$(mktemp -d /tmp/voip-demo.XXXXXX)
mkdir -p "$run/root"

echo "== voipd starts (the config stand-in answers its probe) and waits for the MMI's start message"
# the debug console switches the task's log lines (module 18, every level) onto its console
VOIP_ROOT="$run/root" "$build/tools/dbgcon/dbgcon" opt 0x401F
VOIP_ROOT="$run/root" "$build/tools/dbgcon/dbgcon" mask 0x40000
PATH="$build/tools/config:$PATH" VOIP_DEVSIM=1 VOIP_ROOT="$run/root" VOIP_SHELL_TRACE="$run/shell.txt" \
  "$build/voip/voipd" >"$run/voipd.log" 2>&1 &
voipd=$!
trap 'kill "$voipd" 2>/dev/null || true' EXIT

echo "== the MMI tool sends the start message and the messages of a call; it prints what the MMI receives"
"$build/tools/mmi/mmi" -f - <<'SCRIPT'
start ip=127.0.0.1 proxy=127.0.0.1 port=5060 auth=1001 password=7315 tel=1001
sleep 300
# an incoming call, as the SIP side reports it: offered, rung (180), hung up by the user, ended
event 0 tel=5551234 name=Alice
expect 0x9001
ring
expect 0x9002
hangup 1
expect 0x900B
event 4 reason=487
expect 0x9004
# a registration result, as the register client reports it
event 21 tel=1001 user=1001 realm=example.org nonce=abc response=def expires=150
expect 0x9007
# a dial: confirmed when an INVITE went out, refused (0x900A) when none could be sent
dial 5559876
drain 300
hangup 1
expect 0x900B
SCRIPT

echo "== what voipd logged of the call's states"
grep -a "State Changed" "$run/voipd.log" || true
kill "$voipd" 2>/dev/null || true
wait "$voipd" 2>/dev/null || true
trap - EXIT
rm -rf "$run"
}

registration() {

echo "== registration: Kamailio (in-memory location, Digest against the password on its command line)"
run=$(mktemp -d /tmp/voip-demo.XXXXXX)
mkdir -p "$run/root"
kamailio -f "$src/tests/system/reg/registrar.cfg" -l udp:127.0.0.1:5060 -DD -E -w "$run" \
  -A 'REG_PASSWORD="7315"' -A "REG_CTL=\"unix:$run/ctl\"" -A REG_MAX_EXPIRES=20 >"$run/kamailio.log" 2>&1 &
kam=$!
PATH="$build/tools/config:$PATH" VOIP_DEVSIM=1 VOIP_ROOT="$run/root" VOIP_SHELL_TRACE="$run/shell.txt" \
  "$build/voip/voipd" >"$run/voipd.log" 2>&1 &
voipd=$!
trap 'kill "$voipd" "$kam" 2>/dev/null || true' EXIT
# Kamailio answers on its control socket once it is up (within 10 s).
for _ in $(seq 100); do kamcmd -s "unix:$run/ctl" core.version >/dev/null 2>&1 && break; sleep 0.1; done
echo "== voipd registers as 0000@127.0.0.2 (challenged, then Digest); Kamailio grants 20 s; the refresh"
echo "   comes at the first stack turn past half of it (the stack thread sleeps 30 s per turn once registered)"
"$build/tools/mmi/mmi" -f - <<'SCRIPT'
start ip=127.0.0.2 proxy=127.0.0.1 port=5060 auth=1212 password=7315
expect 0x9007 5000
expect 0x9007 40000
SCRIPT
echo "== Kamailio's location table"
kamcmd -s "unix:$run/ctl" ul.dump | grep -a "Address:" || true
echo "== the MMI de-registers (0x8006 with 0): one REGISTER with Expires 0 removes the contact"
"$build/tools/mmi/mmi" register 0
sleep 1
kamcmd -s "unix:$run/ctl" ul.dump | grep -a "Address:" || echo "   (no contact left)"
echo "== the REGISTERs Kamailio saw"
grep -a "REGISTER from" "$run/kamailio.log" | sed 's/.*REGISTER/   REGISTER/; s/ credentials \[.*\]//' || true
kill "$voipd" "$kam" 2>/dev/null || true
wait "$voipd" "$kam" 2>/dev/null || true
trap - EXIT
rm -rf "$run"
}

driver_requests() {
run=$(mktemp -d /tmp/voip-demo.XXXXXX)
mkdir -p "$run/root"
echo "== the driver requests of a call, read back from the simulator's record (VOIP_DEVSIM_TRACE)"
PATH="$build/tools/config:$PATH" VOIP_DEVSIM=1 VOIP_DEVSIM_TRACE="$run/driver.jsonl" VOIP_ROOT="$run/root" \
  VOIP_SHELL_TRACE="$run/shell.txt" VOIP_CONFIG_REG_MODE=PA_MODE "$build/voip/voipd" >"$run/voipd.log" 2>&1 &
voipd=$!
trap 'kill "$voipd" 2>/dev/null || true' EXIT
sleep 0.5
echo "   start-up:"
python3 "$src/scripts/devsim_show.py" "$run/driver.jsonl"
lines=$(wc -l <"$run/driver.jsonl")
# PA mode: the stream start does not depend on a SIP call's state, so the MMI alone drives the media here.
"$build/tools/mmi/mmi" -f - <<'SCRIPT'
start ip=127.0.0.1 proxy=127.0.0.1 port=5060 auth=1001 password=7315 tel=1001
sleep 300
# ring type 3, then its stop
req 0x8010 0300
sleep 200
req 0x8010 03ff
# key volume 3 (previewed with key 5 of the current set), then the user presses key 7 of set 1
req 0x800f 03
sleep 200
req 0x800e 0701
sleep 200
# the stream of the call: G.711 A-law to 127.0.0.1:4000, without SRTP; then its stop
rtp-start peer=127.0.0.1 port=4000 codec=8
sleep 200
rtp-stop
sleep 200
SCRIPT
echo "   the call (ring, ring stop, key volume with its preview, key tone, stream start, stream stop):"
tail -n +"$((lines + 1))" "$run/driver.jsonl" >"$run/call.jsonl"
python3 "$src/scripts/devsim_show.py" "$run/call.jsonl"
kill "$voipd" 2>/dev/null || true
wait "$voipd" 2>/dev/null || true
trap - EXIT
rm -rf "$run"
}

calls() {
# Debian's Python, which has the System V queue module (python3-sysv-ipc) that the test helpers use
/usr/bin/python3 "$src/scripts/demo_calls.py" "$build" "${VOIP_DEMO_CAPTURE:-$build/demo/calls.pcap}"
}

sections=("${@:2}")
[ ${#sections[@]} -gt 0 ] || sections=(log_service call_messages driver_requests registration calls)
for section in "${sections[@]}"; do
  case "$section" in
    log_service|call_messages|driver_requests|registration|calls) "$section" ;;
    *) echo "demo_steps.sh: no section $section" >&2; exit 2 ;;
  esac
done
echo "== done"
