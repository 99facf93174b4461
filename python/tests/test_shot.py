"""A shot from Python is the shot springhost renders: its bake is `render --trace` bit for bit,
its iteration gives the same frames, its controls are `springhost controls`."""

import json
import re
import threading

import numpy as np
import pytest

import spring
from conftest import host, read_trace

# Firm through the wall and back; squashing against it; landing short of it at 30 fps.
SHOTS = [
    ("firm", {"frames": 150}, []),
    ("squash", {"frames": 150, "settings": {"zindral": 1}}, ["--set", "zindral=1"]),
    ("landing", {"fps": 30, "frames": 120, "settings": {"wall x": 20}}, ["--fps", "30", "--set", "wall x=20"]),
]


@pytest.mark.parametrize("name,shot,options", SHOTS, ids=[s[0] for s in SHOTS])
def test_bake_is_the_trace_bit_for_bit(in_tmp, name, shot, options):
    host("render", "--frames", shot["frames"], *options, "--trace", "t.csv", cwd=in_tmp)
    times, positions, velocities, placed = read_trace(in_tmp / "t.csv")
    bake = spring.Shot(**shot).bake()
    assert (bake.frames, bake.particles) == (shot["frames"], 20)
    for got, want in [(bake.times, times), (bake.positions, positions), (bake.velocities, velocities),
                      (bake.model_positions, placed)]:
        assert got.dtype == np.float64 and got.shape == want.shape
        # Bit for bit: equal as numbers and as bytes (no -0 against 0).
        assert got.tobytes() == want.tobytes()


@pytest.mark.parametrize("name,shot,options", SHOTS, ids=[s[0] for s in SHOTS])
def test_a_bake_has_the_events_and_the_scenery_of_render_events(in_tmp, name, shot, options):
    host("render", "--fps", shot.get("fps", 60), "--frames", shot["frames"], *options, "--events", "e.json", cwd=in_tmp)
    written = json.loads((in_tmp / "e.json").read_text())
    bake = spring.Shot(**shot).bake()
    assert [(e.frame, e.time, e.kind, list(e.particles)) for e in bake.events] == [
        (e["frame"], e["time"], e["kind"], e["particles"]) for e in written["events"]]
    assert bake.events and all(isinstance(e, spring.Event) for e in bake.events)
    assert [p["name"] for p in bake.scenery] == [p["name"] for p in written["scenery"]] == ["wall", "floor"]
    for mine, theirs in zip(bake.scenery, written["scenery"]):
        assert mine["corners"].tolist() == theirs["corners"] and mine["normal"].tolist() == theirs["normal"]
        assert list(mine["colour"]) == theirs["colour"]
    assert bake.rate == written["fps"] == shot.get("fps", 60)


def test_a_bakes_settings_are_every_controls_value_at_every_frame():
    shot = spring.Shot(frames=61, settings={"bounce": 0.7}, keys=["wall x=2@f0:linear", "wall x=8@f60"])
    settings = shot.bake().settings
    assert list(settings) == [c["label"] for c in shot.controls()]
    assert settings["bounce"].tolist() == [0.7] * 61
    assert settings["wall x"][0] == 2 and settings["wall x"][30] == 5 and settings["wall x"][60] == 8
    assert settings["velocity z"].tolist() == [5.0] * 61  # the registered default
    assert settings["wall x"].shape == (61,) and settings["wall x"].dtype == np.float64


def test_iteration_gives_the_bakes_frames_from_where_the_shot_stands():
    shot = spring.Shot(frames=40, settings={"zindral": 1})
    bake = shot.bake()
    first = next(iter(shot))
    assert (first.index, first.time) == (0, 0.0)
    rest = list(shot)
    assert [f.index for f in rest] == list(range(1, 40)) and shot.next_frame == 40
    frames = [first] + rest
    for k, f in enumerate(frames):
        assert f.time == bake.times[k]
        assert f.positions.tobytes() == bake.positions[k].tobytes()
        assert f.velocities.tobytes() == bake.velocities[k].tobytes()
        assert f.model_positions.tobytes() == bake.model_positions[k].tobytes()
    assert list(shot) == []
    # A bake runs afresh and leaves the iteration where it stood.
    shot.restart()
    next(shot)
    assert shot.bake().positions.tobytes() == bake.positions.tobytes()
    assert next(shot).positions.tobytes() == bake.positions[1].tobytes()


def test_controls_are_the_registered_table():
    listed = host("controls").stdout.splitlines()[2:]
    rows = [re.match(r'\s*(\d+)\s+"([^"]+)"\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)$', line).groups() for line in listed]
    want = [{"index": int(i), "label": label, "min": float(lo), "max": float(hi), "step": float(step),
             "default": float(default)} for i, label, lo, hi, step, default in rows]
    assert spring.Shot().controls() == want
    assert want[18]["label"] == "bounce" and want[18]["step"] == 0.1  # the decimal typed, not 0.1f's expansion


def test_settings_by_label_by_index_and_keyed_as_set_takes_them(in_tmp):
    keys = ["bounce=0.9@0.5", "wall rotate=0@0:linear", "wall rotate=40@f50"]
    host("render", "--frames", 60, "--set", "velocity z=9", *sum((["--set", k] for k in keys), []), "--trace", "t.csv",
         cwd=in_tmp)
    _, positions, _, _ = read_trace(in_tmp / "t.csv")
    by_label = spring.Shot(frames=60, settings={"velocity z": 9}, keys=keys).bake()
    by_index = spring.Shot(frames=60, settings={14: 9.0}, keys=["19=0.9@0.5", "10=0@0:linear", "10=40@f50"]).bake()
    assert by_label.positions.tobytes() == positions.tobytes()
    assert by_index.positions.tobytes() == positions.tobytes()
    assert spring.Shot(frames=60, settings={"velocity z": 9}).bake().positions.tobytes() != positions.tobytes()


def test_a_value_outside_its_range_warns_with_the_hosts_text():
    with pytest.warns(UserWarning, match=r"^'bounce' = 3 lies outside its range 0.1 to 1; served as given$"):
        shot = spring.Shot(frames=2, settings={"bounce": 3})
    assert shot.warnings == ["'bounce' = 3 lies outside its range 0.1 to 1; served as given"]


def test_shots_run_without_pythons_lock_and_apart_in_threads():
    # While one thread bakes, this one keeps running Python; two threads' shots keep apart.
    alone = [spring.Shot(frames=3000, settings={"bounce": b}).bake().positions for b in (0.2, 0.9)]
    results = [None, None]

    def bake(k, bounce):
        results[k] = spring.Shot(frames=3000, settings={"bounce": bounce}).bake().positions

    threads = [threading.Thread(target=bake, args=(0, 0.2)), threading.Thread(target=bake, args=(1, 0.9))]
    for t in threads:
        t.start()
    turns = 0
    while any(t.is_alive() for t in threads):
        turns += 1
    for t in threads:
        t.join()
    assert turns > 1000, "Python stood still while the shots ran"
    assert results[0].tobytes() == alone[0].tobytes() and results[1].tobytes() == alone[1].tobytes()


def test_a_shot_goes_on_from_any_thread():
    shot = spring.Shot(frames=30)
    want = shot.bake()
    next(shot)
    frames = []
    worker = threading.Thread(target=lambda: frames.extend(shot))
    worker.start()
    worker.join()
    assert [f.index for f in frames] == list(range(1, 30))
    assert all(f.positions.tobytes() == want.positions[f.index].tobytes() for f in frames)
    assert shot.bake().positions.tobytes() == want.positions.tobytes()
