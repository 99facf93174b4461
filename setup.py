"""The Python module `spring` for pip: CMake builds it, and the plug-in and drawing library it
loads go into the package beside it.

    pip install --no-build-isolation .

SPRING_CMAKE_BUILD_DIR names a CMake build folder of this checkout to build in and take them
from (build/default, say) instead of a fresh one under build/pip.
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
GIVEN_BUILD = os.environ.get("SPRING_CMAKE_BUILD_DIR")
# setuptools' own build and egg-info folders, out of the way of CMake's presets.
WORK = os.path.join(os.path.abspath(GIVEN_BUILD), "pip") if GIVEN_BUILD else os.path.join(ROOT, "build", "pip")


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(spring VERSION (\S+)", f.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if GIVEN_BUILD:
            build = os.path.abspath(GIVEN_BUILD)
        else:
            build = os.path.join(WORK, "cmake")
            # The build type of the command line's own, so that results are the same bit for bit.
            subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                                   f"-DPython_EXECUTABLE={sys.executable}", "-DSPRING_BUILD_TESTS=OFF",
                                   "-DSPRING_BUILD_BENCH=OFF"])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.check_call(["cmake", "--build", build, "--target", "_spring", "-j", jobs])
        target = self.get_ext_fullpath(ext.name)
        package = os.path.dirname(target)
        os.makedirs(package, exist_ok=True)
        built = os.path.join(build, "python", "spring")
        # The files themselves: the build folder links to them.
        subprocess.check_call(["cmake", "--build", build, "--target", "springhost", "-j", jobs])
        # springhost too: a wedge's cells are its renders, and it loads the plug-in beside it.
        for name in (os.path.basename(target), "libspring.so", "libkestrom.so", "springhost"):
            shutil.copy2(os.path.realpath(os.path.join(built, name)), os.path.join(package, name))


os.makedirs(WORK, exist_ok=True)
setup(
    name="spring",
    version=version(),
    description="Shots of the spring plug-in, run by its host inside Python",
    packages=["spring"],
    package_dir={"spring": "python/spring"},
    ext_modules=[Extension("spring._spring", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    install_requires=["numpy"],
    zip_safe=False,
    options={"build": {"build_base": WORK}, "egg_info": {"egg_base": WORK}},
)
