"""The config stand-in and the MMI tool, as the demo and the engine use them."""
import os
import subprocess



def run(cmd, cwd, env=None, stdin=None):
    return subprocess.run(cmd, cwd=cwd, env=env, input=stdin, capture_output=True, text=True, timeout=30)


def test_config_answers_from_settings_and_keeps_what_is_set(build_dir, tmp_path):
    config = str(build_dir / "tools" / "config" / "config")
    env = {k: v for k, v in os.environ.items() if not k.startswith("VOIP_CONFIG")}
    cases = [  # (settings, name, output, status)
        ({}, "SYSTEM_MODEL", "WIFI-PHONE\n", 0),
        ({}, "REG_MODE", "SIP_MODE\n", 0),
        ({"VOIP_CONFIG_SYSTEM_MODEL": "Quorvane-YRB"}, "SYSTEM_MODEL", "Quorvane-YRB\n", 0),
        ({"VOIP_CONFIG_REG_MODE": ""}, "REG_MODE", "\n", 0),
        ({}, "SIP_STATE", "", 1),
    ]
    for settings, name, output, status in cases:
        r = run([config, "get", name], tmp_path, {**env, **settings})
        assert (r.stdout, r.returncode) == (output, status), (settings, name)

    assert run([config, "set", "SIP_STATE", "PROBLEM"], tmp_path, env).returncode == 0
    assert run([config, "set", "SIP_STATE", "OK"], tmp_path, env).returncode == 0
    assert run([config, "get", "SIP_STATE"], tmp_path, env).stdout == "OK\n"
    assert (tmp_path / "config.txt").read_text() == "SIP_STATE=OK\n"
    for bad in (["get"], ["get", "A;B"], ["set", "X"], ["put", "X", "1"], ["get", "../x"]):
        assert run([config] + bad, tmp_path, env).returncode == 1, bad


def test_mmi_script_sends_prints_and_fails_on_a_missing_message(voipd, build_dir, tmp_path):
    voipd.start()
    mmi = str(build_dir / "tools" / "mmi" / "mmi")
    ok = run([mmi, "-f", "-"], tmp_path, stdin="start proxy=127.0.0.1 password=7315\nsleep 200\n"
                                               "hangup 1  # in idle\nexpect 0x900B 3000\n")
    assert ok.returncode == 0, ok.stderr
    assert "<- 88 bytes 0x900B CALL2PHONE_DISCONNECT_CNF arg 0" in ok.stdout
    assert "password=****" in ok.stdout and "7315" not in ok.stdout
    ok = run([mmi, "rtp-start", "codec=8", "peer=127.0.0.1", "port=8000", f"remote_key={'ab' * 30}"], tmp_path)
    assert ok.returncode == 0, ok.stderr
    missing = run([mmi, "-f", "-"], tmp_path, stdin="expect 0x9009 200\n")
    assert missing.returncode == 1
    for bad in ("bogus", "req", "req 0x8015 0", "req 0x8015 zz", "start color=blue", "rtp-start peer=1.2.3",
                "rtp-start remote_key=" + "00" * 31):
        assert run([mmi, "-f", "-"], tmp_path, stdin=bad + "\n").returncode == 1, bad
    voipd.log_text("peer_port (8000), peer_addr (127.0.0.1)")   # the port went most significant byte first
