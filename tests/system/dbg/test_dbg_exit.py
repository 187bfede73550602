"""The task's exit procedure on a fatal signal and on SIGTERM: the driver simulator's record shows the
player stopped and closed before the process ends."""
import signal
import time

import pytest

RINGER_CANCEL = 0x5384


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGSEGV])
def test_exit_procedure_stops_the_media_side(console, registrar, sig):
    registrar.answer = True
    console.start()
    time.sleep(0.5)
    mark = len(console.records())
    proc = console.voipd.proc
    proc.send_signal(sig)
    assert proc.wait(timeout=10) == -sig
    tail = console.records()[mark:]
    steps = [(r["dev"], r["op"], r.get("req")) for r in tail]
    ringer = [s for s in steps if s[0] == "ringer"]
    # cancelled, found idle, closed
    assert ringer[0] == ("ringer", "ioctl", RINGER_CANCEL), steps
    assert ringer[-1] == ("ringer", "close", None), steps
