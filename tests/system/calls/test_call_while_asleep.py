"""A dial while the stack thread sleeps (registered, in its 30 s select wait): the INVITE's retransmission
must not wait for the end of that wait. The registrar and callee is a plain socket on 127.0.0.1 that
answers every REGISTER 200 and leaves the first INVITE unanswered, as if it were lost."""
import queue
import socket
import threading
import time

import callsys

DIAL = 0x8001


def header(request, name):
    for line in request.split("\r\n"):
        if line.lower().startswith(name.lower() + ":"):
            return line.split(":", 1)[1].strip()
    return ""


def answer(request, status, extra=""):
    lines = request.partition("\r\n\r\n")[0].split("\r\n")[1:]
    keep = [l for l in lines if l.split(":", 1)[0].lower() in ("via", "from", "to", "call-id", "cseq")]
    keep = [l + ";tag=peer" if l.lower().startswith("to:") and "tag=" not in l else l for l in keep]
    return ("SIP/2.0 " + status + "\r\n" + "\r\n".join(keep) + "\r\n" + extra + "Content-Length: 0\r\n\r\n").encode()


class Peer:
    """Answers REGISTERs 200 in a thread of its own; every other request is queued with its arrival time."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 5060))
        self.sock.settimeout(0.1)
        self.requests = queue.Queue()
        self.running = True
        self.thread = threading.Thread(target=self.serve)
        self.thread.start()

    def serve(self):
        while self.running:
            try:
                data, addr = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            text = data.decode(errors="replace")
            if text.startswith("REGISTER "):
                contact = header(text, "Contact")
                self.sock.sendto(answer(text, "200 OK", f"Contact: {contact};expires=3600\r\n"), addr)
            elif not text.startswith("SIP/2.0"):
                self.requests.put((text, addr, time.monotonic()))

    def next(self, timeout):
        try:
            return self.requests.get(timeout=timeout)
        except queue.Empty:
            return None, None, None

    def close(self):
        self.running = False
        self.thread.join()
        self.sock.close()


def test_the_invite_of_a_dial_while_asleep_is_resent_at_once(voipd):
    peer = Peer()
    try:
        voipd.start()
        assert [r["result"] for r in voipd.reg_results(timeout=10)][-1:] == [1]
        time.sleep(2)  # any further REGISTER answered; the stack thread now sleeps in a 30 s wait
        voipd.send(callsys.request(DIAL, b"2002"))
        invite, addr, first = peer.next(5)
        assert invite and invite.startswith("INVITE "), (invite, voipd.text()[-3000:])
        # The first one was lost: the next comes after T1 and at most one 0.5 s wait (slow builds given
        # ample room), not at the end of the 30 s wait.
        again, _, second = peer.next(12)
        assert again and header(again, "Via") == header(invite, "Via"), (again, voipd.text()[-3000:])
        assert second - first < 10, second - first
        peer.sock.sendto(answer(invite, "486 Busy Here"), addr)
        ack = peer.next(5)[0]
        while ack and ack.startswith("INVITE "):
            ack = peer.next(5)[0]
        assert ack and ack.startswith("ACK "), ack
    finally:
        peer.close()
