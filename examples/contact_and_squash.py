"""When a squashing ball meets the wall and when it is squashed deepest, told by the bake's
events, with no wall position and no particle number written here: the wall is the one the
plug-in drew, the particles those the events name. Then a review sheet whose tiles catch those
moments, and the same for a few wall angles as one wedge grid.

    PYTHONPATH=build/default/python python3 examples/contact_and_squash.py [FOLDER]

writes FOLDER/squash.png (the sheet) and FOLDER/angles.png (the wedge's sheet), out/ unless told.
"""

import os
import sys

import numpy as np

import spring

SHOT = {"settings": {"zindral": 1}, "frames": 300}


def first(bake, kind):
    return next(e for e in bake.events if e.kind == kind)


def main(folder):
    shot = spring.Shot(**SHOT)
    bake = shot.bake()
    contact, deepest = first(bake, "wall_contact_begins"), first(bake, "deepest_squash")
    wall = next(part for part in bake.scenery if part["name"] == "wall")
    # The ball's depth across the wall, from its surface's particles (all those the events name
    # at the deepest squash), at the contact and at the deepest.
    surface = list(deepest.particles)
    across = bake.model_positions[:, surface, :] @ wall["normal"]
    depth = across.max(axis=1) - across.min(axis=1)
    print(f"contact: frame {contact.frame} at {contact.time:.3f} s, particles {list(contact.particles)}")
    print(f"deepest squash: frame {deepest.frame} at {deepest.time:.3f} s, "
          f"{depth[deepest.frame] / depth[0]:.0%} of the ball's depth across the wall")
    print(f"the rebound: frame {first(bake, 'rebound').frame}; bounce at every frame: "
          f"{np.unique(bake.settings['bounce']).tolist()}")
    os.makedirs(folder, exist_ok=True)
    shot.render(os.path.join(folder, "squash.png"), look="jelly", sheet=(4, 2), sheet_frames="events", size=(640, 360))
    spring.wedge(vary={"wall rotate": [0, 15, 30]}, frames=SHOT["frames"], settings=SHOT["settings"], size=(320, 180),
                 look="jelly", out=os.path.join(folder, "angles.png"), sheet=(6, 1))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "out")
