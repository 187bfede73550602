#!/usr/bin/python3
"""Peak stack use of each thread of voipd against its stack size, after start-up, a registration with
Kamailio (challenge, Digest, refresh, manual register, de-register), console commands and the call roads that the system
tests drive (incoming call rung, answered, hung up and completed; dial; stream start and stop; device
requests; unknown and oversized messages). Run inside private namespaces, as root:

    tests/system/in_namespace.sh /usr/bin/python3 bench/voip/stack_peak.py BUILD_DIR

A thread's stack pages become resident when it first touches them and stay so: the resident part of
the mapping that holds its stack pointer is its peak use (to the page; the top page holds the thread's
own control block and thread-local storage). The main thread's stack is the process stack.
"""
import pathlib
import struct
import subprocess
import sys
import tempfile
import time

SRC = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SRC / "tests" / "system"))
sys.path.insert(0, str(SRC / "tests" / "system" / "reg"))
sys.path.insert(0, str(SRC / "tests" / "system" / "voip"))
import regsys  # noqa: E402
import wire  # noqa: E402


def mappings(pid):
    """(start, end, name, rss KiB) of every mapping of the process."""
    maps, cur = [], None
    for line in pathlib.Path(f"/proc/{pid}/smaps").read_text().splitlines():
        head = line.split()
        if "-" in head[0] and len(head) >= 5 and not head[0].endswith(":"):
            start, end = (int(x, 16) for x in head[0].split("-"))
            cur = [start, end, head[5] if len(head) > 5 else "", 0]
            maps.append(cur)
        elif head[0] == "Rss:":
            cur[3] = int(head[1])
    return maps


def thread_stacks(pid):
    """name -> (peak KiB, stack KiB) for every thread, found by the stack pointer of its blocked call."""
    maps = mappings(pid)
    out = {}
    for task in sorted(pathlib.Path(f"/proc/{pid}/task").iterdir()):
        name = (task / "comm").read_text().strip()
        fields = (task / "syscall").read_text().split()
        if len(fields) < 3:
            out[name] = None  # running: no stack pointer to read
            continue
        sp = int(fields[-2], 16)
        for start, end, what, rss in maps:
            if start <= sp < end:
                size = (end - start) // 1024
                if what == "[stack]":
                    size = 8192  # the process stack's limit
                out[name if name not in out else f"{name}#{task.name}"] = (rss, size)
                break
    return out


def drive_calls(v):
    send = v.send
    HANGUP = wire.request(0x8004, struct.pack("=I", 1))
    for name in ("Alice", "Bob"):
        send(wire.setup_ind_event("5551234", name))
        send(wire.request(0x8002))             # ringing response
        send(wire.request(0x8003))             # answer
        send(wire.event(6))                    # the ACK came
        send(wire.request(0x8008, bytes([0, 127, 0, 0, 1, 0x1F, 0x40]) + bytes(6) + bytes(range(60)) + b"\x01\x01"))
        send(wire.request(0x8015, b"\x05"))    # voice volume
        send(HANGUP)
        send(wire.request(0x8009))             # stream stop
        send(wire.completion_event(200))
    send(wire.request(0x8001, b"5551234"))     # dial
    send(wire.alert_ind_event(180))
    send(wire.answer_ind_event("5551234", 8))
    send(HANGUP)
    send(wire.completion_event(200))
    for data in (wire.request(0x1234), wire.request(0x8013, b"\x01\x00", size=3000), bytes(range(256)) * 8,
                 wire.event(99), wire.reg_ok_event("1001", "u", "r", "n", "x", 30)):
        send(data)


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    run = pathlib.Path(tempfile.mkdtemp(prefix="stack-bench."))
    kam = regsys.Kamailio(run, max_expires=20)
    v = regsys.Voipd(build, run)
    try:
        v.start()
        [ind] = v.reg_results(timeout=10)
        assert ind["result"] == 1, ind
        drive_calls(v)
        [ind] = v.reg_results(timeout=30)      # the refresh at half the expiry
        v.send(regsys.register_request(1))     # manual registration
        v.reg_results(timeout=5)
        v.send(regsys.register_request(0))     # de-registration
        for line in ("HELP", "no such command"):  # the debug thread runs console commands
            subprocess.run([str(build / "tools" / "dbgcon" / "dbgcon"), "cmd", "18", line], cwd=run,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2)
        stacks = thread_stacks(v.proc.pid)
        print(f"{'thread':16}{'peak KiB':>10}{'stack KiB':>11}{'ratio':>8}")
        for name, fig in sorted(stacks.items()):
            if fig is None:
                print(f"{name:16}{'running':>10}")
                continue
            peak, size = fig
            print(f"{name:16}{peak:10d}{size:11d}{peak / size:8.3f}")
    finally:
        v.stop()
        kam.stop()


if __name__ == "__main__":
    main()
