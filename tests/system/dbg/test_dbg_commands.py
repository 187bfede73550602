"""The debug console's commands against a running voipd: one table of command line, reply lines, the
task's own lines and the driver requests that the command causes."""
import time

HELP_ROWS = [
    ("HELP", "Print Help"),
    ("STACK", "stack trace on/off"),
    ("MSGSIZE", "query sipipc msg size"),
    ("SF", "show sleep mode flag "),
    ("SS", "SIP State "),
]
RULE = "=" * 79
HELP = ["4  <<< HELP >>>", "4 " + RULE] + [f"4  {n:<9} : {h}" for n, h in HELP_ROWS] + ["4 " + RULE]
INVALID = ["0 invalid command !!!", "\a"]  # the level-0 line carries the bell

# command line, reply lines ("level text"), the task's module-18 lines, driver requests (dev, op, n)
TABLE = [
    ("HELP", HELP, [], []),
    ("help", HELP, [], []),
    ("Help me", HELP, [], []),
    ("HELPX", INVALID, [], []),
    ("", INVALID, [], []),
    ("   ", INVALID, [], []),
    ("STACK", ["4 USAGE : STACK + [call/reg] [on/off]"], [], []),
    ("stack call", ["4 USAGE : stack + [call/reg] [on/off]"], [], []),
    ("STACK call maybe", ["4 USAGE : STACK + [call/reg] [on/off]"], [], []),
    ("STACK call on", ["4 SIP Stack Call Message Trace on... ^^)v"], [], []),
    ("STACK CALL OFF", ["4 SIP Stack Call Message Trace off... ^^)v"], [], []),
    ("STACK reg on", ["4 SIP Stack Regist Message Trace on... ^^)v"], [], []),
    ("STACK reg off x", ["4 SIP Stack Regist Message Trace off... ^^)v"], [], []),
    ("MSGSIZE", [], ["Size of SipMmi_ipc_msg_type : 88 bytes", "Size of MmiSip_sipStart_msg_Type : 644 bytes",
                     "Size of SipMmi_RegInd_msg_Type : 472 bytes"], []),
    ("SF", ["4 regFlag : 01  (0x00 : non-sleep,  0x01 : sleep)"], [], []),
    ("SS", [], ["g_pCallInfo[0].state : 00", "<REG>g_pAppReg->eState : 05",
                "<REG>0x00:IDLE, 0x01:TERMINATED, 0x02:REGISTERING, 0x05:REGISTERED, 0x06:FAILED)",
                "<REG>gRegAppErrCount : 00"], []),
]


def in_order(want, got):
    """`want` appear in `got` in this order (other lines of the task's threads may come between)."""
    it = iter(got)
    return all(any(g == w for g in it) for w in want)


def test_each_command_replies_and_drives_what_it_names(console, registrar):
    registrar.answer = True
    console.start()
    registrar.wait(lambda r: r[1] == "REGISTER", 5, "REGISTER")
    time.sleep(1.0)
    for line, replies, task, requests in TABLE:
        out_mark = len(console.output())
        rec_mark = len(console.records())
        assert console.cmd(line) == replies, line
        time.sleep(0.1)
        got = console.task_lines(console.output()[out_mark:])
        assert in_order(task, got), (line, got)
        new = [(r["dev"], r["op"], r.get("n")) for r in console.records()[rec_mark:]]
        assert new == requests, (line, new)


def registers(registrar):
    return [r for r in registrar.taken() if r[1] == "REGISTER"]


def test_registration_test_replaces_the_register_client(console, registrar):
    # The registrar stays silent: the first client's REGISTER is retransmitted until it is replaced.
    console.start()
    [first] = registrar.wait(lambda r: r[1] == "REGISTER", 5, "REGISTER")[:1]
    old = first[2]

    # With the registration trace on, the new client's REGISTER shows in the task's output.
    assert console.cmd("STACK reg on") == ["4 SIP Stack Regist Message Trace on... ^^)v"]
    mark = len(console.output())
    assert console.cmd("SS x") == []
    new = registrar.wait(lambda r: r[1] == "REGISTER" and r[2] != old, 3, "REGISTER of a new client")[0][2]
    console.voipd.wait_line(f"Call-ID: {new}")
    assert f"Call-ID: {old}" not in console.output()[mark:]
    # The old client is ended before the new one is made.
    lines = console.task_lines(console.output()[mark:])
    ended = [i for i, t in enumerate(lines) if "reg client will be terminated" in t]
    made = [i for i, t in enumerate(lines) if "Reg Client created" in t]
    assert ended and made and ended[0] < made[0], lines

    # Trace off: the next client registers silently; any word makes the test.
    assert console.cmd("STACK reg off") == ["4 SIP Stack Regist Message Trace off... ^^)v"]
    mark = len(console.output())
    assert console.cmd("SS 0") == []
    newer = registrar.wait(lambda r: r[1] == "REGISTER" and r[2] not in (old, new), 3, "REGISTER")[0][2]
    time.sleep(0.5)
    assert "REGISTER sip:" not in console.output()[mark:]
    assert len({r[2] for r in registers(registrar)}) == 3 and newer


def test_registration_test_refused_without_a_running_stack(console, registrar):
    rows = [
        # PA mode: the stack is built but never registers.
        dict(mode="PA_MODE"),
        # a bring-up that fails (the telephone's own address is not on this host)
        dict(phone_ip=(192, 0, 2, 77)),
        # before the start message: no stack yet
        dict(start_message=False),
    ]
    refused = ["4 SIP Stack is not running... Register Client Test is refused '_')/"]
    for row in rows:
        console.start(**row)
        time.sleep(1.0)
        before = len(registers(registrar))
        assert console.cmd("SS now") == refused, row
        time.sleep(1.5)
        assert len(registers(registrar)) == before, row
        console.voipd.stop()
