"""Offers of a scripted caller (SIPp): an INVITE whose offer the telephone cannot take, or whose body is
not SDP, is refused as it arrives, and the MMI hears nothing of it; an INVITE without an offer stays a
call. Inside a call a re-INVITE or UPDATE refused so leaves the call as it was. An UPDATE whose origin
names a host is taken like any other."""
import re
import subprocess

import pytest

import callsys
from test_calls_sipp import (ANSWER, CALLER, NOT_SDP, PCMA, PCMA_SESSION, PCMU_SESSION, RING, SDP_TYPE, SIPP_IP, Req,
                             expect, received, run_call, sdp)

HANGUP = 0x8004

TOO_LONG = sdp("o=far 1 2 IN IP4 [local_ip]", "s=-", "c=IN IP4 [local_ip]", "t=0 0", "m=audio 6002 RTP/AVP 0",
               "a=rtpmap:0 PCMU/8000", *[f"a=note{i}:{'x' * 60}" for i in range(40)])
SECURE_ONLY = sdp("o=far 1 2 IN IP4 [local_ip]", "s=-", "c=IN IP4 [local_ip]", "t=0 0", "m=audio 6002 RTP/SAVP 0",
                  "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj")
VIDEO_ONLY = sdp("o=far 1 2 IN IP4 [local_ip]", "s=-", "c=IN IP4 [local_ip]", "t=0 0", "m=video 6004 RTP/AVP 31")
AUDIO_REFUSED = sdp("o=far 1 2 IN IP4 [local_ip]", "s=-", "c=IN IP4 [local_ip]", "t=0 0", "m=audio 0 RTP/AVP 0")

# Bodies that are not SDP, each holding an offer the telephone could take were it read: 415, with the
# one type the telephone takes.
MULTIPART_TYPE = "Content-Type: multipart/mixed;boundary=b1"
SDP_PART = "\n".join(["--b1", SDP_TYPE, "", PCMA, "--b1--"])
TWO_PARTS = "\n".join(["--b1", SDP_TYPE, "", PCMA, "--b1", "Content-Type: text/plain", "", "a note", "--b1--"])
TEXT_TYPE = "Content-Type: text/plain"
UNSUPPORTED = 415
ACCEPT_SDP = "\nAccept: application/sdp\n"

# Content-Type | body | the final answer to the INVITE
REFUSED = {
    "not_sdp": (SDP_TYPE, NOT_SDP, 400),
    "longer_than_the_conversion_area": (SDP_TYPE, TOO_LONG, 488),
    "secure_stream_only": (SDP_TYPE, SECURE_ONLY, 488),
    "video_only": (SDP_TYPE, VIDEO_ONLY, 488),
    "audio_stream_refused": (SDP_TYPE, AUDIO_REFUSED, 488),
    "multipart_with_an_sdp_part": (MULTIPART_TYPE, SDP_PART, UNSUPPORTED),
    "multipart_with_two_parts": (MULTIPART_TYPE, TWO_PARTS, UNSUPPORTED),
    "plain_text": (TEXT_TYPE, "hello", UNSUPPORTED),
}


def invite_scenario(body, code, content_type=SDP_TYPE):
    headers = [content_type] if body else []
    lines = ["INVITE sip:0000@[remote_ip]:[remote_port] SIP/2.0",
             "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]",
             "From: <sip:3003@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]",
             "To: <sip:0000@[remote_ip]:[remote_port]>", "Call-ID: [call_id]", "CSeq: 1 INVITE",
             "Contact: <sip:3003@[local_ip]:[local_port]>", "Max-Forwards: 70", *headers, "Content-Length: [len]", "",
             body]
    ack = ["ACK sip:0000@[remote_ip]:[remote_port] SIP/2.0", "[last_Via:]", "[last_From:]", "[last_To:]",
           "[last_Call-ID:]", "CSeq: 1 ACK", "Max-Forwards: 70", "Content-Length: 0", "", ""]
    return ('<?xml version="1.0" encoding="UTF-8" ?>\n<scenario name="offer">\n'
            '  <send retrans="500">\n    <![CDATA[\n\n' + "\n".join(lines) + "\n\n    ]]>\n  </send>\n"
            '  <recv response="100" optional="true"/>\n  <recv response="180" optional="true"/>\n'
            f'  <recv response="{code}"/>\n'
            '  <send>\n    <![CDATA[\n\n' + "\n".join(ack) + "\n    ]]>\n  </send>\n</scenario>\n")


def play_offer(run_dir, body, code, drive=lambda: None, content_type=SDP_TYPE):
    """SIPp calls the telephone with `body` as its offer and expects the final response `code`."""
    (run_dir / "offer.xml").write_text(invite_scenario(body, code, content_type))
    rc, errors = callsys.sipp_run(run_dir, run_dir / "offer.xml", ["127.0.0.2:5060"], drive)
    assert rc == 0, errors + "\n".join(received(run_dir)[-3:])


@pytest.fixture
def registered(voipd, proxy):
    voipd.start(auth="2001", tel="2001")
    assert [r["result"] for r in voipd.reg_results(timeout=20)][-1:] == [1]
    subprocess.run(["ip", "addr", "replace", f"{SIPP_IP}/32", "dev", "lo"], check=True)
    return voipd


@pytest.mark.parametrize("case", REFUSED.keys())
def test_an_offer_that_cannot_be_taken_is_refused_unseen(registered, tmp_path, case):
    content_type, body, code = REFUSED[case]
    play_offer(tmp_path, body, code, content_type=content_type)
    answers = [m for m in received(tmp_path) if m.startswith("SIP/2.0 ")]
    # No 100 or 180 ahead of the refusal (a retransmitted INVITE may get it again).
    assert {int(m.split(" ", 2)[1]) for m in answers} == {code}, answers
    assert all((ACCEPT_SDP in m) == (code == UNSUPPORTED) for m in answers), answers
    assert callsys.mmi_messages(registered, 1.5) == []


def test_an_invite_without_offer_is_a_call(registered, tmp_path):
    def hang_up_when_it_rings():
        expect(registered, [0x9001])
        registered.send(callsys.request(HANGUP))
    play_offer(tmp_path, "", 480, hang_up_when_it_rings)


def test_an_update_whose_origin_names_a_host_is_taken(voipd, proxy, tmp_path):
    host_origin = sdp("o=far 1 3 IN IP4 far.example.com", "s=-", "c=IN IP4 [local_ip]", "t=0 0",
                      "m=audio 6002 RTP/AVP 8 101", "a=rtpmap:8 PCMA/8000", "a=rtpmap:101 telephone-event/8000")
    update = Req("UPDATE", [SDP_TYPE], host_origin, 200, r"\nm=audio 8004 RTP/AVP 8 101\n")

    def answer():
        expect(voipd, [0x9001])
        voipd.send(callsys.request(RING))
        voipd.send(callsys.request(ANSWER))
    run_call(voipd, tmp_path, "in_dialog.xml", CALLER, [update], PCMA_SESSION, ["127.0.0.2:5060"], answer)


def test_a_request_in_the_call_whose_offer_cannot_be_taken_leaves_the_call_as_it_was(voipd, proxy, tmp_path,
                                                                                     monkeypatch):
    import test_calls_sipp

    plain = test_calls_sipp.request_block

    def with_ack(cseq, r, party):
        # A failure answer to a re-INVITE is acknowledged within its transaction.
        if r.method != "INVITE":
            return plain(cseq, r, party)
        ack = ["ACK [next_url] SIP/2.0", "[last_Via:]", *party, "Call-ID: [call_id]", f"CSeq: {cseq} ACK",
               "Max-Forwards: 70", "Content-Length: 0", "", ""]
        return plain(cseq, r, party) + "  <send>\n    <![CDATA[\n\n" + "\n".join(ack) + "\n    ]]>\n  </send>\n"
    monkeypatch.setattr(test_calls_sipp, "request_block", with_ack)

    def answer():
        expect(voipd, [0x9001])
        voipd.send(callsys.request(RING))
        voipd.send(callsys.request(ANSWER))
    # Each body but the refused SDP ones offers PCMA, which would replace the call's PCMU if it were taken.
    requests = [Req("INVITE", [SDP_TYPE], NOT_SDP, 400), Req("INVITE", [SDP_TYPE], SECURE_ONLY, 488),
                *[Req(method, [content_type], body, UNSUPPORTED) for method in ("INVITE", "UPDATE")
                  for content_type, body in ((MULTIPART_TYPE, SDP_PART), (MULTIPART_TYPE, TWO_PARTS),
                                             (TEXT_TYPE, PCMA))]]
    run_call(voipd, tmp_path, "in_dialog.xml", CALLER, requests, PCMU_SESSION, ["127.0.0.2:5060"], answer)
    refusals = [m for m in received(tmp_path) if m.startswith(f"SIP/2.0 {UNSUPPORTED} ")]
    assert {re.search(r"\nCSeq: (\d+) ", m).group(1) for m in refusals} == {str(n) for n in range(4, 10)}, refusals
    assert all(ACCEPT_SDP in m for m in refusals), refusals
