# The log and debug service between real processes: logprobe (a small process built on the service)
# and dbgcon (the debug console) over the shared segment, semaphore and debug queue of this namespace.
import os
import re
import signal
import struct
import subprocess
import time

import pytest
import sysv_ipc

from logsys import (LEVELS, OPT_COLOR, OPT_CONSOLE, OPT_FILE, OPT_FUNC, OPT_RING, OPT_TIME, KEY, DebugQueue,
                    Probe, Segment, Syslog, wait_for)


@pytest.fixture(scope="session")
def syslog(tmp_path_factory):
    return Syslog(str(tmp_path_factory.mktemp("dev")))


@pytest.fixture
def run(build_dir, tmp_path, syslog):
    """Starts probes and runs dbgcon under one root prefix; removes the service's objects afterwards."""

    class Run:
        build = build_dir
        root = tmp_path / "root"
        trace = tmp_path / "shell.trace"
        env = dict(os.environ, VOIP_ROOT=str(tmp_path / "root"), VOIP_SHELL_TRACE=str(tmp_path / "shell.trace"))
        probes = []

        def probe(self, module, tag, *extra):
            p = Probe(build_dir, self.env, str(tmp_path), module, tag, *extra)
            self.probes.append(p)
            return p

        def dbgcon(self, *args, check=True):
            r = subprocess.run([str(build_dir / "tools/dbgcon/dbgcon"), *map(str, args)], env=self.env,
                               cwd=str(tmp_path), capture_output=True, timeout=20)
            if check:
                assert r.returncode == 0, r
            return r

    (tmp_path / "root" / "nvdata").mkdir(parents=True)
    syslog.take()
    r = Run()
    yield r
    for p in r.probes:
        p.stop()
    for remove in (lambda: sysv_ipc.SharedMemory(KEY).remove(), lambda: sysv_ipc.MessageQueue(KEY).remove(),
                   lambda: sysv_ipc.Semaphore(KEY).remove()):
        try:
            remove()
        except sysv_ipc.ExistentialError:
            pass


def probe_lines(p, since=0, until=None):
    """The probe's output after `since`: once `until` is there with the rest of its line (up to the next
    line end after it), or after a short settling time when nothing is awaited (to show that nothing
    came)."""
    text = lambda: p.output()[since:].decode(errors="replace")
    if until is None:
        time.sleep(0.15)
    else:
        wait_for(lambda: until in text() and "\n" in text().split(until, 1)[1])
    return text()


def test_lines_follow_the_module_filter_and_reach_console_and_ring(run):
    p = run.probe(18, "SIP")
    seg = Segment()
    assert seg.module(18)["tag"] == b"SIP \0" and seg.module(18)["active"] == 1 and seg.module(18)["owner"] == 18
    # Created by the first process: default tags and colours, empty ring.
    assert seg.module(1)["tag"] == b"DBG\0\0" and seg.module(1)["level_color"] == (1, 5, 3, 2, 6)
    assert seg.ring() == (0, 0, 524288, 0, 524288)

    run.dbgcon("opt", hex(OPT_CONSOLE | OPT_RING | OPT_FUNC | OPT_FILE | (1 << 3)))
    run.dbgcon("mask", hex(1 << 18))
    mark = len(p.output())
    run.dbgcon("cmd", 18, "log")
    out = probe_lines(p, mark, "FILE=")
    # Only the level-3 line passes the level bits; the trailer names the caller.
    assert re.fullmatch(r"\[SIP :3\] probe line at level 3\n         FUNC=probe_cmd, FILE=logprobe\.cpp:\d+\n", out), out
    ring = run.dbgcon("ring").stdout.decode()
    assert ring == out
    assert Segment().ring()[3] == 0  # taken out

    # Without the module's mask bit nothing is logged; module 0 needs neither bit nor registration.
    run.dbgcon("mask", 0)
    mark = len(p.output())
    run.dbgcon("cmd", 18, "log")
    assert probe_lines(p, mark) == ""

    # All levels, colour off, time on: the level-0 line ends with the bell after its trailer.
    run.dbgcon("mask", hex(1 << 18))
    run.dbgcon("opt", hex(OPT_CONSOLE | OPT_TIME | LEVELS))
    mark = len(p.output())
    run.dbgcon("cmd", 18, "log")
    out = probe_lines(p, mark, "level 4\n")
    assert re.match(r"\[SIP :0\] probe line at level 0\n         TIME=\d\d:\d\d:\d\d\.\d\d\d\n\a\[SIP :1\]", out), out
    assert out.count("probe line") == 5
    assert run.dbgcon("ring").stdout == b""  # ring bit off


def test_module_one_lines_go_to_the_console_process_only(run):
    p = run.probe(18, "SIP")
    run.dbgcon("opt", hex(OPT_CONSOLE | OPT_RING | OPT_FUNC | LEVELS))
    run.dbgcon("mask", hex(1 << 18))
    mark = len(p.output())
    r = run.dbgcon("cmd", 18, "hello")
    assert r.stdout == b"[ DBG:4] hello from SIP (kind 1)\n"  # no trailer on module-1 lines
    # A 299-character module-1 line still travels; it is neither printed locally nor stored.
    r = run.dbgcon("cmd", 18, "console", "x" * 280)
    assert r.stdout == b"[ DBG:4] " + b"x" * 280 + b"\n"
    assert "hello" not in probe_lines(p, mark) and "xxx" not in probe_lines(p, mark)
    assert run.dbgcon("ring").stdout == b""


def test_hex_dump_and_long_lines(run):
    p = run.probe(18, "SIP")
    run.dbgcon("opt", hex(OPT_CONSOLE | OPT_RING | LEVELS))
    run.dbgcon("mask", hex(1 << 18))
    mark = len(p.output())
    run.dbgcon("cmd", 18, "dump")
    lines = probe_lines(p, mark, "10 11 12 13\n[SIP :4] " + "=" * 63).splitlines()
    assert lines[0] == "[SIP :4] " + "=" * 63
    assert re.fullmatch(r"\[SIP :4\]  DUMP \[ADDR:0x[0-9a-f]+, LEN:0x14\(20\)\] :  probe", lines[1])
    assert lines[2] == "[SIP :4] " + "-" * 63
    assert lines[3] == "[SIP :4]  00000000 :  00 01 02 03 04 05 06 07 - 08 09 0A 0B 0C 0D 0E 0F"
    assert lines[4] == "[SIP :4]  00000010 :  10 11 12 13"
    assert lines[5] == "[SIP :4] " + "=" * 63 and len(lines) == 6
    assert run.dbgcon("ring").stdout.decode().splitlines() == lines

    # A line of 299 characters makes a 300-byte record with its NUL: printed, not stored.
    mark = len(p.output())
    run.dbgcon("cmd", 18, "say", "z" * 289)
    run.dbgcon("cmd", 18, "say", "w" * 288)
    assert probe_lines(p, mark, "w" * 288) == "[SIP :4] " + "z" * 289 + "\n" + "[SIP :4] " + "w" * 288 + "\n"
    assert run.dbgcon("ring").stdout.decode() == "[SIP :4] " + "w" * 288 + "\n"


def test_capture_sends_matching_lines_to_syslog_only(run, syslog):
    p = run.probe(18, "SIP")
    run.dbgcon("opt", hex(OPT_CONSOLE | OPT_RING | OPT_COLOR | LEVELS))
    run.dbgcon("mask", 0)  # the module filter would refuse every line
    run.dbgcon("cmd", 18, "capture", hex(1 << 18), hex((1 << 1) | (1 << 4)), 1)
    mark = len(p.output())
    run.dbgcon("cmd", 18, "log")
    lines = wait_for(lambda: len([l for l in syslog.lines if "probe line" in l]) >= 2, timeout=3)
    time.sleep(0.2)  # a bound: no third line follows
    got = [l for l in syslog.take() if "probe line" in l]
    assert len(got) == 2, got
    assert "[SIP :1] probe line at level 1\n         TIME=" in got[0] and "FUNC=probe_cmd, FILE=logprobe.cpp:" in got[0]
    assert "[SIP :4] probe line at level 4" in got[1]
    assert all("\x1b" not in l for l in got) and lines
    assert got[0].startswith("<10>")  # LOG_USER | LOG_CRIT
    assert "probe line" not in probe_lines(p, mark)
    # Module-1 replies keep their route to the console while capture is on.
    assert b"[ DBG:4] \x1b[36mhello from SIP (kind 1)\n" in run.dbgcon("cmd", 18, "hello").stdout
    run.dbgcon("cmd", 18, "capture", 0, 0, 0)
    run.dbgcon("mask", hex(1 << 18))
    run.dbgcon("cmd", 18, "log")
    assert "probe line at level 4" in probe_lines(p, mark, "probe line at level 4")


def test_second_process_attaches_and_sees_the_first(run):
    run.probe(18, "SIP")
    run.dbgcon("opt", hex(OPT_RING | LEVELS))
    run.dbgcon("mask", hex((1 << 18) | (1 << 19)))
    run.dbgcon("cmd", 18, "log")
    ring_before = Segment().ring()
    # Commands left on the queue for module 19's process are dropped when it registers.
    q = DebugQueue()
    q.send(19, 19, 1, 1, b"hello")
    run.probe(19, "S2MXX")
    seg = Segment()
    assert seg.module(19)["tag"] == b"S2MX\0" and seg.module(19)["owner"] == 19
    with pytest.raises(sysv_ipc.BusyError):
        q.q.receive(block=False, type=19)
    # The second process kept the options, the first one's registration and the ring (and added its
    # own start-up line).
    assert seg.word(4) == OPT_RING | LEVELS and seg.ring()[0] == ring_before[0] and seg.ring()[3] > ring_before[3]
    r = run.dbgcon("cmd", 19, "show", 18)
    assert r.stdout == b"[ DBG:4] module 18 tag 'SIP ' active 1 owner 18\n"
    ring = run.dbgcon("ring").stdout.decode()
    assert ring.count("[SIP :") == 5
    assert "[S2MX:3] logprobe started (module 19)\n" in ring
    # An impossible ring control left in the segment is reset before use, under the lock.
    seg.shm.write(struct.pack("=5i", 7, 524290, 524288, -5, 3), 14876)
    run.dbgcon("cmd", 18, "log")
    assert run.dbgcon("ring").stdout.decode().count("[SIP :") == 5
    assert seg.ring() == (seg.ring()[1], seg.ring()[1], 524288, 0, 524288)


def test_further_registration_in_a_process(run):
    p = run.probe(18, "SIP")
    threads = len(os.listdir(f"/proc/{p.proc.pid}/task"))
    assert run.dbgcon("cmd", 18, "register", 20, "UP").stdout == b"[ DBG:4] register 20: 0\n"
    assert run.dbgcon("cmd", 18, "register", 0, "NULL").stdout == b"[ DBG:4] register 0: 22\n"
    assert len(os.listdir(f"/proc/{p.proc.pid}/task")) == threads  # no second debug thread
    m = Segment().module(20)
    assert (m["tag"], m["active"], m["owner"]) == (b"UP  \0", 1, 18)  # owned under the first module's id
    assert run.dbgcon("cmd", 20, "hello").stdout == b"[ DBG:4] hello from SIP (kind 1)\n"
    p.proc.send_signal(signal.SIGTERM)
    assert p.wait_end() == -signal.SIGTERM
    assert probe_lines(p).count("logprobe: exit procedure ran\n") == 2  # one per module
    assert Segment().module(20)["active"] == 0 and Segment().module(0)["tag"] == b"NULL\0"


def test_debug_messages_on_the_queue(run):
    p = run.probe(18, "SIP")
    run.dbgcon("opt", hex(OPT_CONSOLE | LEVELS))
    seg, q = Segment(), DebugQueue()
    seg.be_console(owner=7)  # the done reply goes to module 1's owner, text lines to type 1
    q.send(18, 18, 1, 1, b"hello")
    text = b"[ DBG:4] hello from SIP (kind 1)\n\0"
    assert q.receive(1) == (1, 1, 1, 3, len(text), text, 16 + len(text))
    assert q.receive(7) == (7, 1, 1, 2, 0, b"", 16)

    # Kind 2 runs the command procedure but gets no reply; bad destinations and kinds are ignored.
    q.send(18, 18, 1, 2, b"hello")
    assert q.receive(1)[5] == b"[ DBG:4] hello from SIP (kind 2)\n\0"
    for dest, kind in ((0, 1), (32, 1), (18, 5), (17, 1)):
        q.send(18, dest, 1, kind, b"hello")
    # A length beyond what arrived is clamped; the text is still terminated.
    q.send(18, 18, 1, 1, b"hello", length=999)
    assert q.receive(1, timeout=2)[5] == text
    assert q.receive(7)[3] == 2
    assert q.receive(7, timeout=0.5) is None and q.receive(1, timeout=0.1) is None
    assert p.proc.poll() is None


def test_full_queue_is_emptied_by_a_failed_send(run):
    p = run.probe(18, "SIP")
    seg, q = Segment(), DebugQueue()
    seg.be_console(owner=9)  # nobody reads type 9: replies fill the queue
    q.q.max_size = 2000
    q.send(23, 23, 1, 1, b"for another process")  # the drain takes messages of every type
    for _ in range(500):
        if b"delete message" in p.output():
            break
        try:
            q.q.send(struct.pack("=4i", 18, 1, 1, 6) + b"hello\0", block=False, type=18)
        except sysv_ipc.BusyError:
            time.sleep(0.01)
    assert wait_for(lambda: "delete message from s_dbg_msgq_id" in probe_lines(p), timeout=10)
    assert "msgsnd() error (errno=11" in probe_lines(p)
    with pytest.raises(sysv_ipc.BusyError):
        q.q.receive(block=False, type=23)


@pytest.fixture
def cores(run):
    """Old core files (oldest first), a link and a folder named like cores, and the kernel settings."""
    nv = run.root / "nvdata"
    now = time.time()
    for i, name in enumerate(("core.11", "core.12", "core.13", "core.14")):
        (nv / name).write_bytes(b"c")
        os.utime(nv / name, (now - 100 + i * 10, now - 100 + i * 10))
    outside = run.root / "precious"
    outside.write_bytes(b"keep")
    os.utime(outside, (now - 1000, now - 1000))
    (nv / "core.link").symlink_to(outside)
    (nv / "core.dir").mkdir()
    (nv / "core.dir" / "core.1").write_bytes(b"old")
    kernel = run.root / "proc/sys/kernel"
    kernel.mkdir(parents=True)
    (kernel / "core_pattern").write_text("core\n")
    (kernel / "core_uses_pid").write_text("0\n")
    return nv


def test_segmentation_fault_runs_exit_procedures_reports_and_prunes(run, cores, syslog):
    p = run.probe(18, "SIP")
    run.dbgcon("opt", hex(OPT_CONSOLE | OPT_COLOR))
    r = run.dbgcon("cmd", 18, "segv", "-t", 500, check=False)  # raised in the debug thread
    assert p.wait_end() == -signal.SIGSEGV
    pid = p.proc.pid
    out = probe_lines(p)
    assert f"\x1b[0m[01:0] s_dbg_sig_handler(11) called (PID={pid}) !!!\n" in out
    assert "[00:0] exit_proc(MODULE=18) called ...\nlogprobe: exit procedure ran\n" in out
    assert sorted(os.listdir(cores)) == ["core.13", "core.14", "core.dir", "core.link"]
    assert (cores / "core.dir" / "core.1").exists() and (run.root / "precious").read_bytes() == b"keep"
    # The report's lines arrive as datagrams that the catcher's thread takes in: once each expected one
    # is there (or the time is up, and the asserts show which is not).
    expected = [lambda l: re.fullmatch(rf"<10>\w\w\w [ \d]\d \d\d:\d\d:\d\d S_DBG: SIGNAL: Segmentation fault"
                                       rf"\(11\) received \(PID={pid}\)", l),
                lambda l: "SIGNAL: info->si_signo=11" in l, lambda l: "====== maps ======" in l,
                lambda l: "===== status =====" in l, lambda l: re.search(r"Name:\s+logprobe$", l)]
    wait_for(lambda: all(any(e(l) for l in list(syslog.lines)) for e in expected))
    report = syslog.take()
    assert any(expected[0](l) for l in report), report
    assert any(expected[1](l) for l in report)
    assert any(expected[2](l) for l in report) and any(expected[3](l) for l in report)
    assert any(expected[4](l) for l in report)
    commands = run.trace.read_text().splitlines()
    assert commands == ["syslogd -S -m 0 -s 32 -P /dev/ttyS1", "klogd -c 1", "killall syslogd klogd"]
    kernel = run.root / "proc/sys/kernel"
    assert (kernel / "core_pattern").read_text() == f"{run.root}/nvdata/core\n"
    assert (kernel / "core_uses_pid").read_text() == "1\n"
    m = Segment().module(18)
    assert (m["active"], m["owner"], m["cmd"], m["exit"]) == (0, 0, 0, 0)
    assert r.returncode != 0


@pytest.mark.parametrize("options,mask", [(OPT_CONSOLE, 0), (0, 0)])
def test_termination_runs_exit_procedures_without_report(run, cores, syslog, options, mask):
    p = run.probe(18, "SIP")
    run.dbgcon("opt", hex(options))
    run.dbgcon("mask", hex(mask))
    p.proc.send_signal(signal.SIGTERM)
    assert p.wait_end() == -signal.SIGTERM
    out = probe_lines(p)
    assert "logprobe: exit procedure ran\n" in out
    in_use = options != 0 or mask != 0
    assert ("s_dbg_sig_handler(15) called" in out) == in_use
    assert ("exit_proc(MODULE=18) called" in out) == in_use
    assert len(os.listdir(cores)) == 6 and not run.trace.exists()
    time.sleep(0.2)
    assert not [l for l in syslog.take() if "SIGNAL" in l]


def test_failed_set_up_leaves_nothing_and_the_process_survives_a_crash(run, cores):
    # A segment of the wrong size under the key makes the set-up fail after the semaphore and queue.
    wrong = sysv_ipc.SharedMemory(KEY, sysv_ipc.IPC_CREX, 0o600, 4096)
    p = run.probe(18, "SIP", "-k")
    out = probe_lines(p)
    assert "s_dbg_init() failed !!! (errno=22, error=Invalid argument)\n" in out
    assert "second s_dbg_init() returns -1\n" in out
    assert "[18:1] logged without the service\n" in out
    # What this call created is removed again; the segment another process made stays.
    for existing in (lambda: sysv_ipc.Semaphore(KEY), lambda: sysv_ipc.MessageQueue(KEY)):
        with pytest.raises(sysv_ipc.ExistentialError):
            existing()
    assert sysv_ipc.SharedMemory(KEY).size == 4096
    p.proc.send_signal(signal.SIGSEGV)
    assert p.wait_end() == -signal.SIGSEGV
    assert "exit procedure" not in probe_lines(p) and "s_dbg_sig_handler" not in probe_lines(p)
    assert sorted(os.listdir(cores)) == ["core.13", "core.14", "core.dir", "core.link"]
    wrong.remove()


def _thread_ids(pid, name):
    tids = []
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/comm") as f:
            if f.read().strip() == name:
                tids.append(int(tid))
    return tids


@pytest.mark.parametrize("how", ["heapabort", "stdioabort"])
def test_abort_inside_the_allocator_or_a_print_still_runs_the_handler(run, cores, syslog, how):
    """The main thread aborts while it holds the allocator's lock (statistics printed on a stream that
    aborts on every write), or inside a print on standard output: with shell recording on, the handler
    records its commands, runs the exit procedures, writes its console lines, and the process ends by
    SIGABRT within seconds."""
    p = run.probe(18, "SIP")
    run.dbgcon("opt", hex(OPT_CONSOLE))
    main_tid = p.proc.pid
    r = run.dbgcon("cmd", 18, how, "-t", 300, check=False)
    assert p.wait_end(timeout=8) == -signal.SIGABRT
    out = probe_lines(p)
    assert f"[01:0] s_dbg_sig_handler(6) called (PID={p.proc.pid}) !!!\n" in out, out
    assert "[00:0] exit_proc(MODULE=18) called ...\nlogprobe: exit procedure ran\n" in out
    # The priority lines name the thread that handled the signal: raised, then back to the ordinary class.
    assert re.search(rf"\[00:0\] SCHED : pid={main_tid}, sched=1/99, ret=[01]\n", out), out
    assert re.search(rf"\[00:0\] SCHED : pid={main_tid}, sched=0/00, ret=[01]\n", out), out
    assert run.trace.read_text().splitlines() == ["syslogd -S -m 0 -s 32 -P /dev/ttyS1", "klogd -c 1",
                                                  "killall syslogd klogd"]
    assert "never reaches" not in out and r is not None


def test_priority_lines_name_the_handling_thread(run, cores, syslog):
    p = run.probe(18, "SIP")
    run.dbgcon("opt", hex(OPT_CONSOLE))
    debug_tid, = _thread_ids(p.proc.pid, "s_dbg_thread")
    run.dbgcon("cmd", 18, "segv", "-t", 300, check=False)  # raised in the debug thread
    assert p.wait_end() == -signal.SIGSEGV
    out = probe_lines(p)
    assert debug_tid != p.proc.pid
    assert re.search(rf"\[00:0\] SCHED : pid={debug_tid}, sched=1/99, ret=[01]\n", out), out
    assert re.search(rf"\[00:0\] SCHED : pid={debug_tid}, sched=0/00, ret=[01]\n", out), out


def test_report_waits_for_a_logger_that_binds_late(run, cores, syslog):
    """The syslog daemon that the report starts binds /dev/log only after it has forked: the report's
    connection is tried again within its time budget."""
    p = run.probe(18, "SIP")
    syslog.unbind()
    try:
        syslog.bind_later(0.4)
        p.proc.send_signal(signal.SIGSEGV)
        assert p.wait_end() == -signal.SIGSEGV
        report = wait_for(lambda: [l for l in syslog.lines if "SIGNAL:" in l], timeout=3)
        assert any(f"received (PID={p.proc.pid})" in l for l in report), report
    finally:
        syslog.wait_bound()


def test_module_zero_lines_need_no_mask_bit_nor_level_bit(run):
    p = run.probe(18, "SIP")
    run.dbgcon("opt", hex(OPT_CONSOLE))  # no level bit
    run.dbgcon("mask", 0)
    mark = len(p.output())
    run.dbgcon("cmd", 18, "null", "from the services")
    run.dbgcon("cmd", 18, "say", "from the module")
    out = probe_lines(p, mark, "from the services")
    assert out == "[NULL:3] from the services\n", out


def test_module_one_lines_are_not_queued_without_a_console(run):
    """With no debug console process (module 1 has no owner) module-1 lines are not sent: nobody would
    read them, and they would fill the debug queue."""
    p = run.probe(18, "SIP")
    run.dbgcon("opt", hex(OPT_CONSOLE | LEVELS))
    seg, q = Segment(), DebugQueue()
    assert seg.module(1)["owner"] == 0
    for _ in range(3):
        q.send(18, 18, 1, 1, b"console unread")
    assert wait_for(lambda: q.q.current_messages == 0)
    time.sleep(0.3)
    assert q.q.current_messages == 0 and "msgsnd() error" not in probe_lines(p)
    seg.be_console(owner=7)
    q.send(18, 18, 1, 1, b"console read")
    assert q.receive(1)[5] == b"[ DBG:4] read\n\0"


@pytest.mark.parametrize("end", ["closed output", "SIGQUIT", "SIGTERM"])
def test_console_place_is_put_back_on_every_way_out(run, end):
    p = run.probe(18, "SIP")
    seg, q = Segment(), DebugQueue()
    con = subprocess.Popen([str(run_build(run) / "tools/dbgcon/dbgcon"), "listen"], env=run.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    assert wait_for(lambda: seg.word(0) == con.pid)
    assert (seg.module(1)["active"], seg.module(1)["owner"]) == (1, 1)
    if end == "closed output":
        con.stdout.close()
        q.send(18, 18, 1, 1, b"console one")  # its line reaches a console whose output nobody reads
    else:
        con.send_signal(getattr(signal, end))
    con.wait(timeout=5)
    assert seg.word(0) == 0
    assert (seg.module(1)["active"], seg.module(1)["owner"]) == (0, 0)
    assert p.proc.poll() is None


def run_build(run):
    return run.build
