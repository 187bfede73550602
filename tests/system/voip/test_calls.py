"""Call roads through voipd driven by the MMI's requests and internal call events, with the exact bytes
that the MMI receives; registration results; and requests that are short, unknown, oversized or malformed."""
import os
import struct
import time

import pytest
import sysv_ipc

import wire

DIAL, RING, ANSWER, HANGUP = 0x8001, 0x8002, 0x8003, 0x8004


@pytest.fixture
def task(voipd):
    voipd.start()
    voipd.start_message()
    return voipd


def hangup(call_id=1):
    return wire.request(HANGUP, struct.pack("=I", call_id))


def test_incoming_call_rings_is_hung_up_and_completes(task):
    task.send(wire.setup_ind_event("5551234", "Alice Example"))
    task.expect(wire.setup_ind(1, "5551234", "Alice Example"))
    task.send(wire.request(RING))
    task.expect(wire.mmi88(0x9002))
    task.send(hangup())
    task.expect(wire.mmi88(0x900B))
    task.expect_nothing()                      # the call waits for its leg to end
    task.send(wire.completion_event(487))
    task.expect(wire.mmi88(0x9004, 487))
    task.send(wire.completion_event(200))      # in idle: nothing
    task.expect_nothing()


def test_incoming_call_texts_are_cut_to_the_fields(task):
    task.send(wire.setup_ind_event("1" * 63, "N" * 127))
    task.expect(wire.setup_ind(1, "1" * 31, "N" * 27))


def test_incoming_call_answer_is_confirmed_in_primitive_form(task):
    task.send(wire.setup_ind_event("5551234", "Bob"))
    task.expect(wire.setup_ind(1, "5551234", "Bob"))
    task.send(wire.request(ANSWER))
    cnf = task.recv()
    assert cnf == wire.answer_cnf(1)
    assert cnf[:4] != struct.pack("=I", 0x9002)


def _dial(task, number="5551234"):
    task.send(wire.request(DIAL, number.encode()))
    assert task.recv() == wire.mmi88(0x9009, 1)


def test_outgoing_call_is_alerted_answered_hung_up_and_completed(task):
    _dial(task)
    task.send(wire.alert_ind_event(180))
    task.expect(wire.mmi88(0x9002))
    task.send(wire.alert_ind_event(183))       # later provisional responses: nothing
    task.expect_nothing()
    task.send(wire.answer_ind_event("5551234", 8))
    task.expect(wire.answer_ind(8))
    task.send(hangup())
    task.expect(wire.mmi88(0x900B))
    task.send(wire.completion_event(200))
    task.expect(wire.mmi88(0x9004, 200))


def test_empty_dial_is_refused_and_the_call_stays_idle(task):
    task.send(wire.request(DIAL, b""))
    assert task.recv() == wire.mmi88(0x900A)
    task.send(wire.answer_ind_event("5551234", 0))    # no outgoing call exists: nothing
    task.expect_nothing()


def test_registration_results(task):
    task.send(wire.reg_ok_event("1001", "1001", "example.org", "abc123", "d41d8cd9", 150))
    task.expect(wire.reg_ind(1, "1001", 150, "1001", "example.org", "abc123", "d41d8cd9"))
    task.send(wire.reg_ok_event("9" * 60, "u", "r", "n", "x", 30))
    task.expect(wire.reg_ind(1, "9" * 43, 30, "u", "r", "n", "x"))
    task.send(wire.reg_err_event(0))
    task.expect(wire.reg_ind(0))


def test_bad_requests_get_no_answer_and_the_call_survives(task):
    task.send(wire.setup_ind_event("5551234", "Carol"))
    task.expect(wire.setup_ind(1, "5551234", "Carol"))
    bad = [
        b"\x2a\x01",                                   # shorter than an id
        b"",                                           # no data at all
        wire.request(0x1234),                          # no request of the MMI
        wire.request(0x802D),                          # just past the last id
        wire.request(0x800B, size=644),                # a second start message
        wire.request(0x8007),                          # not served
        wire.request(0x8013, b"\x01\x00", size=3000),  # oversized: cut to 2048, still served
        wire.event(99),                                # an event id nobody handles
        wire.event(2, channel=1, size=88),             # a channel that does not exist
        wire.event(20, size=1788),                     # a received message: dropped
        bytes(range(256)) * 8,                         # 2048 bytes of noise
    ]
    for data in bad:
        task.send(data)
    task.expect_nothing()
    assert task.proc.poll() is None
    # the offered call is still there
    task.send(wire.request(RING))
    task.expect(wire.mmi88(0x9002))
    task.send(wire.completion_event(408))
    task.expect(wire.mmi88(0x9004, 408))


def test_hang_up_in_idle_is_confirmed(task):
    task.send(hangup(0x102))
    task.expect(wire.mmi88(0x900B))


@pytest.mark.logs
def test_input_queue_removed_under_the_task_is_attached_again(task):
    task.inq.remove()
    task.wait_for(lambda: wire.queue_exists(wire.REQ_KEY), "the input queue made anew")
    task.open_queues()
    task.send(hangup())
    task.expect(wire.mmi88(0x900B))
    assert task.log_text().count("Queue receive error") == 1


@pytest.mark.logs
def test_queue_to_the_mmi_made_anew_by_the_mmi_is_attached_again(task):
    """The MMI removes and makes its queue again (a restart): the next message to it fails, the task
    attaches the queue by its key, sends once more, and logs the loss once."""
    task.mmiq.remove()
    task.mmiq = sysv_ipc.MessageQueue(wire.MMI_KEY, sysv_ipc.IPC_CREX, 0o666)
    task.send(hangup())
    task.expect(wire.mmi88(0x900B))
    task.send(hangup())
    task.expect(wire.mmi88(0x900B))
    assert task.log_text().count("<VoIP>Queue send error") == 1


def _cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@pytest.mark.logs
def test_input_queue_that_cannot_be_made_again_is_retried_without_spinning(task):
    """Queues are limited per IPC namespace: with the input queue gone and no room for another, the call
    thread retries every 100 ms, logs once, and serves the MMI as soon as the queue can be made."""
    with open("/proc/sys/kernel/msgmni") as f:
        msgmni = f.read()
    try:
        with open("/proc/sysvipc/msg") as f:
            in_use = len(f.readlines()) - 1   # the task's two queues and the log service's debug queue
        # The limit one below what exists (this test's own IPC namespace only): the queues stay, and once
        # the input queue is gone there is still no room for another.
        with open("/proc/sys/kernel/msgmni", "w") as f:
            f.write(str(in_use - 1))
        task.inq.remove()
        task.log_text("Queue receive error")     # the task met the removal and retries from here on
        cpu = _cpu_seconds(task.proc.pid)
        time.sleep(1.0)
        assert _cpu_seconds(task.proc.pid) - cpu < 0.2
        with pytest.raises(sysv_ipc.ExistentialError):   # no room: the task could not make it yet
            sysv_ipc.MessageQueue(wire.REQ_KEY)
        with open("/proc/sys/kernel/msgmni", "w") as f:
            f.write(msgmni)
        task.wait_for(lambda: wire.queue_exists(wire.REQ_KEY), "the input queue made anew")
        task.open_queues()
        task.send(hangup())
        task.expect(wire.mmi88(0x900B))
        assert task.log_text().count("Queue receive error") == 1
    finally:
        with open("/proc/sys/kernel/msgmni", "w") as f:
            f.write(msgmni)
