"""Calls between voipd and a scripted far end (SIPp). In-dialog requests in a call: the answer to each, and
what the telephone then holds as the call's session, seen in its 200 to a re-INVITE without SDP (which
carries the call's session as an offer); every such call ends cleanly with the far end's BYE and 0x9004.
Calls that end otherwise: given up, refused, ended by a dial, failed at the far end, each with the final
answers on the wire and the MMI's messages."""
import pathlib
import re
import struct
import subprocess
from typing import NamedTuple

import pytest

import callsys

HERE = pathlib.Path(__file__).resolve().parent
SIPP_IP = callsys.SIPP_IP
DIAL, RING, ANSWER = 0x8001, 0x8002, 0x8003


def sdp(*lines):
    return "\n".join(["v=0", *lines])


# Offers of the far end; [local_ip] is SIPp's own address.
PCMA = sdp("o=far 1 2 IN IP4 [local_ip]", "s=-", "c=IN IP4 [local_ip]", "t=0 0", "m=audio 6002 RTP/AVP 8 101",
           "a=rtpmap:8 PCMA/8000", "a=rtpmap:101 telephone-event/8000")
# Nothing the telephone has, a hold address and a second stream: none of it may stay with the call.
NO_COMMON_CODEC = sdp("o=far 1 2 IN IP4 [local_ip]", "s=-", "c=IN IP4 0.0.0.0", "t=0 0",
                      "m=audio 6002 RTP/AVP 3 9", "a=rtpmap:3 GSM/8000", "a=rtpmap:9 G722/8000",
                      "m=video 6004 RTP/AVP 31")
# A video stream first: the answer refuses it in its place.
VIDEO_AND_PCMA = sdp("o=far 1 2 IN IP4 [local_ip]", "s=-", "c=IN IP4 [local_ip]", "t=0 0", "m=video 6004 RTP/AVP 31",
                     "m=audio 6002 RTP/AVP 8 101", "a=rtpmap:8 PCMA/8000", "a=rtpmap:101 telephone-event/8000")
NO_ORIGIN = sdp("s=-", "c=IN IP4 0.0.0.0", "t=0 0", "m=audio 6002 RTP/AVP 8", "m=video 6004 RTP/AVP 31")
NOT_SDP = "m=audio 6002 RTP/AVP 8\nc=IN IP4 0.0.0.0\nm=video 6004 RTP/AVP 31\nthis is no session description"
SDP_TYPE = "Content-Type: application/sdp"

# The call's session as m= lines.
PCMU_SESSION = ["m=audio 8004 RTP/AVP 0"]
PCMA_SESSION = ["m=audio 8004 RTP/AVP 8"]



class Req(NamedTuple):
    method: str
    headers: list
    body: str
    code: int                 # the final answer expected
    answer: str = None        # a pattern its body matches


UPDATE_PCMA = Req("UPDATE", [SDP_TYPE], PCMA, 200,
                  r"\nm=audio 8004 RTP/AVP 8 101\n.*a=rtpmap:8 PCMA/8000\na=rtpmap:101 telephone-event/8000\n")
MESSAGE = Req("MESSAGE", ["Content-Type: text/plain", "Subject: note"], "hello", 200)
OPTIONS = Req("OPTIONS", ["Accept: application/sdp"], "", 200, r"\nm=audio 8004 RTP/AVP 18 0 8 101\n")
UPDATE_NO_COMMON_CODEC = Req("UPDATE", [SDP_TYPE], NO_COMMON_CODEC, 488)
# The far end puts the call on hold (connection address 0.0.0.0) and takes it back: the telephone's answer
# holds the call too, then takes it back.
HOLD = Req("INVITE", [SDP_TYPE], sdp("o=far 1 3 IN IP4 [local_ip]", "s=-", "c=IN IP4 0.0.0.0", "t=0 0",
                                     "m=audio 6000 RTP/AVP 0", "a=rtpmap:0 PCMU/8000"),
           200, r"\nc=IN IP4 0\.0\.0\.0\n.*m=audio 8004 RTP/AVP 0")
RESUME = Req("INVITE", [SDP_TYPE], sdp("o=far 1 4 IN IP4 [local_ip]", "s=-", "c=IN IP4 [local_ip]", "t=0 0",
                                       "m=audio 6000 RTP/AVP 0", "a=rtpmap:0 PCMU/8000"),
             200, r"\nc=IN IP4 127\.0\.0\.2\n.*m=audio 8004 RTP/AVP 0")

# the requests in the call, in order | the call's session afterwards
CASES = {
    "update_taken": ([UPDATE_PCMA], PCMA_SESSION),
    "update_with_video": ([Req("UPDATE", [SDP_TYPE], VIDEO_AND_PCMA, 200,
                               r"\nm=video 0 RTP/AVP 31\nm=audio 8004 RTP/AVP 8 101\n")],
                          ["m=video 0 RTP/AVP 31", "m=audio 8004 RTP/AVP 8"]),
    "update_in_lower_case": ([UPDATE_PCMA._replace(method="update")], PCMA_SESSION),
    "update_no_common_codec": ([UPDATE_NO_COMMON_CODEC], PCMU_SESSION),
    "update_without_origin": ([Req("UPDATE", [SDP_TYPE], NO_ORIGIN, 488)], PCMU_SESSION),
    "update_unreadable_sdp": ([Req("UPDATE", [SDP_TYPE], NOT_SDP, 400)], PCMU_SESSION),
    "update_without_sdp": ([Req("UPDATE", [], "", 488)], PCMU_SESSION),
    "message": ([MESSAGE], PCMU_SESSION),
    "message_without_type": ([Req("MESSAGE", [], "hello", 400)], PCMU_SESSION),
    "options": ([OPTIONS], PCMU_SESSION),
    "hold_and_resume": ([HOLD, RESUME], PCMU_SESSION),
    "info_left_to_the_kit": ([Req("INFO", ["Content-Type: application/dtmf-relay"], "Signal=5\nDuration=160", 501)],
                             PCMU_SESSION),
    # One request after the other, each answered as soon as it came (not refused as a second one
    # while the first one's transaction lingers).
    "one_after_the_other": ([UPDATE_PCMA, OPTIONS, MESSAGE, UPDATE_NO_COMMON_CODEC], PCMA_SESSION),
}


CALLER = ("From: <sip:3003@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]",
          "To: <sip:0000@[remote_ip]:[remote_port]>[peer_tag_param]")
CALLEE = ("From: <sip:3003@[local_ip]:[local_port]>;tag=[pid]SIPpTag01[call_number]", "To:[$caller]")


def request_block(cseq, r, party):
    lines = [f"{r.method} [next_url] SIP/2.0", "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]",
             *party, "Call-ID: [call_id]", f"CSeq: {cseq} {r.method}", "Contact: <sip:3003@[local_ip]:[local_port]>",
             "Max-Forwards: 70", *r.headers, "Content-Length: [len]", "", r.body]
    block = ('  <send retrans="500">\n    <![CDATA[\n\n' + "\n".join(lines) + "\n\n    ]]>\n  </send>\n"
             f'  <recv response="{r.code}"/>\n')
    if r.method != "INVITE":
        return block
    # A re-INVITE may be answered 100 first; its 2xx is acknowledged.
    ack = ["ACK [next_url] SIP/2.0", "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]", *party,
           "Call-ID: [call_id]", f"CSeq: {cseq} ACK", "Max-Forwards: 70", "Content-Length: 0", ""]
    return (block.replace(f'  <recv response="{r.code}"/>', f'  <recv response="100" optional="true"/>\n'
                          f'  <recv response="{r.code}"/>')
            + '  <send>\n    <![CDATA[\n\n' + "\n".join(ack) + "\n\n    ]]>\n  </send>\n")


def received(run_dir):
    """The messages SIPp received, in order, as texts."""
    log = "".join(p.read_text(errors="replace") for p in run_dir.glob("*messages.log"))
    return [b.split("bytes :", 1)[1].lstrip().replace("\r\n", "\n") for b in log.split("\n-----") if "bytes :" in b]


def response_to(msgs, cseq):
    found = [m for m in msgs if m.startswith("SIP/2.0 ") and re.search(rf"\nCSeq: {cseq}\n", m, re.I)
             and int(m.split(" ", 2)[1]) >= 200]
    assert found, f"no final answer to {cseq}:\n" + "\n".join(msgs)
    return int(found[0].split(" ", 2)[1]), found[0].split("\n\n", 1)[1]


def run_call(voipd, run_dir, scenario, party, requests, session, sipp_args, drive):
    """voipd registered; SIPp runs `scenario` with the requests (CSeq 2 on) as `party` while `drive`
    plays the MMI's part. Checks every answer, the session that the telephone offers in its 200 to the
    re-INVITE without SDP (the streams of the call, on its own address), and the call's end, 0x9004."""
    voipd.start(auth="2001", tel="2001")
    assert [r["result"] for r in voipd.reg_results(timeout=20)][-1:] == [1]
    subprocess.run(["ip", "addr", "replace", f"{SIPP_IP}/32", "dev", "lo"], check=True)
    reinvite = len(requests) + 2
    text = (HERE / "scenarios" / scenario).read_text()
    text = text.replace("@REQUESTS@", "".join(request_block(i + 2, r, party) for i, r in enumerate(requests)))
    text = text.replace("@REINVITE@", str(reinvite)).replace("@BYE@", str(reinvite + 1))
    # The far end's answer in its ACK: the telephone's streams at the far end's port.
    text = text.replace("@ACK_MEDIA@", "\n".join(m.replace(" 8004 ", " 6000 ") for m in session))
    (run_dir / scenario).write_text(text)
    rc, errors = callsys.sipp_run(run_dir, run_dir / scenario, sipp_args, drive, "30s")
    msgs = received(run_dir)
    for cseq, r in enumerate(requests, start=2):
        code, body = response_to(msgs, f"{cseq} {r.method}")
        assert code == r.code, (r.method, code, body)
        if r.answer:
            assert re.search(r.answer, body, re.S), body
    assert rc == 0, errors + "\n".join(msgs[-3:])
    code, offer = response_to(msgs, f"{reinvite} INVITE")
    assert code == 200
    assert re.findall(r"^m=.*$", offer, re.M) == session, offer
    assert "\nc=IN IP4 127.0.0.2\n" in offer, offer
    ends = callsys.mmi_messages(voipd, 10, until=0x9004)
    assert [g[0] for g in ends][-1:] == [0x9004], [hex(g[0]) for g in ends]


def expect(voipd, ids):
    got = callsys.mmi_messages(voipd, 10, until=ids[-1])
    assert [g[0] for g in got] == ids, ([hex(g[0]) for g in got], voipd.text()[-3000:])
    return got


@pytest.mark.parametrize("case", CASES.keys())
def test_in_dialog_requests_of_the_caller(voipd, proxy, tmp_path, case):
    def answer():
        expect(voipd, [0x9001])
        voipd.send(callsys.request(RING))
        voipd.send(callsys.request(ANSWER))
    requests, session = CASES[case]
    run_call(voipd, tmp_path, "in_dialog.xml", CALLER, requests, session, ["127.0.0.2:5060"], answer)


def test_in_dialog_requests_of_the_callee(voipd, proxy, tmp_path):
    # The callee is reached through the proxy: its contact is put into the proxy's location table.
    def dial():
        proxy.rpc("ul.add", "location", "s:3003", f"sip:3003@{SIPP_IP}:5060", "3600", "1.0", "s:0", "0", "0", "0")
        assert proxy.contacts().count(f"sip:3003@{SIPP_IP}:5060") == 1, proxy.contacts()
        voipd.send(callsys.request(DIAL, b"3003"))
        expect(voipd, [0x9009, 0x9002, 0x9003])
    requests = [UPDATE_PCMA, OPTIONS, MESSAGE, UPDATE_NO_COMMON_CODEC, Req("UPDATE", [SDP_TYPE], NOT_SDP, 400)]
    run_call(voipd, tmp_path, "in_dialog_callee.xml", CALLEE, requests, PCMA_SESSION, [], dial)


# ---- Calls that end before they are answered, or by a dial, or fail at the far end ----

HANGUP = 0x8004
SETUP_IND, ALERT, ANSWERED, COMPLETE, SETUP_CNF, SETUP_ERR, DISCONNECT_CNF = (
    0x9001, 0x9002, 0x9003, 0x9004, 0x9009, 0x900A, 0x900B)


def hangup():
    return callsys.request(HANGUP, struct.pack(callsys.ORDER + "I", 1))


def reason(msg):
    return struct.unpack_from(callsys.ORDER + "I", msg, 12)[0]


def sipp_call(voipd, proxy, run_dir, scenario, drive):
    """voipd registered; SIPp plays scenarios/`scenario` on 127.0.0.4 as the caller (caller_*.xml,
    sending to the telephone) or as the called party 3003 that the proxy reaches (callee_*.xml), while
    `drive` plays the MMI. SIPp must see its whole scenario through."""
    voipd.start(auth="2001", tel="2001")
    assert [r["result"] for r in voipd.reg_results(timeout=20)][-1:] == [1]
    subprocess.run(["ip", "addr", "replace", f"{SIPP_IP}/32", "dev", "lo"], check=True)
    args = ["127.0.0.2:5060"] if scenario.startswith("caller_") else []
    if not args:
        proxy.rpc("ul.add", "location", "s:3003", f"sip:3003@{SIPP_IP}:5060", "3600", "1.0", "s:0", "0", "0", "0")
    rc, errors = callsys.sipp_run(run_dir, HERE / "scenarios" / scenario, args, drive)
    assert rc == 0, errors + "\n".join(received(run_dir)[-3:])


def ringing(voipd):
    """The incoming call of caller_*.xml reaches the MMI with the caller's number and display name, and
    the MMI has it ring (180)."""
    got = expect(voipd, [SETUP_IND])
    assert got[0][1][16:21] == b"3003\0" and got[0][1][60:74] == b"Alice Example\0", got[0][1]
    voipd.send(callsys.request(RING))
    expect(voipd, [ALERT])


def test_caller_bye_while_ringing_is_answered_and_the_invite_gets_487(voipd, proxy, tmp_path):
    def drive():
        ringing(voipd)
        assert [g[0] for g in expect(voipd, [COMPLETE])] == [COMPLETE]
    sipp_call(voipd, proxy, tmp_path, "caller_bye_while_ringing.xml", drive)


def test_ringing_call_refused_by_the_mmi_is_answered_480(voipd, proxy, tmp_path):
    def drive():
        ringing(voipd)
        voipd.send(hangup())
        expect(voipd, [DISCONNECT_CNF, COMPLETE])
    sipp_call(voipd, proxy, tmp_path, "caller_rejected_480.xml", drive)


def dial_3003(voipd, ids):
    voipd.send(callsys.request(DIAL, b"3003"))
    expect(voipd, ids)


def answer_cnf():
    """The answer confirmation in its 20-byte primitive form, for call id 1."""
    m = bytearray(20)
    struct.pack_into(callsys.ORDER + "HHHH", m, 0, 20, 1, 0x2F, 0x5E01)
    m[19] = 1
    return bytes(m)


def answered_here(voipd):
    ringing(voipd)
    voipd.send(callsys.request(ANSWER))
    assert expect(voipd, [callsys.mmi_id(answer_cnf())])[0][1] == answer_cnf()
    voipd.wait_line("SIP_FSM[0]: State Changed 2->4")   # the caller's ACK: the call is up


# A dial while a call exists is refused (0x900A), and the call it ends is ended towards the far end too:
# the ringing caller gets 480, an unanswered own call is cancelled, an answered one gets BYE; the MMI
# then learns the call ended, with the last status of the own INVITE.
@pytest.mark.parametrize("scenario,before,status", [
    ("caller_rejected_480.xml", ringing, 0),
    pytest.param("caller_ended_with_bye.xml", answered_here, 0, marks=pytest.mark.logs),  # waits for a log line
    ("callee_cancelled.xml", lambda v: dial_3003(v, [SETUP_CNF, ALERT]), 487),
    ("callee_ended_with_bye.xml", lambda v: dial_3003(v, [SETUP_CNF, ALERT, ANSWERED]), 200),
])
def test_dial_while_a_call_exists_ends_that_call_towards_the_far_end(voipd, proxy, tmp_path, scenario, before,
                                                                     status):
    def drive():
        before(voipd)
        voipd.send(callsys.request(DIAL, b"4004"))
        got = expect(voipd, [SETUP_ERR, COMPLETE])
        assert reason(got[-1][1]) == status
    sipp_call(voipd, proxy, tmp_path, scenario, drive)


# The far end's final status of a failed own call reaches the MMI with the end of the call.
@pytest.mark.parametrize("number,scenario,ids,status", [
    (b"3003", "callee_busy_486.xml", [SETUP_CNF, ALERT, COMPLETE], 486),
    (b"3003", "callee_cancelled.xml", [SETUP_CNF, ALERT, DISCONNECT_CNF, COMPLETE], 487),
])
def test_failed_own_call_reports_the_far_end_status(voipd, proxy, tmp_path, number, scenario, ids, status):
    def drive():
        voipd.send(callsys.request(DIAL, number))
        expect(voipd, ids[:2])
        if DISCONNECT_CNF in ids:
            voipd.send(hangup())
        got = expect(voipd, ids[2:])
        assert reason(got[-1][1]) == status
    sipp_call(voipd, proxy, tmp_path, scenario, drive)


def test_call_to_a_number_the_proxy_does_not_know_reports_404(voipd, proxy):
    voipd.start(auth="2001", tel="2001")
    assert [r["result"] for r in voipd.reg_results(timeout=20)][-1:] == [1]
    voipd.send(callsys.request(DIAL, b"4040"))
    got = expect(voipd, [SETUP_CNF, COMPLETE])
    assert reason(got[-1][1]) == 404
