"""Calls between voipd and baresip through Kamailio (registrar and proxy): the MMI's messages, and what
goes on the wire as baresip's SIP trace and Kamailio's log show it."""
import re
import socket
import struct
import subprocess
import time

import pytest

import callsys

DIAL, RING, ANSWER, HANGUP = 0x8001, 0x8002, 0x8003, 0x8004
EV_MAGIC = 0x8765CDEF
EV_HOLD, EV_MCID = 37, 39


def hangup():
    return callsys.request(HANGUP, struct.pack(callsys.ORDER + "I", 1))


def event(ev_id):
    return struct.pack(callsys.ORDER + "IiiI", EV_MAGIC, 0, ev_id, 0)


def registered(voipd, proxy, bare):
    voipd.start(auth="2001", tel="2001")
    assert [r["result"] for r in voipd.reg_results(timeout=20)][-1:] == [1]
    end = time.monotonic() + 20
    while len(proxy.contacts()) < 2 and time.monotonic() < end:
        time.sleep(0.1)
    assert len(proxy.contacts()) == 2, (proxy.contacts(), bare.text()[-2000:])


def expect(voipd, ids, timeout=15):
    got = callsys.mmi_messages(voipd, timeout, until=ids[-1])
    assert [g[0] for g in got] == ids, ([hex(g[0]) for g in got], voipd.text()[-3000:])
    return got


def sent_by_voipd(bare, first_line):
    """The messages baresip received from voipd whose first line starts with first_line."""
    blocks = re.split(r"\n(?=UDP \S+ -> \S+\n)", bare.text())
    return [b for b in blocks if b.startswith("UDP 127.0.0.") and b.split("\n")[1].startswith(first_line)
            and "-> 127.0.0.3" in b.split("\n")[0]]


def final_answer(method, headers="", body="", branch=[0]):
    """Sends one request straight to the telephone from 127.0.0.4; its final status and body."""
    branch[0] += 1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.4", 5060))
        s.settimeout(5)
        s.sendto((f"{method} sip:0000@127.0.0.2 SIP/2.0\r\n"
                  f"Via: SIP/2.0/UDP 127.0.0.4:5060;branch=z9hG4bKfar{branch[0]}\r\n"
                  f"From: <sip:3003@127.0.0.4>;tag=s{branch[0]}\r\nTo: <sip:0000@127.0.0.2>\r\n"
                  f"Call-ID: far{branch[0]}@127.0.0.4\r\nCSeq: 1 {method}\r\nContact: <sip:3003@127.0.0.4>\r\n"
                  f"Max-Forwards: 70\r\n{headers}Content-Length: {len(body)}\r\n\r\n{body}").encode(),
                 ("127.0.0.2", 5060))
        while True:
            data = s.recv(8192).decode(errors="replace")
            code = int(data.split(" ", 2)[1])
            if code >= 200:
                return code, data.split("\r\n\r\n", 1)[1]


def test_out_of_dialog_options_and_message_are_answered(voipd, proxy, call_setup):
    call_setup()
    code, body = final_answer("OPTIONS")
    assert code == 200 and re.search(r"m=audio 8004 RTP/AVP 18 0 8 101\r\n", body), body
    assert final_answer("MESSAGE", "Content-Type: text/plain\r\n", "hello")[0] == 200
    assert final_answer("MESSAGE", "", "no type")[0] == 400


def proxy_log_with(proxy, pattern, timeout=10):
    """Kamailio's log once a line of it matches `pattern` (as it stands when the time is up otherwise)."""
    end = time.monotonic() + timeout
    while not re.search(pattern, log := proxy.log_path.read_text(errors="replace")) and time.monotonic() < end:
        time.sleep(0.1)
    return log


@pytest.fixture
def call_setup(voipd, proxy, baresip):
    def make(answer="auto"):
        bare = baresip(answer=answer)
        registered(voipd, proxy, bare)
        return bare
    return make


def test_outgoing_call_answered_and_hung_up(voipd, proxy, call_setup):
    bare = call_setup()
    voipd.send(callsys.request(DIAL, b"2002"))
    got = expect(voipd, [0x9009, 0x9002, 0x9003])
    assert got[2][1][12] == 0                              # the codec byte: PCMU
    voipd.send(hangup())
    expect(voipd, [0x900B, 0x9004])
    bare.wait_line("session closed")
    invite = sent_by_voipd(bare, "INVITE sip:2002")
    assert invite, bare.text()[-3000:]
    assert "\nContent-Type: application/sdp" in invite[0]
    assert re.search(r"\nm=audio 8004 RTP/AVP 18 0 8\s", invite[0]), invite[0]
    assert "a=rtpmap:0 PCMU/8000" in invite[0]
    assert "Authorization" not in invite[0]              # the REGISTER's credentials stay there
    ack = sent_by_voipd(bare, "ACK sip:")
    assert ack and "application/sdp" not in ack[0], ack      # the offer was the INVITE's
    bye = sent_by_voipd(bare, "BYE sip:")
    assert bye, bare.text()[-3000:]
    assert "\nContent-Type: text/qost" in bye[0] and "Content-Disposition: session; handling=optional" in bye[0]


def test_incoming_call_rings_is_answered_and_hung_up_by_the_far_end(voipd, proxy, call_setup):
    bare = call_setup()
    bare.command("/dial sip:0000@127.0.0.1")
    got = expect(voipd, [0x9001])
    assert got[0][1][16:21] == b"2002\0"
    voipd.send(callsys.request(RING))
    bare.wait_line("180 Ringing")
    voipd.send(callsys.request(ANSWER))
    bare.wait_line("Call established")
    ok = [b for b in sent_by_voipd(bare, "SIP/2.0 200") if re.search(r"\nCSeq: \d+ INVITE", b)]
    assert ok and "m=audio 8004 RTP/AVP 0" in ok[0], bare.text()[-3000:]
    bare.command("/hangup")
    got = callsys.mmi_messages(voipd, 10, until=0x9004)
    assert got and got[-1][0] == 0x9004, [hex(g[0]) for g in got]


def test_outgoing_call_cancelled_while_ringing(voipd, proxy, call_setup):
    bare = call_setup(answer="manual")
    voipd.send(callsys.request(DIAL, b"2002"))
    expect(voipd, [0x9009, 0x9002])
    voipd.send(hangup())
    got = expect(voipd, [0x900B, 0x9004])
    bare.wait_line("CANCEL sip:")
    assert struct.unpack_from(callsys.ORDER + "I", got[-1][1], 12)[0] == 487   # the INVITE's last answer


def test_incoming_call_cancelled_by_the_far_end_while_ringing(voipd, proxy, call_setup):
    bare = call_setup()
    bare.command("/dial sip:0000@127.0.0.1")
    expect(voipd, [0x9001])
    voipd.send(callsys.request(RING))
    bare.wait_line("180 Ringing")
    bare.command("/hangup")
    got = callsys.mmi_messages(voipd, 10, until=0x9004)
    assert got and got[-1][0] == 0x9004, [hex(g[0]) for g in got]


def test_second_call_while_busy_is_answered_486_and_hold_and_mcid_reach_the_proxy(voipd, proxy, call_setup):
    call_setup()
    voipd.send(callsys.request(DIAL, b"2002"))
    expect(voipd, [0x9009, 0x9002, 0x9003])
    # A second caller straight to the telephone.
    assert final_answer("INVITE") == (486, "")
    # Out of dialog: OPTIONS answered busy while the call exists, MESSAGE answered once handed on.
    assert final_answer("OPTIONS")[0] == 486
    assert final_answer("MESSAGE", "Content-Type: text/plain\r\n", "hello")[0] == 200
    # One own MESSAGE at a time: the hold's slot is free once its 200 came, so an MCID sent after that
    # goes out too.
    hold = r"PROXY MESSAGE from sip:\S+ to sip:2002@127\.0\.0\.1 subject \[Call Hold Invoke\]"
    mcid = (r"PROXY MESSAGE from sip:\S+ to sip:\*39%23@127\.0\.0\.1 subject \[MCID Invoke\] "
            r"in-reply-to \[\S+\] type \[text/plain\]")
    voipd.send(event(EV_HOLD))
    log = proxy_log_with(proxy, hold)
    assert re.search(hold, log), log
    # The hold's answer reaches the call thread as a received-message event (20) after the hold's own
    # (37); the stack thread frees the slot in the same step, under the kit lock that the MCID's send takes.
    end = time.monotonic() + 10
    while not re.search(r"\(ev_id : 37\)[\s\S]*\(ev_id : 20\)", voipd.text()):
        assert time.monotonic() < end, voipd.text()[-3000:]
        time.sleep(0.02)
    voipd.send(event(EV_MCID))
    log = proxy_log_with(proxy, mcid)
    assert re.search(mcid, log), log
    voipd.send(hangup())
    expect(voipd, [0x900B, 0x9004])



@pytest.fixture
def lossy():
    """Three in ten SIP datagrams dropped on receipt (every party listens on port 5060, each on its own
    address); the rule goes with the test."""
    rules = """
table inet lossy {
  chain in { type filter hook input priority 0; udp dport 5060 numgen random mod 10 < 3 drop; }
}
"""
    subprocess.run(["nft", "-f", "-"], input=rules, text=True, check=True)
    yield
    subprocess.run(["nft", "delete", "table", "inet", "lossy"], check=True)


def test_calls_complete_through_thirty_percent_loss(voipd, proxy, baresip, lossy):
    # Retransmissions carry both calls through: ours hung up by us, baresip's answered here and hung up
    # there. Each end must reach the MMI (0x9004), whichever message of the ending was lost.
    bare = baresip()
    voipd.start(auth="2001", tel="2001")
    end = time.monotonic() + 120
    results = []
    while time.monotonic() < end and 1 not in results:
        results += [i["result"] for i in voipd.reg_results(timeout=max(0.1, end - time.monotonic()))]
    assert 1 in results, results
    while len(proxy.contacts()) < 2 and time.monotonic() < end:
        time.sleep(0.2)
    assert len(proxy.contacts()) == 2, proxy.contacts()

    voipd.send(callsys.request(DIAL, b"2002"))
    got = callsys.mmi_messages(voipd, 60, until=0x9003)
    assert [g[0] for g in got][-1:] == [0x9003], ([hex(g[0]) for g in got], voipd.text()[-3000:])
    voipd.send(hangup())
    got = callsys.mmi_messages(voipd, 60, until=0x9004)
    assert [g[0] for g in got] == [0x900B, 0x9004], ([hex(g[0]) for g in got], voipd.text()[-3000:])
    assert struct.unpack_from(callsys.ORDER + "I", got[-1][1], 12)[0] == 200  # ended by the BYE's 200

    bare.command("/dial sip:0000@127.0.0.1")
    got = callsys.mmi_messages(voipd, 60, until=0x9001)
    assert [g[0] for g in got][-1:] == [0x9001], ([hex(g[0]) for g in got], voipd.text()[-3000:])
    voipd.send(callsys.request(ANSWER))
    bare.wait_line("Call established", timeout=60)
    bare.command("/hangup")
    got = callsys.mmi_messages(voipd, 60, until=0x9004)
    assert got and got[-1][0] == 0x9004, ([hex(g[0]) for g in got], voipd.text()[-3000:])
