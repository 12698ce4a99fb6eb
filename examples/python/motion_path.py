"""A motion path on the simulated 6546: a square with rounded corners and a circle.

The moves are driven to their end by the library's interpolation; the path the
card recorded comes back as a NumPy array and is plotted with Matplotlib.

    python3 motion_path.py [plot.png]
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from kivosdk import COUNTER_CLOCKWISE, MotionCard6546  # noqa: E402
from kivosdk.sim import Simulator  # noqa: E402

SIDE, CORNER, SPEED = 20000, 4000, 600


def drive():
    with Simulator(module="6546") as sim:
        card = MotionCard6546(card=0, slot=1)
        card.set_speeds(card_setting=100, accel_step=20, low_speed=20, high_speed=2000)
        for dx, dy, ex, ey in ((1, 0, 1, 1), (0, 1, -1, 1), (-1, 0, -1, -1), (0, -1, 1, -1)):
            card.line(dx * SIDE, dy * SIDE, SPEED)
            card.arc(ex * CORNER, ey * CORNER, CORNER, SPEED, direction=COUNTER_CLOCKWISE)
        card.circle(SIDE // 2, SIDE // 2, SPEED, direction=COUNTER_CLOCKWISE)
        return sim.path, sim.motion_state


def main(output="motion_path.png"):
    path, end = drive()
    figure, axes = plt.subplots(figsize=(6, 6))
    axes.plot(path["x"], path["y"], linewidth=1)
    axes.set_aspect("equal")
    axes.set_xlabel("X (pulses)")
    axes.set_ylabel("Y (pulses)")
    axes.set_title(f"{len(path)} path points, ended at ({end.x}, {end.y})")
    axes.grid(True)
    figure.tight_layout()
    figure.savefig(output)
    print(f"{len(path)} path points, ended at ({end.x}, {end.y}), written to {output}")


if __name__ == "__main__":
    main(*sys.argv[1:])
