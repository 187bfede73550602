"""In-dialog requests from a scripted caller (SIPp) in a call with voipd: the answer to each, and what the
telephone then holds as the call's session, seen in its 200 to a re-INVITE without SDP (which carries
the call's session as an offer). Every call then ends cleanly with the caller's BYE and 0x9004."""
import pathlib
import re
import subprocess
from typing import NamedTuple

import pytest

import callsys

HERE = pathlib.Path(__file__).resolve().parent
SIPP_IP = "127.0.0.4"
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
    return ('  <send retrans="500">\n    <![CDATA[\n\n' + "\n".join(lines) + "\n\n    ]]>\n  </send>\n"
            f'  <recv response="{r.code}"/>\n')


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
    sipp = subprocess.Popen(["sipp", *sipp_args, "-sf", str(run_dir / scenario), "-i", SIPP_IP, "-p", "5060",
                             "-m", "1", "-nostdin", "-trace_err", "-trace_msg", "-timeout", "30s"],
                            cwd=run_dir, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    try:
        drive()
        rc = sipp.wait(timeout=30)
    finally:
        if sipp.poll() is None:
            sipp.kill()
            sipp.wait()
    msgs = received(run_dir)
    for cseq, r in enumerate(requests, start=2):
        code, body = response_to(msgs, f"{cseq} {r.method}")
        assert code == r.code, (r.method, code, body)
        if r.answer:
            assert re.search(r.answer, body, re.S), body
    errors = "".join(p.read_text(errors="replace") for p in run_dir.glob("*errors.log"))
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
