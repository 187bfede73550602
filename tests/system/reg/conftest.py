"""Fixtures of the registration system tests."""
import pytest

import regsys


@pytest.fixture
def voipd(build_dir, tmp_path):
    v = regsys.Voipd(build_dir, tmp_path)
    yield v
    v.stop()


@pytest.fixture
def registrar(tmp_path):
    """A factory of Kamailio registrars; each is stopped after the test."""
    yield from regsys.stopped_after(lambda **kw: regsys.Kamailio(tmp_path, **kw))
