"""Fixtures: a simulated controller per test, and where the sources and the build are."""

import os
from pathlib import Path

import pytest

import kivosdk
from kivosdk.sim import Simulator

SOURCE = Path(__file__).resolve().parents[2]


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
