"""Directing from Python is the command line's: a goal handed in as an array is the ball's
shape exactly, the host's parameters set and keyed as settings, a wedge varies them, and a
directed shot's state carries the director's part."""

import numpy as np
import pytest

import spring
from conftest import host, read_trace


def test_a_goal_array_held_whole_is_the_balls_model_positions_exactly():
    # A ball's own flight, raised and swung: shapes in model space, one a frame.
    rest = spring.Shot(frames=1).bake().model_positions[0]
    frames = 60
    t = np.arange(frames) / 60.0
    shapes = np.repeat(rest[None], frames, axis=0).astype(np.float32)
    shapes[:, :, 0] += (2.0 * t)[:, None]
    shapes[:, :, 1] += (np.sin(3.0 * t))[:, None]
    bake = spring.Shot(frames=frames, goal=shapes, settings={"goal": 1, "sim blend": 0}).bake()
    assert (bake.model_positions.astype(np.float32) == shapes).all()


def test_the_hosts_parameters_are_the_command_lines(in_tmp):
    options = ["--frames", "120", "--set", "zindral=1", "--set", "keep volume=0.8@0.5:linear", "--set",
               "keep volume=1@1", "--goal", "keyed", "--pin", "10-11", "--set", "goal x=-0.5@1"]
    host("render", *options, "--trace", "t.csv", cwd=in_tmp)
    _, positions, velocities, _ = read_trace(in_tmp / "t.csv")
    shot = spring.Shot(frames=120, settings={"zindral": 1}, goal="keyed", pins=[10, 11],
                       keys=["keep volume=0.8@0.5:linear", "keep volume=1@1", "goal x=-0.5@1"])
    bake = shot.bake()
    assert bake.positions.tobytes() == positions.tobytes()
    assert bake.velocities.tobytes() == velocities.tobytes()


def test_a_wedge_varies_the_hosts_parameters_and_every_cell_is_directed():
    cells = spring.wedge(vary={"goal stiffness": [10, 1000]}, frames=30, settings={"goal": 1, "goal z": 1},
                         goal="keyed")
    assert [c.label for c in cells] == ["goal stiffness=10.0", "goal stiffness=1000.0"]
    soft, stiff = (c.bake().model_positions[-1, 12] for c in cells)
    goal = spring.Shot(frames=1).bake().model_positions[0, 12] + [0, 0, 1]
    # Pulled toward the goal standing a unit aside of where the ball starts: the stiffer, the nearer.
    assert np.linalg.norm(stiff - goal) < 0.02 < np.linalg.norm(soft - goal)


def test_a_directed_shots_state_resumes_it_and_an_undirected_one_refuses_it():
    shot = spring.Shot(frames=80, settings={"goal": 0.4, "keep volume": 1, "zindral": 1})
    frames = list(shot)
    shot.restart()
    for _ in range(30):
        next(shot)
    state = shot.save_state()
    rest = [f.positions for f in shot]
    shot.load_state(state)
    assert all((f.positions == r).all() for f, r in zip(shot, rest))
    assert all((f.positions == r).all() for f, r in zip(frames[30:], rest))
    with pytest.raises(ValueError):
        spring.Shot(frames=80).load_state(state)
