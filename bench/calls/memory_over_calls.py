#!/usr/bin/python3
"""voipd's resident memory over many calls through Kamailio (registrar and proxy), in both directions,
with baresip (2002) as the far end: every even call the MMI dials 2002, baresip answers by itself and the
MMI hangs up; every odd call baresip dials the telephone, the MMI answers and baresip hangs up. Each call
has ended on both sides (0x9004; baresip's session closed or its call terminated) before the next one starts. voipd runs as the
system tests start it, with the driver simulator and no trace file.

Prints voipd's resident memory (VmRSS) after the first 20 calls and after the last, their difference
against the bound of 256 KiB, and the resident memory once more after 40 s without calls (when the
transactions that the last calls left have ended). Run inside private namespaces:

    tests/system/in_namespace.sh /usr/bin/python3 bench/calls/memory_over_calls.py BUILD_DIR [CALLS [RUN_DIR]]

RUN_DIR (default: a new folder in the namespace's /tmp) keeps the logs of Kamailio, baresip and voipd.
"""
import pathlib
import struct
import sys
import tempfile
import time

SRC = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SRC / "tests" / "system"))
sys.path.insert(0, str(SRC / "tests" / "system" / "reg"))
sys.path.insert(0, str(SRC / "tests" / "system" / "calls"))
import callsys  # noqa: E402
import regsys  # noqa: E402

DIAL, ANSWER, HANGUP = 0x8001, 0x8003, 0x8004
SETUP_IND, ANSWERED, COMPLETE, DISCONNECT_CNF, SETUP_CNF = 0x9001, 0x9003, 0x9004, 0x900B, 0x9009
FIRST = 20
BOUND_KIB = 256


def rss_kib(pid):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise RuntimeError("no VmRSS")


class Log:
    """baresip's log, read on from where the last look ended."""

    def __init__(self, bare):
        self.bare, self.pos, self.seen = bare, 0, ""

    def wait(self, needle, timeout=15.0):
        end = time.monotonic() + timeout
        while True:
            with open(self.bare.log_path, "rb") as f:
                f.seek(self.pos)
                chunk = f.read()
            self.pos += len(chunk)
            self.seen += chunk.decode(errors="replace")
            at = self.seen.find(needle)
            if at >= 0:
                self.seen = self.seen[at + len(needle):]
                return
            self.seen = self.seen[-len(needle):]
            if time.monotonic() > end or self.bare.proc.poll() is not None:
                raise AssertionError(f"baresip: no {needle!r}")
            time.sleep(0.01)


def until(voipd, msg_id, timeout=15.0):
    got = callsys.mmi_messages(voipd, timeout, until=msg_id)
    if not got or got[-1][0] != msg_id:
        raise AssertionError(f"no {msg_id:#x}: {[hex(g[0]) for g in got]}\n{voipd.text()[-2000:]}")


def outgoing(voipd, log):
    voipd.send(callsys.request(DIAL, b"2002"))
    until(voipd, ANSWERED)
    voipd.send(callsys.request(HANGUP, struct.pack(callsys.ORDER + "I", 1)))
    until(voipd, COMPLETE)
    log.wait("session closed")


def incoming(voipd, bare, log):
    bare.command("/dial sip:0000@127.0.0.1")
    until(voipd, SETUP_IND)
    voipd.send(callsys.request(ANSWER))
    log.wait("Call established")
    bare.command("/hangup")
    log.wait("terminate call")
    until(voipd, COMPLETE)


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    run = pathlib.Path(tempfile.mkdtemp(prefix="memcalls_", dir=sys.argv[3] if len(sys.argv) > 3 else None))
    kam = regsys.Kamailio(run, proxy=True)
    bare = callsys.Baresip(run)
    voipd = regsys.Voipd(build, run)
    try:
        voipd.start(auth="2001", tel="2001")
        assert [r["result"] for r in voipd.reg_results(timeout=20)][-1:] == [1]
        end = time.monotonic() + 20
        while len(kam.contacts()) < 2 and time.monotonic() < end:
            time.sleep(0.1)
        assert len(kam.contacts()) == 2, kam.contacts()
        log = Log(bare)
        pid = voipd.proc.pid
        start = time.monotonic()
        first = None
        for n in range(1, calls + 1):
            if n % 2:
                outgoing(voipd, log)
            else:
                incoming(voipd, bare, log)
            if n == FIRST:
                first = rss_kib(pid)
                print(f"after {FIRST} calls: VmRSS {first} KiB", flush=True)
            elif n % 100 == 0:
                print(f"  {n} calls, {time.monotonic() - start:.0f} s, VmRSS {rss_kib(pid)} KiB", flush=True)
        last = rss_kib(pid)
        print(f"after {calls} calls: VmRSS {last} KiB ({time.monotonic() - start:.0f} s)")
        print(f"growth: {last - first} KiB (bound {BOUND_KIB} KiB): "
              f"{'within' if last - first <= BOUND_KIB else 'OVER'}")
        time.sleep(40)
        print(f"40 s later: VmRSS {rss_kib(pid)} KiB")
    finally:
        voipd.stop()
        bare.stop()
        kam.stop()


if __name__ == "__main__":
    main()
