"""A saved shot puts the shot back where it was saved, bit for bit; a blob that is not one is
refused with nothing changed; shots that stand part-way at once keep apart."""

import struct
import zlib

import pytest

import spring
from conftest import STATELESS_PLUGIN

SQUASH = {"zindral": 1, "back time": 1}


def positions(frames):
    return [f.positions.tobytes() + f.velocities.tobytes() + f.model_positions.tobytes() for f in frames]


def test_save_load_and_replay_bit_for_bit():
    shot = spring.Shot(frames=120, settings=SQUASH)
    for _ in range(50):
        next(shot)
    saved = shot.save_state()
    after = positions(shot)
    assert shot.next_frame == 120
    shot.load_state(saved)
    assert shot.next_frame == 50
    assert positions(shot) == after
    # Into another shot of the same settings, and from the very start.
    other = spring.Shot(frames=120, settings=SQUASH)
    other.load_state(saved)
    assert positions(other) == after
    start = spring.Shot(frames=120, settings=SQUASH)
    blob = start.save_state()
    whole = positions(start)
    start.load_state(blob)
    assert start.next_frame == 0 and positions(start) == whole


def rewrap(blob, state=None, version=1, frame=None):
    """A blob with its parts replaced and its checksum made to fit again."""
    magic, _, old_frame, _ = struct.unpack_from("<8sIQI", blob)
    state = blob[24:-4] if state is None else state
    head = struct.pack("<8sIQI", magic, version, old_frame if frame is None else frame, len(state))
    body = head + state
    return body + struct.pack("<I", zlib.crc32(body))


def refused_blobs(good):
    flipped = bytearray(good)
    flipped[100] ^= 1
    inner = bytearray(good[24:-4])
    inner[40] ^= 1  # the plug-in's own checksum no longer fits
    return [
        ("empty", b"", r"^not a saved shot \(0 bytes\)"),
        ("other bytes", b"x" * 64, r"^not a saved shot \(64 bytes\)"),
        ("cut short", good[:-10], r"is cut short or padded"),
        ("a byte altered", bytes(flipped), r"is damaged: its checksum does not match$"),
        ("a later format", rewrap(good, version=2), r"^a saved shot of format version 2; this module reads version 1$"),
        ("beyond the shot", rewrap(good, frame=500), r"^the saved shot stands at frame 500, beyond this shot's 80 frames$"),
        ("refused by the plug-in", rewrap(good, state=bytes(inner)),
         r"^plug-in '.*libspring.so' refused the state \(2744 bytes\): loadState returned 0$"),
    ]


def test_a_refused_blob_raises_value_error_and_changes_nothing():
    reference = spring.Shot(frames=80, settings=SQUASH)
    want = positions(reference)
    good = spring.Shot(frames=80, settings=SQUASH)
    for _ in range(10):
        next(good)
    blob = good.save_state()
    shot = spring.Shot(frames=80, settings=SQUASH)
    for _ in range(30):
        next(shot)
    for name, bad, message in refused_blobs(blob):
        with pytest.raises(ValueError, match=message):
            shot.load_state(bad)
        assert shot.next_frame == 30, name
    assert positions(shot) == want[30:]
    with pytest.raises(TypeError):
        shot.load_state("not bytes")


def test_shots_standing_part_way_at_once_keep_apart():
    a = spring.Shot(frames=60)
    b = spring.Shot(frames=60, settings=SQUASH)
    want_a, want_b = positions(spring.Shot(frames=60)), positions(spring.Shot(frames=60, settings=SQUASH))
    got_a, got_b = [], []
    for _ in range(60):
        got_a += positions([next(a)])
        got_b += positions([next(b)])
    assert got_a == want_a and got_b == want_b


def test_a_plugin_without_state_lets_one_shot_stand_part_way():
    a = spring.Shot(plugin=STATELESS_PLUGIN, frames=5)
    next(a)
    message = (r"^plug-in '.*stateless_plugin.so' cannot keep two shots apart \(it lacks the exports saveState and "
               r"loadState\), and another Shot stands at frame 1 of its iteration: close\(\) or restart\(\) that one first$")
    with pytest.raises(RuntimeError, match=message):
        spring.Shot(frames=2)
    with pytest.raises(RuntimeError, match="save_state\\(\\) needs the plug-in's exports saveState and loadState"):
        a.save_state()
    a.close()  # its place cannot be kept: it starts again
    assert a.next_frame == 0
    assert spring.Shot(frames=2).bake().frames == 2
    assert [(f.index, f.positions[0, 0]) for f in a] == [(0, 1), (1, 2), (2, 3), (3, 4), (4, 5)]
    # At its end it needs no place kept.
    assert spring.Shot(frames=2).bake().frames == 2
