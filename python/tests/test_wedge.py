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


def test_a_rendered_wedge_is_springhost_wedges_byte_for_byte(in_tmp):
    host("wedge", "--vary", "bounce=0.2,0.8", "--vary", "wall x=2:4:2", "--frames", 24, "--size", "96x54",
         "--set", "zindral=1", "--look", "jelly", "--out", "cli.mp4", "--out", "cli.png", "--manifest", "cli.csv",
         cwd=in_tmp)
    cells = spring.wedge(vary={"bounce": [0.2, 0.8], "wall x": "2:4:2"}, frames=24, settings={"zindral": 1},
                         size=(96, 54), look="jelly", out=["py.mp4", in_tmp / "py.png"], manifest="py.csv")
    assert [c.label for c in cells] == ["bounce=0.2, wall x=2.0", "bounce=0.2, wall x=4.0", "bounce=0.8, wall x=2.0",
                                        "bounce=0.8, wall x=4.0"]
    for ending in ("mp4", "png", "csv"):
        assert (in_tmp / f"py.{ending}").read_bytes() == (in_tmp / f"cli.{ending}").read_bytes(), ending
    # A few at a time, every cell's own kept: the same grid.
    spring.wedge(vary={"bounce": [0.2, 0.8], "wall x": "2:4:2"}, frames=24, settings={"zindral": 1},
                 size=(96, 54), look="jelly", out="turns.png", cell_out="cells/", jobs=2)
    assert (in_tmp / "turns.png").read_bytes() == (in_tmp / "cli.png").read_bytes()
    assert sorted(p.name for p in (in_tmp / "cells").iterdir()) == [f"cell_000{k}" for k in range(1, 5)] + ["wedge.json"]


def test_a_wedges_render_refuses_what_springhost_wedge_refuses(in_tmp):
    line = host_error("wedge", "--frames", "2", "--vary", "bounce=0.1-1")
    with pytest.raises(ValueError) as raised:
        spring.wedge(vary={"bounce": "0.1-1"}, frames=2, out="g.png")
    assert str(raised.value) == line
    with pytest.raises(ValueError, match=r"^wedge: --sheet-frames events: every cell's events are its own"):
        spring.wedge(vary={"bounce": [0.1, 1]}, frames=2, out="g.png", sheet_frames="events")
    with pytest.raises(RuntimeError, match=r"^a wedge's cells are springhost's renders, and there is no springhost"):
        spring.wedge(vary={"bounce": [0.1, 1]}, frames=2, out="g.png", springhost=in_tmp / "nowhere")
    with pytest.raises(TypeError, match=r"^wedge\(\): look, given for a render of the wedge"):
        spring.wedge(vary={"bounce": [0.1, 1]}, frames=2, look="jelly")
    assert list(in_tmp.iterdir()) == []


def test_the_example_plots_the_centres_height(tmp_path):
    picture = tmp_path / "height.png"
    run = subprocess.run([PYTHON, os.path.join(SOURCE_DIR, "examples", "centre_height.py"), str(picture)],
                         capture_output=True, text=True, env={**os.environ, "MPLBACKEND": "Agg"})
    assert run.returncode == 0, run.stderr
    with Image.open(picture) as image:
        assert image.size == (800, 450)


def test_the_example_finds_the_contact_and_the_deepest_squash_from_the_events(tmp_path):
    run = subprocess.run([PYTHON, os.path.join(SOURCE_DIR, "examples", "contact_and_squash.py"), str(tmp_path)],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    events = spring.Shot(settings={"zindral": 1}).bake().events
    contact = next(e for e in events if e.kind == "wall_contact_begins")
    deepest = next(e for e in events if e.kind == "deepest_squash")
    lines = run.stdout.splitlines()
    assert lines[0] == f"contact: frame {contact.frame} at {contact.time:.3f} s, particles {list(contact.particles)}"
    assert lines[1].startswith(f"deepest squash: frame {deepest.frame} at {deepest.time:.3f} s, ")
    for name in ("squash.png", "angles.png"):
        with Image.open(tmp_path / name) as image:
            assert image.size[0] > 500
