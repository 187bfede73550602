"""Call system tests: voipd registered with Kamailio (registrar and proxy), baresip as the far end, both
on the test's own loopback. Baresip runs from its own configuration folder and takes console commands
over UDP."""
import pathlib
import signal
import socket
import struct
import subprocess
import time

import sysv_ipc

import regsys

BARESIP_IP = "127.0.0.3"
CONSOLE_PORT = 5555
ORDER = regsys.ORDER


class Baresip:
    """baresip registered as `user` with the proxy on 127.0.0.1; auto-answer unless told otherwise."""

    def __init__(self, run_dir, user="2002", password="7315", answer="auto"):
        # baresip takes its address from the interface: give loopback its own one for it.
        subprocess.run(["ip", "addr", "replace", f"{BARESIP_IP}/32", "dev", "lo"], check=True)
        self.dir = pathlib.Path(run_dir) / "baresip"
        self.dir.mkdir(exist_ok=True)
        (self.dir / "config").write_text(
            "poll_method\tpoll\n"
            f"sip_listen\t{BARESIP_IP}:5060\n"
            "audio_player\taubridge,nil\n"
            "audio_source\taubridge,nil\n"
            "audio_alert\taubridge,nil\n"
            "module_path\t/usr/lib/baresip/modules\n"
            "module\tcons.so\nmodule\tg711.so\nmodule\taubridge.so\n"
            "module_app\taccount.so\nmodule_app\tmenu.so\n"
            f"cons_listen\t{BARESIP_IP}:{CONSOLE_PORT}\n"
            "rtp_ports\t20000-20100\n")
        (self.dir / "accounts").write_text(
            f"<sip:{user}@127.0.0.1>;auth_pass={password};answermode={answer};regint=600;"
            "audio_codecs=PCMU\n")
        self.log_path = pathlib.Path(run_dir) / "baresip.log"
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(["baresip", "-4", "-n", BARESIP_IP, "-f", str(self.dir), "-s", "-v"], stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        # A command sent before the console listens would be lost.
        regsys.wait_listening(self.proc, BARESIP_IP, CONSOLE_PORT)

    def text(self):
        return self.log_path.read_bytes().decode(errors="replace")

    def wait_line(self, needle, timeout=10.0):
        end = time.monotonic() + timeout
        while needle not in self.text():
            assert self.proc.poll() is None, self.text()[-3000:]
            assert time.monotonic() < end, f"baresip: no {needle!r}:\n{self.text()[-3000:]}"
            time.sleep(0.05)

    def command(self, text):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.sendto((text + "\n").encode(), (BARESIP_IP, CONSOLE_PORT))

    def stop(self):
        end_process(self.proc, signal.SIGTERM, 5)
        self.log.close()


SIPP_IP = "127.0.0.4"


def sipp_run(run_dir, scenario, args=(), drive=lambda: None, timeout="20s"):
    """Plays `scenario` once with SIPp on SIPP_IP:5060 (messages traced into `run_dir`) while `drive` plays
    the MMI; SIPp still running 30 s later is killed. Returns SIPp's exit status and its error log."""
    sipp = subprocess.Popen(["sipp", *args, "-sf", str(scenario), "-i", SIPP_IP, "-p", "5060", "-m", "1", "-nostdin",
                             "-trace_err", "-trace_msg", "-timeout", timeout],
                            cwd=run_dir, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    try:
        regsys.wait_listening(sipp, SIPP_IP, 5060)
        drive()
        rc = sipp.wait(timeout=30)
    finally:
        if sipp.poll() is None:
            sipp.kill()
            sipp.wait()
    return rc, "".join(p.read_text(errors="replace") for p in pathlib.Path(run_dir).glob("*errors.log"))


def end_process(proc, sig, timeout):
    """Ends a started process with `sig`, or kills it when it has not ended within `timeout` s."""
    if proc.poll() is None:
        proc.send_signal(sig)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def mmi_id(data):
    return struct.unpack_from(ORDER + "I", data, 0)[0]


def mmi_messages(voipd, timeout, until=None):
    """Messages to the MMI within `timeout` s (until one with id `until` came), as (id, bytes). The
    registration reports (0x9007, also after every call) are left out."""
    got = []
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            data, _ = voipd.mmiq.receive(block=False)
        except sysv_ipc.BusyError:
            time.sleep(0.01)
            continue
        if mmi_id(data) == 0x9007:
            continue
        got.append((mmi_id(data), data))
        if until is not None and got[-1][0] == until:
            break
    return got


def request(msg_id, payload=b""):
    m = bytearray(88)
    struct.pack_into(ORDER + "I", m, 0, msg_id)
    m[12:12 + len(payload)] = payload
    return bytes(m)
