"""Pictures from Python are springhost's: pixels(n) is frame n of the render's PNG sequence, and
render() writes what `render --out` writes, committed the same way."""

import numpy as np
from PIL import Image

import spring
from conftest import host

CAMERA = "eye=2,4,-2 target=-1,0.85,-20 fov=30"


def sequence_frame(folder, n):
    with Image.open(folder / f"frame_{n:05d}.png") as picture:
        return np.asarray(picture.convert("RGBA"))


def test_pixels_are_the_png_sequences_frame(in_tmp):
    host("render", "--frames", 40, "--set", "zindral=1", "--size", "96x54", "--out", "plain/", cwd=in_tmp)
    host("render", "--frames", 40, "--set", "zindral=1", "--size", "64x64", "--camera", CAMERA, "--out", "turned/",
         cwd=in_tmp)
    shot = spring.Shot(frames=40, settings={"zindral": 1})
    next(shot)
    for n in (0, 17, 39):
        picture = shot.pixels(n, size=(96, 54))
        assert picture.shape == (54, 96, 4) and picture.dtype == np.uint8
        assert np.array_equal(picture, sequence_frame(in_tmp / "plain", n)), n
    assert not np.array_equal(shot.pixels(17, size=(96, 54)), shot.pixels(18, size=(96, 54)))
    assert np.array_equal(shot.pixels(30, size="64x64", camera=CAMERA), sequence_frame(in_tmp / "turned", 30))
    # Pictures leave the iteration where it stood.
    assert next(shot).index == 1


def test_render_writes_what_render_out_writes(in_tmp):
    host("render", "--frames", 30, "--set", "bounce=0.9", "--size", "48x32", "--out", "cli/", "--trace", "cli.csv",
         "--pc2", "cli.pc2", "--out", "cli.usda", cwd=in_tmp)
    shot = spring.Shot(frames=30, settings={"bounce": 0.9})
    written = shot.render(["py/", in_tmp / "py.csv", "py.pc2", "py.usda"], size=(48, 32))
    assert written == ["py/", str(in_tmp / "py.csv"), "py.pc2", "py.usda"]
    # The caches and the provenance beside them, the USD stage with its provenance inside.
    for ending in ("csv", "pc2", "usda", "csv.json", "pc2.json"):
        assert (in_tmp / f"py.{ending}").read_bytes() == (in_tmp / f"cli.{ending}").read_bytes(), ending
    for n in (0, 29):
        assert (in_tmp / "py" / f"frame_{n:05d}.png").read_bytes() == (in_tmp / "cli" / f"frame_{n:05d}.png").read_bytes()
    # Nothing but the outputs: no temporaries left beside them.
    assert sorted(p.name for p in in_tmp.iterdir()) == [
        f"{who}{ending}" for who in ("cli", "py") for ending in ("", ".csv", ".csv.json", ".pc2", ".pc2.json", ".usda")]


def test_render_takes_every_picture_option_of_the_command_line(in_tmp):
    options = {"look": "jelly", "burn_in": True, "camera": "fit", "onion": 2, "onion_every": 5, "trail": True,
               "sheet": (3, 2), "sheet_frames": "events", "start_frame": 1001, "quality": "draft", "antialias": 4}
    host("render", "--frames", 100, "--size", "96x54", "--look", "jelly", "--burn-in", "--camera", "fit", "--onion", 2,
         "--onion-every", 5, "--trail", "--sheet", "3x2", "--sheet-frames", "events", "--start-frame", 1001,
         "--quality", "draft", "--antialias", 4, "--out", "cli.png", "--out", "cli/", cwd=in_tmp)
    spring.Shot(frames=100).render(["py.png", "py/"], size=(96, 54), **options)
    assert (in_tmp / "py.png").read_bytes() == (in_tmp / "cli.png").read_bytes()
    for n in (1001, 1050, 1099):
        assert (in_tmp / "py" / f"frame_{n:05d}.png").read_bytes() == (in_tmp / "cli" / f"frame_{n:05d}.png").read_bytes()
    # A layer on a transparent background, a listed sheet and the following camera.
    host("render", "--frames", 30, "--size", "64x36", "--layer", "ball+shadow", "--transparent", "--camera",
         "follow fov=30", "--sheet-frames", "0,9,29", "--out", "cli2.png", cwd=in_tmp)
    spring.Shot(frames=30).render("py2.png", size="64x36", layer="ball+shadow", transparent=True,
                                  camera="follow fov=30", sheet_frames=[29, 0, 9])
    assert (in_tmp / "py2.png").read_bytes() == (in_tmp / "cli2.png").read_bytes()
