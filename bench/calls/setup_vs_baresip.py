#!/usr/bin/python3
"""Call set-up latency of voipd beside baresip in one run, calls interleaved:

- dial to INVITE: the MMI's dial (0x8001) put on voipd's queue, against baresip's console command
  `/dial` sent to its UDP console, each to its INVITE arriving at the far end's socket;
- 200 OK to the call being up: the far end's 200 sent, to 0x9003 arriving on the MMI's queue, against
  baresip's CALL_ESTABLISHED event arriving on its TCP control socket.

This process plays every peer, and takes every time stamp on one clock (CLOCK_MONOTONIC): the MMI (voipd's
queues, read by a thread blocked in msgrcv), baresip's console and control socket, and the far end on
127.0.0.1:5060, which is also voipd's registrar and proxy (it answers REGISTER and BYE with 200, and every
INVITE with 180, then with 200 and an SDP answer once the caller has reported the 180: at once, and in a
second call 0.1 s later). Each call is hung up by its caller and has ended (0x9004 and the registration
refreshed after it; CALL_CLOSED) before the next. voipd's log lines are switched off while it is measured.
The last line gives this process's own share of each figure: a datagram and a System V message from its
send to the receiving thread's time stamp. Run inside private namespaces:

    tests/system/in_namespace.sh /usr/bin/python3 bench/calls/setup_vs_baresip.py BUILD_DIR [ROUNDS]
"""
import json
import math
import pathlib
import queue
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import sysv_ipc

SRC = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SRC / "tests" / "system"))  # voipd_run, the shared launcher
sys.path.insert(0, str(SRC / "tests" / "system" / "reg"))
sys.path.insert(0, str(SRC / "tests" / "system" / "calls"))
import callsys  # noqa: E402
import regsys  # noqa: E402

FAR = ("127.0.0.1", 5060)          # registrar, proxy and called party
RTP_SINK = ("127.0.0.1", 40000)    # where the answer sends the callers' RTP: bound, never read
BARESIP_IP = callsys.BARESIP_IP
CONSOLE = (BARESIP_IP, 5555)
CONTROL = (BARESIP_IP, 4444)
DIAL, HANGUP = 0x8001, 0x8004
ALERT, ANSWERED, COMPLETE, REG_RESULT = 0x9002, 0x9003, 0x9004, 0x9007
# The far end's 200 follows the caller's report of the 180 at once (an answering machine), or after a pause
# longer than voipd's stack thread's 50 ms pause after each turn (a person answering).
ANSWER_AFTER = (0.0, 0.1)
SDP_ANSWER = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
              f"m=audio {RTP_SINK[1]} RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n")


def now():
    return time.monotonic_ns()


def pump(source, into):
    """Thread body: each item `source()` gives, with its arrival time, into the queue; ends with the
    source (its queue removed, its socket closed)."""
    try:
        while True:
            item = source()
            into.put((now(), item))
    except (OSError, sysv_ipc.Error, ValueError, StopIteration):
        pass


def start_thread(source, into):
    threading.Thread(target=pump, args=(source, into), daemon=True).start()


def take(q, match, timeout=5.0, what=""):
    """The first item of `q` for which match(item) holds, as (time, item); earlier ones are dropped."""
    end = time.monotonic() + timeout
    while True:
        left = end - time.monotonic()
        if left <= 0:
            raise AssertionError(f"nothing matched within {timeout} s: {what}")
        try:
            t, item = q.get(timeout=left)
        except queue.Empty:
            continue
        if match(item):
            return t, item


# ---- The far end: registrar, proxy and called party on one socket ----

def header(msg, name):
    m = re.search(rf"^{name}:[ \t]*(.*?)\r$", msg, re.M | re.I)
    return m.group(1) if m else ""


def first_line(msg):
    return msg.split("\r\n", 1)[0]


def response(req, code, reason, extra="", body=""):
    """A response to `req`: its Vias, From, Call-ID and CSeq, its To with our tag."""
    vias = "".join(f"{line}\r\n" for line in req.split("\r\n") if line.lower().startswith("via:"))
    to = header(req, "To")
    if ";tag=" not in to:
        to += ";tag=far" + header(req, "CSeq").split()[0]
    ctype = "Content-Type: application/sdp\r\n" if body else ""
    return (f"SIP/2.0 {code} {reason}\r\n{vias}From: {header(req, 'From')}\r\nTo: {to}\r\n"
            f"Call-ID: {header(req, 'Call-ID')}\r\nCSeq: {header(req, 'CSeq')}\r\n{extra}{ctype}"
            f"Content-Length: {len(body)}\r\n\r\n{body}").encode()


class FarEnd:
    """Answers REGISTER and BYE by itself; hands every datagram, with its arrival time, to the caller."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(FAR)
        self.got = queue.Queue()
        start_thread(self.receive, self.got)

    def receive(self):
        data, addr = self.sock.recvfrom(65536)
        msg = data.decode(errors="replace")
        method = first_line(msg).split(" ", 1)[0]
        if method == "REGISTER":
            contact = header(msg, "Contact")
            self.sock.sendto(response(msg, 200, "OK", f"Contact: {contact};expires=3600\r\nExpires: 3600\r\n"), addr)
        elif method == "BYE":
            self.sock.sendto(response(msg, 200, "OK"), addr)
        return msg, addr

    def request(self, method, what):
        return take(self.got, lambda m: first_line(m[0]).startswith(method + " "), what=what)

    def answer(self, invite, addr, code, reason, extra="", body=""):
        """Sends the response; the time just before it left."""
        data = response(invite, code, reason, f"Contact: <sip:2002@{FAR[0]}:{FAR[1]}>\r\n{extra}", body)
        t = now()
        self.sock.sendto(data, addr)
        return t


# ---- The callers ----

class Voipd:
    """voipd registered with the far end; its MMI queue read by a thread blocked in msgrcv."""

    def __init__(self, build, run):
        self.v = regsys.Voipd(build, run)
        self.v.start(auth="2001", tel="2001")
        self.mmi = queue.Queue()
        start_thread(lambda: callsys.mmi_id(self.v.mmiq.receive()[0]), self.mmi)
        take(self.mmi, lambda i: i == REG_RESULT, timeout=10, what="voipd's registration")
        subprocess.run([str(build / "tools" / "dbgcon" / "dbgcon"), "mask", "0"], check=True,
                       stdout=subprocess.DEVNULL)  # its log lines off while measured

    def request(self, msg_id, payload):
        m = callsys.request(msg_id, payload)
        t = now()
        self.v.send(m)
        return t

    def dial(self):
        return self.request(DIAL, b"2002")

    def wait(self, msg_id, what):
        return take(self.mmi, lambda i: i == msg_id, what=f"voipd: {what}")[0]

    def ringing(self):
        self.wait(ALERT, "0x9002 after the 180")

    def up(self):
        return self.wait(ANSWERED, "0x9003 after the 200")

    def hang_up(self):
        self.request(HANGUP, struct.pack(regsys.ORDER + "I", 1))
        self.wait(COMPLETE, "0x9004 after the hang-up")
        self.wait(REG_RESULT, "the registration refreshed after the call")

    def stop(self):
        self.v.stop()


def netstrings(sock):
    """Messages of a netstring stream ("LEN:DATA,")."""
    buf = b""
    while True:
        while b":" not in buf or len(buf) < buf.index(b":") + int(buf[:buf.index(b":")]) + 2:
            chunk = sock.recv(65536)
            if not chunk:
                return
            buf += chunk
        n = buf.index(b":")
        size = int(buf[:n])
        yield buf[n + 1:n + 1 + size]
        buf = buf[n + 2 + size:]


class Baresip(callsys.Baresip):
    """baresip (no registration, no traces) with its UDP console for commands and its TCP control socket
    for events; a thread reads the events."""

    def __init__(self, run):
        subprocess.run(["ip", "addr", "replace", f"{BARESIP_IP}/32", "dev", "lo"], check=True)
        conf = run / "baresip"
        conf.mkdir()
        (conf / "config").write_text(
            f"poll_method\tpoll\nsip_listen\t{BARESIP_IP}:5060\n"
            "audio_player\taubridge,nil\naudio_source\taubridge,nil\naudio_alert\taubridge,nil\n"
            "module_path\t/usr/lib/baresip/modules\n"
            "module\tcons.so\nmodule\tctrl_tcp.so\nmodule\tg711.so\nmodule\taubridge.so\n"
            "module_app\taccount.so\nmodule_app\tmenu.so\n"
            f"cons_listen\t{CONSOLE[0]}:{CONSOLE[1]}\nctrl_tcp_listen\t{CONTROL[0]}:{CONTROL[1]}\n"
            "rtp_ports\t20000-20100\n")
        (conf / "accounts").write_text("<sip:3000@127.0.0.1>;regint=0;audio_codecs=PCMU\n")
        self.log = open(run / "baresip.log", "wb")
        self.proc = subprocess.Popen(["baresip", "-4", "-n", BARESIP_IP, "-f", str(conf)], stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        end = time.monotonic() + 10
        while True:
            try:
                self.ctl = socket.create_connection(CONTROL)
                break
            except OSError:
                assert self.proc.poll() is None and time.monotonic() < end, "baresip did not come up"
                time.sleep(0.1)
        self.events = queue.Queue()
        stream = netstrings(self.ctl)
        start_thread(lambda: json.loads(next(stream)).get("type", ""), self.events)
        self.console = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)

    def command(self, text):
        data = (text + "\n").encode()
        t = now()
        self.console.sendto(data, CONSOLE)
        return t

    def dial(self):
        return self.command(f"/dial sip:2002@{FAR[0]}")

    def wait(self, event):
        return take(self.events, lambda e: e == event, what=f"baresip: {event}")[0]

    def ringing(self):
        self.wait("CALL_RINGING")

    def up(self):
        return self.wait("CALL_ESTABLISHED")

    def hang_up(self):
        self.command("/hangup")
        self.wait("CALL_CLOSED")

    def stop(self):
        self.ctl.close()
        super().stop()


def call(far, caller, answer_after):
    """One call, its 200 sent `answer_after` s after the caller reported the 180: (dial to INVITE, 200
    sent to the caller's report that the call is up), in ns."""
    t_dial = caller.dial()
    t_invite, (invite, addr) = far.request("INVITE", "the INVITE")
    far.answer(invite, addr, 180, "Ringing")
    caller.ringing()
    time.sleep(answer_after)
    t_ok = far.answer(invite, addr, 200, "OK", body=SDP_ANSWER)
    t_up = caller.up()
    far.request("ACK", "the ACK of the 200")
    caller.hang_up()
    return t_invite - t_dial, t_up - t_ok


def harness_floor(far, n):
    """This process's own share: a datagram to the far end's socket, and a message on a System V queue
    read by a blocked thread, each from send to time stamp (ns)."""
    q = sysv_ipc.MessageQueue(None, sysv_ipc.IPC_CREX)
    got = queue.Queue()
    start_thread(lambda: q.receive()[0], got)
    udp, sysv = [], []
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for _ in range(n):
            t = now()
            s.sendto(b"OPTIONS floor", FAR)
            udp.append(far.request("OPTIONS", "the floor datagram")[0] - t)
            t = now()
            q.send(b"floor")
            sysv.append(take(got, lambda m: True, what="the floor message")[0] - t)
    q.remove()
    return udp, sysv


def stats(ns):
    """(median, p90) in microseconds; p90 by nearest rank."""
    s = sorted(ns)
    mid = len(s) // 2
    median = s[mid] if len(s) % 2 else (s[mid - 1] + s[mid]) / 2
    return median / 1e3, s[math.ceil(0.9 * len(s)) - 1] / 1e3


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    run = pathlib.Path(tempfile.mkdtemp(prefix="call-bench."))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sink:
        sink.bind(RTP_SINK)
        far = FarEnd()
        voipd = bare = None
        try:
            voipd = Voipd(build, run)
            bare = Baresip(run)
            callers = dict(voipd=voipd, baresip=bare)
            got = {(name, after): [] for name in callers for after in ANSWER_AFTER}
            for i in range(rounds + 1):           # the first round warms up, uncounted
                for name, caller in callers.items():
                    for after in ANSWER_AFTER:
                        figures = call(far, caller, after)
                        if i:
                            got[name, after].append(figures)
            udp, sysv = harness_floor(far, rounds)
        finally:
            for c in (bare, voipd):
                if c:
                    c.stop()
    print(f"{rounds} rounds, each one call of voipd, then of baresip, for each answer delay, after one uncounted "
          "round;\nmicroseconds, median / p90")
    print(f"{'':36}{'voipd':>18}{'baresip':>18}{'ratio (median)':>16}")

    def row(label, k, keys):
        v = stats([f[k] for key in keys for f in got["voipd", key]])
        b = stats([f[k] for key in keys for f in got["baresip", key]])
        print(f"{label:36}{v[0]:9.0f} /{v[1]:7.0f}{b[0]:9.0f} /{b[1]:7.0f}{v[0] / b[0]:16.2f}")
    row("dial to INVITE (every call)", 0, ANSWER_AFTER)
    for after in ANSWER_AFTER:
        row(f"200 OK {after * 1e3:.0f} ms after ringing, to up", 1, [after])
    u, s = stats(udp), stats(sysv)
    print(f"this process's own share: datagram {u[0]:.0f} / {u[1]:.0f}, System V message {s[0]:.0f} / {s[1]:.0f}")


if __name__ == "__main__":
    main()
