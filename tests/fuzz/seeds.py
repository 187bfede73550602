#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets into corpus/<target>/seed-*: the messages of the tests'
calls, registrations and requests, each as small as it can be. Regression cases (regress-*) found by
fuzzing sit beside them and are never written here. Run it again after changing a seed."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SEP = b"\n%%\n"  # between the messages of one input
MAGIC = 0x8765CDEF


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(data)


def host32(v):
    return struct.pack("=I", v & 0xFFFFFFFF)


def text(s, size):
    b = s.encode()
    return b + bytes(size - len(b))


# ---- MMI requests and internal call events (fuzz_mmi): mode byte, then messages ----

def req(msg_id, payload=b"", total=88):
    body = host32(msg_id) + bytes(8) + payload
    return body + bytes(max(0, total - len(body)))


def event(ev, reason=0, body=b"", total=20, channel=0):
    head = host32(MAGIC) + host32(channel) + host32(ev) + host32(reason)
    data = head + body
    return data + bytes(max(0, total - len(data)))


def update_ind(codec=0, port=40000, srtp=255):
    # rtpStart: peer number at 20, address at 84, port at 148, codec at 152, keys 164/194, algorithms 224.
    b = bytearray(event(3, total=228))
    b[20:24] = b"2002"
    b[84:88] = bytes([127, 0, 0, 1])
    b[148:152] = host32(port)
    b[152:156] = host32(codec)
    b[224] = srtp
    b[225] = srtp
    return bytes(b)


def rtp_start_req(codec=0, keys=False):
    p = bytearray(75)
    p[0] = codec
    p[1:5] = bytes([127, 0, 0, 1])
    p[5:7] = bytes([0x9C, 0x40])
    if keys:
        p[13:43] = bytes(range(1, 31))
        p[43:73] = bytes(range(31, 61))
        p[73] = p[74] = 1
    else:
        p[73] = p[74] = 255
    return req(0x8008, bytes(p))


def mmi_seeds():
    out = {
        "outgoing-call": (0, [req(0x8001, b"5551234"), event(1, 180), event(2, body=host32(0) + text("5551234", 64) +
                          struct.pack("=h", 0), total=88), update_ind(), rtp_start_req(), req(0x8004, host32(1)),
                          event(5)]),
        "incoming-call": (0, [event(0, body=host32(0) + text("2002", 64) + text("Alice", 128), total=212),
                          req(0x8002, host32(1)), req(0x8003, host32(1)), event(6), rtp_start_req(18, keys=True),
                          req(0x8009), event(4, 200)]),
        "registration": (0, [req(0x8006, host32(3600)), event(21, body=host32(0) + text("0000", 64) +
                         text("0000", 100) + text("sip.test", 100) + text("abcdef", 100) + text("0123", 100) +
                         host32(3600), total=488), event(22, 408), req(0x8006, host32(0))]),
        "call-waiting": (8, [event(0, body=host32(0) + text("3003", 64), total=212), req(0x8003, host32(2)),
                         req(0x8004, host32(1)), event(5)]),
        "in-call-events": (4, [req(0x8001, b"2002"), event(33, body=host32(1) + b"5"), event(34, body=host32(1) +
                           b"123#"), event(37, body=host32(1)), event(38, body=host32(1)), event(39),
                           event(20, body=host32(0) + text("text", 128) + text("2002", 128) +
                           text("text/plain", 128), total=1788), event(41), event(7)]),
        "refused": (3, [req(0x8001, b"5551234"), req(0x8005), req(0x800A), req(0x8021), req(0x8001, b"99"),
                    req(0x1234), event(99)]),
    }
    start = bytearray(req(0x800B, total=644))
    start[12:16] = bytes([127, 0, 0, 2])
    start[42:42 + 9] = b"127.0.0.1"
    start[72:74] = struct.pack("=H", 5060)
    start[74:78] = b"0000"
    start[78:82] = b"7315"
    start[84:88] = host32(1)
    for off, s in ((88, "0000"), (189, "sip.test"), (290, "abcdef"), (391, "0123"), (492, "0000")):
        start[off:off + len(s)] = s.encode()
    out["start-then-dial"] = (0, [bytes(start), req(0x8001, b"0000")])
    # The device requests, a payload byte each.
    devices = [req(i, bytes([1, 2, 3, 4])) for i in range(0x800D, 0x802D)]
    out["devices-1"] = (0, devices[:16])
    out["devices-2"] = (0, devices[16:])
    for name, (mode, msgs) in out.items():
        write("fuzz_mmi", name, bytes([mode]) + SEP.join(msgs))


# ---- Endpoint events (fuzz_ept_events): kind, handler pick at byte 4, the kind's record ----

def ept_seeds():
    def ev(kind, pick, body):
        return host32(kind) + bytes([pick, 0, 0, 0]) + body
    write("fuzz_ept_events", "tone-event", ev(0, 0, host32(7) + host32(1) + struct.pack("=HH", 3, 4)))
    k1 = bytearray(28 + 16)
    k1[24:28] = host32(16)
    k1[28:] = bytes(range(16))
    write("fuzz_ept_events", "record-event", ev(1, 1, bytes(k1)))
    pkt = bytearray(16 + 172)
    pkt[0:4] = host32(1)
    pkt[8:12] = host32(1)
    pkt[12:16] = host32(172)
    pkt[16:18] = bytes([0x80, 0x00])
    write("fuzz_ept_events", "packet-event", ev(2, 2, bytes(pkt)))
    write("fuzz_ept_events", "unknown-kind", ev(9, 0, bytes(16)))


# ---- SIP datagrams (fuzz_sip_datagram): mode byte (bit 0: a REGISTER under way), then datagrams ----

def response(status, *headers, body=""):
    lines = ["SIP/2.0 " + status, "Via: ${via}", "From: ${from}", "To: ${to}", "Call-ID: ${callid}",
             "CSeq: ${cseq}"] + list(headers) + ["Content-Length: %d" % len(body), "", body]
    return "\r\n".join(lines).encode()


def request(method, uri="sip:0000@127.0.0.1:${port}", *headers, body="", cseq=1):
    lines = [method + " " + uri + " SIP/2.0", "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-fz-1;rport",
             "Max-Forwards: 70", "From: <sip:2002@127.0.0.1>;tag=fz1", "To: <sip:0000@127.0.0.1>",
             "Call-ID: fz-call-1@127.0.0.1", "CSeq: %d %s" % (cseq, method),
             "Contact: <sip:2002@127.0.0.1:5070>"] + list(headers) + ["Content-Length: %d" % len(body), "", body]
    return "\r\n".join(lines).encode()


SDP_OFFER = "\r\n".join(["v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=-", "c=IN IP4 127.0.0.1", "t=0 0",
                          "m=audio 40000 RTP/AVP 0 8 18 101", "a=rtpmap:0 PCMU/8000", "a=rtpmap:8 PCMA/8000",
                          "a=rtpmap:18 G729/8000", "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15",
                          "a=ptime:20", "a=sendrecv", ""])
CHALLENGE = ('Digest realm="kit.test", nonce="n0nce-1", qop="auth,auth-int", opaque="0paque", '
             'algorithm=MD5')


def sip_seeds():
    t = "fuzz_sip_datagram"
    write(t, "register-ok", b"\x01" + response("200 OK", "Contact: <sip:0000@127.0.0.1:${port}>;expires=300",
                                               "Expires: 300"))
    write(t, "register-challenged", b"\x01" + SEP.join([
        response("401 Unauthorized", "WWW-Authenticate: " + CHALLENGE),
        response("200 OK", "Contact: <sip:0000@127.0.0.1:${port}>;expires=\"Sat, 13 Nov 2032 23:29:07 GMT\"")]))
    write(t, "register-refused", b"\x01" + SEP.join([response("100 Trying"),
                                                     response("423 Interval Too Brief", "Min-Expires: 600"),
                                                     response("302 Moved Temporarily",
                                                              "Contact: <sip:elsewhere@127.0.0.1>")]))
    write(t, "invite-bye", b"\x00" + SEP.join([
        request("INVITE", "sip:0000@127.0.0.1:${port}", "Content-Type: application/sdp",
                "Alert-Info: <http://x/ring>", "Date: Sat, 13 Nov 2010 23:29:00 GMT", body=SDP_OFFER),
        request("CANCEL"), request("ACK"), request("BYE", cseq=2)]))
    write(t, "out-of-dialog", b"\x00" + SEP.join([
        request("OPTIONS"), request("MESSAGE", "sip:0000@127.0.0.1", "Content-Type: text/plain", body="hello"),
        request("NOTIFY", "sip:0000@127.0.0.1", "Event: message-summary", "Subscription-State: active"),
        request("REFER", "sip:0000@127.0.0.1", "Refer-To: <sip:3003@127.0.0.1>")]))
    write(t, "stray-response", b"\x00" + response("200 OK").replace(b"${via}", b"SIP/2.0/UDP 127.0.0.1:${port}"))

    t = "fuzz_sip_digest"
    write(t, "www-qop", b"\x00" + SEP.join([CHALLENGE.encode(),
                                            b'Digest realm="kit.test", nonce="n0nce-2", stale=true, qop="auth"']))
    write(t, "www-no-qop", b'\x00Digest realm="kit.test", nonce="n0nce-2", opaque="0paque"')
    write(t, "proxy-qop", b'\x01Digest realm="kit.test", nonce="n0nce-3", qop="auth", opaque="0paque"')
    write(t, "basic", b'\x00Basic realm="x"')
    write(t, "sess-two", b'\x00Digest realm="a", nonce="1", algorithm=MD5-sess, qop=auth\r\n'
                         b'WWW-Authenticate: Digest realm="b", domain="sip:127.0.0.1", nonce="2"')


# ---- SDP bodies (fuzz_sdp) ----

def sdp_seeds():
    t = "fuzz_sdp"
    write(t, "offer", SDP_OFFER.encode())
    write(t, "answer-g729", "\r\n".join(["v=0", "o=2002 123 456 IN IP4 10.0.0.2", "s=call", "c=IN IP4 10.0.0.2",
                                         "b=AS:64", "t=0 0", "m=audio 5004 RTP/AVP 18 101",
                                         "a=rtpmap:18 G729/8000", "a=fmtp:18 annexb=no",
                                         "a=rtpmap:101 telephone-event/8000", "a=sendonly", ""]).encode())
    write(t, "two-media-no-rtpmap", "\n".join(["v=0", "o=- 0 0 IN IP4 0.0.0.0", "s= ", "t=0 0",
                                              "m=video 0 RTP/AVP 31", "m=audio 49170 RTP/AVP 8 0 4",
                                              "c=IN IP4 192.0.2.1/127", "a=inactive", ""]).encode())


# ---- Debug console command lines (fuzz_dbg_cmd) ----

def dbg_seeds():
    t = "fuzz_dbg_cmd"
    write(t, "lines", SEP.join([b"help", b"HELP extra words", b"  ", b"unknown 1 2 3"]))
    write(t, "stack-trace", SEP.join([b"STACK call on", b"stack reg on", b"STACK reg off", b"STACK x",
                                      b"stack call off"]))
    write(t, "states", SEP.join([b"MSGSIZE", b"SF", b"SS", b"SS reg", b"ss 1 2 3"]))
    write(t, "endpoint", SEP.join([b"EPT status", b"EPT off", b"EPT on", b"SETEPT 1", b"SETDV 1", b"SETDV 0",
                                   b"SETDB 3 -12", b"AEC on", b"AECCNG query", b"AECCNG set 2", b"ST off",
                                   b"ST on", b"NOISE 1"]))
    write(t, "tones", SEP.join([b"RING start 3", b"RING stop", b"PROG start 2", b"PROG stop", b"KEY 1 5",
                                b"CT start 18", b"CT stop", b"RTP on", b"RTP info", b"RTP off", b"LB on",
                                b"LB off"]))


if __name__ == "__main__":
    for f in (mmi_seeds, ept_seeds, sip_seeds, sdp_seeds, dbg_seeds):
        f()
    sys.exit(0)
