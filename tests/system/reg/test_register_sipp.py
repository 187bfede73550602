"""The placeholder-number road against a scripted registrar (SIPp), and registration through loss."""
import pathlib
import subprocess
import time

import regsys

HERE = pathlib.Path(__file__).resolve().parent


def test_placeholder_number_is_learned_from_the_registrar(voipd, tmp_path):
    sipp = subprocess.Popen(["sipp", "-sf", str(HERE / "registrar_learn.xml"), "-i", "127.0.0.1", "-p", "5060",
                             "-m", "1", "-nostdin", "-trace_err", "-trace_msg", "-timeout", "20s"], cwd=tmp_path, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    try:
        regsys.wait_listening(sipp, "127.0.0.1", 5060)
        voipd.start()
        inds = voipd.reg_results(timeout=8, count=3)
        rc = sipp.wait(timeout=15)
        logs = "".join(p.read_text(errors="replace") for p in tmp_path.glob("*errors.log"))
        assert rc == 0, logs + voipd.text()[-3000:]
    finally:
        if sipp.poll() is None:
            sipp.kill()
            sipp.wait()
    # the learned number (message received), the registered state, the registered state of the
    # new client's REGISTER: every report carries 2001.
    assert [(i["result"], i["tel"]) for i in inds] == [(1, "2001")] * 3
    # One binding continued: every REGISTER (the new client's too) has the first one's Call-ID and
    # From tag, the next CSeq and a branch of its own.
    msgs = "".join(p.read_text(errors="replace") for p in tmp_path.glob("*messages.log"))
    bodies = [b.split("bytes :", 1)[1].lstrip() for b in msgs.split("\n-----") if "bytes :" in b]
    regs = [b for b in bodies if b.startswith("REGISTER ")]

    def field(msg, name):
        return next(l.split(":", 1)[1].strip() for l in msg.splitlines() if l.lower().startswith(name.lower() + ":"))
    assert len(regs) == 4, msgs
    assert len({field(m, "Call-ID") for m in regs}) == 1
    assert len({field(m, "From").split("tag=")[1] for m in regs}) == 1
    assert [int(field(m, "CSeq").split()[0]) for m in regs] == list(range(1, 5))
    assert len({field(m, "Via").split("branch=")[1].split(";")[0] for m in regs}) == 4


def test_registration_through_thirty_percent_loss(voipd, registrar):
    # Both ends listen on port 5060 (127.0.0.1 and 127.0.0.2), so every datagram between them has
    # destination port 5060. Dropped on receipt, as a network loses them: a drop in the output hook
    # would fail the sender's sendto() instead.
    rules = """
table inet lossy {
  chain in { type filter hook input priority 0; udp dport 5060 numgen random mod 10 < 3 drop; }
}
"""
    subprocess.run(["nft", "-f", "-"], input=rules, text=True, check=True)
    kam = registrar()
    voipd.start()
    # A lost answer can cost a round (two challenges in a row give up); the supervisor then starts
    # a new client after its retry time, until one round gets through.
    end = time.monotonic() + 90
    results = []
    while time.monotonic() < end and 1 not in results:
        results += [i["result"] for i in voipd.reg_results(timeout=max(0.1, end - time.monotonic()))]
    assert results and results[-1] == 1, results
    assert kam.contacts() == ["sip:0000@127.0.0.2"]
