"""Shots of the spring plug-in, run by the host inside Python.

    import spring
    shot = spring.Shot(settings={"bounce": 0.8})
    bake = shot.bake()                      # numpy arrays, as `springhost render --trace` writes
    height = bake.model_positions[:, 12, 1]  # the centre particle's height, frame by frame

A shot runs in this process: the host's errors come as ValueError (bad input, with the line
springhost prints) or RuntimeError (a plug-in that fails), Ctrl-C as KeyboardInterrupt between
frames, and a crash inside the plug-in ends the process with the host's error line.
"""

from ._spring import Bake, Frame, Shot, _wedge_cells

__all__ = ["Bake", "Cell", "Frame", "Shot", "wedge"]


class Cell:
    """One cell of a wedge: its values and the settings that give them."""

    def __init__(self, number, values, settings, shot_arguments):
        self.number = number  # from 1; the last varied control changes fastest
        self.values = values  # each varied control's label as registered -> its value here
        self.settings = settings  # the shot's settings with this cell's values after them
        self.shot_arguments = shot_arguments  # plugin, fps, frames, keys

    def __repr__(self):
        return f"<spring.Cell {self.number}: {self.label}>"

    @property
    def label(self):
        """'bounce=0.2', a control a part, as a wedge's grid labels its cells."""
        return ", ".join(f"{label}={value!r}" for label, value in self.values.items())

    def shot(self):
        """The cell's shot."""
        return Shot(settings=self.settings, **self.shot_arguments)

    def bake(self):
        """The cell's shot, baked."""
        return self.shot().bake()


def _vary_text(key, values):
    # As --vary takes it: a list, or a range FROM:TO:COUNT given as text.
    if isinstance(values, str):
        return f"{key}={values}"
    return f"{key}=" + ",".join(repr(float(v)) for v in values)


def wedge(vary, plugin=None, fps=60, frames=300, settings=None, keys=None, **directing):
    """The cells of a wedge, as `springhost wedge --vary` plans them.

    vary maps a control's label (or index) to its values: a list of numbers, or text as
    --vary takes it ("0.1:0.9:5", five values from 0.1 to 0.9). Every combination is a cell;
    the first control changes slowest; the host's parameters ("goal stiffness") vary the same
    way, and goal, weights, pins and colliders go to every cell as to Shot. A sweep is then a
    list comprehension:

        bakes = [cell.bake() for cell in spring.wedge(vary={"bounce": [0.2, 0.4, 0.6]})]
    """
    base = Shot(plugin=plugin, fps=fps, frames=frames, settings=settings, keys=keys, **directing)
    try:
        labels, _, cells = _wedge_cells(base, [_vary_text(k, v) for k, v in vary.items()])
    finally:
        base.close()
    arguments = {"plugin": base.plugin, "fps": fps, "frames": frames, "keys": keys, **directing}
    result = []
    for number, values in enumerate(cells, start=1):
        cell_settings = dict(settings or {})
        for key, value in zip(vary.keys(), values):
            cell_settings.pop(key, None)  # after the shot's own settings, so that it wins
            cell_settings[key] = value
        result.append(Cell(number, dict(zip(labels, values)), cell_settings, arguments))
    return result
