"""voipd registers, stays registered and de-registers against Kamailio (Digest with qop=auth)."""
import time

import regsys

PHONE = "127.0.0.2"


def test_register_refresh_manual_and_deregister(voipd, registrar):
    kam = registrar(max_expires=20)
    voipd.start()
    [ind] = voipd.reg_results(timeout=5)
    # The placeholder number is echoed by the registrar: one result, no second REGISTER.
    assert ind["result"] == 1 and ind["tel"] == "0000" and ind["expires"] == 20
    assert kam.contacts() == [f"sip:0000@{PHONE}"]
    assert voipd.reg_results(timeout=2) == []
    regs = kam.registers()
    assert len(regs) == 2 and regs[0][2] == "" and regs[1][2] == "1212", regs   # challenge, then Digest

    # Asleep now (a 30 s wait per turn): the refresh comes at the first turn past half the expiry.
    t0 = time.monotonic()
    [ind] = voipd.reg_results(timeout=35)
    assert ind["result"] == 1 and 9 <= time.monotonic() - t0 <= 35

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


def test_wrong_password_reports_one_failure_without_a_storm(voipd, registrar):
    kam = registrar(password="9999")
    voipd.start()
    [ind] = voipd.reg_results(timeout=5)
    assert ind["result"] == 0
    assert voipd.reg_results(timeout=3) == []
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
