#!/usr/bin/env python3
"""The demo's calls, run inside private namespaces: voipd and baresip registered with Kamailio (registrar
and proxy); voipd calls baresip and hangs up, then baresip calls voipd, which answers and is hung up by
the far end. The MMI tool plays the MMI and prints what it receives; tshark captures the SIP on loopback,
printed as a ladder at the end.

    demo_calls.py BUILD_DIR CAPTURE_FILE

It starts the same Kamailio and baresip as the call system tests (tests/system/calls)."""
import contextlib
import pathlib
import signal
import subprocess
import sys
import tempfile
import textwrap
import time

HERE = pathlib.Path(__file__).resolve().parent
SYSTEM = HERE.parent / "tests" / "system"
sys.path[:0] = [str(SYSTEM), str(SYSTEM / "reg"), str(SYSTEM / "calls")]

import callsys  # noqa: E402
import regsys  # noqa: E402
import sip_ladder  # noqa: E402

PARTIES = {"127.0.0.2": "voipd (2001)", regsys.REGISTRAR: "kamailio", callsys.BARESIP_IP: "baresip (2002)"}


class Capture:
    """tshark writing the SIP datagrams on loopback into a capture file, from before the first one."""

    def __init__(self, path, run_dir):
        self.path = path
        self.log_path = run_dir / "tshark.log"
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(["tshark", "-q", "-i", "lo", "-f", "udp port 5060", "-F", "pcap", "-w",
                                      str(path)], stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        end = time.monotonic() + 15
        while b"Capturing on" not in self.log_path.read_bytes():
            if self.proc.poll() is not None or time.monotonic() > end:
                raise RuntimeError("tshark did not start capturing:\n" + self.log_path.read_text())
            time.sleep(0.05)

    def stop(self):
        """Ends the capture as Ctrl-C would, once the file has stopped growing: tshark's capture process
        writes what it read in batches a few hundred ms apart and drops an unwritten batch when it ends."""
        size, still = -1, 0
        end = time.monotonic() + 10
        while still < 4 and time.monotonic() < end and self.proc.poll() is None:
            time.sleep(0.25)
            now = self.path.stat().st_size if self.path.exists() else 0
            still = still + 1 if now == size else 0
            size = now
        callsys.end_process(self.proc, signal.SIGINT, 10)
        self.log.close()


def step(text):
    print(textwrap.fill(text, 104, initial_indent="== ", subsequent_indent="   "), flush=True)


def mmi(build, script):
    """Runs the MMI tool on a script; its output goes to the demo's. A failed expect ends the demo."""
    subprocess.run([str(build / "tools" / "mmi" / "mmi"), "-f", "-"], input=script, text=True, check=True)


def wait_for(what, check, timeout):
    end = time.monotonic() + timeout
    while not check():
        if time.monotonic() > end:
            raise RuntimeError("no " + what)
        time.sleep(0.1)


def calls(build, capture, run):
    step("calls: Kamailio as registrar and proxy on 127.0.0.1, baresip on 127.0.0.3 (registers as 2002, answers"
         " by itself), voipd on 127.0.0.2; tshark captures the SIP on loopback")
    with contextlib.ExitStack() as started:
        cap = Capture(capture, run)
        started.callback(cap.stop)
        kam = regsys.Kamailio(run, proxy=True)
        started.callback(kam.stop)
        bare = callsys.Baresip(run)
        started.callback(bare.stop)
        voipd = regsys.Voipd(build, run).launch()
        started.callback(voipd.stop)

        step("voipd registers as 2001: the MMI's start message carries the number and the authorization"
             " stored from an earlier registration (authflag 1); Kamailio refuses that stale one (401) and"
             " voipd answers its challenge")
        mmi(build, "start ip=127.0.0.2 proxy=127.0.0.1 port=5060 auth=2001 password=7315 tel=2001 authflag=1"
                   " user=2001 realm=127.0.0.1 nonce=stale response=stale\nexpect 0x9007 10000\n")
        wait_for("two contacts at Kamailio", lambda: len(kam.contacts()) == 2, 20)

        step("the MMI dials 2002: Kamailio routes the INVITE to baresip, which answers; after 3 s of talk"
             " the MMI hangs up")
        mmi(build, "dial 2002\nexpect 0x9009 5000\nexpect 0x9002 5000\nexpect 0x9003 5000\nsleep 3000\n"
                   "hangup 1\nexpect 0x900B\nexpect 0x9004 5000\n")
        bare.wait_line("session closed")

        step("baresip dials 2001 through Kamailio: the telephone rings (the MMI has it send 180), the MMI"
             " answers; after 3 s baresip hangs up")
        bare.command("/dial sip:2001@127.0.0.1")
        mmi(build, "expect 0x9001 5000\nring\nsleep 300\nanswer\ndrain 500\n")
        bare.wait_line("Call established")
        time.sleep(3)
        bare.command("/hangup")
        mmi(build, "expect 0x9004 5000\n")
    step("the SIP messages on loopback as a ladder, in order (seconds from the capture's start)")
    for line in sip_ladder.ladder(sip_ladder.read_rows(capture), PARTIES):
        print("   " + line)
    step("the capture file stays; SIP tools open it (sngrep -I FILE, wireshark FILE, tshark -r FILE):")
    print(f"   {capture}")


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    capture = pathlib.Path(argv[2]).resolve()
    capture.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="voip-demo.") as run:
        try:
            calls(pathlib.Path(argv[1]).resolve(), capture, pathlib.Path(run))
        except (subprocess.CalledProcessError, RuntimeError, AssertionError) as e:
            # The run folder goes with the namespace: the ends of the logs tell what went wrong.
            for name in ("voipd.out", "baresip.log", "kamailio.log", "tshark.log"):
                log = pathlib.Path(run) / name
                if log.exists():
                    print(f"--- the end of {name}\n{log.read_text(errors='replace')[-3000:]}", file=sys.stderr)
            print(f"demo_calls.py: {e}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
