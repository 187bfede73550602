"""A call placed through a proxy that challenges every INVITE (407) and record-routes, as operators'
proxies do: the INVITE sent again with credentials is the same request, its offer included, so the
far end gets an offer and the call its media; the ACK and BYE follow the proxy's route."""
import pathlib
import re
import subprocess

import pytest

import callsys
import regsys

HERE = pathlib.Path(__file__).resolve().parent
SIPP_IP = callsys.SIPP_IP
DIAL, HANGUP = 0x8001, 0x8004


@pytest.fixture
def challenging_proxy(tmp_path):
    k = regsys.Kamailio(tmp_path, proxy=True, invite_auth=True)
    yield k
    k.stop()


def expect(voipd, ids):
    got = callsys.mmi_messages(voipd, 10, until=ids[-1])
    assert [g[0] for g in got] == ids, ([hex(g[0]) for g in got], voipd.text()[-3000:])
    return got


def test_challenged_invite_is_sent_again_with_its_offer(voipd, challenging_proxy, tmp_path):
    voipd.start(auth="2001", tel="2001")
    assert [r["result"] for r in voipd.reg_results(timeout=20)][-1:] == [1]
    subprocess.run(["ip", "addr", "replace", f"{SIPP_IP}/32", "dev", "lo"], check=True)
    challenging_proxy.rpc("ul.add", "location", "s:3003", f"sip:3003@{SIPP_IP}:5060", "3600", "1.0", "s:0", "0",
                          "0", "0")
    def call_and_hang_up():
        voipd.send(callsys.request(DIAL, b"3003"))
        got = expect(voipd, [0x9009, 0x9002, 0x9003])
        assert got[2][1][12] == 0                          # the codec byte: PCMU, from the far end's answer
        voipd.send(callsys.request(HANGUP))
        expect(voipd, [0x900B, 0x9004])
    rc, errors = callsys.sipp_run(tmp_path, HERE / "scenarios" / "challenged_callee.xml", drive=call_and_hang_up,
                                  timeout="30s")
    assert rc == 0, errors
    log = challenging_proxy.log_path.read_text(errors="replace")
    assert len(re.findall(r"CHALLENGE INVITE from sip:", log)) == 1, log[-3000:]
