"""The target's voipd (32-bit big-endian PowerPC, under qemu-user) registers with Kamailio, registers anew on
the MMI's request and de-registers: the kit's handle table and pointer tokens, the Digest answer and the
byte order of the MMI's records and of the SIP side, on the target's own rules. Registered by the cross
build only, which runs it with VOIP_QEMU and VOIP_BYTE_ORDER set."""
import os
import pathlib

import regsys
import voipd_run

PHONE = "127.0.0.2"


def elf_machine(path):
    """(class, data, machine) of an ELF file: 1 = 32-bit, 2 = big-endian, 20 = PowerPC."""
    head = pathlib.Path(path).read_bytes()[:20]
    assert head[:4] == b"\x7fELF", path
    order = "big" if head[5] == 2 else "little"
    return head[4], head[5], int.from_bytes(head[18:20], order)


def test_target_voipd_registers_refreshes_on_request_and_deregisters(voipd, registrar):
    # What runs is the target's program under the emulator, speaking big-endian records.
    assert voipd_run.EMULATOR and voipd_run.BYTE_ORDER == ">", "run by the cross build's ctest only"
    assert elf_machine(voipd.build_dir / "voip" / "voipd") == (1, 2, 20)

    kam = registrar(max_expires=20)
    voipd.start()
    assert os.path.realpath(f"/proc/{voipd.proc.pid}/exe") == os.path.realpath(voipd_run.EMULATOR[0])
    # Under emulation the first REGISTER and the answer to the challenge take longer than natively.
    [ind] = voipd.reg_results(timeout=15)
    assert ind["result"] == 1 and ind["tel"] == "0000" and ind["expires"] == 20, ind
    assert kam.contacts() == [f"sip:0000@{PHONE}"]
    regs = kam.registers()
    assert len(regs) == 2 and regs[0][2] == "" and regs[1][2] == "1212", regs   # challenge, then Digest

    # A register request: a new client (a new handle in the kit's table) registers at once.
    n = len(kam.registers())
    voipd.send(regsys.register_request(1))
    [ind] = voipd.reg_results(timeout=10)
    assert ind["result"] == 1 and ind["expires"] == 20, ind
    assert len(kam.registers()) > n

    # De-registration: one REGISTER with Expires 0 removes the contact; nothing is reported.
    regsys.deregister(voipd, kam, timeout=10)
    assert voipd.proc.poll() is None, voipd.text()[-3000:]
