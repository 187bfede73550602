"""voipd's start-up: configuration probe, the start wait with its early requests, threads and priorities."""
import os
import pathlib
import re
import struct

import pytest

import wire

CALL_TEST_MODEL = 0x8021


@pytest.mark.parametrize("model, reg_mode, with_cmd, mode, yrb", [
    ("Quorvane-YRB", "SIP_MODE", True, 1, True),
    ("model: XQuorvane-YRB-2 rev3", "PA_MODE", True, 2, True),    # inside a longer line
    ("WIFI-PHONE", "PA_MODE SIP_MODE", True, 1, False),           # both: SIP mode wins
    ("", "NONE", True, 1, False),                                 # neither: SIP mode
    (None, None, False, 1, False),                                # no config command at all
])
def test_configuration_probe(voipd, model, reg_mode, with_cmd, mode, yrb):
    config = {} if model is None else {"SYSTEM_MODEL": model, "REG_MODE": reg_mode}
    voipd.start(config=config, with_config_cmd=with_cmd)
    out = voipd.wait_line("sip_main_init")
    assert f"REG_MODE = {mode} \n" in out
    voipd.start_message()
    out = voipd.wait_line("SIP Stack Init Start")
    assert ("It's not the YRB System(0)" in out) == (not yrb)
    # the output reaches the task through a pipe: no temporary files are left
    assert not list(pathlib.Path("/tmp").glob("get*.txt"))
    assert not list(voipd.root.rglob("get*.txt"))


def test_start_wait_serves_only_the_early_set(voipd):
    voipd.start()
    voipd.wait_line("Queue Init Succeed..  ^^)v   (1 ->")
    served = [0x800D, 0x8016, 0x8018, 0x8020, 0x802C]
    dropped = [0x8001, 0x8004, 0x8006, 0x8009, 0x8017, 0x801F, 0x802B, 0x9999]
    for msg_id in dropped:
        voipd.send(wire.request(msg_id, b"5551234" if msg_id == 0x8001 else b"\x01"))
    voipd.send(wire.setup_ind_event("5550001", "Early"))   # call events are dropped too
    for msg_id in served:
        voipd.send(wire.request(msg_id, b"\x00"))
    voipd.send(wire.request(CALL_TEST_MODEL))
    voipd.send(wire.request(0x8010, b"\x01\x00"))          # skipped while the call-test flag is set
    voipd.send(wire.request(0x8024, b"\x03"))              # likewise
    voipd.send(wire.request(0x8013, b"\x01\x00"))          # served
    voipd.start_message()
    out = voipd.text()
    received = [int(x, 16) for x in re.findall(r"Call Receives Message \(msgId : [^\[]*\[([0-9a-f]+)\]\)", out)]
    assert received == served + [CALL_TEST_MODEL, 0x8013]
    assert "This Msg is a SIP2Call Msg" not in out
    # nothing that was dropped reaches the call thread afterwards: the MMI hears nothing from it
    voipd.expect_nothing(0.5)
    # and the call thread now serves the MMI
    voipd.send(wire.request(0x8004, struct.pack("=I", 1)))
    voipd.expect(wire.mmi88(0x900B))


def test_queues_made_by_the_task_are_used_by_the_mmi(voipd):
    """The task creates the queues when the MMI has not; requests sent before the start message and
    the start message itself are found in order."""
    voipd.start(queues_first=False)
    voipd.start_message()
    voipd.send(wire.request(0x8004))
    voipd.expect(wire.mmi88(0x900B))


def _threads(pid):
    """{name: (policy, rt_priority)} of the process's threads."""
    result = {}
    for task in pathlib.Path(f"/proc/{pid}/task").iterdir():
        stat = (task / "stat").read_text()
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        # fields from the state (field 3): rt_priority is field 40, policy field 41
        result.setdefault(name, []).append((int(fields[38]), int(fields[37])))
    return result


def test_threads_classes_and_priorities(voipd):
    voipd.start()
    voipd.start_message()
    voipd.wait_line("SIP Stack Init Start")
    threads = _threads(voipd.proc.pid)
    assert len(threads["sip_main"]) == 1 and len(threads["sip_stackMain"]) == 1
    if "SCHED : pid=" not in voipd.text():
        pytest.skip("the OS services of this build do not set scheduling classes yet")
    SCHED_FIFO = 1
    assert threads["voipd"][0] == (SCHED_FIFO, 72)
    assert threads["sip_main"] == [(SCHED_FIFO, 46)]
    assert threads["sip_stackMain"] == [(SCHED_FIFO, 45)]
