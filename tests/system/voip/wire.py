"""Queue messages between the MMI and the VoIP task, encoded from their byte offsets (host byte order)."""
import struct

import sysv_ipc

REQ_KEY = 0xC419   # requests and internal call events
MMI_KEY = 0xC41A   # messages to the MMI
EV_MAGIC = 0x8765CDEF


def queue_exists(key):
    try:
        sysv_ipc.MessageQueue(key)
        return True
    except sysv_ipc.ExistentialError:
        return False


def _text(buf, off, field, value):
    value = value.encode() if isinstance(value, str) else value
    assert len(value) <= field
    buf[off:off + len(value)] = value


def request(msg_id, payload=b"", size=88):
    """An MMI request: 32-bit id at byte 0, payload from byte 12."""
    m = bytearray(max(size, 12 + len(payload)))
    struct.pack_into("=I", m, 0, msg_id)
    m[12:12 + len(payload)] = payload
    return bytes(m)


def start(ip=(127, 0, 0, 1), proxy="127.0.0.1", port=5060, auth="1212", password="7315", authflag=0,
          user="", realm="", nonce="", response="", tel="", audio=(1, 5, 1, 5, 5, 0, 0, 5, 5, 0, 3)):
    """The 644-byte start message 0x800B. audio: ring type, ring volume, key type, key volume, call volume,
    vibrator, binding device, headset level, speaker volume, packet period, side tone."""
    m = bytearray(644)
    struct.pack_into("=I", m, 0, 0x800B)
    m[12:16] = bytes(ip)
    _text(m, 42, 30, proxy)
    struct.pack_into("=H", m, 72, port)
    _text(m, 74, 4, auth)
    _text(m, 78, 4, password)
    struct.pack_into("=I", m, 84, authflag)
    for off, t in ((88, user), (189, realm), (290, nonce), (391, response)):
        _text(m, off, 101, t)
    _text(m, 492, 104, tel)
    ring_type, ring_vol, key_type, key_vol, call_vol, vib, dev, headset, speaker, pkt, side = audio
    struct.pack_into("=5I", m, 596, ring_type, ring_vol, key_type, key_vol, call_vol)
    m[616], m[617] = vib, dev
    struct.pack_into("=I", m, 628, side)
    struct.pack_into("=I", m, 632, pkt)
    struct.pack_into("=I", m, 636, headset)
    struct.pack_into("=I", m, 640, speaker)
    return bytes(m)


def event(ev_id, channel=0, reason=0, size=20, texts=(), words=()):
    """An internal call event: magic, channel, ev_id, reason; texts and 32-bit words at their offsets."""
    m = bytearray(size)
    struct.pack_into("=IiiI", m, 0, EV_MAGIC, channel, ev_id, reason & 0xFFFFFFFF)
    for off, field, t in texts:
        _text(m, off, field, t)
    for off, w in words:
        struct.pack_into("=I", m, off, w)
    return bytes(m)


def setup_ind_event(tel, name):
    return event(0, size=212, texts=((20, 63, tel), (84, 127, name)))


def alert_ind_event(status=180):
    return event(1, reason=status)


def answer_ind_event(tel, payload_type):
    m = bytearray(event(2, size=88, texts=((20, 63, tel),)))
    struct.pack_into("=h", m, 84, payload_type)
    return bytes(m)


def completion_event(status):
    return event(4, reason=status)


def reg_ok_event(tel, user, realm, nonce, response, expires):
    return event(21, size=488, texts=((20, 63, tel), (84, 99, user), (184, 99, realm), (284, 99, nonce),
                                      (384, 99, response)), words=((484, expires),))


def reg_err_event(reason):
    return event(22, reason=reason)


# ---- what the MMI receives ----

def mmi88(msg_id, arg=0):
    m = bytearray(88)
    struct.pack_into("=II", m, 0, msg_id, 0)
    struct.pack_into("=I", m, 12, arg)
    return bytes(m)


def setup_ind(call_id, tel, name):
    m = bytearray(88)
    struct.pack_into("=I", m, 0, 0x9001)
    struct.pack_into("=I", m, 12, call_id)
    _text(m, 16, 43, tel)
    _text(m, 60, 27, name)
    return bytes(m)


def answer_ind(codec_byte):
    m = bytearray(88)
    struct.pack_into("=I", m, 0, 0x9003)
    m[12] = codec_byte
    return bytes(m)


def answer_cnf(call_id):
    m = bytearray(20)
    struct.pack_into("=HHHH", m, 0, 20, 1, 0x2F, 0x5E01)
    m[19] = call_id
    return bytes(m)


def reg_ind(result, tel="", expires=0, user="", realm="", nonce="", response=""):
    m = bytearray(472)
    struct.pack_into("=I", m, 0, 0x9007)
    struct.pack_into("=I", m, 12, result)
    _text(m, 16, 43, tel)
    struct.pack_into("=I", m, 60, expires)
    for off, t in ((68, user), (169, realm), (270, nonce), (371, response)):
        _text(m, off, 100, t)
    return bytes(m)
