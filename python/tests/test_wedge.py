"""A wedge from Python is the one springhost plans: the same cells in the same order with the
same settings, refused the same way; and the example sweep draws its plot."""

import os
import shlex
import subprocess

import pytest
from PIL import Image

import spring
from conftest import PYTHON, SOURCE_DIR, host, host_error, read_trace


def planned_cells(*args):
    """Each cell's --set options after the shot's own, as `springhost wedge` prints them."""
    printed = host("wedge", "--print-commands", "--cell-out", "cells/", *args).stdout.splitlines()
    cells = []
    for line in printed:
        words = shlex.split(line)
        cells.append([words[k + 1] for k, w in enumerate(words) if w == "--set"])
    return cells


def test_cells_are_springhosts_in_order(in_tmp):
    planned = planned_cells("--frames", "40", "--set", "end y=4", "--vary", "velocity z=5:20:3",
                            "--vary", "bounce=0.2,0.6")
    cells = spring.wedge(vary={"velocity z": "5:20:3", "bounce": [0.2, 0.6]}, frames=40, settings={"end y": 4})
    assert [c.number for c in cells] == list(range(1, 7))
    assert [[(k, float(v)) for k, v in c.settings.items()] for c in cells] == [
        [(s.split("=")[0], float(s.split("=")[1])) for s in sets] for sets in planned]
    assert cells[2].values == {"velocity z": 12.5, "bounce": 0.2} and cells[2].label == "velocity z=12.5, bounce=0.2"
    # A cell's bake is the render of its command line's settings.
    host("render", "--frames", 40, *sum((["--set", s] for s in planned[5]), []), "--trace", "t.csv")
    _, positions, _, _ = read_trace(in_tmp / "t.csv")
    assert cells[5].bake().positions.tobytes() == positions.tobytes()


def test_a_bad_vary_is_value_error_with_springhosts_line(in_tmp):
    for vary, typed in [({"bonce": "1,2"}, ["--vary", "bonce=1,2"]),
                        ({"bounce": "1:2:1"}, ["--vary", "bounce=1:2:1"]),
                        ({"bounce": "0.1,0.2", 19: "0.3,0.4"}, ["--vary", "bounce=0.1,0.2", "--vary", "19=0.3,0.4"])]:
        line = host_error("wedge", "--frames", "2", *typed)
        with pytest.raises(ValueError) as raised:
            spring.wedge(vary=vary, frames=2)
        assert str(raised.value) == line
    with pytest.warns(UserWarning, match=r"^--vary: 'bounce' = 2 lies outside its range 0.1 to 1; served as given$"):
        spring.wedge(vary={"bounce": [1, 2]}, frames=2)


def test_the_example_plots_the_centres_height(tmp_path):
    picture = tmp_path / "height.png"
    run = subprocess.run([PYTHON, os.path.join(SOURCE_DIR, "examples", "centre_height.py"), str(picture)],
                         capture_output=True, text=True, env={**os.environ, "MPLBACKEND": "Agg"})
    assert run.returncode == 0, run.stderr
    with Image.open(picture) as image:
        assert image.size == (800, 450)
