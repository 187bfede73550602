"""No secret of a run reaches a log line, a dump or a trace: the SIP passwords (the setting and the
start message's), the registrar's nonce and the Digest response, the SRTP keys (as the MMI enciphers
them and deciphered) and the key with which the MMI enciphers them. The run carries all of them: the
start message, a registration with Digest against Kamailio, and a stream start with SRTP keys, with
every log level of the task on its console and in the shared ring."""
import os
import struct
import subprocess
import sys
import time

import sysv_ipc

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reg"))
import regsys  # noqa: E402
import voipd_run  # noqa: E402
import wire  # noqa: E402

START_PASSWORD = "Q7zK"
SETTING_PASSWORD = "W4vM"
BLOCK_KEY = b"Zk3xQ"
REMOTE_KEY = bytes(range(0xA0, 0xA0 + 30))  # master key and salt as the driver would get them
LOCAL_KEY = bytes(range(0x51, 0x51 + 30))


def rc4(key, data):
    s, j = list(range(256)), 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out, i, j = bytearray(), 0, 0
    for b in data:
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) & 0xFF])
    return bytes(out)


def forms(secret):
    """The ways a secret could show in text: itself, and bytes as hexadecimal with or without blanks."""
    if isinstance(secret, str):
        return [secret.encode()]
    hexes = [secret.hex(), secret.hex().upper(), " ".join(f"{b:02x}" for b in secret),
             " ".join(f"{b:02X}" for b in secret)]
    # A dump may break a block over rows: any 8 bytes of it are enough to give it away.
    found = [secret]
    for h in hexes:
        step = 3 if " " in h else 2
        found += [h[i:i + 8 * step - (1 if step == 3 else 0)].encode() for i in range(0, len(h) - 8 * step + 1, step)]
    return found


def next_to_mmi(mmiq, msg_id, timeout=5.0):
    """The next message `msg_id` to the MMI within `timeout` s (others before it are passed over), or None."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            data, _ = mmiq.receive(block=False)
        except sysv_ipc.BusyError:
            time.sleep(0.02)
            continue
        if struct.unpack_from("=I", data, 0)[0] == msg_id:
            return data
    return None


def test_no_secret_in_any_log_dump_or_trace(build_dir, tmp_path):
    # A challenge without qop: only then is the Authorization kept, and the registration result
    # carries the nonce and response that the run's lines must not show.
    kam = regsys.Kamailio(tmp_path, password=START_PASSWORD, no_qop=True)
    root = tmp_path / "root"
    root.mkdir()
    out_path = tmp_path / "voipd.out"
    for key in (regsys.REQ_KEY, regsys.MMI_KEY):
        voipd_run.remove_queue(key)
    inq = sysv_ipc.MessageQueue(regsys.REQ_KEY, sysv_ipc.IPC_CREAT, 0o666, max_message_size=8192)
    mmiq = sysv_ipc.MessageQueue(regsys.MMI_KEY, sysv_ipc.IPC_CREAT, 0o666)
    dbgcon = str(build_dir / "tools" / "dbgcon" / "dbgcon")
    with open(out_path, "wb") as out:
        proc = voipd_run.launch(build_dir, tmp_path, root, out, dict(REG_MODE="SIP_MODE"),
                                env_extra=dict(VOIP_SRTP_KEY=BLOCK_KEY.decode(), VOIP_SIP_PASSWORD=SETTING_PASSWORD))
        try:
            # every level of the task on the console and in the ring, with the detail trailer
            subprocess.run([dbgcon, "opt", hex(0x4000 | 0x1000 | 0x1F | 0xE00)], cwd=tmp_path, check=True)
            inq.send(regsys.start_message(password=START_PASSWORD), type=1)
            reg = next_to_mmi(mmiq, 0x9007, timeout=8)
            assert reg is not None and struct.unpack_from("=I", reg, 12)[0] == 1, out_path.read_text()
            nonce = reg[270:371].split(b"\0")[0].decode()
            response = reg[371:472].split(b"\0")[0].decode()
            assert len(nonce) >= 8 and len(response) == 32

            # A call offered (an internal call event): in SIP mode a stream start in idle is ignored, and
            # the keys would never be deciphered.
            inq.send(wire.setup_ind_event("5551234", "Secret Test"), type=1)
            assert next_to_mmi(mmiq, 0x9001), out_path.read_text()[-3000:]

            rtp = bytearray(88)
            struct.pack_into("=I", rtp, 0, 0x8008)
            rtp[12] = 0
            rtp[13:17] = bytes((127, 0, 0, 1))
            rtp[17:19] = (9000).to_bytes(2, "big")
            rtp[25:55] = rc4(BLOCK_KEY, REMOTE_KEY)
            rtp[55:85] = rc4(BLOCK_KEY, LOCAL_KEY)
            rtp[85] = rtp[86] = 1
            inq.send(bytes(rtp), type=1)
            # The task takes its queue in order: the answer to a hang-up sent after the stream start shows
            # that the start and its lines are done.
            inq.send(wire.request(0x8004, struct.pack("=I", 1)), type=1)
            assert next_to_mmi(mmiq, 0x900B), out_path.read_text()[-3000:]
            ring = subprocess.run([dbgcon, "ring"], cwd=tmp_path, capture_output=True, check=True).stdout
            voipd_run.stop_voipd(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            kam.stop()
    texts = {"console": out_path.read_bytes(), "ring": ring}
    for trace in ("shell.txt",):
        if (tmp_path / trace).exists():
            texts[trace] = (tmp_path / trace).read_bytes()
    assert b"<VoIP" in texts["console"] and b"REG" in texts["console"]
    assert b"mRC4_Decrypt_ after" in texts["console"] and b"Param with Socket modify Success" in texts["console"]
    assert b"[SIP :" in texts["ring"]
    secrets = dict(start_password=START_PASSWORD, setting_password=SETTING_PASSWORD, block_key=BLOCK_KEY.decode(),
                   nonce=nonce, response=response, remote_key=REMOTE_KEY, local_key=LOCAL_KEY,
                   remote_block=rc4(BLOCK_KEY, REMOTE_KEY), local_block=rc4(BLOCK_KEY, LOCAL_KEY))
    for where, text in texts.items():
        for name, secret in secrets.items():
            for form in forms(secret):
                assert form not in text, f"{name} in {where}: {form!r}"
