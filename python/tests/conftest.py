"""Fixtures: a simulated controller per test, and where the sources and the build are."""

import importlib.util
import os
import sys
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]

# Without PYTHONPATH: the package staged by the default build.
if importlib.util.find_spec("kivosdk") is None:
    sys.path.insert(0, str(SOURCE / "build" / "default" / "python"))

import kivosdk  # noqa: E402
from kivosdk.sim import Simulator  # noqa: E402


def build_dir():
    """The build tree whose staged package is under test."""
    if os.environ.get("KIVOSDK_BUILD_DIR"):
        return Path(os.environ["KIVOSDK_BUILD_DIR"]).resolve()
    return Path(kivosdk.__file__).resolve().parents[2]


@pytest.fixture
def simulator():
    """simulator("6546") gives an installed simulator with that module; closed after the test."""
    made = []

    def make(module="empty", **options):
        sim = Simulator(module, **options).install()
        made.append(sim)
        return sim
    yield make
    for sim in reversed(made):
        sim.close()
