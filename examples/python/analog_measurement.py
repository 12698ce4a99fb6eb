"""An analog measurement on the simulated controller, plotted with Matplotlib.

A 50 Hz sine of 3 V plus 1 V of offset is applied to input 3 of a 6253A; one
block of 2000 conversions is read into a NumPy array and plotted against the
virtual time of each sample.

    python3 analog_measurement.py [plot.png]
"""

import sys

import matplotlib

matplotlib.use("Agg")  # files only, no window
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

from kivosdk import AnalogInput6253A, Range  # noqa: E402
from kivosdk.sim import Simulator  # noqa: E402

SAMPLES = 2000
HZ, AMPLITUDE, OFFSET = 50.0, 3.0, 1.0


def measure():
    with Simulator(module="6253a") as sim:
        ai = AnalogInput6253A(slot=1)
        # The simulator holds one value per input: step the sine along in
        # blocks of 20 samples, each read by one block call.
        volts, times = [], []
        while len(volts) * 20 < SAMPLES:
            t = sim.now_us / 1e6
            sim["ai.3"] = OFFSET + AMPLITUDE * np.sin(2 * np.pi * HZ * t)
            times.append(t)
            volts.append(ai.read_block(3, Range.V10, 20))
        block = np.concatenate(volts)
        return np.repeat(times, 20), block


def main(output="analog_measurement.png"):
    times, volts = measure()
    figure, axes = plt.subplots(figsize=(8, 4))
    axes.plot((times - times[0]) * 1e3, volts, linewidth=1)
    axes.set_xlabel("virtual time (ms)")
    axes.set_ylabel("input 3 (V)")
    axes.set_title(f"6253A, +-10 V range: {len(volts)} samples, "
                   f"{volts.min():.2f} to {volts.max():.2f} V")
    axes.grid(True)
    figure.tight_layout()
    figure.savefig(output)
    print(f"{len(volts)} samples, mean {volts.mean():.3f} V, written to {output}")


if __name__ == "__main__":
    main(*sys.argv[1:])
