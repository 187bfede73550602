"""The task's exit procedure on a fatal signal and on SIGTERM, while a ring tone plays: the driver
simulator's record shows the player stopped and closed, the audio device detached and the voice stream
deleted, in that order, before the process ends by the signal."""
import signal
import struct
import time

import pytest

RING_REPEAT, RING_CANCEL = 0x83, 0x84
EPT_ATTACH, EPT_DETACH, EPT_DELETE = 7, 8, 6


def step(c):
    return (c["dev"], c["op"], c.get("n"))


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGSEGV])
def test_exit_procedure_stops_the_media_side(console, registrar, sig):
    registrar.answer = True
    console.start()
    assert console.cmd("RING start 3") == ["4 3th Ring Tone Play Start... ^^)v"]
    calls = console.records()
    assert ("ringer", "ioctl", RING_REPEAT) in [step(c) for c in calls]
    attach = next(c for c in calls if step(c) == ("ept", "ioctl", EPT_ATTACH))
    stream = struct.unpack_from("=2I", bytes.fromhex(attach["rec"]), 0)[1]
    mark = len(calls)
    proc = console.voipd.proc
    proc.send_signal(sig)
    assert proc.wait(timeout=10) == -sig
    tail = [c for c in console.records()[mark:] if c["dev"] in ("ept", "ringer")]
    steps = [step(c) for c in tail]
    want = [("ringer", "ioctl", RING_CANCEL), ("ringer", "close", None), ("ept", "ioctl", EPT_DETACH),
            ("ept", "ioctl", EPT_DELETE)]
    assert all(s in steps for s in want), steps
    assert [steps.index(s) for s in want] == sorted(steps.index(s) for s in want), steps
    # the player was found idle before it was closed; device 0 detached; the stream of start-up deleted
    status = [c for c in tail[:steps.index(("ringer", "close", None))] if step(c)[:2] == ("ringer", "ioctl")
              and c["n"] == 0x85]
    assert status and struct.unpack_from("=I", bytes.fromhex(status[-1]["rec"]), 0)[0] == 0, status
    detach = tail[steps.index(("ept", "ioctl", EPT_DETACH))]
    assert struct.unpack_from("=I", bytes.fromhex(detach["rec"]), 0)[0] == 0
    delete = tail[steps.index(("ept", "ioctl", EPT_DELETE))]
    assert delete["arg"] == stream, (delete, stream)
