# Helpers of the log service's system tests: the probe process, dbgcon, the shared segment and queue
# read from byte offsets, and a syslog catcher on a private /dev/log.
import os
import socket
import struct
import subprocess
import threading
import time

import sysv_ipc

import voipd_run

KEY = 0x5101
SHM_SIZE = 539584
MODULE_BASE, MODULE_SIZE = 12, 452
RING_CTRL = 14876

OPT_COLOR, OPT_TIME, OPT_FUNC, OPT_FILE = 0x100, 0x200, 0x400, 0x800
OPT_RING, OPT_CONSOLE = 0x1000, 0x4000
LEVELS = 0x1F


def wait_for(pred, timeout=5.0, step=0.02):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = pred()
        if value:
            return value
        time.sleep(step)
    return pred()


class Segment:
    """The control segment, read and written by byte offset."""

    def __init__(self):
        self.shm = sysv_ipc.SharedMemory(KEY)
        assert self.shm.size == SHM_SIZE

    def word(self, off):
        return struct.unpack("=i", self.shm.read(4, off))[0]

    def set_word(self, off, value):
        self.shm.write(struct.pack("=i", value), off)

    def module(self, m):
        base = MODULE_BASE + m * MODULE_SIZE
        raw = self.shm.read(48, base)
        mid, active = struct.unpack_from("=ii", raw, 0)
        tag = raw[8:13]
        tag_color, = struct.unpack_from("=i", raw, 16)
        levels = struct.unpack_from("=5i", raw, 20)
        cmd, exitp = struct.unpack_from("=II", raw, 40)
        owner = self.word(base + 448)
        return dict(id=mid, active=active, tag=tag, tag_color=tag_color, level_color=levels, cmd=cmd, exit=exitp,
                    owner=owner)

    def ring(self):
        return struct.unpack("=5i", self.shm.read(20, RING_CTRL))

    def be_console(self, owner=1):
        base = MODULE_BASE + 1 * MODULE_SIZE
        self.set_word(base + 4, 1)
        self.set_word(base + 448, owner)


class DebugQueue:
    def __init__(self):
        self.q = sysv_ipc.MessageQueue(KEY)

    def send(self, mtype, dest, src, kind, text=b"", length=None):
        body = text + b"\0" if text is not None else b""
        if length is None:
            length = len(body)
        self.q.send(struct.pack("=4i", dest, src, kind, length) + body, type=mtype)

    def receive(self, mtype, timeout=3.0):
        """(type, dest, src, kind, len, text bytes, raw size) or None."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                raw, t = self.q.receive(block=False, type=mtype)
            except sysv_ipc.BusyError:
                time.sleep(0.01)
                continue
            dest, src, kind, length = struct.unpack_from("=4i", raw, 0)
            return (t, dest, src, kind, length, raw[16:], len(raw))
        return None


class Probe:
    """A logprobe process with its standard output collected."""

    def __init__(self, build_dir, env, cwd, module, tag, *extra):
        self.proc = subprocess.Popen([str(build_dir / "tools/logprobe/logprobe"), str(module), tag, *extra], env=env,
                                     cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.out = b""
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        assert wait_for(lambda: b"ready\n" in self.output()), self.output()

    def _read(self):
        while True:
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                return
            with self._lock:
                self.out += chunk

    def output(self):
        with self._lock:
            return self.out

    def wait_end(self, timeout=10):
        rc = self.proc.wait(timeout=timeout)
        self._reader.join(timeout=5)
        return rc

    def stop(self):
        voipd_run.end(self.proc)


class Syslog:
    """Gives this namespace a /dev of its own with a /dev/log datagram socket; collects the lines."""

    def __init__(self, workdir):
        real = os.path.join(workdir, "realdev")
        os.makedirs(real, exist_ok=True)
        subprocess.run(["mount", "--rbind", "/dev", real], check=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=755", "tmpfs", "/dev"], check=True)
        for node in ("null", "zero", "random", "urandom", "full", "tty"):
            if os.path.exists(os.path.join(real, node)):
                open(os.path.join("/dev", node), "w").close()
                subprocess.run(["mount", "--bind", os.path.join(real, node), os.path.join("/dev", node)], check=True)
        for i, name in enumerate(("stdin", "stdout", "stderr")):
            os.symlink(f"/proc/self/fd/{i}", os.path.join("/dev", name))
        os.symlink("/proc/self/fd", "/dev/fd")
        self.lines = []
        self._lock = threading.Lock()
        self._bound = None
        self._bind()

    def _bind(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind("/dev/log")
        os.chmod("/dev/log", 0o666)
        threading.Thread(target=self._read, args=(self.sock,), daemon=True).start()

    def _read(self, sock):
        while True:
            try:
                data = sock.recv(65536)
            except OSError:
                return
            with self._lock:
                self.lines.append(data.decode(errors="replace"))

    def unbind(self):
        """No logger: /dev/log is gone until bind_later makes it again."""
        self.sock.shutdown(socket.SHUT_RDWR)
        self.sock.close()
        os.unlink("/dev/log")

    def bind_later(self, delay):
        def later():
            time.sleep(delay)
            self._bind()
        self._bound = threading.Thread(target=later, daemon=True)
        self._bound.start()

    def wait_bound(self):
        if self._bound is not None:
            self._bound.join()
            self._bound = None

    def take(self):
        with self._lock:
            lines, self.lines = self.lines, []
        return lines
