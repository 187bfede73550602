"""The SIP ladder's lines, from tables of captured messages."""
import pytest

import sip_ladder


def row(t, src, dst, request="", status="", method="", ctype=""):
    return dict(time=t, src=src, dst=dst, request=request, status=status, method=method, type=ctype)


PARTIES = {"127.0.0.2": "phone", "127.0.0.1": "proxy", "127.0.0.3": "peer"}


def test_a_call_through_the_proxy_draws_one_arrow_per_message_between_the_columns_of_its_parties():
    rows = [row(0.0, "127.0.0.2", "127.0.0.1", request="INVITE sip:2002@127.0.0.1:5060 SIP/2.0",
                ctype="application/sdp"),
            row(0.25, "127.0.0.3", "127.0.0.1", status="SIP/2.0 180 Ringing", method="INVITE"),
            row(1.5, "127.0.0.2", "127.0.0.3", request="ACK sip:2002@127.0.0.3;transport=udp SIP/2.0"),
            row(12.0, "127.0.0.9", "127.0.0.2", request="OPTIONS sip:127.0.0.2 SIP/2.0")]
    # parties in the order named, an unnamed one after them under its address; an arrow over two gaps
    # crosses the column between
    assert sip_ladder.ladder(rows, PARTIES) == LADDER.split("\n")


LADDER = """\
         phone                                 proxy                                   peer                                  127.0.0.9
  0.000  |-- INVITE sip:2002@127.0.0.1 [sdp] --->|                                       |                                       |
  0.250  |                                       |<-------- 180 Ringing (INVITE) --------|                                       |
  1.500  |--------------------------- ACK sip:2002@127.0.0.3 --------------------------->|                                       |
 12.000  |<----------------------------------------------- OPTIONS sip:127.0.0.2 ------------------------------------------------|"""


@pytest.mark.parametrize("r, room, text", [
    # the default port and the URI's parameters are left out; the body's subtype follows in brackets
    (row(0, "a", "b", request="INVITE sip:2002@10.0.0.1:5060;user=phone SIP/2.0", ctype="application/sdp"), 40,
     "INVITE sip:2002@10.0.0.1 [sdp]"),
    (row(0, "a", "b", request="BYE sip:2002@10.0.0.1:5062 SIP/2.0", ctype="text/qost; charset=x"), 40,
     "BYE sip:2002@10.0.0.1:5062 [qost]"),
    (row(0, "a", "b", status="SIP/2.0 401 Unauthorized", method="REGISTER"), 40, "401 Unauthorized (REGISTER)"),
    # too long: the text is cut, the body's subtype stays
    (row(0, "a", "b", request="INVITE sip:2002-0x561ff27486d0@127.0.0.3 SIP/2.0", ctype="application/sdp"), 24,
     "INVITE sip:2002-.. [sdp]"),
])
def test_labels(r, room, text):
    assert sip_ladder.label(r, room) == text
