#!/usr/bin/python3
"""Whole-process figures of voipd while registered and asleep, side by side with baresip registered to
the same Kamailio, in one run: CPU time and wake-ups (context switches of all threads) per minute, each
over whole refresh cycles of its own process, and resident memory. Run inside private namespaces:

    tests/system/in_namespace.sh /usr/bin/python3 bench/reg/idle_vs_baresip.py BUILD_DIR [CYCLES]
"""
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time

SRC = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SRC / "tests" / "system"))  # voipd_run, the shared launcher
sys.path.insert(0, str(SRC / "tests" / "system" / "reg"))
import regsys  # noqa: E402


EXPIRES = 60  # the registrar's longest expiry: both refresh within it


def figures(pid):
    cpu = 0.0  # time on the CPU of every thread, from the scheduler's nanosecond counters
    switches = 0
    for task in pathlib.Path(f"/proc/{pid}/task").iterdir():
        cpu += int((task / "schedstat").read_text().split()[0]) / 1e9
        for line in (task / "status").read_text().splitlines():
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                switches += int(line.split()[1])
    rss = 0
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS"):
            rss = int(line.split()[1])
    return cpu, switches, rss


def start_baresip(run):
    conf = run / "baresip"
    conf.mkdir()
    (conf / "config").write_text(
        "sip_listen\t\t127.0.0.1:5070\nnet_interface\t\t127.0.0.1\nmodule_path\t\t/usr/lib/baresip/modules\n"
        "module\t\t\tg711.so\nmodule_app\t\taccount.so\naudio_player\t\tnone\naudio_source\t\tnone\n"
        "audio_alert\t\tnone\n")
    (conf / "accounts").write_text("<sip:3000@127.0.0.1;transport=udp>;auth_user=1212;auth_pass=7315;"
                                   f"regint={EXPIRES};audio_codecs=PCMU\n")
    log = open(run / "baresip.log", "wb")
    return subprocess.Popen(["baresip", "-f", str(conf)], stdout=log, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL)


def refreshes(kam, user):
    """Authenticated REGISTERs (not de-registrations) of `user` that Kamailio has logged so far."""
    return sum(1 for frm, expires, auth in kam.registers() if frm == user and auth and expires != "0")


def measure(kam, procs, cycles):
    """Figures of each process over its own window of whole refresh cycles: from just after one of its
    refreshes to just after the `cycles`-th next one. name -> (seconds, cpu s, wake-ups, rss KiB)."""
    state = {name: dict(pid=pid, user=user, seen=refreshes(kam, user), start=None) for name, (pid, user) in procs.items()}
    out = {}
    while len(out) < len(state):
        time.sleep(0.05)
        for name, st in state.items():
            if name in out:
                continue
            n = refreshes(kam, st["user"])
            if n == st["seen"]:
                continue
            st["seen"] = n
            now = (time.monotonic(), *figures(st["pid"]))
            if st["start"] is None:
                st["start"], st["first"] = now, n
            elif n - st["first"] >= cycles:
                t0, c0, w0, _ = st["start"]
                out[name] = (now[0] - t0, now[1] - c0, now[2] - w0, now[3])
    return out


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    run = pathlib.Path(tempfile.mkdtemp(prefix="reg-bench."))
    kam = regsys.Kamailio(run, max_expires=EXPIRES)
    voipd = regsys.Voipd(build, run)
    bare = None
    try:
        voipd.start()
        [ind] = voipd.reg_results(timeout=10)
        assert ind["result"] == 1, ind
        bare = start_baresip(run)
        end = time.monotonic() + 10
        while not any(c.startswith("sip:3000") for c in kam.contacts()):
            assert time.monotonic() < end, (run / "baresip.log").read_text(errors="replace")
            time.sleep(0.2)
        got = measure(kam, dict(voipd=(voipd.proc.pid, ind["tel"]), baresip=(bare.pid, "3000")), cycles)
        (vt, vc, vw, vr), (bt, bc, bw, br) = got["voipd"], got["baresip"]

        def ratio(a, b):
            return f"{a / b:.3f}" if b else "n/a (baseline 0)"
        print(f"registered and idle, {cycles} whole refresh cycles of each (expiry {EXPIRES} s): "
              f"voipd {vt:.0f} s, baresip {bt:.0f} s")
        print(f"{'per minute':14}{'voipd':>12}{'baresip':>12}{'ratio':>18}")
        print(f"{'CPU ms':14}{vc * 6e4 / vt:12.3f}{bc * 6e4 / bt:12.3f}{ratio(vc / vt, bc / bt):>18}")
        print(f"{'wake-ups':14}{vw * 60 / vt:12.1f}{bw * 60 / bt:12.1f}{ratio(vw / vt, bw / bt):>18}")
        print(f"{'RSS KiB':14}{vr:12d}{br:12d}{ratio(vr, br):>18}")
    finally:
        if bare and bare.poll() is None:
            bare.send_signal(signal.SIGTERM)
            bare.wait(timeout=10)
        voipd.stop()
        kam.stop()


if __name__ == "__main__":
    main()
