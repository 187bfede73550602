"""SIGTERM ends voipd by the signal also when the exit procedure, which the signal handler runs in the
thread that took the signal, waits on a lock that is never given back: here the driver simulator's, held
by the main thread while it writes the simulator's record into a pipe that nobody reads."""
import fcntl
import os
import signal
import struct
import termios
import time

import voipd_run
import wire


PIPE_SIZE = 4096  # the record's pipe: one page, which voipd's start-up alone fills


def _pipe_level(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def _wait_writer_stuck(proc, fd, timeout=10.0):
    """Waits until the record's pipe is full: its writer waits inside a driver call."""
    end = time.monotonic() + timeout
    level, since = -1, time.monotonic()
    while True:
        assert proc.poll() is None, f"voipd ended ({proc.returncode}) before its record filled the pipe"
        now = time.monotonic()
        new = _pipe_level(fd)
        if new != level:
            level, since = new, now
        elif level > 0 and now - since >= 0.3:
            # The main thread, at a real-time priority, adds to the record at least every 50 ms (start-up,
            # then the start wait's player checks): a level that holds still means it waits in a write.
            return
        assert now < end, f"the record's pipe did not fill ({level} bytes)"
        time.sleep(0.02)


def test_sigterm_ends_voipd_whose_exit_procedure_waits_on_a_lock_held_for_ever(build_dir, tmp_path):
    record = tmp_path / "record"
    os.mkfifo(record)
    reader = os.open(record, os.O_RDONLY | os.O_NONBLOCK)  # opened and never read
    fcntl.fcntl(reader, fcntl.F_SETPIPE_SZ, PIPE_SIZE)
    root = tmp_path / "root"
    root.mkdir()
    out = open(tmp_path / "voipd.out", "wb")
    proc = None
    try:
        proc = voipd_run.launch(build_dir, tmp_path, root, out, env_extra={"VOIP_DEVSIM_TRACE": str(record)})
        _wait_writer_stuck(proc, reader)
        rc = voipd_run.end(proc)  # fails the test when voipd has not ended within 10 s
        text = (tmp_path / "voipd.out").read_bytes().decode(errors="replace")
        assert rc == -signal.SIGTERM, f"status {rc}:\n{text[-2000:]}"
        # The handler reached the exit procedure, which waited: the time limit ended the process.
        assert "exit_proc(MODULE=18) called" in text, text[-2000:]
        assert "s_dbg_sig_handler(15) not done within 6 s, ending" in text, text[-2000:]
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        out.close()
        os.close(reader)
        for key in (wire.REQ_KEY, wire.MMI_KEY):
            voipd_run.remove_queue(key)
