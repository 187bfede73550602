"""Fixtures of the call system tests."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reg"))

import callsys  # noqa: E402
import regsys  # noqa: E402


@pytest.fixture
def voipd(build_dir, tmp_path):
    v = regsys.Voipd(build_dir, tmp_path)
    yield v
    v.stop()


@pytest.fixture
def proxy(tmp_path):
    k = regsys.Kamailio(tmp_path, proxy=True)
    yield k
    k.stop()


@pytest.fixture
def baresip(tmp_path):
    """A factory of baresip far ends; each is stopped after the test."""
    yield from regsys.stopped_after(lambda **kw: callsys.Baresip(tmp_path, **kw))
