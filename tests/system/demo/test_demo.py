"""The README's demo, run whole against the build: it ends well, shows the MMI's messages of both calls,
and its ladder is the one of the capture file it leaves, which holds both calls' SIP flow."""
import os
import re
import subprocess

import demo_calls
import sip_ladder

VOIPD, KAMAILIO, BARESIP = (demo_calls.PARTIES[a] for a in ("127.0.0.2", "127.0.0.1", "127.0.0.3"))

# The calls' messages in this order (others between them): sender, receiver, the ladder's label.
FLOW = [
    # voipd calls 2002 through the proxy, then hangs up
    (VOIPD, KAMAILIO, r"INVITE sip:2002@127\.0\.0\.1 \[sdp\]"),
    (KAMAILIO, BARESIP, r"INVITE sip:2002\S* \[sdp\]"),
    (BARESIP, KAMAILIO, r"180 .*\(INVITE\)"),
    (KAMAILIO, VOIPD, r"180 .*\(INVITE\)"),
    (KAMAILIO, VOIPD, r"200 .*\(INVITE\) \[sdp\]"),
    (VOIPD, BARESIP, r"ACK sip:\S+"),
    (VOIPD, BARESIP, r"BYE sip:\S+ \[qost\]"),
    (BARESIP, VOIPD, r"200 .*\(BYE\)"),
    # baresip calls 2001 through the proxy; the telephone rings, answers, and the far end hangs up
    (BARESIP, KAMAILIO, r"INVITE sip:2001@127\.0\.0\.1 \[sdp\]"),
    (KAMAILIO, VOIPD, r"INVITE sip:2001@127\.0\.0\.2 \[sdp\]"),
    (VOIPD, KAMAILIO, r"180 .*\(INVITE\)"),
    (VOIPD, KAMAILIO, r"200 .*\(INVITE\) \[sdp\]"),
    (BARESIP, VOIPD, r"ACK sip:\S+"),
    (BARESIP, VOIPD, r"BYE sip:\S+"),
    (VOIPD, BARESIP, r"200 .*\(BYE\).*"),
    # baresip, stopped, removes its binding: the capture's last message (it ends after the processes)
    (BARESIP, KAMAILIO, r"REGISTER sip:127\.0\.0\.1"),
    (KAMAILIO, BARESIP, r"200 .*\(REGISTER\)"),
]

# What reaches the MMI after the registration (whose results, 0x9007, come also after each call).
MMI = ["0x9009", "0x9002", "0x9003", "0x900B", "0x9004", "0x9001", "0x9002", "0x5E01", "0x9004"]


def missing(rows, flow):
    """The steps of `flow` that the captured messages do not show in that order."""
    left = list(flow)
    for r in rows:
        if left and (demo_calls.PARTIES.get(r["src"]), demo_calls.PARTIES.get(r["dst"])) == left[0][:2] \
                and re.fullmatch(left[0][2], sip_ladder.label(r, 200)):
            left.pop(0)
    return left


def test_the_demo_shows_both_calls_and_leaves_their_capture(build_dir, source_dir, tmp_path):
    capture = tmp_path / "calls.pcap"
    out = subprocess.run([str(source_dir / "scripts" / "demo_steps.sh"), str(build_dir)], capture_output=True,
                         text=True, timeout=400, env=dict(os.environ, VOIP_DEMO_CAPTURE=str(capture)))
    assert out.returncode == 0, out.stdout[-4000:] + out.stderr[-4000:]
    assert out.stdout.rstrip().endswith("== done"), out.stdout[-2000:]

    calls = out.stdout[out.stdout.index("voipd registers as 2001"):]
    assert "0x9007 CALL2PHONE_REG_IND result 1 tel '2001'" in calls, calls
    received = re.findall(r"^<- \d+ bytes (?:APPI )?(0x[0-9A-F]+)", calls, re.M)
    assert [m for m in received if m != "0x9007"] == MMI, received

    rows = sip_ladder.read_rows(capture)                 # tshark reads SIP from the file the demo left
    assert missing(rows, FLOW) == [] and missing(rows[-1:], FLOW[-1:]) == [], rows[-3:]
    assert f"\n   {capture}\n" in out.stdout
    # the ladder shown is the capture's
    shown = out.stdout.split("(seconds from the capture's start)\n", 1)[1].splitlines()
    drawn = ["   " + line for line in sip_ladder.ladder(rows, demo_calls.PARTIES)]
    assert shown[:len(drawn)] == drawn, shown
