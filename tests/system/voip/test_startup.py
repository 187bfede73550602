"""voipd's start-up: configuration probe, the start wait with its early requests, threads and priorities."""
import os
import pathlib
import re
import socket
import struct
import time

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
@pytest.mark.logs
def test_configuration_probe(voipd, model, reg_mode, with_cmd, mode, yrb):
    config = {} if model is None else {"SYSTEM_MODEL": model, "REG_MODE": reg_mode}
    voipd.start(config=config, with_config_cmd=with_cmd)
    out = voipd.wait_line("sip_main_init")
    assert f"REG_MODE = {mode} \n" in out
    voipd.start_message()
    # the output reaches the task through a pipe: no temporary files are left
    assert not list(pathlib.Path("/tmp").glob("get*.txt"))
    assert not list(voipd.root.rglob("get*.txt"))
    out = voipd.log_text("SIP Stack Init Start")
    assert ("It's not the YRB System(0)" in out) == (not yrb)


@pytest.mark.logs
def test_start_wait_serves_only_the_early_set(voipd):
    voipd.start(queues_first=False)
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
    # nothing that was dropped reaches the call thread afterwards: the MMI hears nothing from it
    voipd.expect_nothing(0.5)
    # and the call thread now serves the MMI
    voipd.send(wire.request(0x8004, struct.pack("=I", 1)))
    voipd.expect(wire.mmi88(0x900B))
    # the requests carried out before the start message: the early set, less what the call-test flag skips
    out = voipd.log_text()
    received = [int(x, 16) for x in re.findall(r"Call Receives Message \(msgId : [^\[]*\[([0-9a-f]+)\]\)", out)]
    assert received == served + [CALL_TEST_MODEL, 0x8013, 0x8004]
    assert "This Msg is a SIP2Call Msg" not in out


def test_queues_made_by_the_task_are_open_to_every_process(voipd):
    voipd.start(queues_first=False)
    assert voipd.inq.mode & 0o777 == 0o666 and voipd.mmiq.mode & 0o777 == 0o666
    voipd.start_message()
    voipd.send(wire.request(0x8004))
    voipd.expect(wire.mmi88(0x900B))


def test_messages_waiting_in_an_existing_queue_are_received_first(voipd):
    """The MMI made the queues and sent its start message and a hang-up before the task started."""
    voipd.start(early=[wire.start(), wire.request(0x8004)])
    voipd.expect(wire.mmi88(0x900B))


def _datagram(sock, method, timeout=5.0):
    """The next datagram on `sock` that is a `method` request."""
    end = time.monotonic() + timeout
    while True:
        sock.settimeout(max(end - time.monotonic(), 0.01))
        try:
            data = sock.recv(65535)
        except socket.timeout:
            raise AssertionError(f"no {method} within {timeout} s") from None
        if data.startswith(method.encode() + b" "):
            return data.decode(errors="replace")


@pytest.mark.parametrize("model", ["WIFI-PHONE", "Quorvane-YRB"])
def test_number_change_waiting_before_start_up_is_the_number_calls_carry(voipd, model):
    """The start message, a number change and a hang-up wait in the queue before the task starts. The
    hang-up is confirmed as in idle, and once the stack is up a dial's INVITE carries the changed number
    (on the "Quorvane-YRB" system too, where start-up first takes the authentication name as the number)."""
    proxy = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    proxy.bind(("127.0.0.1", 5070))
    with proxy:
        voipd.start(config={"SYSTEM_MODEL": model},
                    early=[wire.start(port=5070, tel="5550100"), wire.request(0x801A, b"5559876"),
                           wire.request(0x8004)])
        voipd.expect(wire.mmi88(0x900B))
        _datagram(proxy, "REGISTER")                  # the stack is up
        voipd.send(wire.request(0x8001, b"5551234"))
        assert voipd.recv() == wire.mmi88(0x9009, 1)
        invite = _datagram(proxy, "INVITE")
        assert re.search(r"^From: *<sip:5559876@", invite, re.M | re.I), invite


def _sched(stat):
    """(name, (policy, rt_priority)) of one thread's stat line."""
    name = stat[stat.index("(") + 1:stat.rindex(")")]
    fields = stat[stat.rindex(")") + 2:].split()  # from field 3 on: rt_priority is field 40, policy 41
    return name, (int(fields[38]), int(fields[37]))


def _threads(pid):
    """{name: [(policy, rt_priority), ...]} of the process's threads, and the main thread's entry."""
    result = {}
    for task in pathlib.Path(f"/proc/{pid}/task").iterdir():
        name, sched = _sched((task / "stat").read_text())
        result.setdefault(name, []).append(sched)
    return result, _sched(pathlib.Path(f"/proc/{pid}/task/{pid}/stat").read_text())[1]


def test_threads_classes_and_priorities(voipd):
    voipd.start()
    voipd.start_message()
    threads, main = _threads(voipd.proc.pid)
    assert len(threads["sip_main"]) == 1 and len(threads["sip_stackMain"]) == 1
    SCHED_FIFO = 1
    assert main == (SCHED_FIFO, 72)
    assert threads["sip_main"] == [(SCHED_FIFO, 46)]
    assert threads["sip_stackMain"] == [(SCHED_FIFO, 45)]


@pytest.mark.logs
@pytest.mark.parametrize("proxy, used", [("127.0.0.1", True), ("localhost", True), ("::1", False), ("", False)])
def test_proxy_of_three_characters_or_fewer_counts_as_none(voipd, proxy, used):
    """The stack thread takes a proxy text of at least 4 characters as the dial's destination; a shorter
    one leaves the dial to the number directory."""
    voipd.start()
    voipd.start_message(proxy=proxy)          # the stack thread has taken the proxy setting
    voipd.send(wire.request(0x8001, b"5551234"))
    assert voipd.recv() in (wire.mmi88(0x9009, 1), wire.mmi88(0x900A))
    out = voipd.log_text()
    assert (f"<VoIP>Using Proxy_addr : {proxy}(5060)" in out) == used
    assert ("<VoIP>get_ip_from_tel : " in out) == (not used)


def _cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_waiting_and_idle_task_does_not_spin(voipd):
    voipd.start(queues_first=False)
    for started in (False, True):
        if started:
            voipd.start_message()
        cpu = _cpu_seconds(voipd.proc.pid)
        time.sleep(1.0)
        assert _cpu_seconds(voipd.proc.pid) - cpu < 0.2, "started" if started else "start wait"


def _tls_size(path):
    """Size of the thread-local storage block that every thread of the program carries (PT_TLS)."""
    data = pathlib.Path(path).read_bytes()
    wide, order = data[4] == 2, "<" if data[5] == 1 else ">"
    if wide:
        phoff, = struct.unpack_from(order + "Q", data, 32)
        phentsize, phnum = struct.unpack_from(order + "HH", data, 54)
    else:
        phoff, = struct.unpack_from(order + "I", data, 28)
        phentsize, phnum = struct.unpack_from(order + "HH", data, 42)
    for i in range(phnum):
        off = phoff + i * phentsize
        if struct.unpack_from(order + "I", data, off)[0] == 7:  # PT_TLS
            return struct.unpack_from(order + ("Q" if wide else "I"), data, off + (40 if wide else 20))[0]
    return 0


def test_threads_carry_no_large_thread_local_storage(build_dir):
    """Thread-local storage sits at the top of every thread's stack (the call thread has 32 KiB)."""
    assert _tls_size(build_dir / "voip" / "voipd") <= 256
