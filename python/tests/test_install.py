"""The package imports from an install prefix and from a pip install of the build tree,
and finds its libraries there without any environment."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import build_dir

# Imports the package, shows where it found the library and runs a simulator.
PROBE = """
import kivosdk, kivosdk.sim
from kivosdk import _loader
with kivosdk.sim.Simulator(module="6546"):
    print(_loader.find("kivosdk"), _loader.find("kivosim"), kivosdk.IoReadByte(0xBCA00000),
          _loader.find("kivosim_client"))
"""


def clean_environment(python_path):
    env = {k: v for k, v in os.environ.items()
           if k not in ("KIVOSDK_LIBRARY_PATH", "LD_LIBRARY_PATH", "PYTHONPATH")}
    env["PYTHONPATH"] = str(python_path)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    return env


def probe(python_path, cwd):
    run = subprocess.run([sys.executable, "-c", PROBE], cwd=cwd, env=clean_environment(python_path),
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    return run.stdout.split()


def run(command, **options):
    done = subprocess.run(command, capture_output=True, text=True, timeout=600, **options)
    assert done.returncode == 0, f"{' '.join(map(str, command))}\n{done.stdout}\n{done.stderr}"


def test_an_install_prefix_holds_the_package_and_finds_its_libraries(tmp_path):
    prefix = tmp_path / "prefix"
    run(["cmake", "--install", str(build_dir()), "--prefix", str(prefix)])
    site = prefix / "lib" / "python3" / "dist-packages"
    assert (site / "kivosdk" / "__init__.py").is_file()
    library, simulator, identification, client = probe(site, tmp_path)
    assert all(path.startswith(str(prefix)) for path in (library, simulator, client))
    assert identification == "14"


def test_pip_installs_the_staged_package_offline(tmp_path):
    stage = build_dir() / "python"
    if not (stage / "pyproject.toml").is_file():
        pytest.fail(f"no staged package in {stage}")
    source = tmp_path / "source"
    shutil.copytree(stage, source)  # pip's build files stay out of the build tree
    target = tmp_path / "site"
    run([sys.executable, "-m", "pip", "install", "--quiet", "--no-index", "--no-deps",
         "--no-build-isolation", "--target", str(target), str(source)], cwd=tmp_path)
    library, simulator, identification, client = probe(target, tmp_path)
    libs = target / "kivosdk" / "_libs"
    assert (library, simulator, client) == (str(libs / "libkivosdk.so"), str(libs / "libkivosim.so"),
                                            str(libs / "libkivosim_client.so"))
    assert identification == "14"
