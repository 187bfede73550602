# The simulator's JSON-lines record read back from another process: order, request numbers, the
# record copies decoded from byte offsets of their own, and the socket addresses of a stream modify.
# Runs natively and as a 32-bit big-endian build under qemu-user, where layout and byte-order faults
# show; the cross compiler and qemu-user are part of the tree's packages (scripts/setup.sh).
import os
import shutil
import struct
import subprocess

import pytest

import devsim_trace

CROSS_CXX = "powerpc-linux-gnu-g++"
QEMU = "qemu-ppc"


def build_big_endian(source_dir, out):
    srcs = [source_dir / "platform" / "devio" / f
            for f in ("devio.cpp", "devio_token.cpp", "devsim.cpp", "devsim_record.cpp", "devsim_ept.cpp",
                      "devsim_audio.cpp", "devsim_ringer.cpp", "devsim_drive.cpp")]
    srcs.append(source_dir / "platform" / "host" / "host.cpp")
    cmd = [CROSS_CXX, "-std=c++17", "-O1", "-Wall", "-Wextra", "-Werror", "-static", "-pthread",
           "-I", str(source_dir / "platform" / "devio"), "-I", str(source_dir / "platform" / "host"),
           "-o", str(out)] + [str(s) for s in srcs]
    subprocess.run(cmd, check=True, timeout=300)
    return [QEMU, str(out)]


@pytest.fixture(params=["native", "ppc32be"])
def target(request, build_dir, source_dir, tmp_path):
    """The command that runs the driver program, and the byte order of its records."""
    if request.param == "native":
        return [str(build_dir / "platform" / "devio" / "devsim_drive")], "="
    missing = [tool for tool in (CROSS_CXX, QEMU) if not shutil.which(tool)]
    assert not missing, f"the 32-bit big-endian half needs {' and '.join(missing)} (scripts/setup.sh installs them)"
    return build_big_endian(source_dir, tmp_path / "devsim_drive.ppc"), ">"


def run_drive(cmd, tmp_path, sim="1"):
    trace = tmp_path / "devsim.jsonl"
    env = dict(os.environ, VOIP_DEVSIM=sim, VOIP_DEVSIM_TRACE=str(trace), VOIP_ROOT=str(tmp_path))
    rc = subprocess.run(cmd, env=env, timeout=60).returncode
    return rc, trace


def test_record_of_a_driver_session_reads_back_in_order(target, tmp_path):
    cmd, order = target

    def words(hexrec, fmt):
        return struct.unpack(order + fmt, bytes.fromhex(hexrec)[: struct.calcsize(order + fmt)])

    def at(buf, fmt, off):
        return struct.unpack_from(order + fmt, buf, off)

    rc, trace = run_drive(cmd, tmp_path)
    assert rc == 0
    calls = devsim_trace.records(trace)
    assert [c["seq"] for c in calls] == list(range(1, len(calls) + 1))

    steps = [(c["dev"], c["op"], c.get("n")) for c in calls]
    assert steps == [
        ("ept", "open", None), ("halaudio", "open", None), ("ringer", "open", None),
        ("ept", "ioctl", 0), ("ept", "ioctl", 4), ("ept", "ioctl", 5),
        ("halaudio", "ioctl", 115), ("halaudio", "ioctl", 118), ("halaudio", "ioctl", 117),
        ("ringer", "ioctl", 128), ("ringer", "write", None), ("ringer", "write", None),
        ("ringer", "write", None), ("proc", "shell", None), ("sleep", "sleep", None),
    ]
    assert [c["text"] for c in calls[:3]] == ["/dev/ept0", "/dev/halaudio", "/dev/reveriduva"]
    assert all(c["ret"] >= 0 for c in calls)

    create, modify = calls[4], calls[5]
    assert create["req"] == 0xC0044504
    # The stream record as created: codec 6, period 20, mode 3 (offset 316), descriptors -1.
    ref = bytes.fromhex(create["ref"])
    assert len(ref) == 1468
    assert at(ref, "II", 0) == (6, 20)
    assert at(ref, "I", 316) == (3,)
    assert at(ref, "ii", 1460) == (-1, -1)
    # The modify names the created stream and carries the record as it was at that moment.
    stream_id = words(modify["rec"], "II")[0]
    assert stream_id != 0
    mref = bytes.fromhex(modify["ref"])
    assert at(mref, "I", 0) == (0,) and at(mref, "I", 316) == (0,)
    # Bound to any address on 8004/8005; once connected the kernel reports the source address.
    assert modify["rtp_local"] == "127.0.0.1:8004" and modify["rtp_peer"] == "127.0.0.1:4000"
    assert modify["rtcp_local"] == "127.0.0.1:8005" and modify["rtcp_peer"] == "127.0.0.1:4001"

    assert words(calls[6]["rec"], "iii") == (0, -6, 0)
    assert (calls[7]["arg"], calls[8]["arg"]) == (0, 1)
    assert words(calls[9]["rec"], "I") == (9000,)
    writes = calls[10:13]
    assert [(w["len"], w["ret"]) for w in writes] == [(4096, 4096), (4096, 4096), (808, 808)]
    data = b"".join(bytes.fromhex(w["rec"]) for w in writes)
    assert data == bytes(i & 0xFF for i in range(9000))
    assert calls[13]["text"] == "echo 0 > /proc/sys/reveriduva/cancelPlayEvt"
    assert calls[14]["ms"] == 10


def test_without_the_setting_the_simulator_is_not_selected(build_dir, tmp_path):
    rc, trace = run_drive([str(build_dir / "platform" / "devio" / "devsim_drive")], tmp_path, sim="0")
    assert rc == 2
    assert not trace.exists()


def test_a_record_read_while_it_is_written_holds_whole_lines_only(tmp_path):
    trace = tmp_path / "devsim.jsonl"
    assert devsim_trace.records(trace) == []
    line = b'{"seq":2,"dev":"ringer","op":"write","fd":5,"len":4,"ret":4,"errno":0,"rec":"00010203"}\n'
    trace.write_bytes(b'{"seq":1,"dev":"sleep","op":"sleep","fd":-1,"ret":0,"errno":0,"ms":10}\n' + line[:40])
    assert [c["seq"] for c in devsim_trace.records(trace)] == [1]
    with open(trace, "ab") as f:
        f.write(line[40:-1])   # all of it but the newline: a record whose line may still go on
    assert [c["seq"] for c in devsim_trace.records(trace)] == [1]
    with open(trace, "ab") as f:
        f.write(b"\n")
    assert devsim_trace.records(trace)[1]["rec"] == "00010203"
