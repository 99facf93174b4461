"""What the Python module's tests share: the built springhost to hold it against, the test
plug-ins, and a Python of the same kind to run scripts in (CTest sets the paths)."""

import csv
import os
import subprocess
import sys

import numpy as np
import pytest

SPRINGHOST = os.environ["SPRINGHOST"]
PYTHON = os.environ.get("SPRING_PYTHON", sys.executable)
SOURCE_DIR = os.environ["SPRING_SOURCE_DIR"]
BUILD_DIR = os.environ["SPRING_BUILD_DIR"]
MISBEHAVING_PLUGIN = os.environ["MISBEHAVING_PLUGIN"]
BARE_PLUGIN = os.environ["BARE_PLUGIN"]
STATELESS_PLUGIN = os.environ["STATELESS_PLUGIN"]


def host(*args, cwd=None, check=True):
    """springhost with args; its standard error."""
    run = subprocess.run([SPRINGHOST, *map(str, args)], cwd=cwd, capture_output=True, text=True)
    if check and run.returncode != 0:
        raise AssertionError(f"springhost {' '.join(map(str, args))} failed: {run.stderr}")
    return run


def host_error(*args, cwd=None):
    """The message of springhost's one error line for args, without its "springhost: error: "."""
    run = host(*args, cwd=cwd, check=False)
    assert run.returncode != 0, run.stderr
    lines = [line for line in run.stderr.splitlines() if line.startswith("springhost: error: ")]
    assert len(lines) == 1, run.stderr
    return lines[0][len("springhost: error: "):]


def read_trace(path):
    """A trace CSV as the arrays bake() gives: times, positions, velocities, model positions.
    Python's float() reads each shortest form back to its very double."""
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == "frame,time,particle,px,py,pz,vx,vy,vz,mx,my,mz".split(",")
    numbers = np.array([[float(x) for x in row] for row in rows[1:]])
    frames = int(numbers[-1, 0]) + 1
    particles = len(numbers) // frames
    columns = numbers.reshape(frames, particles, 12)
    return columns[:, 0, 1], columns[:, :, 3:6], columns[:, :, 6:9], columns[:, :, 9:12]


def run_python(code, env=None, **kwargs):
    """code in a Python of its own, the module importable as the tests import it."""
    environment = dict(os.environ)
    environment.update(env or {})
    return subprocess.run([PYTHON, "-c", code], env=environment, capture_output=True, text=True, **kwargs)


@pytest.fixture
def in_tmp(tmp_path, monkeypatch):
    """A fresh working folder."""
    monkeypatch.chdir(tmp_path)
    return tmp_path
