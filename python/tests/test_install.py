"""pip installs the module from the checkout without any package index, into an environment of
its own, and the installed module runs its shots with the plug-in installed beside it."""

import os
import subprocess

from conftest import BUILD_DIR, PYTHON, SOURCE_DIR


def test_pip_installs_a_working_module_without_an_index(tmp_path):
    env_dir = tmp_path / "env"
    subprocess.run([PYTHON, "-m", "venv", "--system-site-packages", str(env_dir)], check=True)
    python = str(env_dir / "bin" / "python")
    # Built in this build folder, so that the test does not build everything again.
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    environment.update(SPRING_CMAKE_BUILD_DIR=BUILD_DIR, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    install = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", SOURCE_DIR],
                             env=environment, capture_output=True, text=True, cwd=tmp_path)
    assert install.returncode == 0, install.stdout + install.stderr
    check = subprocess.run(
        [python, "-c", "import os, spring; s = spring.Shot(frames=3);"
                       "print(os.path.dirname(spring.__file__) == os.path.dirname(s.plugin), s.bake().frames,"
                       " os.path.islink(s.plugin));"
                       # A wedge's cells run the springhost installed beside the module.
                       "spring.wedge(vary={'bounce': [0.2, 0.8]}, frames=3, size=(32, 18), out='g.png');"
                       "print(os.path.isfile('g.png'), os.path.islink(os.path.join(os.path.dirname(s.plugin), 'springhost')))"],
        env=environment, capture_output=True, text=True, cwd=tmp_path)
    assert check.returncode == 0, check.stderr
    assert check.stdout == "True 3 False\nTrue False\n"
    assert str(env_dir) in subprocess.run([python, "-c", "import spring; print(spring.__file__)"], env=environment,
                                          capture_output=True, text=True, cwd=tmp_path).stdout
