"""How the system tests start voipd: its environment in the test's own namespaces and run folder."""
import os
import subprocess

import sysv_ipc


def remove_queue(key):
    try:
        sysv_ipc.MessageQueue(key).remove()
    except sysv_ipc.ExistentialError:
        pass


def launch(build_dir, run_dir, root, out, config=None, with_config_cmd=True, env_extra=None):
    """Starts voipd with its output into `out`: the config stand-in on PATH (answering from the
    VOIP_CONFIG_* settings in `config`), the telephone's paths behind `root`, the driver simulator, and
    the task's log lines (module 18, every level) switched onto its console by the debug console;
    env_extra: further settings (VOIP_SRTP_KEY, VOIP_SIP_PASSWORD, ...)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("VOIP_CONFIG_")}
    path = "/usr/bin:/bin"
    if with_config_cmd:
        path = f"{build_dir / 'tools' / 'config'}:{path}"
    env.update(PATH=path, VOIP_ROOT=str(root), VOIP_SHELL_TRACE=str(run_dir / "shell.txt"), VOIP_DEVSIM="1")
    for k, v in (config or {}).items():
        env["VOIP_CONFIG_" + k] = v
    env.update(env_extra or {})
    dbgcon = str(build_dir / "tools" / "dbgcon" / "dbgcon")
    for args in (["opt", hex(0x4000 | 0x1F)], ["mask", hex(1 << 18)]):
        subprocess.run([dbgcon, *args], env=env, cwd=run_dir, check=True, stdout=subprocess.DEVNULL)
    return subprocess.Popen([str(build_dir / "voip" / "voipd")], stdout=out, stderr=subprocess.STDOUT,
                            env=env, cwd=run_dir)
