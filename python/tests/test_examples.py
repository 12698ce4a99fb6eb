"""Each example script of examples/python runs on the simulator and writes its plot."""

import os
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.image  # noqa: E402
import numpy as np  # noqa: E402
import pytest  # noqa: E402

from conftest import SOURCE  # noqa: E402

import kivosdk  # noqa: E402

EXAMPLES = sorted((SOURCE / "examples" / "python").glob("*.py"))
# What each example prints about its run.
EXPECTED = {
    "analog_measurement.py": "4000 samples, -2.00 to 4.00 V",  # the scenario's sine
    "motion_path.py": "ended at (0, 0)",
}


def test_every_example_has_its_expectation():
    assert {e.name for e in EXAMPLES} == set(EXPECTED)


def readme_python_example():
    text = (SOURCE / "README.md").read_text()
    start = text.index("```python\n") + len("```python\n")
    return text[start:text.index("```", start)]


def test_the_readme_example_runs(tmp_path):
    script = tmp_path / "readme_example.py"
    script.write_text(readme_python_example() +
                      "print(round(volts, 2), block.shape, tuple(path[-1])[1:])\n")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(kivosdk.__file__)))
    run = subprocess.run([sys.executable, str(script)], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split("\n")[0] == "4.2 (32766,) (0, 0)"


@pytest.mark.parametrize("script", EXAMPLES, ids=[e.name for e in EXAMPLES])
def test_the_example_runs_and_writes_a_plot(script, tmp_path):
    plot = tmp_path / "plot.png"
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(kivosdk.__file__)))
    run = subprocess.run([sys.executable, str(script), str(plot)], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert EXPECTED[script.name] in run.stdout
    image = matplotlib.image.imread(plot)
    assert image.shape[0] > 100 and image.shape[1] > 100
    drawn = np.any(image[:, :, :3] < 0.5, axis=2)  # dark pixels: axes, text and the curve
    assert drawn.mean() > 0.01
