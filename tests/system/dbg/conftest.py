"""Fixtures of the debug console tests: voipd on the driver simulator with its record on, a registrar
stand-in on 127.0.0.1:5060 that records every request (answering REGISTER with 200 when told to), and
tools/dbgcon as the console."""
import pathlib
import re
import socket
import subprocess
import sys
import threading
import time

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "reg"))
import devsim_trace  # noqa: E402
import regsys  # noqa: E402


class Registrar:
    """UDP on 127.0.0.1:5060; keeps (time, method, Call-ID, CSeq) of each request."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 5060))
        self.sock.settimeout(0.1)
        self.requests = []
        self.answer = False
        self.lock = threading.Lock()
        self.stopped = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopped:
            try:
                data, peer = self.sock.recvfrom(65535)
            except socket.timeout:
                continue
            text = data.decode(errors="replace")
            head = text.split("\r\n\r\n", 1)[0].split("\r\n")
            method = head[0].split(" ", 1)[0]
            fields = {}
            for h in head[1:]:
                name, _, value = h.partition(":")
                fields.setdefault(name.strip().lower(), value.strip())
            with self.lock:
                self.requests.append((time.monotonic(), method, fields.get("call-id", fields.get("i", "")),
                                      fields.get("cseq", "")))
            if self.answer and method == "REGISTER":
                keep = ("via", "from", "to", "call-id", "cseq")
                lines = ["SIP/2.0 200 OK"] + [h for h in head[1:] if h.split(":")[0].strip().lower() in keep]
                contact = fields.get("contact", "")
                lines += [f"Contact: {contact};expires=3600", "Expires: 3600", "Content-Length: 0"]
                self.sock.sendto(("\r\n".join(lines) + "\r\n\r\n").encode(), peer)

    def taken(self):
        with self.lock:
            return list(self.requests)

    def wait(self, pred, timeout, what):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            got = [r for r in self.taken() if pred(r)]
            if got:
                return got
            time.sleep(0.02)
        raise AssertionError(f"no {what} within {timeout} s: {self.taken()}")

    def stop(self):
        self.stopped = True
        self.thread.join()
        self.sock.close()


class Console:
    """voipd as the debug console sees it: command replies, the task's own lines, the driver record."""

    def __init__(self, build_dir, run_dir):
        self.voipd = regsys.Voipd(build_dir, run_dir)
        self.trace = pathlib.Path(run_dir) / "devsim.jsonl"
        self.tool = str(pathlib.Path(build_dir) / "tools" / "dbgcon" / "dbgcon")

    def start(self, mode="SIP_MODE", phone_ip=None, start_message=True):
        """Starts voipd in the registration mode `mode`, sends the start message (the telephone's own
        address `phone_ip` when given) and waits until module 18 is registered."""
        v = self.voipd
        for key in (regsys.REQ_KEY, regsys.MMI_KEY):
            regsys.voipd_run.remove_queue(key)
        v.inq = regsys.sysv_ipc.MessageQueue(regsys.REQ_KEY, regsys.sysv_ipc.IPC_CREAT, 0o666, max_message_size=8192)
        v.mmiq = regsys.sysv_ipc.MessageQueue(regsys.MMI_KEY, regsys.sysv_ipc.IPC_CREAT, 0o666)
        v.out = open(v.out_path, "wb")
        v.proc = regsys.voipd_run.launch(v.build_dir, v.run_dir, v.root, v.out,
                                         dict(SYSTEM_MODEL="WIFI-PHONE", REG_MODE=mode))
        v.wait_line("Queue Init Succeed..  ^^)v   (1 ->")
        if start_message:
            m = bytearray(regsys.start_message())
            if phone_ip:
                m[12:16] = bytes(phone_ip)
            v.send(bytes(m))
            v.wait_line("SIP Stack Init Start")
        end = time.monotonic() + 5
        while b"18 SIP  active=1" not in self.dbgcon("show").stdout:
            assert time.monotonic() < end, "module 18 not registered"
            time.sleep(0.05)
        return self

    def dbgcon(self, *args):
        env = regsys.voipd_run.tool_env(VOIP_ROOT=str(self.voipd.root))
        return subprocess.run([self.tool, *args], cwd=self.voipd.run_dir, env=env, capture_output=True, timeout=15)

    def cmd(self, line):
        """Runs one command line; returns the reply lines (each "level text", the bell shown as \\a)."""
        r = self.dbgcon("cmd", "18", line)
        assert r.returncode == 0, r.stderr
        out = r.stdout.decode()
        lines = []
        for raw in out.split("\n")[:-1]:
            bell = raw.startswith("\a")
            m = re.fullmatch(r"\[ DBG:(\d)\] (.*)", raw[1:] if bell else raw, re.S)
            assert m, f"not a module-1 line: {raw!r} in {out!r}"
            lines.append(("\a" if bell else "") + m.group(1) + " " + m.group(2))
        assert out.endswith("\n") or out == "" or out.endswith("\a"), out
        if out.endswith("\a"):
            lines.append("\a")
        return lines

    def records(self):
        return devsim_trace.records(self.trace)

    def output(self):
        return self.voipd.text()

    def task_lines(self, text):
        """The task's module-18 lines in a piece of its output."""
        return re.findall(r"^\[SIP :\d\] (.*)$", text, re.M)


@pytest.fixture
def registrar():
    r = Registrar()
    yield r
    r.stop()


@pytest.fixture
def console(build_dir, tmp_path, monkeypatch):
    monkeypatch.setenv("VOIP_DEVSIM_TRACE", str(tmp_path / "devsim.jsonl"))
    c = Console(build_dir, tmp_path)
    yield c
    c.voipd.stop()
