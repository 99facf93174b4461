"""The host's failures as Python's: bad input is ValueError with the very line springhost
prints, a failing plug-in RuntimeError, Ctrl-C KeyboardInterrupt between frames, and a crash
inside the plug-in ends the process with the host's line, as springhost ends."""

import os
import signal
import subprocess
import time

import pytest

import spring
from conftest import BARE_PLUGIN, MISBEHAVING_PLUGIN, PYTHON, host_error, run_python

# What Python is given, and the same typed on springhost's command line.
BAD_INPUT = [
    ("unknown label", {"settings": {"bonce": 0.5}}, ["--set", "bonce=0.5"]),
    ("unknown index", {"settings": {99: 1}}, ["--set", "99=1"]),
    ("value not a number", {"settings": {"bounce": "soft"}}, ["--set", "bounce=soft"]),
    ("value not finite", {"settings": {"bounce": float("nan")}}, ["--set", "bounce=nan"]),
    ("key without a value", {"keys": ["bounce"]}, ["--set", "bounce"]),
    ("key at no time", {"keys": ["bounce=0.5@later"]}, ["--set", "bounce=0.5@later"]),
    ("key of no interpolation", {"keys": ["bounce=0.5@1:wobbly"]}, ["--set", "bounce=0.5@1:wobbly"]),
    ("two keys at one time", {"keys": ["bounce=0.5@1", "bounce=0.6@f60"]}, ["--set", "bounce=0.5@1", "--set", "bounce=0.6@f60"]),
    ("no frames a second", {"fps": 0}, ["--fps", "0"]),
    ("a ratio over nothing", {"fps": "24000/0"}, ["--fps", "24000/0"]),
    ("no frames", {"frames": 0}, ["--frames", "0"]),
    ("part of a frame", {"frames": 2.5}, ["--frames", "2.5"]),
]


@pytest.mark.parametrize("name,given,typed", BAD_INPUT, ids=[c[0] for c in BAD_INPUT])
def test_bad_input_is_value_error_with_the_hosts_line(in_tmp, name, given, typed):
    line = host_error("render", "--frames", "2", *typed, "--trace", "t.csv")
    with pytest.raises(ValueError) as raised:
        spring.Shot(**{"frames": 2, **given})
    assert str(raised.value) == line


BAD_RENDERS = [
    ("unknown output", {"outputs": "shot.webm"}, ["--out", "shot.webm"]),
    ("odd video size", {"outputs": "shot.mp4", "size": (961, 540)}, ["--out", "shot.mp4", "--size", "961x540"]),
    ("size out of bounds", {"outputs": "shot.png", "size": "0x540"}, ["--out", "shot.png", "--size", "0x540"]),
    ("camera of two numbers", {"outputs": "shot.png", "camera": "eye=1,2"}, ["--out", "shot.png", "--camera", "eye=1,2"]),
    ("camera straight down", {"outputs": "shot.png", "camera": {"eye": (0, 5, 0), "target": (0, 0, 0)}},
     ["--out", "shot.png", "--camera", "eye=0,5,0 target=0,0,0"]),
]


@pytest.mark.parametrize("name,given,typed", BAD_RENDERS, ids=[c[0] for c in BAD_RENDERS])
def test_bad_render_options_are_value_error_with_the_hosts_line(in_tmp, name, given, typed):
    line = host_error("render", "--frames", "2", *typed)
    with pytest.raises(ValueError) as raised:
        spring.Shot(frames=2).render(**given)
    assert str(raised.value) == line
    assert list(in_tmp.iterdir()) == []


# A render's picture options from Python and the same typed: the same line.
BAD_PICTURES = [
    ("look slip", {"look": "jely"}, ["--look", "jely"]),
    ("layer slip", {"layer": "bal"}, ["--layer", "bal"]),
    ("quality slip", {"quality": "hgh"}, ["--quality", "hgh"]),
    ("camera slip", {"camera": "folow"}, ["--camera", "folow"]),
    ("too many samples", {"antialias": 65}, ["--antialias", "65"]),
    ("too many ghosts", {"onion": 51}, ["--onion", "51"]),
    ("ghosts too far apart", {"onion_every": 0}, ["--onion-every", "0"]),
    ("start before 0", {"start_frame": -1}, ["--start-frame", "-1"]),
    ("sheet of nothing", {"sheet": (0, 3)}, ["--sheet", "0x3"]),
    ("sheet frames slip", {"sheet_frames": "evens"}, ["--sheet-frames", "evens"]),
    ("sheet frame past the end", {"sheet_frames": [0, 2]}, ["--sheet-frames", "0,2"]),
]


@pytest.mark.parametrize("name,given,typed", BAD_PICTURES, ids=[c[0] for c in BAD_PICTURES])
def test_bad_picture_options_are_value_error_with_the_hosts_line(in_tmp, name, given, typed):
    line = host_error("render", "--frames", "2", "--out", "s.png", *typed)
    with pytest.raises(ValueError) as raised:
        spring.Shot(frames=2).render("s.png", **given)
    assert str(raised.value) == line


WRONG_TYPES = [
    (lambda: spring.Shot(settings=[("bounce", 1)]), "settings: expected a dict of control label (or index) to value, not list"),
    (lambda: spring.Shot(keys=("bounce=0.5", 0.8)), "keys: expected texts such as 'bounce=0.8@1.5', as --set takes them, not float"),
    (lambda: spring.Shot(keys=5), "keys: expected texts such as 'bounce=0.8@1.5', as --set takes them, not int"),
    (lambda: spring.Shot(frames=2).render(3), "outputs: expected a path or a list of paths, not int"),
    (lambda: spring.Shot(frames=2).render("s.png", look=1), "look: expected 'plain' or 'jelly', not int"),
    (lambda: spring.Shot(frames=2).render("s.png", burn_in="yes"), "burn_in: expected True or False, not str"),
    (lambda: spring.Shot(frames=2).render("s.png", antialias=4.0), "antialias: expected a whole number, not float"),
    (lambda: spring.Shot(frames=2).render("s.png", size=960), 'size: expected (width, height) or text such as "960x540", not int'),
    (lambda: spring.Shot(frames=2).render("s.png", sheet=4), 'sheet: expected "COLSxROWS" or (columns, rows), not int'),
    (lambda: spring.Shot(frames=2).render("s.png", camera=3), 'camera: expected "[fit|follow] eye=X,Y,Z target=X,Y,Z fov=DEG" or a dict of eye, target and fov, not int'),
    (lambda: spring.Shot(frames=2).render("s.png", lok="jelly"), "render() got an unexpected keyword argument 'lok'; did you mean 'look'?"),
    (lambda: spring.wedge(vary={"bounce": 0.5}, frames=2), "vary['bounce']: expected a list of numbers or text such as '0.1:1:4', not float"),
    (lambda: spring.wedge(vary={"bounce": ["0.2"]}, frames=2), "vary['bounce']: expected a list of numbers or text such as '0.1:1:4', not a list holding str"),
    (lambda: spring.wedge(vary=[("bounce", [1])], frames=2), "vary: expected a dict of control label (or index) to values, not list"),
    (lambda: spring.wedge(vary={"bounce": [1]}, frames=2, out=5), "out: expected a path or a list of paths, not int"),
    (lambda: spring.wedge(vary={"bounce": [1]}, frames=2, out="g.png", jobs="2"), "jobs: expected a whole number, not str"),
]


@pytest.mark.parametrize("call,line", WRONG_TYPES, ids=[w[1] for w in WRONG_TYPES])
def test_a_wrong_type_is_type_error_naming_the_argument(in_tmp, call, line):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == line


def test_other_bad_values_name_what_they_are():
    shot = spring.Shot(frames=3)
    with pytest.raises(ValueError, match=r"^--quality 'best': expected draft, normal or high$"):
        shot.render("x.mp4", quality="best")
    with pytest.raises(ValueError, match=r"^frame '3': the shot has 3 frames, 0 to 2$"):
        shot.pixels(3)
    with pytest.raises(ValueError, match=r"^frame '-1': expected a frame number, 0 to 2$"):
        shot.pixels(-1)
    with pytest.raises(TypeError):
        spring.Shot(settings={"bounce": [1]})


def test_a_failing_plugin_is_runtime_error(monkeypatch):
    monkeypatch.setenv("SPRING_MISBEHAVE", "throw@2")
    with pytest.raises(RuntimeError, match=r"^plug-in '.*misbehaving_plugin.so' threw an exception in redraw_driver at frame 2$"):
        spring.Shot(plugin=MISBEHAVING_PLUGIN, frames=5).bake()
    shot = spring.Shot(plugin=MISBEHAVING_PLUGIN, frames=5)
    next(shot), next(shot)
    with pytest.raises(RuntimeError, match="at frame 2$"):
        next(shot)
    monkeypatch.delenv("SPRING_MISBEHAVE")
    with pytest.raises(ValueError, match=r"^--plugin '/nonexistent/libspring.so': no such file \(springhost looked "
                                         r"for '/nonexistent/libspring.so'\); the default is '.*/spring/libspring.so', "
                                         r"beside the module$"):
        spring.Shot(plugin="/nonexistent/libspring.so")
    with pytest.raises(RuntimeError, match=r"^cannot load plug-in '.*test_errors.py': "):
        spring.Shot(plugin=__file__)
    with pytest.raises(RuntimeError, match=r"^bake\(\) needs the plug-in's export 'getParticleState', which '.*bare_plugin.so' lacks$"):
        spring.Shot(plugin=BARE_PLUGIN, frames=2).bake()


SLOW = {"SPRING_MISBEHAVE": "slow@2"}  # a tenth of a second a frame from frame 2 on


def interrupted(code, tmp_path):
    """Runs code with the slow plug-in, sends Ctrl-C's SIGINT once frame 2 has begun, and returns
    the script's status, output and errors. Not answered, the shot would run for 1000 s."""
    mark = tmp_path / "mark"
    env = {**SLOW, "SPRING_MISBEHAVE_MARK": str(mark), "PLUGIN": MISBEHAVING_PLUGIN}
    script = subprocess.Popen([PYTHON, "-c", code], cwd=tmp_path, env={**os.environ, **env},
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    while not mark.exists():
        assert script.poll() is None and time.monotonic() < deadline, script.communicate()
        time.sleep(0.01)
    script.send_signal(signal.SIGINT)
    out, err = script.communicate(timeout=60)
    return script.returncode, out, err


def test_ctrl_c_stops_a_bake_between_frames(tmp_path):
    code = """if True:
        import os, spring
        shot = spring.Shot(plugin=os.environ["PLUGIN"], frames=10000)
        try:
            shot.bake()
        except KeyboardInterrupt:
            print("interrupted")
        os.environ.pop("SPRING_MISBEHAVE")
        print(spring.Shot(plugin=os.environ["PLUGIN"], frames=3).bake().frames)
        """
    status, out, err = interrupted(code, tmp_path)
    assert (status, out) == (0, "interrupted\n3\n"), err


def test_ctrl_c_stops_a_render_with_nothing_left(tmp_path):
    code = """if True:
        import os, spring
        try:
            spring.Shot(plugin=os.environ["PLUGIN"], frames=10000).render(["frames/", "t.csv"], size=(16, 16))
        except KeyboardInterrupt:
            print("interrupted", sorted(os.listdir(".")))
        """
    status, out, err = interrupted(code, tmp_path)
    assert (status, out) == (0, "interrupted ['mark']\n"), err


CRASHES = [
    ("segfault@3", -signal.SIGSEGV, "crashed (segmentation fault) in redraw_driver at frame 3"),
    ("abort@init", -signal.SIGABRT, "aborted in init"),
    ("exit@1", 1, "called exit in redraw_driver at frame 1"),
]


@pytest.mark.parametrize("how,status,what", CRASHES, ids=[c[0] for c in CRASHES])
def test_a_crash_inside_the_plugin_ends_python_with_the_hosts_line(tmp_path, how, status, what):
    code = """if True:
        import os, spring
        spring.Shot(plugin=os.environ["PLUGIN"], frames=10).render(["frames/"], size=(16, 16))
        print("not reached")
        """
    run = run_python(code, env={"SPRING_MISBEHAVE": how, "PLUGIN": MISBEHAVING_PLUGIN}, cwd=tmp_path)
    assert run.returncode == status and run.stdout == ""
    assert run.stderr.splitlines()[-1] == f"spring: error: plug-in '{MISBEHAVING_PLUGIN}' {what}"
    assert os.listdir(tmp_path) == []  # the sequence's temporary folder undone


def test_the_guard_is_only_the_plugins():
    # Python's own exit, and a crash outside the plug-in, stay Python's.
    run = run_python("import spring; spring.Shot(frames=2).bake(); raise SystemExit(3)")
    assert (run.returncode, run.stderr) == (3, "")
    run = run_python("import faulthandler; faulthandler.enable()\n"
                     "import ctypes, spring; spring.Shot(frames=2).bake(); ctypes.string_at(0)")
    # Python's handler, then whatever was there before it (the sanitizer's, which aborts, in its build).
    assert run.returncode in (-signal.SIGSEGV, -signal.SIGABRT)
    assert "Fatal Python error: Segmentation fault" in run.stderr and "spring: error" not in run.stderr
