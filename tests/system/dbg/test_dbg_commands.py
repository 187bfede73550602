"""The debug console's commands against a running voipd on the driver simulator: one table of command
line, reply lines, the task's own lines and the driver requests that the command causes."""
import struct
import time

HELP_ROWS = [
    ("HELP", "Print Help"),
    ("EPT", "EndPoint Start up and query Status"),
    ("RING", "Ring Tone Start/Stop"),
    ("PROG", "Progress Tone Start/Stop"),
    ("KEY", "keyTone play"),
    ("STACK", "stack trace on/off"),
    ("RTP", "RTP Statistics on/off"),
    ("LB", "LoopBack Test on/off"),
    ("SETDB", "set DSP hardware/software db Setting"),
    ("SETDV", "set device Setting(handset/headset)"),
    ("SETEPT", "set endpoint Power Level"),
    ("AEC", "Acoustic Echo Canceller On/Off"),
    ("AECCNG", "set, query Acoustic Echo Canceller Configure"),
    ("MSGSIZE", "query sipipc msg size"),
    ("ST", "set sidetone On/Off"),
    ("CT", "codec test (G.711U, G.711A, G.729A"),
    ("SF", "show sleep mode flag "),
    ("NOISE", "set noise level in Voice Stream "),
    ("SS", "SIP State "),
]
RULE = "=" * 79
HELP = ["4  <<< HELP >>>", "4 " + RULE] + [f"4  {n:<9} : {h}" for n, h in HELP_ROWS] + ["4 " + RULE]
INVALID = ["0 invalid command !!!", "\a"]  # the level-0 line carries the bell
MORE = "..."  # the reply lines begin with those listed


def usage(*lines):
    return ["4 " + line for line in lines]


RING_USAGE = usage("USAGE : RING [start|stop] + ring_type(only start)", "   + start\t: ring tone play start (0~24)",
                   "   + stop\t: ring tone play stop")
PROG_USAGE = usage("USAGE : PROG [start|stop] + tone_type(only start)", "   + start\t: ring tone play start (34~58)",
                   "   + stop\t: ring tone play stop")
KEY_USAGE = usage("USAGE : KEY + keyType + keyTone", "keyType : 0~3", "keyTone : 0~9, #, *",
                  "if keyType is 80, EPT should Play Poly Progress Tone (keyTone : 0x00 ~ 0x05)")
SETDB_USAGE = usage(
    "index 1 : KeyTone Volume Change -21~6 dB, 3dB increments (H/W)",
    "index 2 : RingTone Volume Change -21~6 dB, 3dB increments (H/W)",
    "index 3 : Voice Volume Change -36~18 dB, 1dB increments (S/W)",
    "index 4 : EPTPARAM_SIDETONE_VOLUME -24~0 dB, 3dB increments (H/W)",
    "index 5 : EPTPARM_TXGAIN -36~18 dB, 1dB increments (S/W)",
    "index 6 : EPTPARM_RXGAIN -36~18 dB, 1dB increments (S/W)",
    "index 7 : EPTPARM_HW_EAR(AUX)_GAIN -21(-15)~6 dB, 3dB increments (H/W)",
    "index 8 : EPTPARM_HW_MIC_GAIN 0~33 dB, 3dB increments (H/W)",
    "index 9 : egressVoiceLevelDb -50~18 dB, 1dB increments (S/W)",
    "USAGE : SETDB + index + db value", "", "Keytone, Ringtone volume set   1or2 + 6", "voiceVolume set   3 + 7")
SETDV_USAGE = usage("USAGE : SETDV + deviceID",
                    "deviceID - 0x00(Handset), 0x01(Headset Install), 0x02(Headset Active)")
AECCNG_USAGE = usage("USAGE : AECCNG + query ", "USAGE : AECCNG + set + value ",
                     "This Command set/query EPTPARM_AEC_CNG Parameter", "This Parameter have Three Value",
                     " 1: EPT_AEC_CNG_GENERATOR, 2 : EPT_AEC_CNG_SUPPRESSOR, 3 : EPT_AEC_CNG_OFF ")
CT_USAGE = usage("USAGE : CT + stop", "USAGE : CT + start + [codecType]",
                 "codecType : 00 - G.711U    08 - G.711A    18 - G.729A")
CT_STATE = "4 <EPT>Set Codec Test : {:02x}  (0x00 : Test on, 0xff : Test off)"
CT_TYPE = "4 <EPT>Set Codec Type : {:02x}  (0x00 : G.711U, 0x08: G.711A, 0x12 : G.729)"


# Driver requests, matched in order among those the command causes: (device, ioctl number, test).
def word(hexrec, off):
    return struct.unpack_from("=i", bytes.fromhex(hexrec), off)[0]


def parm(p, value):   # endpoint request 1: parameter p set to value
    return ("ept", 1, lambda c: word(c["rec"], 4) == p and word(c["ref"], 0) == value)


def signal(sig):      # endpoint request 10: tone signal
    return ("ept", 10, lambda c: word(c["rec"], 4) == sig)


def modify(offset, value):  # endpoint request 5: the stream record with one word set
    return ("ept", 5, lambda c: word(c["ref"], offset) == value)


def power(level):     # audio driver: power level
    return ("halaudio", 0x78, lambda c: c["arg"] == level)


def req(dev, n):
    return (dev, n, lambda c: True)


EPTPARAM_RXGAIN, EPTPARM_AEC_CNG, EPTPARM_ECHO_CANCEL = 1, 11, 20
STREAM_MODE, STREAM_NOISE = 316, 20
RING_PLAY, RING_REPEAT, RING_CANCEL = 0x82, 0x83, 0x84

# command line, reply lines ("level text"), the task's module-18 lines, driver requests (None: none at all)
TABLE = [
    ("HELP", HELP, [], None),
    ("help", HELP, [], None),
    ("Help me", HELP, [], None),
    ("HELPX", INVALID, [], None),
    ("", INVALID, [], None),
    ("   ", INVALID, [], None),
    # EPT
    ("EPT", usage("USAGE : EPT [on|off|status]"), [], None),
    ("EPT stat", usage("USAGE : EPT [on|off|status]"), [], None),
    ("EPT status", ["4 EndPoint Status ^^)v  ", "4 <EPT>gCurDevice : 00 (0x00 : Handset, 0x01 : Headset)", MORE],
     [], None),
    # RING, PROG, KEY
    ("RING", RING_USAGE, [], None),
    ("RING start", RING_USAGE, [], None),
    ("RING stop now", RING_USAGE, [], None),
    ("RING start 256", RING_USAGE, [], None),
    ("RING start -1", RING_USAGE, [], None),
    ("RING start 3 4", ["4 3th Ring Tone Play Start... ^^)v"], [], [req("ringer", RING_REPEAT)]),
    ("RING stop", [], [], [signal(1), req("ringer", RING_CANCEL)]),
    ("PROG start", PROG_USAGE, [], None),
    ("PROG start 40", ["4 40th Progress Tone Play Start... ^^)v"], [], [signal(40)]),
    ("PROG stop", ["4 progress Tone Play Stop... ^^)v  "], [], [signal(1)]),
    ("KEY 1", KEY_USAGE, [], None),
    ("KEY 256 1", KEY_USAGE, [], None),
    ("SETDB 1 -6", ["4 keyTone Volume Set -6 dB"], [], None),  # key tones audible from here on
    ("KEY 1 x#", ["4 1 keyType 0 KeyTone Play... ^^)v"], ["<EPT_H>01 Type 00 Tone Generation ^^)v"],
     [req("ringer", RING_PLAY)]),
    ("KEY 1 5", ["4 1 keyType 5 KeyTone Play... ^^)v"], ["<EPT_H>01 Type 05 Tone Generation ^^)v"],
     [req("ringer", RING_PLAY)]),
    ("KEY 0 #", ["4 Sharp key Tone Play... ^^)v"], ["<EPT_H>00 Type 11 Tone Generation ^^)v"],
     [req("ringer", RING_PLAY)]),
    ("KEY 0 *", ["4 Star key Tone Play... ^^)v"], ["<EPT_H>00 Type 10 Tone Generation ^^)v"],
     [req("ringer", RING_PLAY)]),
    ("KEY 80 2", ["4 Progress Tone Play(02 Tone)...   ^^)v"], ["<EPT_H>80 Type 02 Tone Generation ^^)v"],
     [req("ringer", RING_PLAY)]),
    # STACK
    ("STACK", usage("USAGE : STACK + [call/reg] [on/off]"), [], None),
    ("stack call", usage("USAGE : stack + [call/reg] [on/off]"), [], None),
    ("STACK call maybe", usage("USAGE : STACK + [call/reg] [on/off]"), [], None),
    ("STACK call on", ["4 SIP Stack Call Message Trace on... ^^)v"], [], None),
    ("STACK CALL OFF", ["4 SIP Stack Call Message Trace off... ^^)v"], [], None),
    ("STACK reg on", ["4 SIP Stack Regist Message Trace on... ^^)v"], [], None),
    ("STACK reg off x", ["4 SIP Stack Regist Message Trace off... ^^)v"], [], None),
    # RTP, LB
    ("RTP", usage("USAGE : RTP + [on/off/all/cur/info]"), [], None),
    ("RTP sometimes", [], [], None),
    ("RTP on", ["4 RTP Statistics Display on  ^^)v"], [], None),
    ("RTP off", ["4 RTP Statistics Display off  ^^)v"], [], None),
    ("RTP cur", ["4 RTP Current Call Statistics ^^)v", "4 <EPT_H>Current Call RTP Statistic", MORE], [],
     [req("ept", 3)]),
    ("RTP info", ["4 RTP Infomation"] + ["4 <EPT>0 RTP Connection Info", "4 <EPT>IP Address : 0.0.0.0",
                                          "4 <EPT>Port : 0", "4 <EPT>Codec : 0"] * 10, [], None),
    ("LB", usage("USAGE : LB + [on/off/all]"), [], None),
    ("LB all", [], [], None),
    ("LB on", ["4 Loopback Test Start  ^^)v"], [], [modify(STREAM_MODE, 0), req("ept", 18)]),
    ("LB off", ["4 Loopback Test Stop  ^^)v"], [], [modify(STREAM_MODE, 3)]),
    # SETDB, SETDV, SETEPT
    ("SETDB 1", SETDB_USAGE, [], None),
    ("SETDB 1 2147483648", SETDB_USAGE, [], None),
    ("SETDB 3 7", ["4 voiceVolume Set 07 dB"], [], None),
    ("SETDB 6 -5", ["4 EPTPARAM_RXGAIN set -5 dB"], [], [parm(EPTPARAM_RXGAIN, -5)]),
    ("SETDB 12 3", ["4 <EPT_H>Invalid Index Value : 0c '_')/"], [], None),
    ("SETDV", SETDV_USAGE, [], None),
    ("SETDV 256", SETDV_USAGE, [], None),
    ("SETDV 1", ["4 A Current binding Device is HeadSet"], [], [req("halaudio", 0x75)]),
    ("SETDV 2", ["4 A Current binding Device is HeadSet"], [], [req("halaudio", 0x75)]),
    ("SETDV 5", ["4 <EPT_H>Invalid Device ID : 05 '_')/"], [], [req("halaudio", 0x75)]),
    ("SETDV 0", ["4 A Current binding Device is HandSet"], [], [req("halaudio", 0x75)]),
    ("SETEPT", usage("Current Power Level : 02", "USAGE : SETEPT + powerleve(0,1,2)",
                     "0x00 - EPTPOW_DEEP_SLEEP, 0x01 - EPTPOW_ONLY_DIGITAL, 0x02 - EPTPOW_DIGITAL_ANALOG_FULL"),
     [], [req("halaudio", 0x79)]),
    ("SETEPT 0", ["4 endpoint is set EPTPOW_DEEP_SLEEP MODE ^^)v"], [], [power(0)]),
    ("SETEPT 1", ["4 endpoint is set EPTPOW_ONLY_DIGITAL MODE ^^)v"], [], [power(2)]),
    ("SETEPT 7", ["4 endpoint is set EPTPOW_DIGITAL_ANALOG_FULL MODE ^^)v"], [],
     [power(2), parm(EPTPARM_ECHO_CANCEL, 1)]),
    # AEC, AECCNG
    ("AEC", usage("USAGE : AEC + [on|off]", "This Command set Acoustic Echo Canceller Mode On/Off"), [], None),
    ("AEC maybe", [], [], None),
    ("AEC off", ["4 Acoustic Echo Canceller is OFF"], [], [power(2), parm(EPTPARM_ECHO_CANCEL, 0)]),
    ("AEC on", ["4 Acoustic Echo Canceller is ON"], [], [power(2), parm(EPTPARM_ECHO_CANCEL, 1)]),
    ("AECCNG", AECCNG_USAGE, [], None),
    ("AECCNG query", [], [], [("ept", 2, lambda c: word(c["rec"], 4) == EPTPARM_AEC_CNG)]),
    ("AECCNG foo", [], [], None),
    ("AECCNG foo 2", [], [], None),
    ("AECCNG set 99999999999", AECCNG_USAGE, [], None),
    # the endpoint cannot set the mode: the handler answers nothing
    ("AECCNG set 2", [], ["<EPT>Setting EPTPARAM_AEC_CNG is Failed... '_')/"], None),
    # MSGSIZE, ST, CT
    ("MSGSIZE", [], ["Size of SipMmi_ipc_msg_type : 88 bytes", "Size of MmiSip_sipStart_msg_Type : 644 bytes",
                     "Size of SipMmi_RegInd_msg_Type : 472 bytes"], None),
    ("ST", usage("USAGE : ST + [on|off]", "This Command set SIDETONE Mode On/Off"), [], None),
    ("ST maybe", [], [], None),
    ("ST off", ["4 SIDETONE is OFF"], [], [req("halaudio", 0x73)]),
    ("EPT status", ["4 EndPoint Status ^^)v  ", "4 <EPT>gCurDevice : 00 (0x00 : Handset, 0x01 : Headset)",
                    "4 <EPT>gPhoneMode : 00 (0x00 : Normal, 0x01 : SpeakerPhone)",
                    "4 <EPT>gPrePhoneMode : 00 (0x00 : Normal, 0x01 : SpeakerPhone)",
                    "4 <EPT>gSTFlag : 01 (0x00 : Sidetone ON, 0x01 : Sidetone OFF)", MORE], [], None),
    ("ST on", ["4 SIDETONE is ON"], [], [req("halaudio", 0x73)]),
    ("CT", CT_USAGE, [], None),
    ("CT stop 1", CT_USAGE, [], None),
    ("CT start 300", CT_USAGE, [], None),
    ("CT start 8", [CT_STATE.format(0), CT_TYPE.format(8), "4 codec test start (codecType : 08)"], [], None),
    ("CT stop", [CT_STATE.format(255), CT_TYPE.format(255), "4 codec test stop"], [], None),
    # SF, NOISE, SS
    ("SF", ["4 regFlag : 01  (0x00 : non-sleep,  0x01 : sleep)"], [], None),
    ("NOISE", usage("NOISE + flag  [0:noiseOff, 1:whiteNoise 2:HothNoise]"), [], None),
    ("NOISE 2", [], [], [modify(STREAM_NOISE, 2)]),
    ("NOISE 0", [], [], [modify(STREAM_NOISE, 0)]),
    ("SS", [], ["g_pCallInfo[0].state : 00", "<REG>g_pAppReg->eState : 05",
                "<REG>0x00:IDLE, 0x01:TERMINATED, 0x02:REGISTERING, 0x05:REGISTERED, 0x06:FAILED)",
                "<REG>gRegAppErrCount : 00"], None),
    # EPT off runs the exit procedure; EPT on brings the endpoint up again
    ("EPT off", ["4 EndPoint Kill Proc... ^^)v  "],
     ["<VoIP>SIPMAIN is Terminated..  EndPoint Stream is Terminated.. ^^)v"],
     [req("ringer", RING_CANCEL), ("ringer", "close", None), req("ept", 8), req("ept", 6)]),
    ("EPT on", ["4 EndPoint Start up... ^^)v  "], ["<EPT_H>ept handler start success  ^^)v "],
     [req("ept", 0), req("ept", 4), req("ept", 7), ("ringer", "open", None)]),
]


def in_order(want, got):
    """`want` appear in `got` in this order (other lines of the task's threads may come between)."""
    it = iter(got)
    return all(any(g == w for g in it) for w in want)


def matches(want, call):
    dev, n, test = want
    if call["dev"] != dev:
        return False
    if isinstance(n, str):
        return call["op"] == n
    return call["op"] == "ioctl" and call["n"] == n and test(call)


def test_each_command_replies_and_drives_what_it_names(console, registrar):
    registrar.answer = True
    console.start()
    registrar.wait(lambda r: r[1] == "REGISTER", 5, "REGISTER")
    assert console.voipd.reg_results(timeout=5), "no registration result"
    for line, replies, task, requests in TABLE:
        out_mark = len(console.output())
        rec_mark = len(console.records())
        got = console.cmd(line)
        if replies[-1:] == [MORE]:
            assert got[:len(replies) - 1] == replies[:-1], (line, got)
        else:
            assert got == replies, (line, got)

        def caused():
            lines = console.task_lines(console.output()[out_mark:])
            new = [c for c in console.records()[rec_mark:] if c["dev"] in ("ept", "halaudio", "ringer")]
            it = iter(new)
            done = in_order(task, lines) and all(any(matches(w, c) for c in it) for w in requests or [])
            return done, lines, new
        # What the command causes, once all of it is there; where nothing may come, a short while
        # shows that nothing did.
        end = time.monotonic() + 5
        while not (seen := caused())[0] and time.monotonic() < end:
            time.sleep(0.02)
        if requests is None:
            time.sleep(0.05)
            seen = caused()
        done, got, new = seen
        assert in_order(task, got), (line, got)
        if requests is None:
            assert new == [], (line, new)
        else:
            assert done, (line, new)


def registers(registrar):
    return [r for r in registrar.taken() if r[1] == "REGISTER"]


def test_registration_test_replaces_the_register_client(console, registrar):
    # The registrar stays silent: the first client's REGISTER is retransmitted until it is replaced.
    # A new client continues the binding (same Call-ID, next CSeq), so each client's REGISTER is told
    # apart by its CSeq.
    console.start()
    [first] = registrar.wait(lambda r: r[1] == "REGISTER", 5, "REGISTER")[:1]
    call_id, old = first[2], first[3]

    # With the registration trace on, the new client's REGISTER shows in the task's output.
    assert console.cmd("STACK reg on") == ["4 SIP Stack Regist Message Trace on... ^^)v"]
    mark = len(console.output())
    assert console.cmd("SS x") == []
    new = registrar.wait(lambda r: r[1] == "REGISTER" and r[3] != old, 3, "REGISTER of a new client")[0][3]
    console.voipd.wait_line(f"CSeq: {new}")
    assert f"CSeq: {old}" not in console.output()[mark:]
    # The old client is ended before the new one is made.
    lines = console.task_lines(console.output()[mark:])
    ended = [i for i, t in enumerate(lines) if "reg client will be terminated" in t]
    made = [i for i, t in enumerate(lines) if "Reg Client created" in t]
    assert ended and made and ended[0] < made[0], lines

    # Trace off: the next client registers silently; any word makes the test.
    assert console.cmd("STACK reg off") == ["4 SIP Stack Regist Message Trace off... ^^)v"]
    mark = len(console.output())
    assert console.cmd("SS 0") == []
    newer = registrar.wait(lambda r: r[1] == "REGISTER" and r[3] not in (old, new), 3, "REGISTER")[0][3]
    time.sleep(0.5)
    assert "REGISTER sip:" not in console.output()[mark:]
    assert len({r[3] for r in registers(registrar)}) == 3 and newer
    assert {r[2] for r in registers(registrar)} == {call_id}


def test_registration_test_refused_without_a_running_stack(console, registrar):
    rows = [
        # PA mode: the stack is built but never registers.
        (dict(mode="PA_MODE"), "SIP Stack Init Success"),
        # a bring-up that fails (the telephone's own address is not on this host)
        (dict(phone_ip=(192, 0, 2, 77)), "SIP Stack Init Fail"),
        # before the start message: no stack yet
        (dict(start_message=False), None),
    ]
    refused = ["4 SIP Stack is not running... Register Client Test is refused '_')/"]
    for row, bring_up in rows:
        console.start(**row)
        if bring_up:
            console.voipd.wait_line(bring_up)   # the bring-up ended as the row has it
        before = len(registers(registrar))
        assert console.cmd("SS now") == refused, row
        time.sleep(1.5)
        assert len(registers(registrar)) == before, row
        console.voipd.stop()
