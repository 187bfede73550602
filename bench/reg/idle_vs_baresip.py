#!/usr/bin/python3
"""Whole-process figures of voipd while registered and asleep, side by side with baresip registered to
the same Kamailio, in one run: CPU time, wake-ups (context switches of all threads) and resident
memory over a quiet window. Run inside private namespaces:

    tests/system/in_namespace.sh /usr/bin/python3 bench/reg/idle_vs_baresip.py BUILD_DIR [SECONDS]
"""
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time

SRC = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SRC / "tests" / "system" / "reg"))
import regsys  # noqa: E402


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
                                   "regint=150;audio_codecs=PCMU\n")
    log = open(run / "baresip.log", "wb")
    return subprocess.Popen(["baresip", "-f", str(conf)], stdout=log, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL)


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    window = float(sys.argv[2]) if len(sys.argv) > 2 else 120.0
    run = pathlib.Path(tempfile.mkdtemp(prefix="reg-bench."))
    kam = regsys.Kamailio(run, max_expires=150)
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
        time.sleep(2)  # both settled: voipd asleep, baresip idle
        v0, b0 = figures(voipd.proc.pid), figures(bare.pid)
        time.sleep(window)
        v1, b1 = figures(voipd.proc.pid), figures(bare.pid)
        vc, vw, vr = v1[0] - v0[0], v1[1] - v0[1], v1[2]
        bc, bw, br = b1[0] - b0[0], b1[1] - b0[1], b1[2]

        def ratio(a, b):
            return f"{a / b:.3f}" if b else "n/a (baseline 0)"
        print(f"window {window:.0f} s, registered and idle")
        print(f"{'':12}{'voipd':>12}{'baresip':>12}{'ratio':>18}")
        print(f"{'CPU ms':12}{vc * 1e3:12.3f}{bc * 1e3:12.3f}{ratio(vc, bc):>18}")
        print(f"{'wake-ups':12}{vw:12d}{bw:12d}{ratio(vw, bw):>18}")
        print(f"{'RSS KiB':12}{vr:12d}{br:12d}{ratio(vr, br):>18}")
    finally:
        if bare and bare.poll() is None:
            bare.send_signal(signal.SIGTERM)
            bare.wait(timeout=10)
        voipd.stop()
        kam.stop()


if __name__ == "__main__":
    main()
