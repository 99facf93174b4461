"""A bake from Python as a script runs one: the interpreter started, numpy and the module
imported, the plug-in loaded and a shot of N frames baked into arrays. Prints the seconds that
bake() itself took.

    PYTHONPATH=build/default/python python3 bench/python_bake.py N
"""

import sys
import time

import spring

shot = spring.Shot(frames=int(sys.argv[1]))
start = time.perf_counter()
bake = shot.bake()
took = time.perf_counter() - start
assert bake.positions.shape == (int(sys.argv[1]), 20, 3)
print(took)
