# voipd is module 18 "SIP" of the shared log service: the debug console sees it and reaches it.
import subprocess

import voipd_run


def dbgcon(voipd, *args):
    tool = str(voipd.build_dir / "tools" / "dbgcon" / "dbgcon")
    return subprocess.run([tool, *args], cwd=voipd.run_dir, env=voipd_run.tool_env(VOIP_ROOT=str(voipd.root)),
                          capture_output=True, text=True, timeout=10).stdout


def test_task_registers_module_18_and_answers_the_debug_console(voipd):
    voipd.start()
    voipd.wait_for(lambda: "18 SIP  active=1" in dbgcon(voipd, "show"), "module 18 registered")
    # A line that names no command of the task is answered "invalid command !!!" as a module-1 line.
    assert "invalid command !!!" in dbgcon(voipd, "cmd", "18", "nosuchcommand")
    # The task's own lines reach its console once the debug console switched them on.
    assert "<VoIP" in voipd.log_text()
