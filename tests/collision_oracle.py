# An oracle for the colliders, independent of the host's own: a level set of the collider's
# mesh built by OpenVDB, read at every surface particle of a trace. Prints the most negative
# signed distance found (inside the mesh), its frame and particle, one line:
#   deepest DISTANCE FRAME PARTICLE
# usage: collision_oracle.py MESH.obj TRACE.csv X Y Z ROTATE FIRST LAST
# (the collider's placement, as the keyed "collider 1 x/y/z/rotate" give it, and the
# particles first to last to read)
import csv
import math
import sys

import numpy as np
import pyopenvdb as vdb

mesh, trace = sys.argv[1], sys.argv[2]
x, y, z, rotate = map(float, sys.argv[3:7])
first, last = int(sys.argv[7]), int(sys.argv[8])

points, triangles = [], []
for line in open(mesh):
    word = line.split()
    if not word:
        continue
    if word[0] == "v":
        points.append([float(c) for c in word[1:4]])
    elif word[0] == "f":
        corners = [int(w.split("/")[0]) for w in word[1:]]
        corners = [k - 1 if k > 0 else len(points) + k for k in corners]
        for k in range(1, len(corners) - 1):
            triangles.append([corners[0], corners[k], corners[k + 1]])

voxel = 0.01
grid = vdb.FloatGrid.createLevelSetFromPolygons(
    np.array(points), triangles=np.array(triangles, dtype=np.int32),
    transform=vdb.createLinearTransform(voxelSize=voxel), halfWidth=6)
values = grid.getConstAccessor()


def distance(p):
    """The level set at p, trilinear between its voxels."""
    g = [c / voxel for c in p]
    i = [math.floor(c) for c in g]
    f = [g[k] - i[k] for k in range(3)]
    total = 0.0
    for a in (0, 1):
        for b in (0, 1):
            for c in (0, 1):
                w = (f[0] if a else 1 - f[0]) * (f[1] if b else 1 - f[1]) * (f[2] if c else 1 - f[2])
                total += w * values.getValue((i[0] + a, i[1] + b, i[2] + c))
    return total


# Model space into the collider's own: the placement turned back.
turn = math.radians(rotate)
cos, sin = math.cos(turn), math.sin(turn)
deepest = (math.inf, -1, -1)
with open(trace) as rows:
    for row in csv.DictReader(rows):
        particle = int(row["particle"])
        if particle < first or particle > last:
            continue
        m = [float(row["mx"]) - x, float(row["my"]) - y, float(row["mz"]) - z]
        local = [cos * m[0] - sin * m[2], m[1], sin * m[0] + cos * m[2]]
        d = distance(local)
        if d < deepest[0]:
            deepest = (d, int(row["frame"]), particle)
print("deepest %r %d %d" % deepest)
