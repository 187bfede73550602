"""voipd registers, stays registered and de-registers against Kamailio (Digest with qop=auth, and
without qop)."""
import subprocess
import time

import regsys

PHONE = "127.0.0.2"


def test_register_refresh_manual_and_deregister(voipd, registrar):
    # 70 s: the refresh is due after 35 s and the sleeping stack thread turns every 30 s, so it goes
    # out before the binding expires.
    kam = registrar(max_expires=70)
    voipd.start()
    [ind] = voipd.reg_results(timeout=5)
    # The placeholder number is echoed by the registrar: one result, no second REGISTER.
    assert ind["result"] == 1 and ind["tel"] == "0000" and ind["expires"] == 70
    assert kam.contacts() == [f"sip:0000@{PHONE}"]
    assert voipd.reg_results(timeout=2) == []
    regs = kam.registers(credentials=True)
    assert len(regs) == 2 and regs[0][2] == "" and regs[1][2] == "1212", regs   # challenge, then Digest
    assert "qop=auth" in regs[1][3] and "nc=00000001" in regs[1][3], regs[1][3]

    # Asleep now (a 30 s wait per turn): two refresh cycles, each at the first turn past half the
    # expiry, and the contact never leaves the registrar's table meanwhile.
    t0 = time.monotonic()
    refreshes = []
    while len(refreshes) < 2 and time.monotonic() - t0 < 140:
        assert kam.contacts() == [f"sip:0000@{PHONE}"], time.monotonic() - t0
        for i in voipd.reg_results(timeout=0.5):
            refreshes.append((i["result"], time.monotonic() - t0))
    assert [r for r, _ in refreshes] == [1, 1], refreshes
    assert 34 <= refreshes[0][1] <= 67 and refreshes[1][1] - refreshes[0][1] >= 34, refreshes
    # Each refresh answered the registrar's fresh challenge with a fresh response (no replayed one).
    assert all("qop=auth" in r[3] for r in kam.registers(credentials=True) if r[3])

    # A register request wakes the sleeping stack thread: a new client registers at once.
    t0 = time.monotonic()
    voipd.send(regsys.register_request(1))
    [ind] = voipd.reg_results(timeout=3)
    assert ind["result"] == 1 and time.monotonic() - t0 < 2.5

    # De-registration: one REGISTER with Expires 0 removes the contact; nothing is reported.
    seen = regsys.deregister(voipd, kam, timeout=3)
    # and the supervisor stays quiet afterwards
    time.sleep(1.5)
    assert len(kam.registers()) == seen


def test_register_with_a_challenge_without_qop(voipd, registrar):
    kam = registrar(no_qop=True)
    voipd.start()
    [ind] = voipd.reg_results(timeout=5)
    assert ind["result"] == 1
    assert kam.contacts() == [f"sip:0000@{PHONE}"]
    regs = kam.registers(credentials=True)
    assert regs[1][2] == "1212" and "qop" not in regs[1][3], regs


def test_registrar_name_that_resolves_only_after_start(voipd, registrar, tmp_path):
    # The network comes up after the telephone: the name is unknown at start-up, the bring-up still
    # succeeds, and the supervisor registers once the name resolves (this test's own /etc/hosts).
    hosts = tmp_path / "hosts"
    hosts.write_text("127.0.0.1 localhost\n")
    subprocess.run(["mount", "--bind", str(hosts), "/etc/hosts"], check=True)
    try:
        kam = registrar()
        voipd.start(proxy="registrar.test")
        voipd.wait_line("SIP Stack Init Success")
        assert [i["result"] for i in voipd.reg_results(timeout=3)] == [0]   # the register client fails
        with open(hosts, "a") as f:   # in place: the bind mount shows the same file
            f.write("127.0.0.1 registrar.test\n")
        results = []
        end = time.monotonic() + 30
        while 1 not in results and time.monotonic() < end:
            results += [i["result"] for i in voipd.reg_results(timeout=1)]
        assert 1 in results, results
        assert kam.contacts() == [f"sip:0000@{PHONE}"]
    finally:
        subprocess.run(["umount", "/etc/hosts"], check=False)


def test_wrong_password_reports_one_failure_without_a_storm(voipd, registrar):
    kam = registrar(password="9999")
    voipd.start()
    [ind] = voipd.reg_results(timeout=5)
    assert ind["result"] == 0
    more = voipd.reg_results(timeout=3)
    # On failure: what the registrar saw, and the end of voipd's output.
    assert more == [], (more, kam.registers(credentials=True), voipd.text()[-3000:])
    assert len(kam.registers()) == 2       # the first REGISTER and one answer to the challenge


def test_registrar_that_starts_late(voipd, registrar):
    voipd.start()
    assert voipd.reg_results(timeout=20) == []
    kam = registrar()
    [ind] = voipd.reg_results(timeout=40)
    assert ind["result"] == 1
    assert kam.contacts() == [f"sip:0000@{PHONE}"]


def test_yrb_system_sends_no_authorization(voipd, registrar):
    kam = registrar(no_auth=True)
    # on this system the own number is the authentication name
    voipd.start(model="Quorvane-YRB", auth="2001", tel="5555")
    [ind] = voipd.reg_results(timeout=5)
    assert ind["result"] == 1 and ind["tel"] == "2001"
    assert kam.contacts() == [f"sip:2001@{PHONE}"]
    assert all(r[2] == "" for r in kam.registers())


def test_start_message_with_port_zero_takes_the_models_default(voipd, registrar):
    kam = registrar(port=5080)   # the default of a system model other than 1 and 5
    voipd.start(port=0)
    [ind] = voipd.reg_results(timeout=5)
    assert ind["result"] == 1
    assert kam.contacts() == [f"sip:0000@{PHONE}:5060"]
