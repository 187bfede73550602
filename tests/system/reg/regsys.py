"""Registration system tests: voipd as the MMI drives it, Kamailio as the registrar, SIPp as a scripted
registrar, all inside the test's own namespaces. Queue records are encoded from byte offsets here."""
import os
import pathlib
import re
import signal
import socket
import struct
import subprocess
import time

import sysv_ipc

import voipd_run

REQ_KEY = 0xC419
MMI_KEY = 0xC41A
PHONE_IP = (127, 0, 0, 2)     # the telephone's own address; the registrar listens on 127.0.0.1
REGISTRAR = "127.0.0.1"
HERE = pathlib.Path(__file__).resolve().parent
ORDER = voipd_run.BYTE_ORDER  # the records' byte order: the host's, or the target's under emulation


def _text(buf, off, field, value):
    value = value.encode()
    assert len(value) <= field
    buf[off:off + len(value)] = value


def start_message(proxy=REGISTRAR, port=5060, auth="1212", password="7315", tel=""):
    """The 644-byte start message 0x800B (in the byte order of voipd's machine)."""
    m = bytearray(644)
    struct.pack_into(ORDER + "I", m, 0, 0x800B)
    m[12:16] = bytes(PHONE_IP)
    _text(m, 42, 30, proxy)
    struct.pack_into(ORDER + "H", m, 72, port)
    _text(m, 74, 4, auth)
    _text(m, 78, 4, password)
    _text(m, 492, 104, tel)
    return bytes(m)


def register_request(value):
    """0x8006: the MMI's register request (1 registers anew, 0 de-registers)."""
    m = bytearray(88)
    struct.pack_into(ORDER + "I", m, 0, 0x8006)
    struct.pack_into(ORDER + "I", m, 12, value)
    return bytes(m)


def parse_reg_ind(data):
    """0x9007: (result, own number, expiry, user, realm); None for another message."""
    if len(data) < 472 or struct.unpack_from(ORDER + "I", data, 0)[0] != 0x9007:
        return None

    def text(off, n):
        return data[off:off + n].split(b"\0")[0].decode()
    return dict(result=struct.unpack_from(ORDER + "I", data, 12)[0], tel=text(16, 44),
                expires=struct.unpack_from(ORDER + "I", data, 60)[0], user=text(68, 101), realm=text(169, 101))


def deregister(voipd, kam, timeout):
    """The MMI's de-registration: one REGISTER with Expires 0 (answered with Digest) removes the contact
    within `timeout` s, and nothing reaches the MMI. Returns how many REGISTERs Kamailio has seen."""
    n = len(kam.registers())
    voipd.send(register_request(0))
    end = time.monotonic() + timeout
    while kam.contacts() and time.monotonic() < end:
        time.sleep(0.1)
    assert kam.contacts() == []
    assert voipd.reg_results(timeout=2) == []
    dereg = kam.registers()[n:]
    assert [r[1] for r in dereg if r[2]] == ["0"], dereg
    return n + len(dereg)


def udp_bound(ip, port):
    """Whether a UDP socket of this network namespace is bound to `ip` (or to every address) on `port`,
    as the kernel lists them (its address words in the machine's byte order)."""
    for line in pathlib.Path("/proc/net/udp").read_text().splitlines()[1:]:
        addr, hexport = line.split()[1].split(":")
        if int(hexport, 16) == port and socket.inet_ntoa(struct.pack("=I", int(addr, 16))) in (ip, "0.0.0.0"):
            return True
    return False


def wait_listening(proc, ip, port, timeout=10.0):
    """Waits until the started program `proc` has bound its UDP socket `ip`:`port`."""
    end = time.monotonic() + timeout
    while not udp_bound(ip, port):
        assert proc.poll() is None, f"{proc.args[0]} ended ({proc.returncode}) before it listened on {ip}:{port}"
        assert time.monotonic() < end, f"{proc.args[0]} not listening on {ip}:{port} within {timeout} s"
        time.sleep(0.02)


def stopped_after(make):
    """Fixture body: yields a factory of `make`'s objects and stops each after the test."""
    started = []

    def build(**kw):
        obj = make(**kw)
        started.append(obj)
        return obj
    yield build
    for obj in started:
        obj.stop()


class Voipd:
    def __init__(self, build_dir, run_dir):
        self.build_dir = pathlib.Path(build_dir)
        self.run_dir = pathlib.Path(run_dir)
        self.root = self.run_dir / "root"
        self.root.mkdir(exist_ok=True)
        self.out_path = self.run_dir / "voipd.out"
        self.proc = None

    def launch(self, model="WIFI-PHONE"):
        """Starts voipd on fresh queues (which hold what is sent before it reads them) and waits until it
        runs; the start message is the caller's."""
        for key in (REQ_KEY, MMI_KEY):
            voipd_run.remove_queue(key)
        self.inq = sysv_ipc.MessageQueue(REQ_KEY, sysv_ipc.IPC_CREAT, 0o666, max_message_size=8192)
        self.mmiq = sysv_ipc.MessageQueue(MMI_KEY, sysv_ipc.IPC_CREAT, 0o666)
        self.out = open(self.out_path, "wb")
        self.proc = voipd_run.launch(self.build_dir, self.run_dir, self.root, self.out,
                                     dict(SYSTEM_MODEL=model, REG_MODE="SIP_MODE"))
        self.wait_line("sip_main_init")
        return self

    def start(self, model="WIFI-PHONE", **start_kw):
        self.launch(model)
        self.send(start_message(**start_kw))
        voipd_run.wait_threads(self.proc, self.text)
        return self

    def text(self):
        return self.out_path.read_bytes().decode(errors="replace")

    def wait_line(self, needle, timeout=5.0):
        end = time.monotonic() + timeout
        while needle not in self.text():
            if self.proc.poll() is not None:
                raise AssertionError(f"voipd ended before {needle!r}:\n{self.text()[-3000:]}")
            if time.monotonic() > end:
                raise AssertionError(f"no {needle!r} within {timeout} s:\n{self.text()[-3000:]}")
            time.sleep(0.02)

    def send(self, data):
        self.inq.send(data, block=False, type=1)

    def reg_results(self, timeout, count=1):
        """Registration results (0x9007) that reach the MMI within `timeout` s, until `count` came."""
        got = []
        end = time.monotonic() + timeout
        while len(got) < count and time.monotonic() < end:
            try:
                data, _ = self.mmiq.receive(block=False)
            except sysv_ipc.BusyError:
                time.sleep(0.01)
                continue
            ind = parse_reg_ind(data)
            if ind is not None:
                got.append(ind)
        return got

    def cpu_seconds(self):
        fields = pathlib.Path(f"/proc/{self.proc.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        voipd_run.stop_voipd_run(self.proc, self.out, (REQ_KEY, MMI_KEY))


class Kamailio:
    """Kamailio on 127.0.0.1 (port 5060 unless given) with the project's registrar configuration."""

    def __init__(self, run_dir, password="7315", no_auth=False, max_expires=None, port=5060, no_qop=False,
                 proxy=False, invite_auth=False):
        self.run_dir = pathlib.Path(run_dir)
        self.ctl = f"unix:{self.run_dir}/kamailio_ctl"
        self.log_path = self.run_dir / "kamailio.log"
        args = ["kamailio", "-f", str(HERE / "registrar.cfg"), "-l", f"udp:{REGISTRAR}:{port}", "-DD", "-E",
                "-P", str(self.run_dir / "kamailio.pid"), "-w", str(self.run_dir),
                "-A", f'REG_PASSWORD="{password}"', "-A", f'REG_CTL="{self.ctl}"']
        if no_auth:
            args += ["-A", "REG_NO_AUTH"]
        if no_qop:
            args += ["-A", "REG_NO_QOP"]
        if proxy:
            args += ["-A", "REG_PROXY"]
        if invite_auth:
            args += ["-A", "REG_INVITE_AUTH"]
        if max_expires:
            args += ["-A", f"REG_MAX_EXPIRES={max_expires}"]
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        end = time.monotonic() + 10
        while self.rpc("core.version") is None:
            assert self.proc.poll() is None, self.log_path.read_text()
            assert time.monotonic() < end, "kamailio did not come up"
            time.sleep(0.1)

    def rpc(self, *cmd):
        r = subprocess.run(["kamcmd", "-s", self.ctl, *cmd], capture_output=True, text=True)
        return r.stdout if r.returncode == 0 else None

    def contacts(self):
        return re.findall(r"Address: (sip:\S+)", self.rpc("ul.dump") or "")

    def registers(self, credentials=False):
        """REGISTER requests as Kamailio logged them: (from user, expires text, auth user), and with
        credentials=True the Authorization header text as fourth field."""
        text = self.log_path.read_text(errors="replace")
        found = re.findall(r"REGISTER from sip:([^@]*)@\S* to \S* expires (\S*) auth \[([^\]]*)\] "
                           r"credentials \[([^\]]*)\]", text)
        rows = [tuple("" if f == "<null>" else f for f in r) for r in found]
        return rows if credentials else [r[:3] for r in rows]

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.log.close()
