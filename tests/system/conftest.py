# Shared fixtures of the system tests. Each test file runs in its own IPC, network and mount namespaces
# (in_namespace.sh), with the build folder in VOIP_BUILD_DIR.
import os
import pathlib
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))  # voipd_run, shared by the test folders


def pytest_configure(config):
    # The sanitizer run repeats some test files with the task's log lines off its console (voipd_run):
    # it leaves out the tests that read those lines.
    config.addinivalue_line("markers", "logs: the test reads voipd's log lines on its console")


@pytest.fixture(scope="session")
def build_dir():
    return pathlib.Path(os.environ["VOIP_BUILD_DIR"])


@pytest.fixture(scope="session")
def source_dir():
    return pathlib.Path(os.environ["VOIP_SOURCE_DIR"])
