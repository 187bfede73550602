# The media endpoint at its edges, on the driver simulator: the loopback test beside a running stream,
# a loopback start that fails, a stream stop during the test, a second start-up of the endpoint, peer
# ports without room for RTCP, the sockets a stream stop leaves behind (read from the namespace's
# /proc/net/udp and the process's descriptors), and the end of play-once playouts that the call thread
# follows. Records are decoded from byte offsets written here.
import os
import pathlib
import socket
import struct
import time

import sysv_ipc

EPT_CREATE, EPT_MODIFY, EPT_SETPARM = 4, 5, 1
RING_PLAY = 0x82
STREAM_MODE = 316
SM_END_IND = 0x900C


def request(msg_id, payload=b"", size=88):
    m = bytearray(max(size, 12 + len(payload)))
    struct.pack_into("=I", m, 0, msg_id)
    m[12:12 + len(payload)] = payload
    return bytes(m)


def stream_start(addr, port, codec=0):
    p = bytearray(75)
    p[0] = codec
    p[1:5] = bytes(addr)
    p[5:7] = struct.pack(">H", port)
    p[73] = p[74] = 255  # no SRTP
    return request(0x8008, bytes(p))


STREAM_STOP = request(0x8009)
LOOPBACK_START = request(0x801C, bytes([1, 1]))
KEY_LEVEL_4 = request(0x800F, bytes([4]))  # key tones at -9 dB on the handset, previewed with key 5


def udp_ports():
    """(local port, remote "a.b.c.d:port") of every UDP socket of the namespace."""
    out = []
    for line in pathlib.Path("/proc/net/udp").read_text().splitlines()[1:]:
        local, remote = line.split()[1:3]
        rip, rport = remote.split(":")
        ip = ".".join(str(b) for b in struct.pack("<I", int(rip, 16)))
        out.append((int(local.split(":")[1], 16), f"{ip}:{int(rport, 16)}"))
    return out


def sockets_of(pid):
    n = 0
    for fd in pathlib.Path(f"/proc/{pid}/fd").iterdir():
        try:
            n += os.readlink(fd).startswith("socket:")
        except FileNotFoundError:
            pass
    return n


def word(hexrec, off):
    return struct.unpack_from("=i", bytes.fromhex(hexrec), off)[0]


class Edge:
    def __init__(self, console):
        self.c = console
        self.v = console.voipd

    def mark(self):
        return len(self.c.records()), len(self.v.text())

    def since(self, mark):
        return self.c.records()[mark[0]:], self.v.text()[mark[1]:]

    def wait_line(self, mark, needle, timeout=5.0):
        end = time.monotonic() + timeout
        while needle not in self.v.text()[mark[1]:]:
            assert time.monotonic() < end, f"no {needle!r}:\n{self.v.text()[mark[1]:][-3000:]}"
            time.sleep(0.02)

    def wait_record(self, mark, pred, what, timeout=5.0):
        end = time.monotonic() + timeout
        while True:
            got = [r for r in self.c.records()[mark[0]:] if pred(r)]
            if got:
                return got
            assert time.monotonic() < end, f"no {what} in the driver record"
            time.sleep(0.02)

    def ioctls(self, records, dev, n):
        return [r for r in records if r["dev"] == dev and r["op"] == "ioctl" and r.get("n") == n]

    def start_stream(self, addr, port):
        m = self.mark()
        self.v.send(stream_start(addr, port))
        peer = "%d.%d.%d.%d:%d" % (*addr, port)
        return self.wait_record(m, lambda r: r["dev"] == "ept" and r.get("n") == EPT_MODIFY and
                                r.get("rtp_peer") == peer, f"active modify to {peer}")[-1]

    def stop_stream(self, timeout=5.0):
        """Stops the stream: the inactive modify, then both sockets closed (after the modify, which the
        driver needs before they go)."""
        m = self.mark()
        self.v.send(STREAM_STOP)
        self.wait_record(m, lambda r: r["dev"] == "ept" and r.get("n") == EPT_MODIFY and
                         word(r["ref"], STREAM_MODE) == 3, "inactive modify")
        end = time.monotonic() + timeout
        while {8004, 8005} & {p for p, _ in udp_ports()}:
            assert time.monotonic() < end, f"the stream's sockets still open: {udp_ports()}"
            time.sleep(0.02)

    def call_state(self):
        m = self.mark()
        self.c.cmd("SS")
        self.wait_line(m, "<REG>gRegAppErrCount")
        return self.v.text()[m[1]:].split("g_pCallInfo[0].state : ")[1][:2]

    def wait_call_state(self, want, timeout=5.0):
        """The call record's state once it is `want`: a stream stop sets it last, after its sockets."""
        end = time.monotonic() + timeout
        while (state := self.call_state()) != want:
            assert time.monotonic() < end, f"call state {state}, not {want}"
            time.sleep(0.05)
        return state

    def mmi_ids(self, timeout, until=None):
        """Ids of the messages to the MMI within `timeout` s, or up to the first `until`."""
        ids, end = [], time.monotonic() + timeout
        while time.monotonic() < end and (until is None or until not in ids):
            try:
                data, _ = self.v.mmiq.receive(block=False)
                ids.append(struct.unpack_from("=I", data, 0)[0])
            except sysv_ipc.BusyError:
                time.sleep(0.02)
        return ids


def test_loopback_test_beside_a_running_stream_a_failed_start_and_a_stream_stop(console):
    e = Edge(console.start(mode="PA_MODE"))
    pid = e.v.proc.pid
    idle_sockets = sockets_of(pid)

    # PA mode: a stream runs while the call record is idle; the loopback test does not take it.
    e.start_stream((127, 0, 0, 1), 4000)
    m = e.mark()
    e.v.send(LOOPBACK_START)
    e.wait_line(m, "Phone Test Fail.. (menu : 01, submenu 01)")
    records, text = e.since(m)
    assert e.ioctls(records, "ept", EPT_MODIFY) == [] and e.ioctls(records, "ept", 18) == []
    assert (8004, "127.0.0.1:4000") in udp_ports()
    assert "Phone Test Start" not in text
    # The stream stop closes both sockets.
    e.stop_stream()
    assert sockets_of(pid) == idle_sockets

    # With its RTP port taken the loopback start fails, is reported as failed and leaves nothing.
    holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    holder.bind(("0.0.0.0", 8004))
    try:
        m = e.mark()
        e.v.send(LOOPBACK_START)
        e.wait_line(m, "Phone Test Fail.. (menu : 01, submenu 01)")
        assert "RTP_udp_open Error" in e.since(m)[1]
        assert "Phone Test Start" not in e.since(m)[1]
    finally:
        holder.close()
    assert e.call_state() == "00"
    m = e.mark()
    e.v.send(KEY_LEVEL_4)  # its preview key tone is not held back by a test that did not start
    e.wait_record(m, lambda r: r["dev"] == "ringer" and r.get("n") == RING_PLAY, "key tone playout")

    # A plain stream stop ends the test: the next stream goes to its own peer, the call record is idle.
    m = e.mark()
    e.v.send(LOOPBACK_START)
    e.wait_line(m, "Phone Test Start (menu : 01, submenu 01)")
    assert (8004, "127.0.0.1:8004") in udp_ports()
    e.stop_stream()
    e.wait_call_state("00")
    mod = e.start_stream((127, 0, 0, 9), 4000)
    assert mod["rtcp_peer"] == "127.0.0.9:4001"
    assert (8004, "127.0.0.9:4000") in udp_ports()
    e.stop_stream()


def test_second_start_up_keeps_the_stream_its_sockets_and_levels(console):
    e = Edge(console.start(mode="PA_MODE"))
    pid = e.v.proc.pid
    idle_sockets = sockets_of(pid)
    m = e.mark()
    e.v.send(KEY_LEVEL_4)
    e.wait_record(m, lambda r: r["dev"] == "ringer" and r.get("n") == RING_PLAY, "key tone preview")
    status = console.cmd("EPT status")
    e.start_stream((127, 0, 0, 1), 4000)
    m = e.mark()
    assert console.cmd("EPT on") == ["4 EndPoint Start up... ^^)v  "]
    records, _ = e.since(m)
    assert e.ioctls(records, "ept", EPT_CREATE) == []
    assert [r for r in records if r["dev"] == "ringer" and r["op"] == "open"] == []
    after = console.cmd("EPT status")
    # The levels stay as the MMI set them.
    assert [l for l in after if "volumeParam" in l] == [l for l in status if "volumeParam" in l]
    assert "4 <EPT>volumeParam.keyTone.keytoneVolume : -9 dB" in after
    # The call's sockets are still the ones the stream stop closes.
    e.stop_stream()
    assert sockets_of(pid) == idle_sockets
    # And the stream carries the next call.
    e.start_stream((127, 0, 0, 1), 4002)
    e.stop_stream()


def test_peer_ports_without_room_for_rtcp_are_refused(console):
    e = Edge(console.start(mode="PA_MODE"))
    for port in (0, 65535):
        m = e.mark()
        e.v.send(stream_start((127, 0, 0, 1), port))
        e.wait_line(m, "rtpStart peer port out of range (port : %d)" % port)
        records, _ = e.since(m)
        assert e.ioctls(records, "ept", EPT_MODIFY) == []
        assert not {8004, 8005} & {p for p, _ in udp_ports()}
    mod = e.start_stream((127, 0, 0, 1), 65534)
    assert mod["rtcp_peer"] == "127.0.0.1:65535"
    e.stop_stream()


def test_registration_state_lines_before_the_start_message(console):
    e = Edge(console.start(start_message=False))
    m = e.mark()
    console.cmd("SS")
    e.wait_line(m, "<REG>gRegAppErrCount : 00")
    lines = console.task_lines(e.since(m)[1])
    assert "<REG>g_pAppReg->eState : 00" in lines
    assert "<REG>0x00:IDLE, 0x01:TERMINATED, 0x02:REGISTERING, 0x05:REGISTERED, 0x06:FAILED)" in lines


def test_play_once_playouts_end_and_the_call_thread_follows(console):
    e = Edge(console.start())
    e.mmi_ids(0.3)  # what start-up and registration sent
    m = e.mark()
    e.v.send(KEY_LEVEL_4)
    e.wait_line(m, "SET EPTPOW_ONLY_DIGITAL after keyTone Generation")
    # A key tone ends: the idle gains are muted (receive gain -63) and the sleep decision runs.
    m = e.mark()
    e.v.send(request(0x800E, bytes([5, 1])))
    e.wait_line(m, "SET EPTPOW_ONLY_DIGITAL after keyTone Generation")
    records, _ = e.since(m)
    play = e.ioctls(records, "ringer", RING_PLAY)[0]
    mute = [r for r in e.ioctls(records, "ept", EPT_SETPARM) if word(r["rec"], 4) == 1 and word(r["ref"], 0) == -63]
    assert mute and mute[0]["seq"] > play["seq"]
    # Start music, then end music (0x8018 with the whole word 0xFEFF): each end reaches the MMI as 0x900C
    # and is followed by the sleep decision.
    for msg in (request(0x802B), request(0x8018, struct.pack("=I", 0xFEFF))):
        m = e.mark()
        e.v.send(msg)
        e.wait_record(m, lambda r: r["dev"] == "ringer" and r.get("n") == RING_PLAY, "music playout")
        assert SM_END_IND in e.mmi_ids(5.0, until=SM_END_IND)
        e.wait_line(m, "SET EPTPOW_ONLY_DIGITAL after keyTone Generation")
    # A word that only ends in 0xFEFF asks for sleep, not for end music.
    m = e.mark()
    e.v.send(request(0x8018, struct.pack("=I", 0x1FEFF)))
    e.wait_line(m, "SET EPTPOW_ONLY_DIGITAL after keyTone Generation")
    assert e.ioctls(e.since(m)[0], "ringer", RING_PLAY) == []
    assert SM_END_IND not in e.mmi_ids(0.3)
