# voipd on the driver simulator: the record of its driver requests (VOIP_DEVSIM_TRACE) for the start-up,
# the MMI's device requests, a stream start and stop, and the exit procedure that SIGTERM runs. Records
# are decoded from byte offsets written here.
import os
import pathlib
import struct
import time

import sysv_ipc

import devsim_trace
import voipd_run

REQ_KEY, MMI_KEY = 0xC419, 0xC41A
EPT = lambda n: 0xC0044500 + n  # noqa: E731
HAL_GAIN, HAL_CONNECT, HAL_DISCONNECT, HAL_POWER = 0xC00C4173, 0xC0044175, 0xC0044176, 0xC0044178
RING_PLAY, RING_REPEAT, RING_CANCEL = 0x5382, 0x5383, 0x5384


def request(msg_id, payload=b"", size=88):
    m = bytearray(max(size, 12 + len(payload)))
    struct.pack_into("=I", m, 0, msg_id)
    m[12:12 + len(payload)] = payload
    return bytes(m)


def start_message():
    m = bytearray(644)
    struct.pack_into("=I", m, 0, 0x800B)
    m[12:16] = bytes((127, 0, 0, 1))
    m[42:51] = b"127.0.0.1"
    struct.pack_into("=H", m, 72, 5060)
    m[74:78] = b"1212"
    # ring type 2, ring level 5, key type 1, key level 3, call level 4, headset 5, speaker 5, period 0,
    # side tone 3
    struct.pack_into("=5I", m, 596, 2, 5, 1, 3, 4)
    struct.pack_into("=4I", m, 628, 3, 0, 5, 5)
    return bytes(m)


def stream_start(codec, addr, port):
    p = bytearray(75)
    p[0] = codec
    p[1:5] = bytes(addr)
    p[5:7] = struct.pack(">H", port)
    p[73] = p[74] = 255  # no SRTP
    return request(0x8008, bytes(p), size=88)


class Trace:
    def __init__(self, path):
        self.path = path

    def calls(self):
        return devsim_trace.records(self.path)

    def wait(self, pred, what, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            calls = self.calls()
            if any(pred(c) for c in calls):
                return calls
            time.sleep(0.02)
        raise AssertionError(f"no {what} in the driver record")


def ioctl(c, req):
    return c["op"] == "ioctl" and c["req"] == req


def rec(c, fmt, off=0, field="rec"):
    return struct.unpack_from("=" + fmt, bytes.fromhex(c[field]), off)


def parm_sets(calls, parm):
    """Values set for one endpoint parameter (request 1), in order."""
    return [rec(c, "i", 0, "ref")[0] for c in calls
            if ioctl(c, EPT(1)) and rec(c, "I", 4)[0] == parm and len(c.get("ref", "")) == 8]


def test_driver_requests_of_startup_devices_stream_and_exit(build_dir, tmp_path):
    for key in (REQ_KEY, MMI_KEY):
        voipd_run.remove_queue(key)
    inq = sysv_ipc.MessageQueue(REQ_KEY, sysv_ipc.IPC_CREAT, 0o666, max_message_size=8192)
    sysv_ipc.MessageQueue(MMI_KEY, sysv_ipc.IPC_CREAT, 0o666)
    trace = Trace(tmp_path / "driver.jsonl")
    os.environ["VOIP_DEVSIM_TRACE"] = str(trace.path)
    root = tmp_path / "root"
    root.mkdir()
    out = open(tmp_path / "voipd.out", "wb")
    proc = voipd_run.launch(build_dir, tmp_path, root, out, {"REG_MODE": "PA_MODE"})
    try:
        calls = trace.wait(lambda c: ioctl(c, EPT(17)), "hold tone")
        # Start-up: the endpoint, the audio driver given to the endpoint, the endpoint's init, power level 1
        # sent as 2, the stream, device 0 attached, the player, then the hold tone in slot 18.
        steps = [(c["dev"], c["op"], c.get("n")) for c in calls if c["dev"] in ("ept", "halaudio", "ringer")]
        first = lambda step: steps.index(step)  # noqa: E731
        order = [("ept", "open", None), ("halaudio", "open", None), ("halaudio", "ioctl", 0x70), ("ept", "ioctl", 0),
                 ("halaudio", "ioctl", 0x78), ("ept", "ioctl", 4), ("ept", "ioctl", 7), ("ringer", "open", None),
                 ("ept", "ioctl", 17)]
        assert [first(s) for s in order] == sorted(first(s) for s in order), steps
        opens = {c["dev"]: c["flags"] for c in calls if c["op"] == "open" and c["dev"] != "file"}
        assert opens == {"ept": os.O_RDWR, "halaudio": os.O_RDWR, "ringer": os.O_WRONLY}
        power = [c["arg"] for c in calls if ioctl(c, HAL_POWER)]
        assert power[0] == 2
        create = next(c for c in calls if ioctl(c, EPT(4)))
        stream_rec = bytes.fromhex(create["ref"])
        assert len(stream_rec) == 1468 and struct.unpack_from("=I", stream_rec, 316)[0] == 3  # inactive
        attach = next(c for c in calls if ioctl(c, EPT(7)))
        stream_id = rec(attach, "2I")[1]
        assert rec(attach, "2I") == (0, stream_id)
        tone = next(c for c in calls if ioctl(c, EPT(17)))
        assert rec(tone, "I")[0] == 18 and tone["text"] == "HOLDTONE"
        assert rec(tone, "hH", 6, "ref") == (360, 0)

        # A device request before the start message is served at once: voice level 3 on the handset.
        inq.send(request(0x8015, bytes([3])), type=1)
        calls = trace.wait(lambda c: ioctl(c, EPT(1)) and rec(c, "I", 4)[0] == 1 and
                           rec(c, "i", 0, "ref")[0] == -30, "receive gain of level 3")
        inq.send(start_message(), type=1)
        deadline = time.monotonic() + 10
        while not {"sip_main", "sip_stackMain"} <= {
                (t / "comm").read_text().strip() for t in pathlib.Path(f"/proc/{proc.pid}/task").iterdir()}:
            assert time.monotonic() < deadline, "the working threads did not start"
            time.sleep(0.02)

        # Key tone (0x800E: key 5 of set 1), then the ring (type 3, flag 0) and its stop.
        inq.send(request(0x800E, bytes([5, 1])), type=1)
        calls = trace.wait(lambda c: ioctl(c, RING_PLAY), "key tone playout")
        inq.send(request(0x8010, bytes([3, 0])), type=1)
        calls = trace.wait(lambda c: ioctl(c, RING_REPEAT), "ring playout")
        last = calls[-1]["seq"]
        inq.send(request(0x8010, bytes([3, 255])), type=1)
        trace.wait(lambda c: ioctl(c, RING_CANCEL) and c["seq"] > last, "ring stop")

        # Stream start: G.711 A-law to 127.0.0.1:4000 without SRTP, then its stop.
        inq.send(stream_start(8, (127, 0, 0, 1), 4000), type=1)
        calls = trace.wait(lambda c: ioctl(c, EPT(5)) and rec(c, "I", 316, "ref")[0] == 0, "active modify")
        mod = [c for c in calls if ioctl(c, EPT(5))][-1]
        assert rec(mod, "2I")[0] == stream_id
        sp = bytes.fromhex(mod["ref"])
        assert struct.unpack_from("=I", sp, 0)[0] == 1            # endpoint codec of PCMA
        assert struct.unpack_from("=I", sp, 4)[0] == 20           # period of flag 0
        assert sp[1360] == 0                                        # no SRTP
        assert struct.unpack_from("=2i", sp, 1460) != (-1, -1)
        assert (mod["rtp_local"], mod["rtp_peer"]) == ("127.0.0.1:8004", "127.0.0.1:4000")
        assert (mod["rtcp_local"], mod["rtcp_peer"]) == ("127.0.0.1:8005", "127.0.0.1:4001")
        inq.send(request(0x8009), type=1)
        calls = trace.wait(lambda c: ioctl(c, EPT(5)) and rec(c, "I", 316, "ref")[0] == 3 and
                           bytes.fromhex(c["ref"])[1356] == 1, "inactive modify")
        stop = [c for c in calls if ioctl(c, EPT(5))][-1]
        assert struct.unpack_from("=2i", bytes.fromhex(stop["ref"]), 1460) == (-1, -1)
        assert stop["rtp_local"] == "" and stop["rtp_peer"] == ""

        # SIGTERM runs the exit procedure: the player stopped, device 0 detached, the stream deleted.
        mark = len(trace.calls())
        voipd_run.stop_voipd(proc)
        tail = trace.calls()[mark:]
        steps = [(c["dev"], c["op"], c.get("n")) for c in tail if c["dev"] in ("ept", "ringer")]
        assert ("ringer", "ioctl", 0x84) in steps
        detach = next(c for c in tail if ioctl(c, EPT(8)))
        delete = next(c for c in tail if ioctl(c, EPT(6)))
        assert tail.index(detach) < tail.index(delete)
        assert rec(detach, "2I") == (0, 0)
        assert delete["arg"] == stream_id
        assert steps.index(("ringer", "ioctl", 0x84)) < steps.index(("ept", "ioctl", 8))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(timeout=10)
        out.close()
        for key in (REQ_KEY, MMI_KEY):
            voipd_run.remove_queue(key)
