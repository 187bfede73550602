# The harness itself: every system test gets a private /tmp, its own loopback and its own IPC keys.
import os
import socket

import sysv_ipc


def test_private_tmp_loopback_and_ipc():
    assert os.environ.get("VOIP_IN_NS") == "1"
    mounts = [line.split() for line in open("/proc/self/mounts")]
    assert any(m[1] == "/tmp" and m[2] == "tmpfs" for m in mounts)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 5060))  # free in every namespace
    q = sysv_ipc.MessageQueue(0xC419, sysv_ipc.IPC_CREX, 0o666)
    q.remove()
