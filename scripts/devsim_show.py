#!/usr/bin/env python3
"""Prints the driver simulator's JSON-lines record (VOIP_DEVSIM_TRACE) as one readable line per driver
request: the endpoint's stream, tone and parameter requests, the audio driver's gains, paths and power,
and the ringer's playouts. Records are decoded from their byte offsets in the host's byte order. The file
may still be written: a last line not yet whole is left out."""
import pathlib
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "system"))
import devsim_trace  # noqa: E402

EPT = {0: "init", 1: "set parameter", 3: "statistics", 4: "create stream", 5: "modify stream", 6: "delete stream",
       7: "attach device", 8: "detach device", 10: "play tone", 17: "program tone", 18: "loopback"}
HAL = {0x70: "owner", 0x73: "gain", 0x75: "connect path", 0x76: "disconnect path", 0x78: "power", 0x99: "table"}
RING = {0x80: "file size", 0x82: "play once", 0x83: "play repeating", 0x84: "cancel", 0x85: "state",
        0x86: "read DAC", 0x87: "set DAC"}


def words(hexrec, fmt, off=0):
    return struct.unpack_from("=" + fmt, bytes.fromhex(hexrec), off)


def describe(c):
    n, ok = c.get("n"), "" if c["ret"] >= 0 else f"  -> failed, errno {c['errno']}"
    if c["dev"] == "ept":
        what = EPT.get(n, f"request {n}")
        if n == 1 and len(c.get("ref", "")) == 8:
            parm = words(c["rec"], "I", 4)[0]
            if parm in (14, 28):  # echo-canceller tables: (index, value) pairs
                what += " %d := pair (%d, %d)" % ((parm,) + words(c["ref"], "hh"))
            else:
                what += " %d := %d" % (parm, words(c["ref"], "i")[0])
        elif n == 5:
            sp = c["ref"]
            mode = "active" if words(sp, "I", 316)[0] == 0 else "inactive"
            srtp = " SRTP" if bytes.fromhex(sp)[1360] else ""
            what += f": {mode}, codec {words(sp, 'I')[0]}, {words(sp, 'I', 4)[0]} ms{srtp}"
            if c.get("rtp_local"):
                what += f", RTP {c['rtp_local']} -> {c['rtp_peer']}, RTCP {c['rtcp_local']} -> {c['rtcp_peer']}"
        elif n == 10:
            play = words(c["ref"], "Iii", 0)
            what += f" {words(c['rec'], 'I', 4)[0]} (play word {play[0]}, {play[1]} ms, {play[2]} dB)"
        elif n == 17:
            what += f" slot {words(c['rec'], 'I')[0]} \"{c.get('text', '')}\""
        return "endpoint  " + what + ok
    if c["dev"] == "halaudio":
        code = c["req"] & 0xFF
        what = HAL.get(code, hex(c["req"]))
        if code == 0x73:
            what += " %d: %d, %d" % words(c["rec"], "iii")
        elif code in (0x70, 0x75, 0x76, 0x78):
            what += f" {c['arg']}"
        return "audio     " + what + ok
    code = c["req"] & 0xFF
    return "ringer    " + RING.get(code, hex(c["req"])) + ok


def main(path):
    for c in devsim_trace.records(path):
        if c["op"] == "ioctl" and c["dev"] in ("ept", "halaudio", "ringer") and c.get("n") != 21:
            if c["dev"] == "ringer" and c["req"] & 0xFF in (0x85, 0x86, 0x87):
                continue  # the player's state polls and DAC read-modify-writes
            print(f"   {c['seq']:5d}  {describe(c)}")


if __name__ == "__main__":
    main(sys.argv[1])
