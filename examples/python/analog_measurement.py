"""An analog measurement on the simulated controller, plotted with Matplotlib.

The scenario file beside this script applies a 50 Hz sine of 3 V around 1 V to
input 3 of a 6253A. One block of conversions is read into a NumPy array by a
single I6253A_AD_POLLING call and plotted against the sample number; the
virtual time the block took gives the sample rate.

    python3 analog_measurement.py [plot.png]
"""

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only, no window
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

from kivosdk import AnalogInput6253A, Range  # noqa: E402
from kivosdk.sim import Simulator  # noqa: E402

SCENARIO = Path(__file__).with_name("sine_50hz.toml")
SAMPLES = 4000


def measure():
    with Simulator(scenario=SCENARIO) as sim:
        ai = AnalogInput6253A(slot=1)
        start = sim.now_us
        volts = ai.read_block(3, Range.V10, SAMPLES)
        seconds = (sim.now_us - start) / 1e6
    return volts, seconds


def main(output="analog_measurement.png"):
    volts, seconds = measure()
    milliseconds = np.linspace(0, seconds * 1e3, len(volts), endpoint=False)
    figure, axes = plt.subplots(figsize=(8, 4))
    axes.plot(milliseconds, volts, linewidth=1)
    axes.set_xlabel("virtual time (ms)")
    axes.set_ylabel("input 3 (V)")
    axes.set_title(f"6253A, +-10 V range: {len(volts)} samples at {len(volts) / seconds:.0f}/s, "
                   f"{volts.min():.2f} to {volts.max():.2f} V")
    axes.grid(True)
    figure.tight_layout()
    figure.savefig(output)
    print(f"{len(volts)} samples, {volts.min():.2f} to {volts.max():.2f} V, written to {output}")


if __name__ == "__main__":
    main(*sys.argv[1:])
