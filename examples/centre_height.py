"""The centre's height through a shot, for five values of "bounce": the ball is launched up
toward the wall, and how it comes back down depends on how it bounces off.

    PYTHONPATH=build/default/python python3 examples/centre_height.py [PICTURE.png]

writes out/centre_height.png unless told where.
"""

import os
import sys

import matplotlib

matplotlib.use("Agg")  # a file, no window
import matplotlib.pyplot as plt

import spring

CENTRE = 12  # the ball's centre particle, after its twelve surface particles
LAUNCH = {"end y": 4}  # aimed upward, so that the height tells the flight


def main(path):
    cells = spring.wedge(vary={"bounce": [0.2, 0.4, 0.6, 0.8, 1.0]}, settings=LAUNCH, frames=300)
    figure, axes = plt.subplots(figsize=(8, 4.5), layout="constrained")
    for cell in cells:
        bake = cell.bake()
        axes.plot(bake.times, bake.model_positions[:, CENTRE, 1], label=cell.label)
    axes.set_xlabel("host time")
    axes.set_ylabel("height of the centre (model units)")
    axes.set_title("The centre's height against time, bounce swept")
    axes.legend()
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    figure.savefig(path, dpi=100)
    print(path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "out/centre_height.png")
