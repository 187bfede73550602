#!/usr/bin/env python3
"""Prints the SIP messages of a capture file as a ladder: one column per party, one line per message with
an arrow from its sender to its receiver, in capture order.

    sip_ladder.py FILE [ADDRESS=NAME ...]

Parties are told apart by IP address; ADDRESS=NAME names one and fixes the column order (unnamed addresses
follow, as they first appear). tshark reads the capture."""
import subprocess
import sys

FIELDS = ("frame.time_relative", "ip.src", "ip.dst", "sip.Request-Line", "sip.Status-Line", "sip.CSeq.method",
          "sip.Content-Type")
GAP = 40        # columns between two neighbouring parties
TIME_WIDTH = 9


def read_rows(path):
    """The SIP messages of a capture: one dict a message with the keys time, src, dst, request, status,
    method (of the CSeq) and type (the body's Content-Type, "" without a body)."""
    out = subprocess.run(["tshark", "-r", str(path), "-Y", "sip", "-T", "fields", "-E", "occurrence=f",
                          *[a for f in FIELDS for a in ("-e", f)]],
                         check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        t, src, dst, request, status, method, ctype = (line.split("\t") + [""] * len(FIELDS))[:len(FIELDS)]
        rows.append(dict(time=float(t), src=src, dst=dst, request=request, status=status, method=method,
                         type=ctype))
    return rows


def label(row, room):
    """What the arrow of a message says, in at most `room` characters: the request line (its URI without
    parameters and without the default port 5060) or the status with its CSeq method, cut with '..' where
    too long, then the body's media subtype in brackets."""
    if row["request"]:
        text = row["request"].rsplit(" SIP/", 1)[0].split(";", 1)[0].removesuffix(":5060")
    else:
        text = f'{row["status"].split(" ", 1)[-1]} ({row["method"]})'
    body = f' [{row["type"].split(";")[0].split("/")[-1].strip()}]' if row["type"] else ""
    if len(text) + len(body) > room:
        text = text[:max(0, room - len(body) - 2)] + ".."
    return text + body


def arrow(width, text, rightward):
    """An arrow `width` characters long with `text` in its middle."""
    text = f" {text} "
    left = (width - 1 - len(text)) // 2
    right = width - 1 - len(text) - left
    line = "-" * left + text + "-" * right
    return line + ">" if rightward else "<" + line


def ladder(rows, names=None):
    """The ladder's lines: a header with the parties' names over their columns, then one line a message.
    `names` maps addresses to names in column order."""
    names = dict(names or {})
    for row in rows:
        for addr in (row["src"], row["dst"]):
            names.setdefault(addr, addr)
    column = {addr: i * GAP for i, addr in enumerate(names)}
    width = (len(names) - 1) * GAP + 1 if names else 0
    head = [" "] * (width + GAP)
    for addr, name in names.items():
        start = max(0, column[addr] - len(name) // 2)
        head[start:start + len(name)] = name
    lines = [" " * TIME_WIDTH + "".join(head).rstrip()]
    for row in rows:
        line = [" "] * width
        for pos in column.values():
            line[pos] = "|"
        a, b = column[row["src"]], column[row["dst"]]
        lo, hi = min(a, b), max(a, b)
        if lo < hi:
            line[lo + 1:hi] = arrow(hi - lo - 1, label(row, hi - lo - 7), a < b)
        else:                       # a party that sends to itself
            line[lo + 1:] = " @ " + label(row, GAP)
        lines.append(f'{row["time"]:{TIME_WIDTH - 2}.3f}  ' + "".join(line).rstrip())
    return lines


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    names = dict(a.split("=", 1) for a in argv[2:])
    for line in ladder(read_rows(argv[1]), names):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
