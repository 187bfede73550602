"""voipd in the test's own namespaces: started with the config stand-in on PATH, spoken to as the MMI.

The task's plain start-up lines ("sip_main_init", "REG_MODE = ...") are always on its standard output;
its log lines (module 18) are there while the log service prints them on the console."""
import pathlib
import time

import pytest
import sysv_ipc

import voipd_run
import wire


class Voipd:
    def __init__(self, build_dir, run_dir):
        self.build_dir = build_dir
        self.run_dir = run_dir
        self.root = run_dir / "root"
        self.root.mkdir()
        self.out_path = run_dir / "voipd.out"
        self.proc = None
        self.inq = None
        self.mmiq = None

    def start(self, config=None, with_config_cmd=True, queues_first=True, early=()):
        """Starts voipd. config: VOIP_CONFIG_* settings of the config stand-in (SYSTEM_MODEL, REG_MODE);
        early: messages put on the input queue before voipd starts."""
        for key in (wire.REQ_KEY, wire.MMI_KEY):
            voipd_run.remove_queue(key)
        if queues_first:  # the MMI normally runs first and owns the queues
            self.open_queues()
            for data in early:
                self.send(data)
        self.out = open(self.out_path, "wb")
        self.proc = voipd_run.launch(self.build_dir, self.run_dir, self.root, self.out, config, with_config_cmd)
        self.wait_line("sip_main_init")
        if not queues_first:
            self.wait_for(lambda: wire.queue_exists(wire.REQ_KEY) and wire.queue_exists(wire.MMI_KEY), "the queues")
            self.open_queues()
        return self

    def wait_for(self, ready, what, timeout=5.0):
        end = time.monotonic() + timeout
        while not ready():
            if self.proc.poll() is not None:
                raise AssertionError(f"voipd ended ({self.proc.returncode}) before {what}:\n{self.text()[-3000:]}")
            if time.monotonic() > end:
                raise AssertionError(f"no {what} within {timeout} s:\n{self.text()[-3000:]}")
            time.sleep(0.01)

    def wait_threads(self):
        """Waits until the call thread and the stack thread run."""
        voipd_run.wait_threads(self.proc, self.text)

    def open_queues(self):
        self.inq = sysv_ipc.MessageQueue(wire.REQ_KEY, sysv_ipc.IPC_CREAT, 0o666, max_message_size=8192)
        self.mmiq = sysv_ipc.MessageQueue(wire.MMI_KEY, sysv_ipc.IPC_CREAT, 0o666)

    def text(self):
        return self.out_path.read_bytes().decode(errors="replace")

    def wait_line(self, needle, timeout=5.0, after=0):
        """Waits until the output (from offset `after`) holds `needle`; returns the output."""
        end = time.monotonic() + timeout
        while True:
            out = self.text()
            if needle in out[after:]:
                return out
            if self.proc.poll() is not None:
                raise AssertionError(f"voipd ended ({self.proc.returncode}) before {needle!r}:\n{out[-3000:]}")
            if time.monotonic() > end:
                raise AssertionError(f"no {needle!r} within {timeout} s:\n{out[-3000:]}")
            time.sleep(0.02)

    def log_text(self, needle=None, timeout=5.0):
        """The output once it holds `needle`, for assertions on the task's log lines. Fails when the
        task's log lines do not reach its console (the log service prints module 18 only once the task
        registered it and console output is switched on): a test that cannot see them proves nothing."""
        end = time.monotonic() + min(timeout, 2.0)
        while "<VoIP" not in self.text():
            if time.monotonic() > end:
                raise AssertionError("voipd's log lines are not on its console: " + self.text()[-2000:])
            time.sleep(0.02)
        return self.wait_line(needle, timeout) if needle else self.text()

    def send(self, data):
        self.inq.send(data, block=False, type=1)

    def start_message(self, **kw):
        """Sends the start message and waits until the task took it and runs its working threads."""
        self.send(wire.start(**kw))
        self.wait_threads()

    def recv(self, timeout=3.0):
        """The next message to the MMI, or None after `timeout` seconds."""
        end = time.monotonic() + timeout
        while True:
            try:
                data, mtype = self.mmiq.receive(block=False)
                assert mtype == 1
                return data
            except sysv_ipc.BusyError:
                if time.monotonic() > end:
                    return None
                time.sleep(0.005)

    def expect(self, *messages, timeout=3.0):
        """The next messages to the MMI are exactly these, in this order."""
        for want in messages:
            got = self.recv(timeout)
            assert got == want, f"expected {want.hex()}\n     got {got.hex() if got else None}"

    def expect_nothing(self, wait=0.3):
        got = self.recv(wait)
        assert got is None, f"unexpected message to the MMI: {got.hex()}"

    def stop(self):
        voipd_run.stop_voipd_run(self.proc, self.out, (wire.REQ_KEY, wire.MMI_KEY))


@pytest.fixture
def voipd(build_dir, tmp_path):
    v = Voipd(build_dir, tmp_path)
    yield v
    v.stop()
