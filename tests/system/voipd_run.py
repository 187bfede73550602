"""How the system tests start voipd: its environment in the test's own namespaces and run folder."""
import os
import pathlib
import signal
import subprocess
import time

import sysv_ipc

# The cross build's system tests run the target's programs under qemu-user: VOIP_QEMU names the emulator
# (QEMU_LD_PREFIX, which it reads itself, the target's libraries) and VOIP_BYTE_ORDER the target's byte
# order, in which the queue records are then written and read. Both unset on the host.
EMULATOR = [os.environ["VOIP_QEMU"]] if os.environ.get("VOIP_QEMU") else []
BYTE_ORDER = {"BIG_ENDIAN": ">", "LITTLE_ENDIAN": "<"}.get(os.environ.get("VOIP_BYTE_ORDER", ""), "=")


# VOIP_TEST_LOG=off: the task's log lines stay off its console. Each printed line takes the log
# service's lock, and that orders the task's threads for ThreadSanitizer; without them a race between the
# threads is reported whenever the racing accesses run, so the sanitizer run repeats the start-up and
# call tests that way (those that read log lines carry the mark `logs` and are left out there).
LOG_ON_CONSOLE = os.environ.get("VOIP_TEST_LOG", "on") != "off"

# The sanitizer settings of a run: where every process writes its reports, so that the run collects them.
SANITIZER_SETTINGS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS")


def tool_env(**settings):
    """The environment of a tool run with `settings` only, and the run's sanitizer settings."""
    env = {k: os.environ[k] for k in SANITIZER_SETTINGS if k in os.environ}
    env.update(settings)
    return env


def program_dir(build_dir, run_dir, subdir, name):
    """The folder to put on PATH for the build's program `name` (in `subdir` of the build): its own folder,
    or under the emulator one with a script of that name that runs the program through the emulator (the
    host's kernel cannot start the target's programs by itself)."""
    folder = build_dir / subdir
    if not EMULATOR:
        return folder
    wrapped = run_dir / "target-bin"
    wrapped.mkdir(exist_ok=True)
    script = wrapped / name
    script.write_text(f'#!/bin/sh\nexec "{EMULATOR[0]}" "{folder / name}" "$@"\n')
    script.chmod(0o755)
    return wrapped


def end(proc, timeout=10):
    """Ends a started program as the telephone ends it, with SIGTERM: its exit procedure runs (and a
    sanitizer build checks it for leaks). Returns its exit status (-SIGTERM when the signal ended it; a
    program that had ended already keeps its own). One that has not ended within `timeout` s is killed,
    and that fails the test."""
    if proc.poll() is not None:
        return proc.returncode
    proc.send_signal(signal.SIGTERM)
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise AssertionError(f"{proc.args[-1]} did not end within {timeout} s of SIGTERM; killed") from None


def stop_voipd(proc):
    """Ends voipd (end()); it must end by the signal, after its exit procedure: another status (a
    sanitizer's finding in that procedure, a fault) fails the test."""
    if proc.poll() is not None:
        return
    rc = end(proc)
    assert rc == -signal.SIGTERM, f"voipd ended with status {rc} on SIGTERM"


def stop_voipd_run(proc, out, keys):
    """Ends a started voipd (stop_voipd; `proc` None when it never started), then, whatever its end showed,
    closes its output `out` and removes the queues with `keys`."""
    try:
        if proc:
            stop_voipd(proc)
    finally:
        if proc:
            out.close()
        for key in keys:
            remove_queue(key)


def thread_names(proc):
    names = []
    for task in pathlib.Path(f"/proc/{proc.pid}/task").glob("*"):
        try:
            names.append((task / "comm").read_text().strip())
        except OSError:
            pass
    return names


def wait_threads(proc, text, timeout=5.0):
    """Waits until voipd runs its call thread and its stack thread: it took the start message, and the
    adapter's settings are made before either thread starts. `text`() gives its output for a failure."""
    end = time.monotonic() + timeout
    while not {"sip_main", "sip_stackMain"} <= set(thread_names(proc)):
        if proc.poll() is not None:
            raise AssertionError(f"voipd ended ({proc.returncode}) before its threads ran:\n{text()[-3000:]}")
        if time.monotonic() > end:
            raise AssertionError(f"voipd's threads did not run within {timeout} s:\n{text()[-3000:]}")
        time.sleep(0.01)


def remove_queue(key):
    try:
        sysv_ipc.MessageQueue(key).remove()
    except sysv_ipc.ExistentialError:
        pass


def launch(build_dir, run_dir, root, out, config=None, with_config_cmd=True, env_extra=None):
    """Starts voipd with its output into `out`: the config stand-in on PATH (answering from the
    VOIP_CONFIG_* settings in `config`), the telephone's paths behind `root`, the driver simulator, and
    the task's log lines (module 18, every level) switched onto its console by the debug console (not
    while LOG_ON_CONSOLE is off); env_extra: further settings (VOIP_SRTP_KEY, VOIP_SIP_PASSWORD, ...)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("VOIP_CONFIG_")}
    path = "/usr/bin:/bin"
    if with_config_cmd:
        path = f"{program_dir(build_dir, run_dir, 'tools/config', 'config')}:{path}"
    env.update(PATH=path, VOIP_ROOT=str(root), VOIP_SHELL_TRACE=str(run_dir / "shell.txt"), VOIP_DEVSIM="1")
    for k, v in (config or {}).items():
        env["VOIP_CONFIG_" + k] = v
    env.update(env_extra or {})
    dbgcon = str(build_dir / "tools" / "dbgcon" / "dbgcon")
    for args in (["opt", hex(0x4000 | 0x1F)], ["mask", hex(1 << 18)]) if LOG_ON_CONSOLE else ():
        subprocess.run([*EMULATOR, dbgcon, *args], env=env, cwd=run_dir, check=True, stdout=subprocess.DEVNULL)
    return subprocess.Popen([*EMULATOR, str(build_dir / "voip" / "voipd")], stdout=out, stderr=subprocess.STDOUT,
                            env=env, cwd=run_dir)
